#pragma once

#include "core/FileDialogs.h"

#include <QList>
#include <QStringList>

#include <functional>

// Returns queued paths (an empty one is a cancel) and records the requests. A
// dialog with nothing queued fails the running test and is cancelled.
class ScriptedFileDialogs : public FileDialogs {
public:
    // An answer left unused fails the running test.
    ~ScriptedFileDialogs() override { checkAllAnswersUsed(); }
    // Fails the running test when answers are left, and drops them.
    void checkAllAnswersUsed();

    QString chooseSaveFile(const SaveDialogRequest &request) override;
    QString chooseOpenFile(const OpenDialogRequest &request) override;

    void queueSaveAnswer(const QString &path) { m_saveAnswers.append(path); }
    void queueOpenAnswer(const QString &path) { m_openAnswers.append(path); }

    QList<SaveDialogRequest> saveRequests;
    // Runs while a save dialog is shown, as events delivered under a modal dialog do.
    std::function<void()> whileSaveDialogShown;
    QList<OpenDialogRequest> openRequests;

private:
    QStringList m_saveAnswers;
    QStringList m_openAnswers;
};
