#include "core/modules/UtilitiesModule.h"

#include "core/Dialogs.h"
#include "core/serial/BaudRateTable.h"

Q_LOGGING_CATEGORY(lcDiagnostics, "talmoren.diagnostics", QtWarningMsg)

namespace UtilitiesModule {

QList<qint64> baudRates() {
    return QList<qint64>{0} + BaudRateTable::detectionRates();
}

namespace {
Dialogs *messageDialogs = nullptr;
}

void displayDebugMessage(const QString &text) {
    qCInfo(lcDiagnostics).noquote() << text;
}

void setMessageDialogs(Dialogs *dialogs) {
    messageDialogs = dialogs;
}

void displayMessageDialog(const QString &text) {
    if (messageDialogs)
        messageDialogs->showMessageBox(text);
}

QString leftOrRightOfEqualsSign(const QString &line, qint64 side) {
    try {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return line;
        if (side == kKeySide)
            return line.left(equals).trimmed();
        return removeLeadingEqualsSign(line.mid(equals)).trimmed();
    } catch (...) {
        displayDebugMessage(QStringLiteral("exception at SyntaxModule.leftOrRightOfEqualsSign"));
        return QString();
    }
}

QString removeLeadingEqualsSign(const QString &text) {
    try {
        QString result = text.trimmed();
        if (result.startsWith(QLatin1Char('=')))
            result.remove(0, 1);
        return result.trimmed();
    } catch (...) {
        displayDebugMessage(QStringLiteral("exception at removeLeadingEqualsSign"));
        return QString();
    }
}

} // namespace UtilitiesModule
