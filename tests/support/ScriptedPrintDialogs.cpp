/*
 * Answers page-setup and print dialogs from two queues through one shared helper, recording the
 * printer each dialog was shown with. Queued answers may edit that printer before the confirm flag
 * is returned.
 */
#include "ScriptedPrintDialogs.h"

#include "UnusedAnswers.h"

#include <QPrinter>
#include <QTest>

bool ScriptedPrintDialogs::showPageSetup(QPrinter &printer) {
    // Only the address is kept, so the entry dangles once the caller's printer is gone.
    pageSetupPrinters.append(&printer);
    return answer(m_pageSetupAnswers, printer, "unexpected page-setup dialog");
}

bool ScriptedPrintDialogs::showPrintDialog(QPrinter &printer) {
    printPrinters.append(&printer);
    return answer(m_printAnswers, printer, "unexpected print dialog");
}

void ScriptedPrintDialogs::checkAllAnswersUsed() {
    failOnUnusedAnswers(m_pageSetupAnswers.size(), "page-setup dialog");
    failOnUnusedAnswers(m_printAnswers.size(), "print dialog");
    m_pageSetupAnswers.clear();
    m_printAnswers.clear();
}

void ScriptedPrintDialogs::queuePageSetupAnswer(bool confirm, Edit edit) {
    m_pageSetupAnswers.append({confirm, std::move(edit)});
}

void ScriptedPrintDialogs::queuePrintAnswer(bool confirm, Edit edit) {
    m_printAnswers.append({confirm, std::move(edit)});
}

void ScriptedPrintDialogs::queuePrintToPdf(const QString &path) {
    // The path is captured by value, so the caller's string may change or go before the dialog is
    // shown.
    queuePrintAnswer(true, [path](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
    });
}

// The edit runs before the flag is returned, so the printer is changed even when the answer
// cancels. An empty queue edits nothing and returns false.
bool ScriptedPrintDialogs::answer(QList<Answer> &answers, QPrinter &printer, const char *dialog) {
    if (answers.isEmpty()) {
        QTest::qFail(dialog, __FILE__, __LINE__);
        return false;
    }
    const Answer next = answers.takeFirst();
    if (next.edit)
        next.edit(printer);
    return next.confirm;
}
