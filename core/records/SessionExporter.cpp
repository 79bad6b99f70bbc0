/*
 * Writes the session's bytes to a file the user chooses on a FileReplaceJob, so the window keeps
 * answering, and asks before a window with unsaved received text closes. Only one job is held at a
 * time: starting another, closing, or the job's queued end notice waits for the held job and
 * reports its failure in a message box. runExport waits at once and tells whether the file was
 * written; startExport returns as soon as the job has begun.
 */
#include "core/records/SessionExporter.h"

#include "core/Dialogs.h"
#include "core/FileDialogs.h"
#include "core/Services.h"
#include "core/modules/UtilitiesModule.h"
#include "core/records/CheckedFile.h"
#include "core/records/FileFailureMessage.h"
#include "core/records/FileReplaceJob.h"
#include "core/records/LogBlocks.h"
#include "core/records/SessionLogger.h"
#include "core/records/TerminalFileTypes.h"

#include <utility>

namespace {
const char *const kExportDiagnostic =
    "Sorry, but an error occurred at TerminalWindow.FileExportTerminalLog";
const char *const kCloseDiagnostic = "Sorry, but an error occurred at TerminalWindow.CancelClose";

QString exportFailure() {
    return QStringLiteral("Sorry, but the session log could not be exported.");
}
} // namespace

SessionExporter::SessionExporter(const Services &services, const SessionLogger &logger,
                                 std::function<QString()> windowTitle,
                                 std::function<ByteSnapshot()> sessionSnapshot,
                                 std::function<bool()> sessionIsBlank, QObject *parent)
    : QObject(parent), m_dialogs(*services.dialogs), m_fileDialogs(*services.fileDialogs),
      m_logger(logger), m_windowTitle(std::move(windowTitle)),
      m_sessionSnapshot(std::move(sessionSnapshot)), m_sessionIsBlank(std::move(sessionIsBlank)) {}

// A job still held here is waited for; its failure can only show the diagnostic, not a message
// box.
SessionExporter::~SessionExporter() {
    if (m_writing && !m_writing->wait().ok)
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kExportDiagnostic));
}

bool SessionExporter::exportTerminalLog() {
    return runExport(exportFailure(), kExportDiagnostic) == Outcome::Written;
}

void SessionExporter::startExport(bool withTimes) {
    try {
        // The snapshot is taken before the dialog, so text arriving while the user picks a name is
        // left out.
        ByteSnapshot snapshot =
            withTimes && m_timedSnapshot ? m_timedSnapshot() : m_sessionSnapshot();
        const QString path = chooseFile();
        if (!path.isEmpty())
            startWriting(path, std::move(snapshot));
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kExportDiagnostic));
    }
}

bool SessionExporter::keepOpenOnClose(bool appQuitting) {
    Q_UNUSED(appQuitting)
    try {
        finishExport();
        // No question when there is nothing to lose: a blank session, logging still running, or no
        // text since logging ended.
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
        // Save keeps the window open unless the export wrote the file, so cancelling the save
        // dialog keeps it open too; Don't Save closes, and Cancel falls through to keep it open.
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
        // An exception lets the window close after showing the diagnostic.
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kCloseDiagnostic));
        return false;
    }
}

void SessionExporter::finishExport() {
    finishWriting(exportFailure(), kExportDiagnostic);
}

SessionExporter::Outcome SessionExporter::runExport(const QString &failureSituation,
                                                    const char *diagnostic) {
    ByteSnapshot snapshot = m_sessionSnapshot();
    const QString path = chooseFile();
    // A dismissed save dialog starts no job, and a job already held is left running.
    if (path.isEmpty())
        return Outcome::Cancelled;
    startWriting(path, std::move(snapshot));
    // Waits here for the new job, so the caller gets a settled outcome.
    return finishWriting(failureSituation, diagnostic) ? Outcome::Written : Outcome::Failed;
}

QString SessionExporter::chooseFile() {
    SaveDialogRequest request;
    request.title = QStringLiteral("Export Terminal Log");
    request.prompt = QStringLiteral("Please choose a file name and location.");
    request.suggestedName = LogBlocks::suggestedFileName(m_windowTitle());
    request.filter = TerminalFileTypes::Text().nameFilter();
    return m_fileDialogs.chooseSaveFile(request);
}

void SessionExporter::startWriting(const QString &path, ByteSnapshot snapshot) {
    // One at a time, so two exports to the same file cannot cross.
    finishExport();
    // A failure of the earlier job is shown before this one starts. whenEnded runs on the writing
    // thread, so it only queues writingEnded onto this object's thread.
    m_writing = std::make_unique<FileReplaceJob>(path, std::move(snapshot), [this] {
        QMetaObject::invokeMethod(this, &SessionExporter::writingEnded, Qt::QueuedConnection);
    });
}

bool SessionExporter::finishWriting(const QString &failureSituation, const char *diagnostic) {
    if (!m_writing)
        return true;
    // Moved out first, so m_writing is empty before the wait and the report; the job is destroyed
    // on return.
    const std::unique_ptr<FileReplaceJob> job = std::move(m_writing);
    const CheckedFile::Result written = job->wait();
    if (written.ok)
        return true;
    UtilitiesModule::displayDebugMessage(QString::fromLatin1(diagnostic));
    m_dialogs.showMessageBox(fileFailureMessage(failureSituation, job->path(), written.error));
    return false;
}

// hasEnded() keeps the notice from blocking: it finishes only a held job that has already ended.
void SessionExporter::writingEnded() {
    // The news of a job already waited for may come after a later job has begun.
    if (m_writing && m_writing->hasEnded())
        finishExport();
}
