#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// File reading and writing that reports every failure, short writes and a full
// disk included, and never waits: a named pipe without a reader or writer, or
// a device that would block, is refused instead of holding up the window.
// Each operation opens the file, does its work and closes it again.
namespace CheckedFile {

struct Result {
    bool ok = true;
    // The system's reason when ok is false.
    QString error;
};

struct ReadResult {
    bool ok = true;
    QString error;
    QByteArray bytes;
    // False when the file holds more than the limit given to read().
    bool complete = true;
};

// Gives the file exactly the pieces, written in order and flushed to disk.
// Where the folder takes a new file, the old content stays in place until the
// new content is safely on disk: it goes to a temporary file beside the target
// (beside a symbolic link's final target, so the link stays), which takes the
// old file's owner and mode and is then renamed over it. Where the folder
// refuses a new file, or the owner could not be kept, an existing file is
// written in place instead. A file without write permission for its owner is
// not replaced, even for a user whom the system would let write it. A device is
// written in place; a named pipe, socket or folder is refused.
Result replace(const QString &path, const QList<QByteArray> &pieces);

// Adds the pieces at the end of the file, creating it when missing. A device
// is written as it is; a named pipe, socket or folder is refused.
Result append(const QString &path, const QList<QByteArray> &pieces);

// Refuses, with the reason replace() and append() would give, a named pipe, socket or folder at
// path (following symbolic links): asked before a caller's questions, so that a file that cannot
// take the content is refused before the user has answered them. A regular file, a device and
// a name with nothing at it pass.
Result checkKind(const QString &path);

// A file opened for adding at its end, for a writer that keeps it open between writes.
struct AppendTarget {
    // The caller's to close; -1 when result tells why the file was not opened.
    int descriptor = -1;
    // False for a device, which has nothing to flush to disk.
    bool regular = false;
    Result result;
};

// Opens the file as append() does, refusing what append() refuses.
AppendTarget openForAppend(const QString &path);

// Opens a regular file for reading and for adding at its end, creating it when missing. Anything
// but a regular file is refused, and so is a file without write permission for its owner, as
// replace() refuses it.
AppendTarget openForUpdate(const QString &path);

// Writes every byte of the pieces to an open file. A short write is retried with
// the rest, which makes the system name its reason (a full disk, a size limit)
// instead of the count quietly falling short.
Result writeAll(int descriptor, const QList<QByteArray> &pieces);

// The first maxBytes bytes of a regular file (following symbolic links), the
// whole file when it is shorter. Anything but a regular file is refused
// without being waited on.
ReadResult read(const QString &path, qint64 maxBytes);

} // namespace CheckedFile
