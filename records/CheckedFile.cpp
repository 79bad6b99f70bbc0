#include "records/CheckedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace CheckedFile {

namespace {

Result failure(const QFileDevice &file) {
    return {false, file.errorString()};
}

// A device or fifo can neither be renamed over nor sought to its end.
bool isSpecialFile(const QString &path) {
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}

// The file is unbuffered, so a write goes straight to the system. A short
// write is retried with the rest, which makes the system name its reason (a
// full disk, a size limit) instead of the count quietly falling short.
bool writeAll(QFileDevice &file, const QList<QByteArray> &pieces) {
    for (const QByteArray &piece : pieces) {
        qsizetype done = 0;
        while (done < piece.size()) {
            const qint64 written = file.write(piece.constData() + done, piece.size() - done);
            if (written <= 0)
                return false;
            done += written;
        }
    }
    return file.flush();
}

Result writeInPlace(const QString &path, QIODevice::OpenMode mode,
                    const QList<QByteArray> &pieces) {
    QFile file(path);
    if (!file.open(mode | QIODevice::Unbuffered))
        return failure(file);
    if (!writeAll(file, pieces)) {
        const Result result = failure(file);
        file.close();
        return result;
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failure(file);
    return {};
}

} // namespace

Result replace(const QString &path, const QList<QByteArray> &pieces) {
    if (isSpecialFile(path))
        return writeInPlace(path, QIODevice::WriteOnly, pieces);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(file);
    if (!writeAll(file, pieces)) {
        const Result result = failure(file);
        file.cancelWriting();
        return result;
    }
    if (!file.commit())
        return failure(file);
    return {};
}

Result append(const QString &path, const QList<QByteArray> &pieces) {
    if (isSpecialFile(path))
        return writeInPlace(path, QIODevice::WriteOnly, pieces);
    return writeInPlace(path, QIODevice::WriteOnly | QIODevice::Append, pieces);
}

} // namespace CheckedFile
