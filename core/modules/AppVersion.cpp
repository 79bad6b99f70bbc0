/*
 * Turns the version text fixed at build time into a plain and a labelled form.
 */
#include "core/modules/AppVersion.h"

namespace AppVersion {

QString Version() {
    return QStringLiteral(TALMOREN_VERSION);
}

QString LongVersion() {
    return QStringLiteral("Version ") + Version();
}

} // namespace AppVersion
