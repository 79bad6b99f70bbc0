#pragma once

#include <QString>
#include <QStringList>

namespace ApplicationStateModule {

// The debug log: index 0 holds an empty placeholder, then the newest texts that
// GeneralModule::addMessageToDebugLog appended, oldest first, at most kDebugLogLimit of them.
const QStringList &debugLogStrings();

// Enough to see what led up to a problem; a run of many days stays small.
inline constexpr qsizetype kDebugLogLimit = 1000;

} // namespace ApplicationStateModule
