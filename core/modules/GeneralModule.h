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

// Empty until the application opens.
extern QString applicationName;

void addMessageToDebugLog(const QString &text);

} // namespace GeneralModule
