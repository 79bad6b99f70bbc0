#pragma once

#include "app/GeneralModule.h"
#include "app/UtilitiesModule.h"
#include "prefs/Preferences.h"
#include "prefs/PreferencesModule.h"

#include <QTemporaryDir>

#include <memory>

class Dialogs;
class KeyboardState;

// The application-wide values a terminal window relies on, as start-up leaves
// them, with a fresh preferences record at its defaults. The record's folder is a temporary
// one of the test's, so what windows keep between runs (the command history) stays there.
inline void setUpStartUpModules(Dialogs *dialogs, KeyboardState *keyboard) {
    static QTemporaryDir preferencesFolder;
    GeneralModule::applicationName = QStringLiteral("TALMOREN TERMINAL");
    PreferencesModule::applicationPreferences =
        std::make_unique<Preferences>(dialogs, keyboard, preferencesFolder.path());
    PreferencesModule::applicationPreferences->loadDefaultPreferences(false);
}
