#pragma once

#include <QString>

namespace GeneralModule {

// Appends the text to ApplicationStateModule::debugLogStrings, dropping the oldest text
// (never the placeholder) once the log holds its limit.
void addMessageToDebugLog(const QString &text);

} // namespace GeneralModule
