/*
 * Makes a folder refuse new files and writes while a ReadOnlyFolder lives: root gets a read-only
 * bind mount over it, another user has write bits cleared from the folder and its plain files.
 * Each way sets the errno a refusal should give and fills m_whyNot on a failed step; probe then
 * checks that a file really cannot be created. The destructor undoes the mount and restores each
 * mode it changed.
 */
#include "ReadOnlyFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString &path) : m_path(path) {
    if (::geteuid() == 0)
        mountReadOnly();
    else
        takeWritePermissions();
    if (m_whyNot.isEmpty())
        probe();
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    for (const auto &[path, mode] : m_takenModes)
        ::chmod(QFile::encodeName(path).constData(), mode);
}

QString ReadOnlyFolder::reason() const {
    return systemText(m_refusal);
}

QString ReadOnlyFolder::filePath(const QString &name) const {
    return QDir(m_path).filePath(name);
}

void ReadOnlyFolder::mountReadOnly() {
    m_refusal = EROFS;
    const QByteArray encoded = QFile::encodeName(m_path);
    // A bind mount takes the read-only flag only when mounted again.
    if (::mount(encoded.constData(), encoded.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_whyNot = QStringLiteral("cannot bind-mount a folder here: ") + systemText(errno);
        return;
    }
    // Set as soon as the bind exists, so the destructor removes it even when the read-only remount
    // fails.
    m_mounted = true;
    if (::mount(nullptr, encoded.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
        0)
        m_whyNot = QStringLiteral("cannot make a bind mount read-only here: ") + systemText(errno);
}

void ReadOnlyFolder::takeWritePermissions() {
    m_refusal = EACCES;
    QStringList paths{m_path};
    for (const QString &name :
         QDir(m_path).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        paths.append(filePath(name));
    for (const QString &path : paths) {
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status {};
        if (::lstat(encoded.constData(), &status) != 0 ||
            ::chmod(encoded.constData(), status.st_mode & 07555) != 0) {
            m_whyNot = path + QStringLiteral(": ") + systemText(errno);
            return;
        }
        // Only modes actually changed are recorded, so the destructor restores nothing it did not
        // touch.
        m_takenModes.append({path, status.st_mode & 07777});
    }
}

// Privileges beyond the user's (a capability in a container, say) would let a file in anyway.
void ReadOnlyFolder::probe() {
    const QByteArray probe = QFile::encodeName(filePath(QStringLiteral(".probe")));
    const int descriptor = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::close(descriptor);
        ::unlink(probe.constData());
        m_whyNot = QStringLiteral("this user writes into a read-only folder");
    } else if (errno != m_refusal) {
        m_whyNot = QStringLiteral("a read-only folder answers: ") + systemText(errno);
    }
}
