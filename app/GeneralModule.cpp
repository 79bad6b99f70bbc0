/*
 * Holds the application name and appends debug messages to the log kept in ApplicationStateModule.
 */
#include "app/GeneralModule.h"

#include "app/ApplicationStateModule.h"

namespace GeneralModule {

QString applicationName;

void addMessageToDebugLog(const QString &text) {
    ApplicationStateModule::debugLogStrings.append(text);
}

} // namespace GeneralModule
