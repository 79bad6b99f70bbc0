/*
 * Every kept file's name is derived from the one product name, so the files share its prefix; for
 * example, "TALMOREN TERMINAL Command History.txt".
 */
#include "app/ProductModules.h"

namespace GeneralModule {

QString applicationName() {
    return QStringLiteral("TALMOREN TERMINAL");
}

} // namespace GeneralModule

namespace PreferencesModule {

QString PreferencesFileName() {
    return GeneralModule::applicationName() + QStringLiteral(" Preferences.txt");
}

KeptFileNames keptFileNames() {
    return {GeneralModule::applicationName(), PreferencesFileName(),
            GeneralModule::applicationName() + QStringLiteral(" Command History.txt"),
            GeneralModule::applicationName() + QStringLiteral(" Network Ports.txt")};
}

} // namespace PreferencesModule
