#pragma once

#include "core/records/ArrivalTimesFile.h"
#include "core/records/CheckedFile.h"
#include "core/records/LiveLogFile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;
class Dialogs;
class FileDialogs;
struct Services;

// One window's live log of its session. A start and a stop each open, write, flush and close
// the file. In between the file stays open, every batch is written to it at once and checked,
// and what was written goes to the disk within a second, when the connection is lost and when
// the session closes: flushing every batch would cost a stream far more than writing it.
class SessionLogger : public QObject {
    Q_OBJECT

public:
    static constexpr int kSyncIntervalMs = 1000;

    static constexpr const char *kBeginCaption = "Begin Logging...";
    static constexpr const char *kStopCaption = "Stop Logging";
    static constexpr const char *kResumeCaption = "Resume Logging...";

    // Uses the services' dialogs, file dialogs and clock. windowTitle gives the
    // title that names the suggested file; sessionBytes gives the session
    // area's bytes as received; sessionIsBlank tells, without copying them, whether
    // they are only white space.
    SessionLogger(const Services &services, std::function<QString()> windowTitle,
                  std::function<QByteArray()> sessionBytes, std::function<bool()> sessionIsBlank,
                  QObject *parent = nullptr);
    ~SessionLogger() override;

    // Starts (or resumes) logging when not logging, stops it otherwise.
    void toggleLogging();
    // One received batch, called after it has been shown in the session area, with the reads
    // that brought it (their offsets counted from the batch's first byte).
    void logReceivedSessionText(const QByteArray &batch,
                                const QList<ArrivalTimesFile::Entry> &reads = {});
    // An event of the session (a command sent, the connection lost or back), written to the
    // times file where the log stands, while it is written.
    void logEvent(ArrivalTimesFile::Event event, qint64 utcMs);
    // Whether a log begun from now on gets a times file beside it.
    void setLogArrivalTimes(bool log) { m_logArrivalTimes = log; }
    bool logArrivalTimes() const { return m_logArrivalTimes; }
    // The reads of the session text so far, offsets counted from its first byte: what a log
    // that records all content writes to its times file for that content.
    void setSessionArrivals(std::function<QList<ArrivalTimesFile::Entry>()> arrivals) {
        m_sessionArrivals = std::move(arrivals);
    }
    // A line of the program's own, such as a lost connection, written only while logging.
    void logSystemText(const QByteArray &text);
    // Puts everything logged so far on disk and lets the file go, now rather than within the
    // second: the connection was lost, or the session closes. The next batch opens it again.
    void flushLog();
    // Ends the log as a stop does, with its stop block, for an end of the program that asks and
    // tells nothing: a failure goes to the diagnostics only. Not logging, it flushes.
    void stopLoggingQuietly();

    bool isLogging() const { return m_isLogging; }
    // The file chosen in the most recent save dialog; empty after a cancel.
    QString logFile() const { return m_logFile; }
    // Session text arrived while not logging (or a batch the log could not
    // take); cleared by a completed stop.
    bool textHasArrivedSinceLoggingEnded() const { return m_textHasArrivedSinceLoggingEnded; }
    // The caption of the command that starts and stops logging.
    QString caption() const { return m_caption; }

Q_SIGNALS:
    // Raised only when the caption differs from the one before.
    void captionChanged(const QString &caption);

private:
    enum class ExistingFileHandling { NewFile, Append, Replace, Cancel };
    enum class LoggingScope { NoEarlierContent, OnlyNewContent, AllContent };

    void startLogging();
    void stopLogging();
    // The stop block written and the state changed; the state stays when it could not be.
    CheckedFile::Result writeStop();
    ExistingFileHandling askExistingFileHandling();
    bool askLoggingScope(LoggingScope &scope);
    void syncToDisk();
    void endLoggingAfterFailure(const QString &reason);
    void setCaption(const char *caption);
    // The times file's failures end it alone: the log goes on.
    void checkTimes(const CheckedFile::Result &written);
    void reportFailure(const QString &situation, const QString &reason, const char *diagnostic);

    Dialogs &m_dialogs;
    FileDialogs &m_fileDialogs;
    Clock &m_clock;
    std::function<QString()> m_windowTitle;
    std::function<QByteArray()> m_sessionBytes;
    std::function<bool()> m_sessionIsBlank;

    bool m_isLogging = false;
    QString m_logFile;
    bool m_textHasArrivedSinceLoggingEnded = false;
    QString m_caption = QString::fromLatin1(kBeginCaption);
    LiveLogFile m_liveFile;
    ArrivalTimesFile m_timesFile;
    bool m_logArrivalTimes = false;
    std::function<QList<ArrivalTimesFile::Entry>()> m_sessionArrivals;
    // The log's size as this logger has written it: where the next byte goes.
    qint64 m_logOffset = 0;
    std::unique_ptr<ClockTimer> m_syncTimer;
};
