#pragma once

#include "core/Dialogs.h"

#include <QList>
#include <QStringList>

// Answers message dialogs from a queue and records what was asked. A dialog
// with no answer queued fails the running test and answers Cancel; so does an answer left
// unused.
class ScriptedDialogs : public Dialogs {
public:
    ~ScriptedDialogs() override { checkAllAnswersUsed(); }

    DialogButton showMessageDialog(const MessageDialogRequest &request) override;
    void showMessageBox(const QString &text) override;

    void queueAnswer(DialogButton button) { m_answers.append(button); }
    int unansweredCount() const { return int(m_answers.size()); }
    // Fails the running test when answers are left, and drops them.
    void checkAllAnswersUsed();

    QList<MessageDialogRequest> asked;
    QStringList messageBoxes;

private:
    QList<DialogButton> m_answers;
};
