/*
 * Keeps one descriptor open for appending and reopens by name whenever the path changes or the
 * name now leads to another device and inode. m_unsynced tracks bytes written to a regular file
 * since the last fsync, so sync() and close() flush only when there is something to flush;
 * abandon() drops the descriptor without flushing.
 */
#include "core/records/LiveLogFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns an errno value into a failed result carrying the system's text for it.
CheckedFile::Result failure(int error) {
    return {false, QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace

LiveLogFile::~LiveLogFile() {
    abandon();
}

CheckedFile::Result LiveLogFile::append(const QString &path, const QByteArray &bytes) {
    // A failed stat, as after the file was removed, also counts as a changed name, and the reopen
    // creates the file anew.
    if (m_descriptor < 0 || path != m_path || !stillNames()) {
        const CheckedFile::Result opened = open(path);
        if (!opened.ok)
            return opened;
    }
    // A device never sets the flag, having nothing to flush; an empty batch leaves it as it was.
    if (!bytes.isEmpty())
        m_unsynced = m_regular;
    return CheckedFile::writeAll(m_descriptor, {bytes});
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
    // A sync failure is reported ahead of a close failure, but the descriptor is closed and
    // cleared either way.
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
    const CheckedFile::AppendTarget target = CheckedFile::openForAppend(path);
    if (!target.result.ok)
        return target.result;
    struct stat held {};
    if (::fstat(target.descriptor, &held) != 0) {
        const int error = errno;
        ::close(target.descriptor);
        return failure(error);
    }
    m_descriptor = target.descriptor;
    m_path = path;
    m_encodedPath = QFile::encodeName(path);
    m_heldDevice = held.st_dev;
    m_heldInode = held.st_ino;
    m_regular = target.regular;
    return {};
}

bool LiveLogFile::stillNames() const {
    struct stat named {};
    return ::stat(m_encodedPath.constData(), &named) == 0 && named.st_dev == m_heldDevice &&
           named.st_ino == m_heldInode;
}
