#pragma once

#include "core/records/CheckedFile.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>
#include <utility>

#include <sys/types.h>

// The command history file as the application's windows share it. A sent command is added at
// the file's end, so keeping it takes the same short time whatever the file holds, and it is in
// the file before add() returns: a run that is killed loses nothing sent. When the file has
// grown well past what it keeps for good, a thread of its own compacts it while commands go on
// being added. What each port's history holds in this run stays here too, so a file that
// something else overwrote or cut gets this run's commands back whole.
class CommandHistoryStore {
public:
    // Compaction starts once the file is this much larger than what it keeps.
    static constexpr qint64 kCompactAbove = qint64(24) << 20;

    // The file at path, made when it is first used, begins with heading
    // (CommandHistoryFile::heading).
    CommandHistoryStore(const QString &path, const QByteArray &heading);
    CommandHistoryStore(const CommandHistoryStore &) = delete;
    CommandHistoryStore &operator=(const CommandHistoryStore &) = delete;
    // Waits for a compaction under way, which takes a second at the most.
    ~CommandHistoryStore();

    QString path() const { return m_path; }

    // The port's commands, oldest first, as the file has them; what this run holds of the port
    // when the file has none of them.
    QStringList commands(const QString &port);
    // Keeps a command that was sent on the port, unless it repeats the port's newest.
    CheckedFile::Result add(const QString &port, const QString &command);
    // True the first time only: a history that cannot be kept is told to the user once a run.
    bool claimFailureReport();
    // Returns once no compaction is under way.
    void waitForCompaction();

private:
    // Where the file ended after this program last wrote it, and the line it wrote last; a
    // file that no longer shows that line there was overwritten by something else.
    struct WrittenEnd {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = -1;
        QByteArray lastLine;
    };

    bool isHeld(const QString &port) const;
    QStringList &held(const QString &port);
    CheckedFile::Result appendLocked(int descriptor, const QByteArray &line);
    CheckedFile::Result rewriteLocked(int descriptor, qint64 size);
    bool isOwnFile(int descriptor, qint64 size);
    void startCompaction();
    void compact();

    const QString m_path;
    const QByteArray m_heading;
    // Each port this run has seen, with its commands, in the order the ports came.
    QList<std::pair<QString, QStringList>> m_held;
    bool m_failureReported = false;
    QMutex m_endMutex;
    WrittenEnd m_end;
    std::atomic<bool> m_compacting{false};
    std::thread m_compaction;
};
