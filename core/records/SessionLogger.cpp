/*
 * Runs one window's live log: toggleLogging either starts a log through a save dialog, a check of
 * the file's kind and up to two questions, or stops it with a stop block. A start writes its start
 * block and, when asked, the session's earlier bytes in one CheckedFile call. Later batches go
 * through m_liveFile, which a timer syncs within kSyncIntervalMs. m_logOffset follows the log's
 * size so that entries in the times file point at the right bytes. A failure of the times file
 * ends only that file, through checkTimes; a failure of the log ends logging, through
 * endLoggingAfterFailure.
 */
#include "core/records/SessionLogger.h"

#include "core/Clock.h"
#include "core/Dialogs.h"
#include "core/FileDialogs.h"
#include "core/Services.h"
#include "core/modules/UtilitiesModule.h"
#include "core/records/CheckedFile.h"
#include "core/records/FileFailureMessage.h"
#include "core/records/LogBlocks.h"
#include "core/records/TerminalFileTypes.h"

#include <QFileInfo>

namespace {
// Used for failures that follow the user's start or stop command, including the quiet stop.
const char *const kPressDiagnostic =
    "Sorry, but an error occurred at TerminalWindow.SaveLogButton.Action.";
// Used for failures while batches are written and for every failure of the times file.
const char *const kBatchDiagnostic =
    "Sorry, but an error occurred at TerminalWindow.logReceivedSessionText.";
} // namespace

SessionLogger::SessionLogger(const Services &services, std::function<QString()> windowTitle,
                             std::function<QByteArray()> sessionBytes,
                             std::function<bool()> sessionIsBlank, QObject *parent)
    : QObject(parent), m_dialogs(*services.dialogs), m_fileDialogs(*services.fileDialogs),
      m_clock(*services.clock), m_windowTitle(std::move(windowTitle)),
      m_sessionBytes(std::move(sessionBytes)), m_sessionIsBlank(std::move(sessionIsBlank)),
      m_syncTimer(m_clock.createTimer([this] { syncToDisk(); })) {}

SessionLogger::~SessionLogger() = default;

// Any exception from either path is reduced to a diagnostic message; no dialog is shown for it.
void SessionLogger::toggleLogging() {
    try {
        if (m_isLogging)
            stopLogging();
        else
            startLogging();
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kPressDiagnostic));
    }
}

void SessionLogger::startLogging() {
    SaveDialogRequest request;
    request.title = QStringLiteral("Save Log");
    request.prompt = QStringLiteral("Please choose a file name and location.");
    // The suggested name comes from the window title as it is when the dialog opens.
    request.suggestedName = LogBlocks::suggestedFileName(m_windowTitle());
    request.filter = TerminalFileTypes::Text().nameFilter();
    // Append or Replace is asked below; the dialog's own question would come first.
    request.confirmOverwrite = false;
    // A cancel leaves m_logFile empty and changes nothing else.
    m_logFile = m_fileDialogs.chooseSaveFile(request);
    if (m_logFile.isEmpty())
        return;
    // The path's kind is checked before any question, so a path that cannot take a log is reported
    // without asking anything.
    if (const CheckedFile::Result kind = CheckedFile::checkKind(m_logFile); !kind.ok) {
        reportFailure(QStringLiteral("Sorry, but logging could not begin."), kind.error,
                      kPressDiagnostic);
        return;
    }

    // Both questions come before the answer to the first is acted on.
    const ExistingFileHandling handling =
        QFileInfo::exists(m_logFile) ? askExistingFileHandling() : ExistingFileHandling::NewFile;
    // askLoggingScope leaves this value when the session is blank, and it writes only the start
    // block, as OnlyNewContent does.
    LoggingScope scope = LoggingScope::NoEarlierContent;
    // A cancel of either question returns before anything is written, so the file and the logging
    // state stay as they were.
    if (!askLoggingScope(scope) || handling == ExistingFileHandling::Cancel)
        return;

    // The session is read once the dialogs are gone, so the content holds
    // whatever arrived while they were open.
    const QDateTime now = m_clock.currentDateTime();
    // The start block is always the first piece; only AllContent adds the session's bytes after
    // it.
    QList<QByteArray> pieces{LogBlocks::startBlock(now)};
    if (scope == LoggingScope::AllContent)
        pieces.append(m_sessionBytes());
    const bool append = handling == ExistingFileHandling::Append;
    // The size is read before the write, so offsets count from the start of the file. For example,
    // appending to a 500-byte file a 40-byte start block and 1000 bytes of session leaves
    // m_logOffset at 1540; a replace would give 1040.
    const qint64 startOffset = append ? QFileInfo(m_logFile).size() : 0;
    const CheckedFile::Result written =
        append ? CheckedFile::append(m_logFile, pieces) : CheckedFile::replace(m_logFile, pieces);
    if (!written.ok) {
        reportFailure(QStringLiteral("Sorry, but logging could not begin."), written.error,
                      kPressDiagnostic);
        return;
    }
    // m_logOffset has to equal the file's size from here on, or every later entry in the times
    // file would point at the wrong byte.
    m_logOffset = startOffset;
    for (const QByteArray &piece : std::as_const(pieces))
        m_logOffset += piece.size();
    m_isLogging = true;
    setCaption(kStopCaption);
    // Whether a times file is kept is decided only here, at the start, from m_logArrivalTimes.
    if (m_logArrivalTimes) {
        QList<ArrivalTimesFile::Entry> entries{
            {startOffset, now.toMSecsSinceEpoch(), ArrivalTimesFile::Event::Start}};
        if (scope == LoggingScope::AllContent && m_sessionArrivals) {
            // Earlier arrivals are counted from the session's first byte, so they are shifted past
            // the start block. With startOffset 500 and a 40-byte block, an arrival at offset 10
            // becomes 550.
            const qint64 contentOffset = startOffset + pieces.first().size();
            for (ArrivalTimesFile::Entry entry : m_sessionArrivals()) {
                entry.offset += contentOffset;
                entries.append(entry);
            }
        }
        // The times file is appended to or replaced as the log was; a failure here goes through
        // checkTimes and leaves the log running.
        checkTimes(m_timesFile.begin(m_logFile, append, entries));
    }
}

// When writeStop fails, logging stays on and the message says so.
void SessionLogger::stopLogging() {
    const CheckedFile::Result written = writeStop();
    if (!written.ok)
        reportFailure(QStringLiteral("Sorry, but logging could not be stopped. Logging goes on."),
                      written.error, kPressDiagnostic);
}

// When not logging, this only flushes, so any open file is still released. Failures go to the
// diagnostics alone and show no dialog.
void SessionLogger::stopLoggingQuietly() {
    if (!m_isLogging) {
        flushLog();
        return;
    }
    if (!writeStop().ok)
        UtilitiesModule::displayDebugMessage(QString::fromLatin1(kPressDiagnostic));
}

// A single time is taken for both the stop block and the Stop entry.
CheckedFile::Result SessionLogger::writeStop() {
    const QDateTime now = m_clock.currentDateTime();
    const QByteArray stopBlock = LogBlocks::stopBlock(now);
    // The live file is closed before the stop block is appended by a separate write. When the
    // close fails, nothing is appended and the state is left as it was.
    CheckedFile::Result written = m_liveFile.close();
    if (written.ok)
        written = CheckedFile::append(m_logFile, {stopBlock});
    if (!written.ok)
        return written;
    // The Stop entry takes m_logOffset before the block's size is added, so it points at the stop
    // block's first byte.
    checkTimes(
        m_timesFile.end({m_logOffset, now.toMSecsSinceEpoch(), ArrivalTimesFile::Event::Stop}));
    m_logOffset += stopBlock.size();
    m_syncTimer->stop();
    m_isLogging = false;
    setCaption(kResumeCaption);
    // Only a completed stop clears the unsaved-text flag.
    m_textHasArrivedSinceLoggingEnded = false;
    return written;
}

// Action means Append and Alternate means Replace; Cancel, or any other result, falls through to
// Cancel.
SessionLogger::ExistingFileHandling SessionLogger::askExistingFileHandling() {
    MessageDialogRequest question;
    question.icon = MessageDialogRequest::Icon::Caution;
    question.message = QStringLiteral(
        "Do you want to append session content to the existing file, or replace the file?");
    question.actionCaption = QStringLiteral("Append to File");
    question.alternateVisible = true;
    question.alternateCaption = QStringLiteral("Replace File");
    question.cancelVisible = true;
    switch (m_dialogs.showMessageDialog(question)) {
    case DialogButton::Action:
        return ExistingFileHandling::Append;
    case DialogButton::Alternate:
        return ExistingFileHandling::Replace;
    case DialogButton::Cancel:
        break;
    }
    return ExistingFileHandling::Cancel;
}

bool SessionLogger::askLoggingScope(LoggingScope &scope) {
    // A blank session skips the question and returns true.
    if (m_sessionIsBlank()) {
        scope = LoggingScope::NoEarlierContent;
        return true;
    }
    MessageDialogRequest question;
    question.icon = MessageDialogRequest::Icon::Caution;
    question.message = QStringLiteral(
        "Do you want to record all session content to the log, or only new content?");
    question.explanation =
        QStringLiteral("If you record all content to the log, the accumulated session content "
                       "will be written to disk, in addition to any future content.");
    question.actionCaption = QStringLiteral("Only New Content");
    question.alternateVisible = true;
    question.alternateCaption = QStringLiteral("Record All Content");
    question.cancelVisible = true;
    switch (m_dialogs.showMessageDialog(question)) {
    case DialogButton::Action:
        scope = LoggingScope::OnlyNewContent;
        return true;
    case DialogButton::Alternate:
        scope = LoggingScope::AllContent;
        return true;
    case DialogButton::Cancel:
        break;
    }
    return false;
}

// While not logging, a batch only marks that there is unsaved text.
void SessionLogger::logReceivedSessionText(const QByteArray &batch,
                                           const QList<ArrivalTimesFile::Entry> &reads) {
    if (!m_isLogging) {
        m_textHasArrivedSinceLoggingEnded = true;
        return;
    }
    // The batch is written before any time entry, so a batch that fails ends logging without
    // adding entries for it.
    const CheckedFile::Result written = m_liveFile.append(m_logFile, batch);
    if (!written.ok) {
        endLoggingAfterFailure(written.error);
        return;
    }
    if (m_timesFile.isWriting() && !reads.isEmpty()) {
        // Read offsets count from the batch's first byte; m_logOffset still points at that byte
        // because it grows only afterwards. Reads at 0 and 12, with m_logOffset at 1540, become
        // 1540 and 1552.
        QList<ArrivalTimesFile::Entry> entries = reads;
        for (ArrivalTimesFile::Entry &entry : entries)
            entry.offset += m_logOffset;
        checkTimes(m_timesFile.add(entries));
    }
    m_logOffset += batch.size();
    // The timer starts only when it is idle, so a steady stream does not keep postponing the sync;
    // unsynced data waits at most kSyncIntervalMs.
    if ((m_liveFile.hasUnsyncedWrites() || m_timesFile.hasUnsyncedWrites()) &&
        !m_syncTimer->isActive())
        m_syncTimer->start(kSyncIntervalMs);
}

void SessionLogger::logEvent(ArrivalTimesFile::Event event, qint64 utcMs) {
    // The event is placed at m_logOffset, the byte where the next text will go.
    if (m_isLogging && m_timesFile.isWriting())
        checkTimes(m_timesFile.add({{m_logOffset, utcMs, event}}));
}

void SessionLogger::checkTimes(const CheckedFile::Result &written) {
    if (written.ok)
        return;
    // When the times file reports no path, the path derived from the log file is used in the
    // message instead.
    const QString path =
        m_timesFile.path().isEmpty() ? ArrivalTimesFile::pathFor(m_logFile) : m_timesFile.path();
    // Only the times file is abandoned; the log's state is not touched.
    m_timesFile.abandon();
    UtilitiesModule::displayDebugMessage(QString::fromLatin1(kBatchDiagnostic));
    m_dialogs.showMessageBox(fileFailureMessage(
        QStringLiteral("Sorry, but the arrival times can no longer be written beside the log. "
                       "The log itself goes on."),
        path, written.error));
}

void SessionLogger::logSystemText(const QByteArray &text) {
    // Unlike a batch, text of the program's own that arrives while not logging does not mark the
    // session as unsaved.
    if (m_isLogging)
        logReceivedSessionText(text);
}

void SessionLogger::flushLog() {
    // The timer is stopped first so that no sync runs after the files are closed.
    m_syncTimer->stop();
    checkTimes(m_timesFile.close());
    const CheckedFile::Result closed = m_liveFile.close();
    // A close failure ends logging only while logging; otherwise it is dropped without a message.
    if (!closed.ok && m_isLogging)
        endLoggingAfterFailure(closed.error);
}

// The sync timer's callback; the times file is synced first, and a log failure ends logging only
// while logging.
void SessionLogger::syncToDisk() {
    checkTimes(m_timesFile.sync());
    const CheckedFile::Result synced = m_liveFile.sync();
    if (!synced.ok && m_isLogging)
        endLoggingAfterFailure(synced.error);
}

void SessionLogger::endLoggingAfterFailure(const QString &reason) {
    // Logging ends here, and the batch the log misses counts as unsaved text so
    // that closing the window still offers to save the session. The state is
    // settled before the message box, which lets further batches arrive.
    m_liveFile.abandon();
    m_timesFile.abandon();
    m_syncTimer->stop();
    m_isLogging = false;
    m_textHasArrivedSinceLoggingEnded = true;
    setCaption(kResumeCaption);
    reportFailure(QStringLiteral("Sorry, but logging has ended because the log file could not be "
                                 "written. The session text is still shown in the window."),
                  reason, kBatchDiagnostic);
}

void SessionLogger::setCaption(const char *caption) {
    const QString text = QString::fromLatin1(caption);
    // The comparison is made on the text, so captionChanged fires only on a real change.
    if (text == m_caption)
        return;
    m_caption = text;
    Q_EMIT captionChanged(m_caption);
}

void SessionLogger::reportFailure(const QString &situation, const QString &reason,
                                  const char *diagnostic) {
    UtilitiesModule::displayDebugMessage(QString::fromLatin1(diagnostic));
    // The message always names m_logFile, the path chosen in the most recent save dialog.
    m_dialogs.showMessageBox(fileFailureMessage(situation, m_logFile, reason));
}
