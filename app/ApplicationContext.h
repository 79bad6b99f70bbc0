#pragma once

#include "core/prefs/Preferences.h"
#include "menus/MenuBar.h"
#include "menus/TerminalWindowList.h"
#include "print/PrinterSetup.h"
#include "terminal/WindowServices.h"

// What the application holds once for all its windows: made by the composition root (or a
// test) and handed to every window through services(), never reached as a global.
class ApplicationContext {
public:
    // platform gives the dialogs, file dialogs, clock, keyboard, serial service and print
    // dialogs.
    explicit ApplicationContext(const Services &platform);

    ApplicationContext(const ApplicationContext &) = delete;
    ApplicationContext &operator=(const ApplicationContext &) = delete;

    // The platform and everything here, as one bundle.
    const WindowServices &services() const { return m_services; }
    Preferences &preferences() { return m_preferences; }
    TerminalWindowList &windows() { return m_windows; }
    PrinterSetup &printerSetup() { return m_printerSetup; }
    MenuBar &menuBar() { return m_menuBar; }

private:
    // First, so it goes last: the window list's entries live in its Window menu.
    MenuBar m_menuBar;
    Preferences m_preferences;
    TerminalWindowList m_windows;
    PrinterSetup m_printerSetup;
    WindowServices m_services;
};
