/*
 * The version text and build time come from the build's TALMOREN_VERSION and
 * TALMOREN_BUILD_DATE_TIME macros; a date that is not ISO gives an invalid QDateTime.
 */
#include "app/AppVersion.h"

namespace AppVersion {

QString Version() {
    return QStringLiteral(TALMOREN_VERSION);
}

QString LongVersion() {
    return QStringLiteral("Version ") + Version();
}

QDateTime BuildDateTime() {
    return QDateTime::fromString(QStringLiteral(TALMOREN_BUILD_DATE_TIME), Qt::ISODate);
}

} // namespace AppVersion
