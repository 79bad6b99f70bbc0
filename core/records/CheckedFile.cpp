#include "core/records/CheckedFile.h"

#include "core/records/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CheckedFile {

namespace {

// Deeper chains than this are loops; the kernel gives up at 40 as well.
constexpr int kMaxSymbolicLinkHops = 40;
constexpr int kTemporaryNameAttempts = 100;
constexpr qint64 kReadChunk = 64 * 1024;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Result failure(int error) {
    return {false, systemError(error)};
}

QString notRegularReason(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("The file is a folder, not a regular file");
    if (S_ISFIFO(mode))
        return QStringLiteral("The file is a named pipe, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("The file is a socket, not a regular file");
    return QStringLiteral("The file is a device, not a regular file");
}

bool isDevice(mode_t mode) {
    return S_ISCHR(mode) || S_ISBLK(mode);
}

// O_NONBLOCK keeps open() from waiting for the other end of a named pipe or
// for a line's carrier; on a regular file it changes nothing.
int openWithoutWaiting(const QByteArray &path, int flags) {
    int descriptor;
    do {
        descriptor = ::open(path.constData(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

qint64 totalSize(const QList<QByteArray> &pieces) {
    qint64 total = 0;
    for (const QByteArray &piece : pieces)
        total += piece.size();
    return total;
}

// The file that a write through path really lands in.
std::optional<QString> finalTarget(const QString &path) {
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    for (int hop = 0; info.isSymLink(); ++hop) {
        if (hop == kMaxSymbolicLinkHops)
            return std::nullopt;
        info = QFileInfo(info.symLinkTarget());
    }
    return info.absoluteFilePath();
}

// Writes into the file as it stands. A regular file is written from its start
// and then cut to the new length, so its existing blocks are reused, and
// flushed to disk: a file system that allocates late reports a full disk only
// on fsync.
Result writeInPlace(const QByteArray &path, const QList<QByteArray> &pieces) {
    FileDescriptor file(openWithoutWaiting(path, O_WRONLY));
    if (file.get() < 0)
        return failure(errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return failure(errno);
    if (!S_ISREG(status.st_mode) && !isDevice(status.st_mode))
        return {false, notRegularReason(status.st_mode)};
    if (const Result written = writeAll(file.get(), pieces); !written.ok)
        return written;
    if (S_ISREG(status.st_mode)) {
        if (::ftruncate(file.get(), totalSize(pieces)) != 0)
            return failure(errno);
        if (::fsync(file.get()) != 0)
            return failure(errno);
    }
    if (const int error = file.close())
        return failure(error);
    return {};
}

// A file its owner cannot write has been made read-only on purpose. The
// system lets a privileged user write it all the same, so the mode is read
// here as well.
int replaceableError(const QByteArray &path, const struct stat &status) {
    if (::access(path.constData(), W_OK) != 0)
        return errno;
    return (status.st_mode & S_IWUSR) ? 0 : EACCES;
}

// Creates an empty file beside the target with the default mode for new
// files. Returns its descriptor, or -1 with errno set.
int createTemporary(const QString &folder, const QString &name, QByteArray &temporaryPath) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        QString suffix;
        for (int i = 0; i < 6; ++i)
            suffix += QLatin1Char(
                kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))]);
        temporaryPath =
            QFile::encodeName(folder + QLatin1Char('/') + name + QLatin1Char('.') + suffix);
        const int descriptor =
            ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// Gives the new file the old one's owner, group and mode. False when the
// system does not allow it, as for an ordinary user replacing another user's
// file.
bool takeOwnerAndMode(int descriptor, const struct stat &old) {
    struct stat now {};
    if (::fstat(descriptor, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(descriptor, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(descriptor, old.st_mode & 07777) == 0;
}

} // namespace

Result replace(const QString &path, const QList<QByteArray> &pieces) {
    const std::optional<QString> target = finalTarget(path);
    if (!target)
        return failure(ELOOP);
    const QByteArray encoded = QFile::encodeName(*target);
    struct stat old {};
    const bool exists = ::stat(encoded.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return failure(errno);
    if (exists && isDevice(old.st_mode))
        return writeInPlace(encoded, pieces);
    if (exists && !S_ISREG(old.st_mode))
        return {false, notRegularReason(old.st_mode)};
    if (exists) {
        if (const int error = replaceableError(encoded, old))
            return failure(error);
    }

    const QFileInfo targetInfo(*target);
    QByteArray temporaryPath;
    FileDescriptor temporary(
        createTemporary(targetInfo.absolutePath(), targetInfo.fileName(), temporaryPath));
    if (temporary.get() < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM))
            return writeInPlace(encoded, pieces);
        return failure(error);
    }
    const auto discard = [&](const Result &reason) {
        temporary.close();
        ::unlink(temporaryPath.constData());
        return reason;
    };
    if (exists && !takeOwnerAndMode(temporary.get(), old)) {
        temporary.close();
        ::unlink(temporaryPath.constData());
        return writeInPlace(encoded, pieces);
    }
    if (const Result written = writeAll(temporary.get(), pieces); !written.ok)
        return discard(written);
    if (::fsync(temporary.get()) != 0)
        return discard(failure(errno));
    if (const int error = temporary.close()) {
        ::unlink(temporaryPath.constData());
        return failure(error);
    }
    // rename(2) replaces the old file in one step; QFile::rename would refuse.
    if (std::rename(temporaryPath.constData(), encoded.constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.constData());
        return failure(error);
    }
    return {};
}

Result append(const QString &path, const QList<QByteArray> &pieces) {
    const AppendTarget target = openForAppend(path);
    if (!target.result.ok)
        return target.result;
    FileDescriptor file(target.descriptor);
    if (const Result written = writeAll(file.get(), pieces); !written.ok)
        return written;
    // A file system that allocates late reports a full disk only here.
    if (target.regular && ::fsync(file.get()) != 0)
        return failure(errno);
    if (const int error = file.close())
        return failure(error);
    return {};
}

Result checkKind(const QString &path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !isDevice(status.st_mode))
        return {false, notRegularReason(status.st_mode)};
    return {};
}

AppendTarget openForAppend(const QString &path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    // Looked at before opening as well, so that a named pipe is refused for what it is
    // rather than for the reader it lacks.
    if (::stat(encoded.constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !isDevice(status.st_mode))
        return {-1, false, {false, notRegularReason(status.st_mode)}};
    FileDescriptor file(openWithoutWaiting(encoded, O_WRONLY | O_APPEND | O_CREAT));
    if (file.get() < 0)
        return {-1, false, failure(errno)};
    if (::fstat(file.get(), &status) != 0)
        return {-1, false, failure(errno)};
    if (!S_ISREG(status.st_mode) && !isDevice(status.st_mode))
        return {-1, false, {false, notRegularReason(status.st_mode)}};
    return {file.release(), S_ISREG(status.st_mode), {}};
}

AppendTarget openForUpdate(const QString &path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::stat(encoded.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return {-1, false, {false, notRegularReason(status.st_mode)}};
    FileDescriptor file(openWithoutWaiting(encoded, O_RDWR | O_APPEND | O_CREAT));
    if (file.get() < 0)
        return {-1, false, failure(errno)};
    if (::fstat(file.get(), &status) != 0)
        return {-1, false, failure(errno)};
    if (!S_ISREG(status.st_mode))
        return {-1, false, {false, notRegularReason(status.st_mode)}};
    if (!(status.st_mode & S_IWUSR))
        return {-1, false, failure(EACCES)};
    return {file.release(), true, {}};
}

Result writeAll(int descriptor, const QList<QByteArray> &pieces) {
    for (const QByteArray &piece : pieces) {
        qsizetype done = 0;
        while (done < piece.size()) {
            const ssize_t written =
                ::write(descriptor, piece.constData() + done, size_t(piece.size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return failure(errno);
            if (written == 0)
                return failure(EIO);
            done += written;
        }
    }
    return {};
}

ReadResult read(const QString &path, qint64 maxBytes) {
    const auto readFailure = [](const QString &error) {
        ReadResult result;
        result.ok = false;
        result.error = error;
        return result;
    };
    FileDescriptor file(openWithoutWaiting(QFile::encodeName(path), O_RDONLY));
    if (file.get() < 0)
        return readFailure(systemError(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return readFailure(systemError(errno));
    if (!S_ISREG(status.st_mode))
        return readFailure(notRegularReason(status.st_mode));

    ReadResult result;
    // One byte past the limit tells whether there is more.
    const qint64 wanted = maxBytes < std::numeric_limits<qint64>::max() ? maxBytes + 1 : maxBytes;
    while (result.bytes.size() < wanted) {
        const qint64 chunk = std::min(kReadChunk, wanted - result.bytes.size());
        const qsizetype before = result.bytes.size();
        result.bytes.resize(before + chunk);
        const ssize_t got = ::read(file.get(), result.bytes.data() + before, size_t(chunk));
        const int error = got < 0 ? errno : 0;
        result.bytes.resize(before + std::max<ssize_t>(got, 0));
        if (error == EINTR)
            continue;
        if (error)
            return readFailure(systemError(error));
        if (got == 0)
            break;
    }
    if (result.bytes.size() > maxBytes) {
        result.bytes.truncate(maxBytes);
        result.complete = false;
    }
    return result;
}

} // namespace CheckedFile
