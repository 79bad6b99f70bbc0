#include "app/GuardedApplication.h"

#include "core/modules/UtilitiesModule.h"

// Every event dispatch is wrapped in a catch-all; a caught exception becomes a debug message and
// the event counts as unhandled.
bool GuardedApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Sorry, but an unhandled error occurred and was ignored."));
        return false;
    }
}
