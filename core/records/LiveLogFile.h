#pragma once

#include "core/records/CheckedFile.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The file a live log appends its batches to, held open between batches: a stream that arrives
// fifty times a second would otherwise open, flush and close the file fifty times a second.
// Every write is checked. Before each one the name is looked up again, and when it no longer
// leads to the file held (removed, renamed, replaced), the file it now leads to is opened, as
// an append by name would. What was written reaches the disk at sync(), which also reports a
// full disk that the system only finds when it allocates late.
class LiveLogFile {
public:
    LiveLogFile() = default;
    LiveLogFile(const LiveLogFile &) = delete;
    LiveLogFile &operator=(const LiveLogFile &) = delete;
    // Closes without waiting for the disk; whoever needs the bytes on disk calls close() first.
    ~LiveLogFile();

    // Adds the bytes at the end of the file at path, creating it when missing. A device is
    // written as it is; a named pipe, socket or folder is refused. An empty batch opens the
    // file all the same.
    CheckedFile::Result append(const QString &path, const QByteArray &bytes);
    // Flushes what was written since the last sync to disk.
    CheckedFile::Result sync();
    // sync, then closes the file; the next append opens it again.
    CheckedFile::Result close();
    // Closes without a sync, after a failure.
    void abandon();
    bool hasUnsyncedWrites() const { return m_unsynced; }

private:
    CheckedFile::Result open(const QString &path);
    // Whether the held file's name still leads to it.
    bool stillNames() const;

    int m_descriptor = -1;
    QString m_path;
    QByteArray m_encodedPath;
    // The held file's identity, which the name must still lead to.
    dev_t m_heldDevice = 0;
    ino_t m_heldInode = 0;
    bool m_regular = false;
    bool m_unsynced = false;
};
