/*
 * Plays message dialogs from a queue of answers, recording each request first so even an
 * unexpected dialog appears in asked.
 */
#include "ScriptedDialogs.h"

#include "UnusedAnswers.h"

#include <QTest>

DialogButton ScriptedDialogs::showMessageDialog(const MessageDialogRequest &request) {
    asked.append(request);
    if (m_answers.isEmpty()) {
        const QByteArray what = "unexpected dialog: " + request.message.toUtf8();
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        return DialogButton::Cancel;
    }
    return m_answers.takeFirst();
}

void ScriptedDialogs::checkAllAnswersUsed() {
    failOnUnusedAnswers(m_answers.size(), "message dialog");
    // Clearing keeps the destructor's own check from reporting the same leftovers again.
    m_answers.clear();
}

void ScriptedDialogs::showMessageBox(const QString &text) {
    messageBoxes.append(text);
}
