#pragma once

#include <QString>

namespace GeneralModule {

// Where the baud-rate detection of one window stands.
enum class TalmTermConnectionStatus : qint64 {
    NotStarted = 0,
    PromptRecognized = 1,
    NoResponse = 2,
    AwaitingResponse = 3,
};

// Appends the text to ApplicationStateModule::debugLogStrings, dropping the oldest text
// (never the placeholder) once the log holds its limit.
void addMessageToDebugLog(const QString &text);

} // namespace GeneralModule
