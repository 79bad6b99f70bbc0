#pragma once

#include "ScriptedPrintDialogs.h"
#include "ScriptedServicesFixture.h"

#include "app/ProductModules.h"
#include "core/prefs/Preferences.h"
#include "menus/MenuBar.h"
#include "print/PrinterSetup.h"
#include "terminal/TerminalWindow.h"

#include <memory>

// A terminal window on scripted services, print dialogs included.
struct TerminalWindowFixture : ScriptedServicesFixture {
    TerminalWindowFixture() {
        services.printDialogs = &printDialogs;
        windowServices = {services, nullptr, &printerSetup, &menuBar,
                          GeneralModule::applicationName()};
    }

    std::unique_ptr<TerminalWindow> makeWindow() {
        return std::make_unique<TerminalWindow>(windowServices);
    }

    ScriptedPrintDialogs printDialogs;
    PrinterSetup printerSetup;
    MenuBar menuBar;
    // The scripted platform and the pieces above, as a window takes them.
    WindowServices windowServices;
};
