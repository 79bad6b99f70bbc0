#pragma once

#include "app/Services.h"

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

// What every new terminal window is given; set by the composition root.
extern Services terminalWindowServices;

// Opens a terminal window and lists it in the Window menu.
void CreateNewTerminalWindow();

} // namespace GeneralModule
