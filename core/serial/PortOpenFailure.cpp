/*
 * Turns a failed QSerialPort open into the text the user reads. Only a permission error gets more
 * than the system's reason: access() asks again whether the device may be read and written, and if
 * that is not refused the failure is put down to another program holding the port. If it is
 * refused, stat() gives the device's group and whether that group may read and write, and
 * accessAdvice() adds a line on joining it. meansHeld() recognises both held texts, this one and
 * PortLock's.
 */
#include "core/serial/PortOpenFailure.h"

#include "core/serial/PortLock.h"

#include <QFile>

#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString groupOf(gid_t id) {
    const group *entry = ::getgrgid(id);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(id);
}

QString userName() {
    const passwd *entry = ::getpwuid(::geteuid());
    // Without a passwd entry the suggested command carries the literal $USER, for the shell to
    // fill in.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("$USER");
}

bool accessRefused(const QByteArray &path) {
    // Only EACCES counts as refused; access() failing for any other reason returns false.
    return ::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

} // namespace

namespace PortOpenFailure {

QString describe(const QString &devicePath, QSerialPort::SerialPortError error,
                 const QString &systemReason) {
    if (error != QSerialPort::PermissionError)
        return systemReason;
    const QByteArray path = QFile::encodeName(devicePath);
    // QSerialPort's "permission error while locking" is its lock file, not a permission.
    if (!accessRefused(path))
        return heldAdvice();
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        return systemReason;
    const QString advice =
        accessAdvice(groupOf(status.st_gid),
                     (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP), userName());
    // For a group "dialout" with read and write, the reason stays on the first line and the
    // adduser advice follows on the second.
    return advice.isEmpty() ? systemReason : systemReason + QLatin1Char('\n') + advice;
}

QString accessAdvice(const QString &group, bool groupMayReadAndWrite, const QString &user) {
    if (!groupMayReadAndWrite || group == QLatin1String("root"))
        return {};
    return QStringLiteral("Only members of the group \"%1\" may open it: add yourself with "
                          "\"sudo adduser %2 %1\", then log out and in again.")
        .arg(group, user);
}

QString heldAdvice() {
    return QStringLiteral("Another program or window is using the port: close it there first.");
}

bool meansHeld(const QString &reason) {
    return reason == heldAdvice() || reason == PortLock::busyText();
}

} // namespace PortOpenFailure
