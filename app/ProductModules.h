#pragma once

#include "core/prefs/KeptFileNames.h"

#include <QString>

// The product's names, fixed when it is built. The application hands them to what shows them or
// names a file by them: the preferences record, the windows, the dialogs, the About box.
namespace GeneralModule {

// "TALMOREN TERMINAL"
QString applicationName();

} // namespace GeneralModule

namespace PreferencesModule {

// "TALMOREN TERMINAL Preferences.txt"
QString PreferencesFileName();
// The files kept in the preferences folder, and the name that begins their first lines.
KeptFileNames keptFileNames();

} // namespace PreferencesModule
