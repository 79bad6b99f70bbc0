#pragma once

#include "core/Services.h"

#include <QString>

class MenuBar;
class PrinterSetup;
class TerminalWindowList;

// The platform and what the application shares between its windows; the session below a
// window sees only the platform part.
struct WindowServices : Services {
    // The open terminal windows and their Window-menu entries.
    TerminalWindowList *windows = nullptr;
    // The printer setup every window shares.
    PrinterSetup *printerSetup = nullptr;
    // The menus every window shows.
    MenuBar *menuBar = nullptr;
    // What a session's window title begins with.
    QString applicationName = {};
};
