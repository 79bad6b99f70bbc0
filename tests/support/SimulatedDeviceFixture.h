#pragma once

#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "ScriptedKeyboardState.h"
#include "ScriptedPrintDialogs.h"
#include "SimulatorProcess.h"

#include "app/ProductModules.h"
#include "core/SystemClock.h"
#include "core/prefs/Preferences.h"
#include "core/serial/QtSerialService.h"
#include "menus/MenuBar.h"
#include "print/PrinterSetup.h"
#include "terminal/TerminalWindow.h"
#include "terminal/WindowServices.h"

#include <QPushButton>
#include <QTest>

#include <QTemporaryDir>

#include <memory>

// A terminal window on the real serial binding and the system clock, facing the device
// simulator on a pseudo-terminal: detection, reception and sending run in real time. Only the
// dialogs are scripted. The simulator's link is the port the window preselects.
struct SimulatedDeviceFixture {
    // Detection of a device at 1200 baud takes about eighteen seconds.
    static constexpr int kSessionTimeoutMs = 30000;

    SimulatedDeviceFixture() {
        SimulatorProcess::useTemporaryRuntimeFolder();
        preferences.loadDefaultPreferences(false);
        services = {
            {&dialogs, &fileDialogs, &clock, &keyboard, &serial, &printDialogs, &preferences},
            nullptr,
            &printerSetup,
            &menuBar,
            GeneralModule::applicationName()};
    }

    // A shown window with the simulator's port selected, still on the port page.
    std::unique_ptr<TerminalWindow> makeWindow() {
        preferences.SerialDeviceName = simulator.portName();
        auto window = std::make_unique<TerminalWindow>(services);
        window->show();
        return window;
    }

    // Continue, then waits until detection has opened the session page.
    bool detect(TerminalWindow &window) {
        window.ContinueButton->click();
        return QTest::qWaitFor(
            [&window] { return window.currentPage() == TerminalWindow::kSessionPage; },
            kSessionTimeoutMs);
    }

    // First, so it stops last: a device that vanishes under an open port is a test of its own.
    SimulatorProcess simulator;
    ScriptedDialogs dialogs;
    ScriptedFileDialogs fileDialogs;
    SystemClock clock;
    ScriptedKeyboardState keyboard;
    QtSerialService serial;
    ScriptedPrintDialogs printDialogs;
    // What windows keep between runs (the command history) stays in the test's own folder.
    QTemporaryDir preferencesFolder;
    Preferences preferences{PreferencesModule::keptFileNames(), &dialogs, &keyboard,
                            preferencesFolder.path()};
    PrinterSetup printerSetup;
    MenuBar menuBar;
    WindowServices services;
};
