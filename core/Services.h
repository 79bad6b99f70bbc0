#pragma once

class Clock;
class Dialogs;
class FileDialogs;
class KeyboardState;
class MenuBar;
class Preferences;
class PrintDialogs;
class PrinterSetup;
class SerialService;
class TerminalWindowList;

// The platform as one window sees it; handed in at construction so tests can script it.
struct Services {
    Dialogs *dialogs = nullptr;
    FileDialogs *fileDialogs = nullptr;
    Clock *clock = nullptr;
    KeyboardState *keyboard = nullptr;
    SerialService *serial = nullptr;
    PrintDialogs *printDialogs = nullptr;
    // The application's one preferences record.
    Preferences *preferences = nullptr;
    // The open terminal windows and their Window-menu entries.
    TerminalWindowList *windows = nullptr;
    // The printer setup every window shares.
    PrinterSetup *printerSetup = nullptr;
    // The menus every window shows.
    MenuBar *menuBar = nullptr;
};
