/*
 * Tests PortLock, the UUCP-style lock check for serial devices, and how QtSerialConnection uses
 * it. init points PortLock at a fresh temporary folder and cleanup restores the system folders, so
 * each test writes LCK.. files without touching the system's own; only the last test returns to
 * the system folders on purpose. Helpers build ASCII and binary lock contents, a live or already
 * ended process to hold them, and a pseudo-terminal opened as a serial program opens it. The tests
 * cover lock file names, reading the holder's pid, when a lock makes a port busy, and that a
 * refused connection leaves another program's lock untouched.
 */
#include "TestFiles.h"
#include "core/serial/BaudRateTable.h"
#include "core/serial/PortLock.h"
#include "core/serial/QtSerialConnection.h"
#include "tests/support/SimulatorProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TestFiles::writeFile;

// The conventional UUCP form: the pid right-aligned in ten characters and a line feed.
QByteArray asciiLock(qint64 pid) {
    // For pid 4242 this gives six spaces, "4242" and a line feed, 11 bytes in all.
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// The binary form: the pid's int bytes in the machine's own byte order, sizeof(int) bytes with no
// line end.
QByteArray binaryLock(qint64 pid) {
    const int value = int(pid);
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

// A process that runs until the test is done with it.
class LiveProcess {
public:
    // Gives a pid that belongs to a running process for as long as the test keeps this object.
    LiveProcess() {
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        m_process.waitForStarted();
    }
    // Waiting after the kill reaps the child, so its pid stops naming a process once the object
    // goes.
    ~LiveProcess() {
        m_process.kill();
        m_process.waitForFinished();
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// Returns the pid of a process that has run to its end and been waited for, so the tests can write
// a stale lock with it.
qint64 pidOfAnEndedProcess() {
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// A fresh pseudo-terminal, opened on its port side as a serial program opens it.
struct PseudoTerminal {
    // If posix_openpt, grantpt or unlockpt fails, path stays empty, and the test checks for that
    // before going on.
    PseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        path = QString::fromLocal8Bit(::ptsname(master));
    }
    ~PseudoTerminal() {
        if (port >= 0)
            ::close(port);
        if (master >= 0)
            ::close(master);
    }
    // The given path may be a symlink; O_NOCTTY keeps the terminal from becoming this process's
    // controlling terminal.
    bool open(const QString &through) {
        port = ::open(QFile::encodeName(through).constData(), O_RDWR | O_NOCTTY);
        return port >= 0;
    }
    // master keeps the pseudo-terminal alive, and port is the descriptor handed to
    // PortLock::acquire; -1 means not opened.
    int master = -1;
    int port = -1;
    QString path;
};

} // namespace

class PortLockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lockFileNames_data();
    void lockFileNames();
    void lockHolder_data();
    void lockHolder();
    void uucpLockOfALiveProcessMakesThePortBusy_data();
    void uucpLockOfALiveProcessMakesThePortBusy();
    void aLiveLockOfAnotherUserMakesThePortBusy();
    void connectionRefusesAPortLockedThroughItsDevice();
    void anotherProgramsLockInTheSystemFolderIsKeptWhole_data();
    void anotherProgramsLockInTheSystemFolderIsKeptWhole();

private:
    // Made anew in each init, so every test function starts with an empty lock folder.
    std::unique_ptr<QTemporaryDir> m_lockFolder;
    // The folders PortLock used before init, put back by cleanup.
    QStringList m_systemFolders;
};

void PortLockTest::init() {
    m_lockFolder = std::make_unique<QTemporaryDir>();
    m_systemFolders = PortLock::lockFolders();
    // From here on, PortLock reads and writes locks only in the temporary folder.
    PortLock::setLockFolders({m_lockFolder->path()});
}

void PortLockTest::cleanup() {
    PortLock::setLockFolders(m_systemFolders);
}

void PortLockTest::lockFileNames_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("names");
    // A name is LCK.. followed by the path below /dev with slashes turned into underscores. For
    // deeper paths a second name follows, built from the last part alone: /dev/pts/3 gives
    // LCK..pts_3 and LCK..3.
    QTest::newRow("directly in /dev") << "/dev/ttyUSB0" << QStringList{"LCK..ttyUSB0"};
    QTest::newRow("pseudo-terminal") << "/dev/pts/3" << QStringList{"LCK..pts_3", "LCK..3"};
    QTest::newRow("deeper") << "/dev/serial/by-id/usb-FTDI"
                            << QStringList{"LCK..serial_by-id_usb-FTDI", "LCK..usb-FTDI"};
}

void PortLockTest::lockFileNames() {
    QFETCH(QString, device);
    QFETCH(QStringList, names);
    QCOMPARE(PortLock::lockFileNames(device), names);
}

void PortLockTest::lockHolder_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("pid");
    // A holder of 0 means no valid holder: the empty, wordy, zero and negative rows all expect it.
    QTest::newRow("ten characters") << asciiLock(4242) << qint64(4242);
    QTest::newRow("no padding") << QByteArray("4242\n") << qint64(4242);
    QTest::newRow("program and host lines follow")
        << QByteArray("4242\nminicom\nhost\n") << qint64(4242);
    QTest::newRow("no line end") << QByteArray("      4242") << qint64(4242);
    QTest::newRow("binary") << binaryLock(123456) << qint64(123456);
    // Four bytes, the same length as a binary int here, yet the row expects the ASCII reading.
    QTest::newRow("four ASCII characters are ASCII") << QByteArray("123\n") << qint64(123);
    // 13105 is 0x3331. On a little-endian machine its bytes are '1', '3' and two zero bytes, and
    // the row still expects the binary reading.
    QTest::newRow("binary whose low bytes are digits") << binaryLock(13105) << qint64(13105);
    QTest::newRow("binary whose low bytes are a digit and a space")
        << binaryLock(0x2031) << qint64(0x2031);
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("words") << QByteArray("locked by me\n") << qint64(0);
    QTest::newRow("negative") << QByteArray("        -5\n") << qint64(0);
    QTest::newRow("zero") << asciiLock(0) << qint64(0);
    QTest::newRow("binary negative") << binaryLock(-7) << qint64(0);
}

void PortLockTest::lockHolder() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, pid);
    QCOMPARE(qint64(PortLock::lockHolder(content)), pid);
}

void PortLockTest::uucpLockOfALiveProcessMakesThePortBusy_data() {
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("busy");
    // The columns are: who holds the lock (live, ended, or this program); how it is written
    // (ascii, binary, or a FIFO); which name it uses (the first, the last, or one built from the
    // link); whether the port was opened through the link; and whether the port is then busy.
    QTest::newRow("live, ASCII") << "live"
                                 << "ascii"
                                 << "full" << false << true;
    QTest::newRow("live, binary") << "live"
                                  << "binary"
                                  << "full" << false << true;
    QTest::newRow("live, named by the last part") << "live"
                                                  << "ascii"
                                                  << "last" << false << true;
    QTest::newRow("live, port opened through a link") << "live"
                                                      << "ascii"
                                                      << "full" << true << true;
    QTest::newRow("stale: the process has ended") << "ended"
                                                  << "ascii"
                                                  << "full" << false << false;
    QTest::newRow("this program's own") << "own"
                                        << "ascii"
                                        << "full" << false << false;
    QTest::newRow("a pipe at the lock's name") << "live"
                                               << "pipe"
                                               << "full" << false << false;
    // A lock under the link's own name does not count, while the row that opens through the link
    // with the device's name is busy: locks follow the device, not the path that was opened.
    QTest::newRow("a lock for the link's name") << "live"
                                                << "ascii"
                                                << "link" << true << false;
}

void PortLockTest::uucpLockOfALiveProcessMakesThePortBusy() {
    QFETCH(QString, holder);
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(bool, throughLink);
    QFETCH(bool, busy);
    PseudoTerminal terminal;
    QVERIFY(!terminal.path.isEmpty());
    // The link sits in the temporary folder, so it goes away with that folder.
    const QString link = m_lockFolder->filePath(QStringLiteral("My Port"));
    QVERIFY(QFile::link(terminal.path, link));
    QVERIFY(terminal.open(throughLink ? link : terminal.path));

    // Started in every row so that live.pid() is valid whenever holder is "live".
    LiveProcess live;
    // Any holder other than "live" or "ended" means this program's own pid, as in the "own" row.
    const qint64 pid = holder == QLatin1String("live")    ? live.pid()
                       : holder == QLatin1String("ended") ? pidOfAnEndedProcess()
                                                          : qint64(::getpid());
    // The names come from the real device path, never from the link.
    const QStringList names = PortLock::lockFileNames(terminal.path);
    const QString lockName = name == QLatin1String("full")   ? names.constFirst()
                             : name == QLatin1String("last") ? names.constLast()
                                                             : QStringLiteral("LCK..My Port");
    const QString lockPath = m_lockFolder->filePath(lockName);
    if (form == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(lockPath).constData(), 0644), 0);
    else
        QVERIFY(writeFile(lockPath,
                          form == QLatin1String("binary") ? binaryLock(pid) : asciiLock(pid)));

    PortLock lock;
    // acquire gets the open descriptor, not a path, so the device behind a link is the one that is
    // checked.
    QCOMPARE(lock.acquire(terminal.port), !busy);
    QCOMPARE(lock.isHeld(), !busy);
    // A port that was taken leaves an empty error string.
    QCOMPARE(lock.errorString(),
             busy ? QStringLiteral("The serial port is in use by another program.") : QString());
    if (busy) {
        // Refused, the port is left unlocked for the program that holds it.
        PortLock other;
        // Once the other holder's lock is gone, a second PortLock takes the port, which shows the
        // refused one left no lock of its own behind.
        QFile::remove(lockPath);
        QVERIFY(other.acquire(terminal.port));
    }
}

// A live process of another user may not be signalled: kill() answers EPERM, and the lock is
// no less live for that. The check runs in a child, as nobody when the test runs as root, so
// that pid 1 is another user's process whoever runs the test.
void PortLockTest::aLiveLockOfAnotherUserMakesThePortBusy() {
    // No device is opened; only the lock file name built from this path is used.
    const QString device = QStringLiteral("/dev/ttyS9");
    // The folder and the lock are made readable to others so the child can still read the lock
    // after it drops to nobody.
    QVERIFY(QFile::setPermissions(m_lockFolder->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadOther |
                                                            QFile::ExeOther));
    const QString lockPath = m_lockFolder->filePath(PortLock::lockFileNames(device).constFirst());
    // The lock names pid 1.
    QVERIFY(writeFile(lockPath, asciiLock(1)));
    QVERIFY(
        QFile::setPermissions(lockPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    // The child's exit codes follow the enum order: Busy 0, Free 1, NotDropped 2, OwnInit 3.
    enum Exit { Busy, Free, NotDropped, OwnInit };
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // Groups go first, then the gid, then the uid, because once the uid is dropped the process
        // can no longer change its groups or gid.
        if (::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(NotDropped);
        // Signal 0 only checks whether pid 1 may be signalled. Success means the EPERM case cannot
        // happen for this user, so the parent skips the test.
        if (::kill(1, 0) == 0)
            ::_exit(OwnInit);
        // pid 1 is alive, so the lock must count and the child exits with Busy.
        PortLock lock;
        ::_exit(lock.isFreeOfOtherLocks(device) ? Free : Busy);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A child ended by a signal fails here rather than having a meaningless exit code read.
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == OwnInit)
        QSKIP("pid 1 belongs to the user that runs the test");
    QCOMPARE(WEXITSTATUS(status), int(Busy));
}

void PortLockTest::connectionRefusesAPortLockedThroughItsDevice() {
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));
    // The lock is named after the pseudo-terminal's path, while the connection is given
    // simulator.port(); the refusal therefore shows the lock is found through the device.
    const QString lockPath =
        m_lockFolder->filePath(PortLock::lockFileNames(simulator.ptyPath()).constFirst());
    // Kept in a unique_ptr so the holder can be ended partway through the test.
    auto holder = std::make_unique<LiveProcess>();
    QVERIFY(writeFile(lockPath, asciiLock(holder->pid())));

    QtSerialConnection connection;
    connection.setDevice(simulator.port());
    connection.setBaud(BaudRateTable::codeForRate(9600));
    QVERIFY(!connection.Connect());
    QVERIFY(!connection.isOpen());
    QCOMPARE(connection.errorString(),
             QStringLiteral("The serial port is in use by another program."));

    // The holder ends without removing its lock: the stale lock no longer counts.
    holder.reset();
    // The same connection object connects again after its refused attempt.
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));
    QVERIFY(connection.isOpen());

    // QSerialPort's own lock file, in the system's lock folder, is named after the device
    // as well, so that other programs find it; it goes when the port closes.
    const QString ownLock = QStringLiteral("/var/lock/") + QFileInfo(lockPath).fileName();
    if (!QFileInfo(QStringLiteral("/var/lock")).isWritable())
        QSKIP("QSerialPort writes no lock file where /var/lock takes none");
    // That lock must name this program as its holder.
    QCOMPARE(qint64(PortLock::lockHolder(TestFiles::contentOf(ownLock))), qint64(::getpid()));
    connection.Close();
    QVERIFY(!QFileInfo::exists(ownLock));
}

void PortLockTest::anotherProgramsLockInTheSystemFolderIsKeptWhole_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("form");
    // Six rows: each of two system folders with each of three lock forms.
    for (const char *folder : {"/run/lock", "/var/lock"}) {
        for (const char *form : {"padded", "plain", "binary"})
            QTest::addRow("%s, %s", folder, form) << QString::fromLatin1(folder) << form;
    }
}

void PortLockTest::anotherProgramsLockInTheSystemFolderIsKeptWhole() {
    QFETCH(QString, folder);
    QFETCH(QString, form);
    // Where QSerialPort writes its own lock file: the folders the system and other programs use.
    PortLock::setLockFolders(m_systemFolders);
    if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable())
        QSKIP("the system's lock folder takes no file from this user");
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));
    LiveProcess holder;
    const QByteArray content = form == QLatin1String("padded") ? asciiLock(holder.pid())
                               : form == QLatin1String("plain")
                                   ? QByteArray::number(holder.pid()) + '\n'
                                   : binaryLock(holder.pid());
    const QString lockPath =
        QDir(folder).filePath(PortLock::lockFileNames(simulator.ptyPath()).constFirst());
    // The test stops rather than overwrite a lock file that is already there.
    QVERIFY(!QFileInfo::exists(lockPath));
    QVERIFY(writeFile(lockPath, content));
    // Removes the test's lock on every way out, including a failed check that returns early.
    struct Removed {
        QString path;
        ~Removed() { QFile::remove(path); }
    } removed{lockPath};

    {
        QtSerialConnection connection;
        connection.setDevice(simulator.port());
        connection.setBaud(BaudRateTable::codeForRate(9600));
        QVERIFY(!connection.Connect());
        QVERIFY(!connection.isOpen());
        QCOMPARE(connection.errorString(),
                 QStringLiteral("The serial port is in use by another program."));
        // While refusing the port, the connection neither rewrote nor removed the other program's
        // lock.
        QCOMPARE(TestFiles::contentOf(lockPath), content);
        // Closing a connection that never opened must still leave the file as it was.
        connection.Close();
    }
    // The other program's lock outlives the connection, as it was.
    QCOMPARE(TestFiles::contentOf(lockPath), content);
}

QTEST_GUILESS_MAIN(PortLockTest)
#include "tst_portlock.moc"
