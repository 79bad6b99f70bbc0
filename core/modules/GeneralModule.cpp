/*
 * Holds the application's name as a global QString that other modules can read and set.
 */
#include "core/modules/GeneralModule.h"

#include "core/modules/ApplicationStateModule.h"

namespace GeneralModule {

QString applicationName;

void addMessageToDebugLog(const QString &text) {
    ApplicationStateModule::debugLogStrings.append(text);
}

} // namespace GeneralModule
