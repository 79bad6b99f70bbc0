#pragma once

#include <QString>

namespace GeneralModule {

// Empty until the application opens.
extern QString applicationName;

void addMessageToDebugLog(const QString &text);

} // namespace GeneralModule
