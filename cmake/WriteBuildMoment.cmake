# Writes OUTPUT, the definition of AppVersion::BuildDateTime(), with the moment
# this script runs; the build runs it whenever a source of the application changes.
string(TIMESTAMP moment "%Y-%m-%dT%H:%M:%SZ" UTC)
file(WRITE "${OUTPUT}" "// Written by the build; the moment is in UTC.
#include \"core/modules/AppVersion.h\"

QDateTime AppVersion::BuildDateTime() {
    return QDateTime::fromString(QStringLiteral(\"${moment}\"), Qt::ISODate).toLocalTime();
}
")
