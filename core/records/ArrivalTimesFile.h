#pragma once

#include "core/records/CheckedFile.h"
#include "core/records/LiveLogFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The times written beside a live log, in a file named like the log with ".times" appended:
// UTF-8 text, a heading line, then a line for each read and event, the byte offset in the log
// where it happened, its time (UTC, to the millisecond) and what it was, separated by tabs.
// The log's own bytes stay exactly as they are. Written the way the log is: the start and the
// stop each open, write and close the file; the lines between go to a file held open.
class ArrivalTimesFile {
public:
    enum class Event { Rx, Tx, Lost, Restored, Start, Stop };
    struct Entry {
        qint64 offset = 0;
        qint64 utcMs = 0;
        Event event = Event::Rx;
    };

    static QString pathFor(const QString &logPath);
    static QByteArray heading();
    static QByteArray line(const Entry &entry);

    // Begins the file for a log begun at path: replacing what it held, or adding to it (with
    // the heading first when it is missing or empty).
    CheckedFile::Result begin(const QString &logPath, bool append, const QList<Entry> &entries);
    // Adds lines to the file begun last.
    CheckedFile::Result add(const QList<Entry> &entries);
    // The last line, and the file let go.
    CheckedFile::Result end(const Entry &entry);
    CheckedFile::Result sync() { return m_live.sync(); }
    CheckedFile::Result close() { return m_live.close(); }
    // Stops writing, after a failure.
    void abandon();
    bool isWriting() const { return !m_path.isEmpty(); }
    bool hasUnsyncedWrites() const { return m_live.hasUnsyncedWrites(); }
    QString path() const { return m_path; }

private:
    static QByteArray lines(const QList<Entry> &entries);

    QString m_path;
    LiveLogFile m_live;
};
