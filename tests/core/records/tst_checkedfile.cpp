/*
 * Checks CheckedFile: replace writes the given pieces as a file's whole content, append adds them
 * at its end, checkKind refuses what cannot be written as a file, and read returns a bounded
 * prefix of a regular file. Failures come back as a Result with ok false and the system's error
 * text, and a failed replace leaves the old content and no leftover file. The tests build real
 * conditions for this: a file size limit to cut writes short, read-only folders, pipes, sockets,
 * devices and, when run as root, a second run of this program as an unprivileged user.
 */
#include "TestFiles.h"
#include "core/records/CheckedFile.h"
#include "support/ReadOnlyFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using TestFiles::contentOf;
using TestFiles::everyByteValue;
using TestFiles::writeFile;

// Writes beyond the limit fail with EFBIG (and the signal is ignored), the way
// a nearly full disk cuts a write short: a partial count, then an error.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, because by default exceeding the limit kills the process; only the
    // soft limit is lowered, so the destructor can restore it.
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit is restored before the handler, so no write can hit the lowered limit while the
    // default handler is back.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // Saved limits and handler, put back by the destructor.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Its presence in the environment switches readOnlyFolderForAnUnprivilegedUser into the child
// half, and its value is the folder to test in.
const char *const kChildFolderVariable = "TALMOREN_UNWRITABLE_FOLDER";

} // namespace

class CheckedFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replaceGivesExactlyThePieces_data();
    void replaceGivesExactlyThePieces();
    void replaceLeavesNoTemporaryFileBehind();
    void replaceThroughSymlinkKeepsTheLink();
    void appendAddsAtTheEndAndCreates();
    void fullDeviceIsAFailure_data();
    void fullDeviceIsAFailure();
    void shortWriteOnReplaceKeepsTheOldContent();
    void shortWriteOnAppendIsAFailure();
    void folderThatTakesNoFilesIsAFailure();
    void directoryAsTargetIsAFailure();
    void readOnlyFolderForAnUnprivilegedUser();
    void pipeOrSocketIsRefusedWithoutWaiting_data();
    void pipeOrSocketIsRefusedWithoutWaiting();
    void characterDeviceIsWrittenInPlace();
    void kindCheckPassesWhatCanBeWritten();
    void replaceKeepsTheMode_data();
    void replaceKeepsTheMode();
    void replaceKeepsOwnerAndMode();
    void fileItsOwnerMadeReadOnlyIsNotReplaced();
    void readGivesAPrefixOfARegularFileOnly_data();
    void readGivesAPrefixOfARegularFileOnly();

private:
    // Shared by several tests, so they pick distinct file names inside it.
    QTemporaryDir m_dir;
};

// A null QByteArray in "before" means the file is not created at all, unlike an empty one.
void CheckedFileTest::replaceGivesExactlyThePieces_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("after");
    const QByteArray missing;
    QTest::addRow("new file") << missing << QList<QByteArray>{"one"} << QByteArray("one");
    QTest::addRow("longer old content leaves nothing behind")
        << QByteArray(5000, 'x') << QList<QByteArray>{"short"} << QByteArray("short");
    QTest::addRow("pieces in order")
        << QByteArray("old") << QList<QByteArray>{"\r-- a\r\r", "b\r\n", ""}
        << QByteArray("\r-- a\r\rb\r\n");
    QTest::addRow("nothing makes an empty file")
        << QByteArray("old") << QList<QByteArray>{QByteArray()} << QByteArray("");
    QTest::addRow("every byte value")
        << missing << QList<QByteArray>{everyByteValue()} << everyByteValue();
}

void CheckedFileTest::replaceGivesExactlyThePieces() {
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, after);
    // The data tag goes into the name so rows never reuse a file in the shared folder.
    const QString path =
        m_dir.filePath(QStringLiteral("replace-%1.txt").arg(QTest::currentDataTag()));
    // isNull, not isEmpty, tells a missing file from an existing empty one.
    if (!before.isNull())
        QVERIFY(writeFile(path, before));

    const CheckedFile::Result result = CheckedFile::replace(path, pieces);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(contentOf(path), after);
}

void CheckedFileTest::replaceLeavesNoTemporaryFileBehind() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QVERIFY(writeFile(path, "old"));
    QVERIFY(CheckedFile::replace(path, {"new"}).ok);
    // Hidden is included so a dot-named temporary file left next to the log would also fail the
    // comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("log.txt")});
}

// Writing through a link must change the target and leave the link a link, not replace it with a
// regular file.
void CheckedFileTest::replaceThroughSymlinkKeepsTheLink() {
    const QString target = m_dir.filePath(QStringLiteral("target.txt"));
    const QString link = m_dir.filePath(QStringLiteral("link.txt"));
    QVERIFY(writeFile(target, "old content"));
    QVERIFY(QFile::link(target, link));

    QVERIFY(CheckedFile::replace(link, {"new"}).ok);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contentOf(target), QByteArray("new"));
}

// Three appends: the first creates the file, an empty piece adds nothing, and two pieces land in
// order.
void CheckedFileTest::appendAddsAtTheEndAndCreates() {
    const QString path = m_dir.filePath(QStringLiteral("append.txt"));
    QVERIFY(CheckedFile::append(path, {"\r-- start\r\r"}).ok);
    QVERIFY(CheckedFile::append(path, {QByteArray()}).ok);
    QVERIFY(CheckedFile::append(path, {everyByteValue(), "tail"}).ok);
    QCOMPARE(contentOf(path), "\r-- start\r\r" + everyByteValue() + "tail");
}

void CheckedFileTest::fullDeviceIsAFailure_data() {
    QTest::addColumn<bool>("replace");
    QTest::addRow("replace") << true;
    QTest::addRow("append") << false;
}

// /dev/full opens but every write fails with ENOSPC; the error must be the system's text, and the
// device must still be a device afterwards rather than a regular file put in its place.
void CheckedFileTest::fullDeviceIsAFailure() {
    QFETCH(bool, replace);
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("this machine has no /dev/full");
    const QString full = QStringLiteral("/dev/full");
    const CheckedFile::Result result =
        replace ? CheckedFile::replace(full, {"a few bytes"}) : CheckedFile::append(full, {"x"});
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("No space left on device"));
    QVERIFY(QFileInfo(full).exists() && !QFileInfo(full).isFile());
}

// With a 100-byte limit the first 60-byte piece fits and the second is cut after 40 bytes, then
// fails with EFBIG; replace must report it, keep the earlier file and remove whatever it wrote.
void CheckedFileTest::shortWriteOnReplaceKeepsTheOldContent() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.txt"));
    QVERIFY(writeFile(path, "the earlier export"));
    CheckedFile::Result result;
    {
        FileSizeLimit limit(100);
        result = CheckedFile::replace(path, {QByteArray(60, 'a'), QByteArray(60, 'b')});
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("File too large"));
    QCOMPARE(contentOf(path), QByteArray("the earlier export"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("session.txt")});
}

// 90 existing bytes plus 20 appended crosses the 100-byte limit, so only 10 of the new bytes are
// written.
void CheckedFileTest::shortWriteOnAppendIsAFailure() {
    const QString path = m_dir.filePath(QStringLiteral("nearly-full.txt"));
    QVERIFY(writeFile(path, QByteArray(90, 'o')));
    CheckedFile::Result result;
    {
        FileSizeLimit limit(100);
        result = CheckedFile::append(path, {QByteArray(20, 'n')});
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("File too large"));
    // The system wrote what fitted; the failure is reported all the same.
    QCOMPARE(contentOf(path), QByteArray(90, 'o') + QByteArray(10, 'n'));
}

// ReadOnlyFolder may be unable to block writes, for example for a privileged user, and then the
// test is skipped.
void CheckedFileTest::folderThatTakesNoFilesIsAFailure() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("existing.txt")), "kept"));
    ReadOnlyFolder folder(dir.path());
    if (!folder.isReadOnly())
        QSKIP(qPrintable(folder.whyNot()));
    // Both a new name and an existing one must fail, for both operations, with the reason the
    // folder reports.
    for (const QString &name : {QStringLiteral("new.txt"), QStringLiteral("existing.txt")}) {
        const QString path = folder.filePath(name);
        const CheckedFile::Result replaced = CheckedFile::replace(path, {"x"});
        QVERIFY(!replaced.ok);
        QCOMPARE(replaced.error, folder.reason());
        const CheckedFile::Result appended = CheckedFile::append(path, {"x"});
        QVERIFY(!appended.ok);
        QCOMPARE(appended.error, folder.reason());
    }
    QCOMPARE(contentOf(folder.filePath(QStringLiteral("existing.txt"))), QByteArray("kept"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("existing.txt")});
}

// A folder as target fails for both operations and remains a folder; only the replace error text
// is checked.
void CheckedFileTest::directoryAsTargetIsAFailure() {
    const CheckedFile::Result replaced = CheckedFile::replace(m_dir.path(), {"x"});
    QVERIFY(!replaced.ok);
    QVERIFY(!replaced.error.isEmpty());
    const CheckedFile::Result appended = CheckedFile::append(m_dir.path(), {"x"});
    QVERIFY(!appended.ok);
    QVERIFY(QFileInfo(m_dir.path()).isDir());
}

// Runs in two roles: as root it prepares the folders and reruns just this test as an unprivileged
// user, and in that child run it checks the outcomes.
void CheckedFileTest::readOnlyFolderForAnUnprivilegedUser() {
    const QString childFolder = qEnvironmentVariable(kChildFolderVariable);
    if (!childFolder.isEmpty()) {
        // Running as the unprivileged user, in a folder owned by root.
        const QString existing = QDir(childFolder).filePath(QStringLiteral("existing.txt"));
        const CheckedFile::Result created =
            CheckedFile::replace(QDir(childFolder).filePath(QStringLiteral("new.txt")), {"x"});
        QVERIFY(!created.ok);
        QCOMPARE(created.error, QStringLiteral("Permission denied"));
        QVERIFY(!CheckedFile::replace(existing, {"new"}).ok);
        QVERIFY(!CheckedFile::append(existing, {"new"}).ok);
        QCOMPARE(contentOf(existing), QByteArray("kept"));

        // The folder takes no new file, but this file is the user's own: it is
        // written in place, longer and then shorter than before.
        const QString own = QDir(childFolder).filePath(QStringLiteral("own.txt"));
        CheckedFile::Result written = CheckedFile::replace(own, {"a longer ", "content"});
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(contentOf(own), QByteArray("a longer content"));
        written = CheckedFile::replace(own, {"short"});
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(contentOf(own), QByteArray("short"));

        // The folder would take a new file, but the old one belongs to root,
        // which a rename would take from it.
        const QString shared = QDir(childFolder).filePath(QStringLiteral("open/shared.txt"));
        written = CheckedFile::replace(shared, {"mine"});
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(contentOf(shared), QByteArray("mine"));
        // The owner is still root, so the file was written in place rather than replaced by a new
        // file owned by the user.
        QCOMPARE(QFileInfo(shared).ownerId(), 0u);
        QCOMPARE(QDir(QFileInfo(shared).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("shared.txt")});
        return;
    }
    // Preparing files owned by another user and switching users both need root.
    if (geteuid() != 0)
        QSKIP("needs root: switches to an unprivileged user with setpriv");

    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath(QStringLiteral("existing.txt")), "kept"));
    const QString own = folder.filePath(QStringLiteral("own.txt"));
    QVERIFY(writeFile(own, "old content"));
    // own.txt is given to the same user and group the child runs as, so there it is the user's own
    // file.
    QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("open")));
    const QString shared = folder.filePath(QStringLiteral("open/shared.txt"));
    // shared.txt stays root's but is writable by anyone, in a subfolder anyone may write to.
    QVERIFY(writeFile(shared, "root's"));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0666), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder.filePath(QStringLiteral("open"))).constData(), 0777),
             0);
    // The top folder becomes owner rwx plus others read and enter, so the child can reach files
    // there but create none.
    QVERIFY(QFile::setPermissions(
        folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadOther | QFileDevice::ExeOther));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolderVariable), folder.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("readOnlyFolderForAnUnprivilegedUser")});
    // Without setpriv the child never starts, which counts as a missing tool, not a failure.
    if (!child.waitForStarted())
        QSKIP("setpriv is not available here");
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // A child that failed before even passing initTestCase could not run the test binary as that
    // user, so the environment is blamed and the test skipped.
    if (child.exitCode() != 0 && !output.contains("PASS   : CheckedFileTest::initTestCase()"))
        QSKIP(qPrintable("the unprivileged user cannot run this test here: " +
                         QString::fromLocal8Bit(output.left(300))));
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : CheckedFileTest::readOnlyFolderForAnUnprivilegedUser()"),
             output.constData());
}

// Twelve rows: every operation against a pipe with and without a reader, a link to a pipe, and a
// socket.
void CheckedFileTest::pipeOrSocketIsRefusedWithoutWaiting_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reason");
    const QString pipe = QStringLiteral("The file is a named pipe, not a regular file");
    for (const char *operation : {"replace", "append", "checkKind"}) {
        QTest::addRow("%s, pipe without a reader", operation) << "pipe" << operation << pipe;
        QTest::addRow("%s, pipe with a reader", operation) << "read pipe" << operation << pipe;
        QTest::addRow("%s, link to a pipe", operation) << "link" << operation << pipe;
        QTest::addRow("%s, socket", operation)
            << "socket" << operation << "The file is a socket, not a regular file";
    }
}

// Opening a pipe for writing with no reader would block; the test would hang if the checked code
// opened it before refusing.
void CheckedFileTest::pipeOrSocketIsRefusedWithoutWaiting() {
    QFETCH(QString, kind);
    QFETCH(QString, operation);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("log.txt"));
    int reader = -1;
    if (kind == QLatin1String("socket")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Binding creates the socket file at the log path; qstrncpy keeps the path within
        // sun_path.
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        reader = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QCOMPARE(::bind(reader, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    } else {
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(pipe, path));
        else
            path = pipe;
        if (kind == QLatin1String("read pipe"))
            reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    }

    const CheckedFile::Result result =
        operation == QLatin1String("replace")  ? CheckedFile::replace(path, {"x"})
        : operation == QLatin1String("append") ? CheckedFile::append(path, {"x"})
                                               : CheckedFile::checkKind(path);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, reason);
    if (reader >= 0) {
        char byte = 0;
        if (kind == QLatin1String("read pipe"))
            QVERIFY(::read(reader, &byte, 1) <= 0);
        ::close(reader);
    }
    // The path must still exist and still not be a regular file, so nothing replaced it.
    QVERIFY(QFileInfo::exists(path) && !QFileInfo(path).isFile());
}

// A character device is written in place by both operations and stays a character device.
void CheckedFileTest::characterDeviceIsWrittenInPlace() {
    const QString null = QStringLiteral("/dev/null");
    const CheckedFile::Result replaced = CheckedFile::replace(null, {"some bytes"});
    QVERIFY2(replaced.ok, qPrintable(replaced.error));
    const CheckedFile::Result appended = CheckedFile::append(null, {"more"});
    QVERIFY2(appended.ok, qPrintable(appended.error));
    struct stat status {};
    QCOMPARE(::stat("/dev/null", &status), 0);
    QVERIFY(S_ISCHR(status.st_mode));
}

// checkKind passes a regular file, a link to one, a missing path and a character device, and
// refuses a folder with a message naming it.
void CheckedFileTest::kindCheckPassesWhatCanBeWritten() {
    QTemporaryDir dir;
    const QString regular = dir.filePath(QStringLiteral("regular.txt"));
    QVERIFY(writeFile(regular, "x"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(regular, link));
    for (const QString &path :
         {regular, link, dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("/dev/null")})
        QVERIFY2(CheckedFile::checkKind(path).ok, qPrintable(path));
    const CheckedFile::Result folder = CheckedFile::checkKind(dir.path());
    QVERIFY(!folder.ok);
    QCOMPARE(folder.error, QStringLiteral("The file is a folder, not a regular file"));
}

void CheckedFileTest::replaceKeepsTheMode_data() {
    QTest::addColumn<int>("mode");
    // Modes are written in octal, and the data tag shows them the same way.
    for (const int mode : {0600, 0640, 0604, 0664, 0666, 0755, 0700})
        QTest::addRow("%o", mode) << mode;
}

// Any user's own file: the new file that takes its name has its mode, whatever the umask.
void CheckedFileTest::replaceKeepsTheMode() {
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.txt"));
    QVERIFY(writeFile(path, "old"));
    const QByteArray encoded = QFile::encodeName(path);
    QCOMPARE(::chmod(encoded.constData(), mode_t(mode)), 0);
    struct stat before {};
    QCOMPARE(::stat(encoded.constData(), &before), 0);

    const CheckedFile::Result result = CheckedFile::replace(path, {"new"});
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(contentOf(path), QByteArray("new"));
    struct stat status {};
    QCOMPARE(::stat(encoded.constData(), &status), 0);
    // Masking with 07777 drops the file type bits and keeps permissions plus the setuid, setgid
    // and sticky bits.
    QCOMPARE(status.st_mode & 07777, mode_t(mode));
    QCOMPARE(status.st_uid, before.st_uid);
    QCOMPARE(status.st_gid, before.st_gid);
}

// Only root can give the file to another user, so without root the test is skipped.
void CheckedFileTest::replaceKeepsOwnerAndMode() {
    if (geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("users.txt"));
    QVERIFY(writeFile(path, "the user's"));
    const QByteArray encoded = QFile::encodeName(path);
    QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(encoded.constData(), 0640), 0);

    const CheckedFile::Result result = CheckedFile::replace(path, {"new"});
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(contentOf(path), QByteArray("new"));
    struct stat status {};
    QCOMPARE(::stat(encoded.constData(), &status), 0);
    QCOMPARE(status.st_uid, uid_t(65534));
    QCOMPARE(status.st_gid, gid_t(65534));
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
}

// The folder allows a new file, but the owner removed write permission from the file itself, so
// replace must refuse rather than put a new file under the name.
void CheckedFileTest::fileItsOwnerMadeReadOnlyIsNotReplaced() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(writeFile(path, "kept"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);

    const CheckedFile::Result result = CheckedFile::replace(path, {"new"});
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("Permission denied"));
    QCOMPARE(contentOf(path), QByteArray("kept"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kept.txt")});
}

void CheckedFileTest::readGivesAPrefixOfARegularFileOnly_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("error");
    const QString small = m_dir.filePath(QStringLiteral("small.txt"));
    QVERIFY(writeFile(small, everyByteValue()));
    // everyByteValue() is 256 bytes long, as the row named exactly the limit relies on, so the
    // limit 1000 takes it all.
    QTest::addRow("shorter than the limit")
        << small << qint64(1000) << everyByteValue() << true << QString();
    QTest::addRow("exactly the limit")
        << small << qint64(256) << everyByteValue() << true << QString();
    QTest::addRow("longer than the limit")
        << small << qint64(10) << everyByteValue().left(10) << false << QString();
    const QString big = m_dir.filePath(QStringLiteral("big.txt"));
    QVERIFY(writeFile(big, "start\n"));
    // Resizing to 2^40 bytes makes a sparse file; reading 8 bytes must return the text plus two
    // zero bytes without reading the rest.
    QVERIFY(QFile::resize(big, qint64(1) << 40));
    QTest::addRow("a sparse terabyte")
        << big << qint64(8) << QByteArray("start\n\0\0", 8) << false << QString();
    const QString pipe = m_dir.filePath(QStringLiteral("reading pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The reader of a pipe must be refused by kind, since opening it for reading with no writer
    // would wait.
    QTest::addRow("a named pipe") << pipe << qint64(10) << QByteArray() << false
                                  << "The file is a named pipe, not a regular file";
    QTest::addRow("a device") << "/dev/zero" << qint64(10) << QByteArray() << false
                              << "The file is a device, not a regular file";
}

void CheckedFileTest::readGivesAPrefixOfARegularFileOnly() {
    QFETCH(QString, path);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    QFETCH(QString, error);
    const CheckedFile::ReadResult result = CheckedFile::read(path, limit);
    QCOMPARE(result.error, error);
    QCOMPARE(result.ok, error.isEmpty());
    // On an error only the message and ok are compared; bytes and complete are not checked.
    if (!result.ok)
        return;
    QCOMPARE(result.bytes, bytes);
    QCOMPARE(result.complete, complete);
}

QTEST_GUILESS_MAIN(CheckedFileTest)
#include "tst_checkedfile.moc"
