#pragma once

#include "core/PrintDialogs.h"

#include <QList>
#include <QString>

#include <functional>

// Answers the page-setup and print dialogs from queues and records the printer
// each was shown with. An answer may first change the printer, as the user's
// choices in the dialog would. A dialog with no answer queued fails the
// running test and is cancelled.
class ScriptedPrintDialogs : public PrintDialogs {
public:
    // An answer left unused fails the running test.
    ~ScriptedPrintDialogs() override { checkAllAnswersUsed(); }
    // Fails the running test when answers are left, and drops them.
    void checkAllAnswersUsed();

    using Edit = std::function<void(QPrinter &)>;

    bool showPageSetup(QPrinter &printer) override;
    bool showPrintDialog(QPrinter &printer) override;

    void queuePageSetupAnswer(bool confirm, Edit edit = {});
    void queuePrintAnswer(bool confirm, Edit edit = {});
    // The print dialog is confirmed with the printer writing a PDF file at path.
    void queuePrintToPdf(const QString &path);

    QList<const QPrinter *> pageSetupPrinters;
    QList<const QPrinter *> printPrinters;

private:
    struct Answer {
        bool confirm;
        Edit edit;
    };
    static bool answer(QList<Answer> &answers, QPrinter &printer, const char *dialog);

    QList<Answer> m_pageSetupAnswers;
    QList<Answer> m_printAnswers;
};
