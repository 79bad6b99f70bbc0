#pragma once

#include "ScriptedPrintDialogs.h"
#include "ScriptedServicesFixture.h"

#include "app/GeneralModule.h"
#include "app/UtilitiesModule.h"
#include "prefs/Preferences.h"
#include "prefs/PreferencesModule.h"
#include "terminal/TerminalWindow.h"

#include <memory>

// A terminal window on scripted services, print dialogs included.
struct TerminalWindowFixture : ScriptedServicesFixture {
    TerminalWindowFixture() { services.printDialogs = &printDialogs; }

    std::unique_ptr<TerminalWindow> makeWindow() {
        return std::make_unique<TerminalWindow>(services);
    }

    ScriptedPrintDialogs printDialogs;
};
