#include "ScriptedFileDialogs.h"

#include <QTest>

namespace {
QString takeAnswer(QStringList &answers, const QString &title) {
    if (answers.isEmpty()) {
        const QByteArray what = "unexpected file dialog: " + title.toUtf8();
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        return QString();
    }
    return answers.takeFirst();
}
} // namespace

QString ScriptedFileDialogs::chooseSaveFile(const SaveDialogRequest &request) {
    saveRequests.append(request);
    if (whileSaveDialogShown)
        whileSaveDialogShown();
    return takeAnswer(m_saveAnswers, request.title);
}

QString ScriptedFileDialogs::chooseOpenFile(const OpenDialogRequest &request) {
    openRequests.append(request);
    return takeAnswer(m_openAnswers, request.title);
}
