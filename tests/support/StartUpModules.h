#pragma once

#include "app/GeneralModule.h"
#include "app/UtilitiesModule.h"
#include "prefs/Preferences.h"
#include "prefs/PreferencesModule.h"

#include <memory>

class Dialogs;
class KeyboardState;

// The application-wide values a terminal window relies on, as start-up leaves
// them, with a fresh preferences record at its defaults.
inline void setUpStartUpModules(Dialogs *dialogs, KeyboardState *keyboard) {
    GeneralModule::applicationName = QStringLiteral("TALMOREN TERMINAL");
    PreferencesModule::applicationPreferences = std::make_unique<Preferences>(dialogs, keyboard);
    PreferencesModule::applicationPreferences->loadDefaultPreferences(false);
}
