#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// File writing that reports every failure, short writes and a full disk
// included. Each operation opens the file, writes and closes it again.
namespace CheckedFile {

struct Result {
    bool ok = true;
    // The system's reason when ok is false.
    QString error;
};

// Gives the file exactly the pieces, written in order. The old content stays
// in place until the new content is safely on disk: it is written to a
// temporary file beside the target and renamed over it (over a symlink's
// target, keeping the link). A device or other non-regular file is written in
// place, since it cannot be renamed over.
Result replace(const QString &path, const QList<QByteArray> &pieces);

// Adds the pieces at the end of the file, creating it when missing.
Result append(const QString &path, const QList<QByteArray> &pieces);

} // namespace CheckedFile
