/*
 * Sends diagnostic texts to a logging category and splits "key = value" lines. Each splitter
 * catches any exception, reports it to that category and returns an empty string.
 */
#include "core/modules/UtilitiesModule.h"

Q_LOGGING_CATEGORY(lcDiagnostics, "talmoren.diagnostics", QtWarningMsg)

namespace UtilitiesModule {

namespace {

const QString kSplitFailure = QStringLiteral("exception at SyntaxModule.leftOrRightOfEqualsSign");

} // namespace

void displayDebugMessage(const QString &text) {
    qCInfo(lcDiagnostics).noquote() << text;
}

QString keyOf(const QString &line) {
    try {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // For " baud = 9600" the left part " baud " trims to "baud".
        return equals < 0 ? line : line.left(equals).trimmed();
    } catch (...) {
        displayDebugMessage(kSplitFailure);
        return QString();
    }
}

QString valueOf(const QString &line) {
    try {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // mid() keeps the first "=", so only that one is stripped: "a==b" gives "=b".
        return equals < 0 ? line : removeLeadingEqualsSign(line.mid(equals)).trimmed();
    } catch (...) {
        displayDebugMessage(kSplitFailure);
        return QString();
    }
}

QString removeLeadingEqualsSign(const QString &text) {
    try {
        QString result = text.trimmed();
        if (result.startsWith(QLatin1Char('=')))
            result.remove(0, 1);
        // Trimmed again so that "= 5" gives "5", not " 5".
        return result.trimmed();
    } catch (...) {
        displayDebugMessage(QStringLiteral("exception at removeLeadingEqualsSign"));
        return QString();
    }
}

} // namespace UtilitiesModule
