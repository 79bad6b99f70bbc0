#include "core/records/LiveLogFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CheckedFile::Result failure(int error) {
    return {false, QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace

LiveLogFile::~LiveLogFile() {
    abandon();
}

CheckedFile::Result LiveLogFile::append(const QString &path, const QByteArray &bytes) {
    if (m_descriptor < 0 || path != m_path || !stillNames(path)) {
        const CheckedFile::Result opened = open(path);
        if (!opened.ok)
            return opened;
    }
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_descriptor, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A short write is retried with the rest, so that the system names its reason.
        if (written < 0)
            return failure(errno);
        if (written == 0)
            return failure(EIO);
        data += written;
        left -= written;
        m_unsynced = m_regular;
    }
    return {};
}

CheckedFile::Result LiveLogFile::sync() {
    if (m_descriptor < 0 || !m_unsynced)
        return {};
    if (::fsync(m_descriptor) != 0)
        return failure(errno);
    m_unsynced = false;
    return {};
}

CheckedFile::Result LiveLogFile::close() {
    if (m_descriptor < 0)
        return {};
    const CheckedFile::Result synced = sync();
    // A network file system reports a failed write as late as close().
    const int closed = ::close(m_descriptor);
    const int error = closed == 0 ? 0 : errno;
    m_descriptor = -1;
    m_unsynced = false;
    if (!synced.ok)
        return synced;
    return error ? failure(error) : CheckedFile::Result{};
}

void LiveLogFile::abandon() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_unsynced = false;
}

CheckedFile::Result LiveLogFile::open(const QString &path) {
    // What went to the file held so far belongs on disk before another takes its place.
    const CheckedFile::Result closed = close();
    if (!closed.ok)
        return closed;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    // A named pipe, socket or folder gets the refusal, and its reason, of an append by name.
    if (::stat(encoded.constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISCHR(status.st_mode) && !S_ISBLK(status.st_mode))
        return CheckedFile::append(path, {});
    int descriptor;
    // O_NONBLOCK keeps open() from waiting for the other end of a named pipe.
    do {
        descriptor = ::open(encoded.constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return failure(errno);
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        return failure(error);
    }
    m_descriptor = descriptor;
    m_path = path;
    m_regular = S_ISREG(status.st_mode);
    return {};
}

bool LiveLogFile::stillNames(const QString &path) const {
    struct stat named {};
    struct stat held {};
    return ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           ::fstat(m_descriptor, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}
