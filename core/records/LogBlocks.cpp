/*
 * Builds the marker lines written into the live log, each stamped with the default locale's long
 * date and time and ending in a run of dashes and a carriage return. The start block ends with two
 * carriage returns and the stop block begins with two; every other line begins and ends with one.
 */
#include "core/records/LogBlocks.h"

#include <QLocale>

namespace LogBlocks {

namespace {

constexpr char kCR = '\r';

// Locale texts outside ASCII (a month name, a time zone) are written as UTF-8.
QByteArray stamp(const QDateTime &now) {
    // A default-constructed QLocale follows the application's default locale at the moment of the
    // call.
    const QLocale locale;
    return (locale.toString(now.date(), QLocale::LongFormat) + QLatin1Char(' ') +
            locale.toString(now.time(), QLocale::LongFormat))
        .toUtf8();
}

} // namespace

QByteArray startBlock(const QDateTime &now) {
    return kCR + QByteArray("-- Log started ") + stamp(now) + " ------------" + kCR + kCR;
}

QByteArray stopBlock(const QDateTime &now) {
    return QByteArray(2, kCR) + "-- Log stopped " + stamp(now) + " ------------" + kCR;
}

QByteArray connectionLostLine(const QDateTime &now) {
    return kCR + QByteArray("-- Connection lost ") + stamp(now) + " ------------" + kCR;
}

QByteArray connectionRestoredLine(const QDateTime &now) {
    return kCR + QByteArray("-- Connection restored ") + stamp(now) + " ------------" + kCR;
}

QByteArray sendingStartedLine(const QString &name, bool lineByLine, const QDateTime &now) {
    return kCR + QByteArray("-- Sending ") + name.toUtf8() +
           (lineByLine ? QByteArray(" line by line ") : QByteArray(" ")) + stamp(now) +
           " ------------" + kCR;
}

QByteArray sendingEndedLine(const QString &summary, const QDateTime &now) {
    return kCR + QByteArray("-- ") + summary.toUtf8() + ' ' + stamp(now) + " ------------" + kCR;
}

// Only the first colon goes: "COM3: Port: A" becomes "COM3 Port: A Log.txt".
QString suggestedFileName(const QString &windowTitle) {
    QString name = windowTitle;
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        name.remove(colon, 1);
    return name + QStringLiteral(" Log.txt");
}

} // namespace LogBlocks
