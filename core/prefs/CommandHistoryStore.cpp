#include "core/prefs/CommandHistoryStore.h"

#include "core/prefs/CommandHistory.h"
#include "core/prefs/CommandHistoryFile.h"
#include "core/records/FileDescriptor.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file replaced this often while the lock was awaited is being fought over; the command is
// not kept rather than waited on.
constexpr int kOpenAttempts = 10;

CheckedFile::Result failure(int error) {
    return {false, QString::fromLocal8Bit(std::strerror(error))};
}

bool sameFile(const struct stat &one, const struct stat &other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The file at path, open for reading and adding, with the lock that every writer of the file
// takes: this program's windows, its compaction and other runs of it. When the name was given
// to another file while the lock was awaited, the file it leads to now is opened instead.
CheckedFile::AppendTarget openLocked(const QString &path, struct stat &status) {
    const QByteArray encoded = QFile::encodeName(path);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        CheckedFile::AppendTarget target = CheckedFile::openForUpdate(path);
        if (!target.result.ok)
            return target;
        // A file system without locks leaves the file unlocked rather than unkept.
        while (::flock(target.descriptor, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat named {};
        if (::fstat(target.descriptor, &status) != 0) {
            const int error = errno;
            ::close(target.descriptor);
            return {-1, false, failure(error)};
        }
        if (::stat(encoded.constData(), &named) == 0 && sameFile(named, status))
            return target;
        ::close(target.descriptor);
    }
    return {-1, false, failure(EBUSY)};
}

QByteArray readAt(int descriptor, qint64 offset, qint64 length) {
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(descriptor, bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

// The content's last line with its line end; the content ends with one.
QByteArray lastLineOf(const QByteArray &content) {
    const qsizetype end = content.lastIndexOf('\n', content.size() - 2);
    return content.mid(end + 1);
}

} // namespace

CommandHistoryStore::CommandHistoryStore(const QString &path, const QByteArray &heading)
    : m_path(path), m_heading(heading) {}

CommandHistoryStore::~CommandHistoryStore() {
    waitForCompaction();
}

QStringList CommandHistoryStore::commands(const QString &port) {
    QStringList &kept = held(port);
    const CheckedFile::ReadResult file = CheckedFile::read(path(), CommandHistoryFile::kReadLimit);
    if (file.ok) {
        const QStringList inFile = CommandHistoryFile::commandsIn(file.bytes, port);
        if (!inFile.isEmpty())
            kept = inFile;
    }
    return kept;
}

CheckedFile::Result CommandHistoryStore::add(const QString &port, const QString &command) {
    // A port this run has not read yet starts from what the file has, so that a rewrite keeps it.
    if (!isHeld(port))
        commands(port);
    QStringList &kept = held(port);
    CommandHistory history(kept);
    if (!history.add(command))
        return {};
    kept = history.commands();

    struct stat status {};
    const CheckedFile::AppendTarget target = openLocked(path(), status);
    if (!target.result.ok)
        return target.result;
    FileDescriptor file(target.descriptor);
    const qint64 size = status.st_size;
    const CheckedFile::Result result =
        size > 0 && !isOwnFile(file.get(), size)
            ? rewriteLocked(file.get(), size)
            : appendLocked(file.get(), CommandHistoryFile::line(port, command));
    bool compactionDue = false;
    {
        const QMutexLocker locker(&m_endMutex);
        compactionDue = m_end.size > kCompactAbove;
    }
    if (result.ok && compactionDue)
        startCompaction();
    return result;
}

bool CommandHistoryStore::claimFailureReport() {
    return !std::exchange(m_failureReported, true);
}

void CommandHistoryStore::waitForCompaction() {
    if (m_compaction.joinable())
        m_compaction.join();
}

bool CommandHistoryStore::isHeld(const QString &port) const {
    return std::any_of(m_held.cbegin(), m_held.cend(),
                       [&port](const auto &entry) { return entry.first == port; });
}

QStringList &CommandHistoryStore::held(const QString &port) {
    const auto found = std::find_if(m_held.begin(), m_held.end(),
                                    [&port](const auto &entry) { return entry.first == port; });
    if (found != m_held.end())
        return found->second;
    m_held.append({port, {}});
    return m_held.last().second;
}

bool CommandHistoryStore::isOwnFile(int descriptor, qint64 size) {
    if (readAt(descriptor, 0, m_heading.size()) != m_heading)
        return false;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return false;
    const QMutexLocker locker(&m_endMutex);
    // Another run of the program may have compacted it; a heading is all it can be judged by.
    if (m_end.size < 0 || m_end.device != status.st_dev || m_end.inode != status.st_ino)
        return true;
    return size >= m_end.size && readAt(descriptor, m_end.size - m_end.lastLine.size(),
                                        m_end.lastLine.size()) == m_end.lastLine;
}

CheckedFile::Result CommandHistoryStore::appendLocked(int descriptor, const QByteArray &line) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return failure(errno);
    QList<QByteArray> pieces;
    if (status.st_size == 0)
        pieces.append(m_heading);
    else if (readAt(descriptor, status.st_size - 1, 1) != "\n")
        pieces.append("\n");
    pieces.append(line);
    // Not flushed to the disk: once written, the command is the system's to keep, also when
    // this program is killed, and a flush would make Return wait for the disk.
    if (const CheckedFile::Result written = CheckedFile::writeAll(descriptor, pieces); !written.ok)
        return written;
    if (::fstat(descriptor, &status) != 0)
        return failure(errno);
    const QMutexLocker locker(&m_endMutex);
    m_end = {status.st_dev, status.st_ino, qint64(status.st_size), line};
    return {};
}

CheckedFile::Result CommandHistoryStore::rewriteLocked(int descriptor, qint64 size) {
    const QByteArray content = CommandHistoryFile::merged(
        readAt(descriptor, 0, std::min(size, CommandHistoryFile::kReadLimit)), m_held, m_heading);
    if (const CheckedFile::Result written = CheckedFile::replace(path(), {content}); !written.ok)
        return written;
    struct stat status {};
    if (::stat(QFile::encodeName(path()).constData(), &status) != 0)
        return failure(errno);
    const QMutexLocker locker(&m_endMutex);
    m_end = {status.st_dev, status.st_ino, qint64(content.size()), lastLineOf(content)};
    return {};
}

void CommandHistoryStore::startCompaction() {
    if (m_compacting.exchange(true))
        return;
    waitForCompaction();
    m_compaction = std::thread([this] {
        compact();
        m_compacting = false;
    });
}

void CommandHistoryStore::compact() {
    const QString target = path();
    struct stat before {};
    qint64 start = 0;
    QByteArray content;
    {
        // Taken under the lock, so the end read up to is the end of a whole line.
        const CheckedFile::AppendTarget file = openLocked(target, before);
        if (!file.result.ok)
            return;
        FileDescriptor locked(file.descriptor);
        ::flock(locked.get(), LOCK_UN);
        // Of a file that grew beyond what is read at all, the newest part is what counts.
        start = std::max<qint64>(0, before.st_size - CommandHistoryFile::kReadLimit);
        content = readAt(locked.get(), start, before.st_size - start);
    }
    content = CommandHistoryFile::compacted(content, m_heading);

    QByteArray temporaryPath = QFile::encodeName(target) + ".XXXXXX";
    FileDescriptor temporary(::mkstemp(temporaryPath.data()));
    if (temporary.get() < 0)
        return;
    const auto discard = [&temporaryPath] { ::unlink(temporaryPath.constData()); };
    struct stat made {};
    if (::fstat(temporary.get(), &made) != 0 ||
        ((made.st_uid != before.st_uid || made.st_gid != before.st_gid) &&
         ::fchown(temporary.get(), before.st_uid, before.st_gid) != 0) ||
        ::fchmod(temporary.get(), before.st_mode & 07777) != 0 ||
        !CheckedFile::writeAll(temporary.get(), {content}).ok || ::fsync(temporary.get()) != 0)
        return discard();

    // What was added meanwhile follows, under the lock, which appending waits for only as long
    // as this last piece takes.
    struct stat now {};
    const CheckedFile::AppendTarget file = openLocked(target, now);
    if (!file.result.ok)
        return discard();
    FileDescriptor locked(file.descriptor);
    if (!sameFile(now, before) || now.st_size < before.st_size)
        return discard();
    const QByteArray added = readAt(locked.get(), before.st_size, now.st_size - before.st_size);
    if (!CheckedFile::writeAll(temporary.get(), {added}).ok || ::fsync(temporary.get()) != 0 ||
        std::rename(temporaryPath.constData(), QFile::encodeName(target).constData()) != 0)
        return discard();
    content += added;
    const QMutexLocker locker(&m_endMutex);
    m_end = {made.st_dev, made.st_ino, qint64(content.size()), lastLineOf(content)};
}
