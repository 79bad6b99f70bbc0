#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Keeps other programs off an open port, and this program off a port another
// program holds. Two conventions are in use, and both are honoured:
// - an advisory flock on the port, which other terminal programs take. TIOCEXCL does not
//   stop them and does nothing for root; without the flock two programs open the same port
//   and split its incoming bytes;
// - UUCP lock files, LCK..<device> in /run/lock or /var/lock, holding the pid of the
//   program that has the port. A lock naming a process that no longer runs is stale and
//   ignored. QSerialPort writes such a file itself while a port is open.
class PortLock {
public:
    PortLock() = default;
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;
    ~PortLock();

    // Before the port is opened: QSerialPort's own lock file (QLockFile) takes another
    // program's lock for stale and writes over it, so the locks are read first. False when a
    // UUCP lock file names another live process for the device; errorString() tells so.
    bool isFreeOfOtherLocks(const QString &devicePath);
    // Takes the lock on the open port without waiting. False when another program holds it
    // by either convention.
    bool acquire(int descriptor);
    // Call before the descriptor is closed; harmless when nothing is held.
    void release();
    bool isHeld() const { return m_descriptor >= 0; }
    QString errorString() const { return m_errorString; }
    // The errorString() of a port that another program holds.
    static QString busyText();

    // The device a port's path leads to through any links (/dev/ttyUSB0 for a link in
    // /dev/serial/by-id, /dev/pts/3 for a simulated port), or the path itself when it leads
    // nowhere. Opening the port by this path makes QSerialPort name its own lock file after
    // the device, where other programs look for it.
    static QString devicePath(const QString &portPath);
    // The folders searched for UUCP lock files. Tests point them at a folder of their own.
    static QStringList lockFolders();
    static void setLockFolders(const QStringList &folders);

    // The UUCP lock file names for a device path: "LCK..ttyUSB0" for /dev/ttyUSB0. A device
    // in a subfolder, such as the pseudo-terminal /dev/pts/3, is named by its path below
    // /dev with "/" turned into "_" ("LCK..pts_3", as lockdev and QSerialPort name it) and
    // also by its last part alone ("LCK..3", as minicom and picocom name it).
    static QStringList lockFileNames(const QString &devicePath);
    // The process a UUCP lock file names: its pid in ASCII (conventionally ten characters
    // and a line feed, possibly followed by more lines) or as a binary int of exactly four
    // bytes. 0 when the file names none.
    static pid_t lockHolder(const QByteArray &content);

private:
    // The lock file of another program holding the device, or an empty text.
    static QString uucpLockedBy(const QString &device);

    int m_descriptor = -1;
    QString m_errorString;
};
