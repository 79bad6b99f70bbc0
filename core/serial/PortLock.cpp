#include "core/serial/PortLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file holds a pid and perhaps a program name; anything bigger is not one.
constexpr qint64 kLockFileReadLimit = 256;

QStringList &folders() {
    static QStringList list{QStringLiteral("/run/lock"), QStringLiteral("/var/lock")};
    return list;
}

// The lock folders take files from anyone, so what is there is opened without waiting and
// read only when it is a regular file.
QByteArray readLockFile(const QString &path) {
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    QByteArray content;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        content.resize(kLockFileReadLimit);
        const ssize_t got = ::read(descriptor, content.data(), size_t(content.size()));
        content.resize(got > 0 ? got : 0);
    }
    ::close(descriptor);
    return content;
}

bool isRunning(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

QString PortLock::busyText() {
    return QStringLiteral("The serial port is in use by another program.");
}

PortLock::~PortLock() {
    release();
}

bool PortLock::acquire(int descriptor) {
    release();
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        m_errorString =
            errno == EWOULDBLOCK ? busyText() : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The device the descriptor is open on, whatever link led to it: the lock is named
    // after the device, so that every path to it finds the same lock.
    const QString device =
        QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(descriptor)).symLinkTarget();
    if (!device.isEmpty() && !uucpLockedBy(device).isEmpty()) {
        ::flock(descriptor, LOCK_UN);
        m_errorString = busyText();
        return false;
    }
    m_descriptor = descriptor;
    m_errorString.clear();
    return true;
}

bool PortLock::isFreeOfOtherLocks(const QString &devicePath) {
    if (uucpLockedBy(devicePath).isEmpty())
        return true;
    m_errorString = busyText();
    return false;
}

void PortLock::release() {
    if (m_descriptor < 0)
        return;
    ::flock(m_descriptor, LOCK_UN);
    m_descriptor = -1;
}

QString PortLock::devicePath(const QString &portPath) {
    const QString device = QFileInfo(portPath).canonicalFilePath();
    return device.isEmpty() ? portPath : device;
}

QStringList PortLock::lockFolders() {
    return folders();
}

void PortLock::setLockFolders(const QStringList &list) {
    folders() = list;
}

QStringList PortLock::lockFileNames(const QString &devicePath) {
    const QString prefix = QStringLiteral("/dev/");
    QString below = QDir::cleanPath(devicePath);
    if (below.startsWith(prefix))
        below = below.mid(prefix.size());
    QStringList names{QStringLiteral("LCK..") +
                      QString(below).replace(QLatin1Char('/'), QLatin1Char('_'))};
    const QString last = QFileInfo(below).fileName();
    if (last != below && !last.isEmpty())
        names.append(QStringLiteral("LCK..") + last);
    return names;
}

pid_t PortLock::lockHolder(const QByteArray &content) {
    if (content.size() == int(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, content.constData(), sizeof binary);
        // Four ASCII digits are a short ASCII pid, not a binary one. A binary pid's high byte
        // is zero, and the number reader stops at a zero byte, so "13" and two zero bytes (a
        // binary 13105) would otherwise read as pid 13.
        bool ascii = false;
        if (!content.contains('\0'))
            content.trimmed().toInt(&ascii);
        if (!ascii)
            return binary > 0 ? pid_t(binary) : 0;
    }
    const qsizetype lineEnd = content.indexOf('\n');
    bool ok = false;
    const long long pid =
        content.left(lineEnd < 0 ? content.size() : lineEnd).trimmed().toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

QString PortLock::uucpLockedBy(const QString &device) {
    const QStringList names = lockFileNames(device);
    for (const QString &folder : std::as_const(folders())) {
        for (const QString &name : names) {
            const QString path = QDir(folder).filePath(name);
            const QByteArray content = readLockFile(path);
            const pid_t holder = lockHolder(content);
            // This program's own lock is QSerialPort's, taken for this very opening.
            if (holder > 0 && holder != ::getpid() && isRunning(holder))
                return path;
        }
    }
    return {};
}
