#pragma once

#include "core/records/ByteSnapshot.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Dialogs;
class FileDialogs;
class FileReplaceJob;
class SessionLogger;
struct Services;

// Saves the whole session text to a file in one go, and asks before a window
// closes with session text that no file holds. The file holds the session as it was when
// Export was chosen, not what arrives during the save dialog or the writing; it is written on a
// thread of its own, so a long session does not hold up the window, and closing waits for it.
class SessionExporter : public QObject {
    Q_OBJECT

public:
    // Uses the services' dialogs and file dialogs; reads the logging state of logger.
    // sessionSnapshot gives the session's bytes as they are at that moment.
    SessionExporter(const Services &services, const SessionLogger &logger,
                    std::function<QString()> windowTitle,
                    std::function<ByteSnapshot()> sessionSnapshot,
                    std::function<bool()> sessionIsBlank, QObject *parent = nullptr);
    // Waits for an export being written.
    ~SessionExporter() override;

    // True when a file was chosen and written; false when the save dialog was
    // cancelled or the write failed (the user has been told why). Returns once the file is
    // written.
    bool exportTerminalLog();
    // Asks for the file and begins writing the session to it, each line after its arrival
    // time when asked. Returns once the writing has begun; a failure is told when it has ended.
    void startExport(bool withTimes = false);
    // Gives the session's lines each after its time, as startExport with times writes them.
    void setTimedSnapshot(std::function<ByteSnapshot()> timedSnapshot) {
        m_timedSnapshot = std::move(timedSnapshot);
    }
    // True keeps the window open. A close of the window alone and a close
    // caused by quitting are treated the same. An export being written is waited for first.
    bool keepOpenOnClose(bool appQuitting);
    bool isWriting() const { return m_writing != nullptr; }
    // Waits for an export being written, and tells the user when it failed.
    void finishExport();

private:
    enum class Outcome { Written, Cancelled, Failed };

    Outcome runExport(const QString &failureSituation, const char *diagnostic);
    // Asks for the file; empty when the user cancelled.
    QString chooseFile();
    // Begins writing the snapshot, after an export still being written.
    void startWriting(const QString &path, ByteSnapshot snapshot);
    // Waits for the export being written; false after a failure, which has been told.
    bool finishWriting(const QString &failureSituation, const char *diagnostic);
    void writingEnded();

    Dialogs &m_dialogs;
    FileDialogs &m_fileDialogs;
    const SessionLogger &m_logger;
    std::function<QString()> m_windowTitle;
    std::function<ByteSnapshot()> m_sessionSnapshot;
    std::function<ByteSnapshot()> m_timedSnapshot;
    std::function<bool()> m_sessionIsBlank;
    std::unique_ptr<FileReplaceJob> m_writing;
};
