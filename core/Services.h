#pragma once

class Clock;
class Dialogs;
class FileDialogs;
class KeyboardState;
class Preferences;
class PrintDialogs;
class SerialService;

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
};
