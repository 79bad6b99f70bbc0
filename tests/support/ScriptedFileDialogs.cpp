/*
 * Answers file dialogs from two queues, taking the earliest answer first, and records each request
 * in a public list before answering. An empty queue fails the running test and returns an empty
 * path, which acts as a cancel.
 */
#include "ScriptedFileDialogs.h"

#include "UnusedAnswers.h"

#include <QTest>

namespace {
QString takeAnswer(QStringList &answers, const QString &title) {
    if (answers.isEmpty()) {
        const QByteArray what = "unexpected file dialog: " + title.toUtf8();
        // qFail records the failure without leaving the test, so the empty answer lets the code
        // under test carry on as if the user cancelled.
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        return QString();
    }
    return answers.takeFirst();
}
} // namespace

void ScriptedFileDialogs::checkAllAnswersUsed() {
    failOnUnusedAnswers(m_saveAnswers.size(), "save dialog");
    failOnUnusedAnswers(m_openAnswers.size(), "open dialog");
    m_saveAnswers.clear();
    m_openAnswers.clear();
}

QString ScriptedFileDialogs::chooseSaveFile(const SaveDialogRequest &request) {
    saveRequests.append(request);
    // The hook runs after the request is recorded and before an answer is taken.
    if (whileSaveDialogShown)
        whileSaveDialogShown();
    return takeAnswer(m_saveAnswers, request.title);
}

QString ScriptedFileDialogs::chooseOpenFile(const OpenDialogRequest &request) {
    openRequests.append(request);
    return takeAnswer(m_openAnswers, request.title);
}
