#include "core/records/SessionExporter.h"

#include "core/Dialogs.h"
#include "core/FileDialogs.h"
#include "core/Services.h"
#include "core/modules/UtilitiesModule.h"
#include "core/records/CheckedFile.h"
#include "core/records/FileFailureMessage.h"
#include "core/records/LogBlocks.h"
#include "core/records/SessionLogger.h"
#include "core/records/TerminalFileTypes.h"

namespace {
const char *const kExportDiagnostic =
    "Sorry, but an error occurred at TerminalWindow.FileExportTerminalLog";
const char *const kCloseDiagnostic = "Sorry, but an error occurred at TerminalWindow.CancelClose";
} // namespace

SessionExporter::SessionExporter(const Services &services, const SessionLogger &logger,
                                 std::function<QString()> windowTitle,
                                 std::function<QByteArray()> sessionBytes,
                                 std::function<bool()> sessionIsBlank)
    : m_dialogs(*services.dialogs), m_fileDialogs(*services.fileDialogs), m_logger(logger),
      m_windowTitle(std::move(windowTitle)), m_sessionBytes(std::move(sessionBytes)),
      m_sessionIsBlank(std::move(sessionIsBlank)) {}

bool SessionExporter::exportTerminalLog() {
    return runExport(QStringLiteral("Sorry, but the session log could not be exported."),
                     kExportDiagnostic) == Outcome::Written;
}

bool SessionExporter::_FileExportTerminalLog_Action() {
    try {
        exportTerminalLog();
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kExportDiagnostic));
    }
    return false;
}

bool SessionExporter::Event_CancelClosing(bool appQuitting) {
    Q_UNUSED(appQuitting)
    try {
        if (m_sessionIsBlank() || m_logger.isLogging() ||
            !m_logger.textHasArrivedSinceLoggingEnded())
            return false;

        MessageDialogRequest question;
        question.message = QStringLiteral("Do you want to save the session log before closing?");
        question.explanation =
            QStringLiteral("Your session log will be lost if you don't save it.");
        question.actionCaption = QStringLiteral("Save...");
        question.alternateVisible = true;
        question.alternateCaption = QStringLiteral("Don't Save");
        question.cancelVisible = true;
        switch (m_dialogs.showMessageDialog(question)) {
        case DialogButton::Action:
            // A failed export keeps the window open: closing would lose the
            // very text the user asked to save.
            return runExport(QStringLiteral("Sorry, but the session log could not be saved. "
                                            "The window stays open."),
                             kCloseDiagnostic) != Outcome::Written;
        case DialogButton::Alternate:
            return false;
        case DialogButton::Cancel:
            break;
        }
        return true;
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kCloseDiagnostic));
        return false;
    }
}

SessionExporter::Outcome SessionExporter::runExport(const QString &failureSituation,
                                                    const char *diagnostic) {
    SaveDialogRequest request;
    request.title = QStringLiteral("Export Terminal Log");
    request.prompt = QStringLiteral("Please choose a file name and location.");
    request.suggestedName = LogBlocks::suggestedFileName(m_windowTitle());
    request.filter = TerminalFileTypes::Text().nameFilter();
    const QString path = m_fileDialogs.chooseSaveFile(request);
    if (path.isEmpty())
        return Outcome::Cancelled;

    const CheckedFile::Result written = CheckedFile::replace(path, {m_sessionBytes()});
    if (written.ok)
        return Outcome::Written;
    UtilitiesModule::displayDebugMessage(QString::fromLatin1(diagnostic));
    m_dialogs.showMessageBox(fileFailureMessage(failureSituation, path, written.error));
    return Outcome::Failed;
}
