/*
 * Tests that CheckedFile::replace and CheckedFile::append, given a path and a list of byte pieces,
 * either write exactly those bytes or return a Result with ok false and the system's error text.
 * Each test makes its files in a temporary folder with the TestFiles helpers, calls one function,
 * then checks the Result and the bytes on disk. Failures come from real conditions: /dev/full, a
 * lowered file size limit, /proc, a directory as target, and a root-owned folder seen by a child
 * process running as another user.
 */
#include "TestFiles.h"
#include "records/CheckedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using TestFiles::contentOf;
using TestFiles::everyByteValue;
using TestFiles::writeFile;

// Writes beyond the limit fail with EFBIG (and the signal is ignored), the way
// a nearly full disk cuts a write short: a partial count, then an error.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so crossing the limit gives a short write or EFBIG instead of
    // killing the test process; only the soft limit is lowered, so the destructor may raise it
    // back.
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit is restored before the handler, so no later write can meet the lowered limit while
    // the signal's default action is back.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Set only in the child started by readOnlyFolderForAnUnprivilegedUser, where its presence selects
// the child's half of that test.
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

private:
    QTemporaryDir m_dir;
};

void CheckedFileTest::replaceGivesExactlyThePieces_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("after");
    // A default-constructed array is null, which the test reads as no file existing before
    // replace.
    const QByteArray missing;
    QTest::addRow("new file") << missing << QList<QByteArray>{"one"} << QByteArray("one");
    QTest::addRow("longer old content leaves nothing behind")
        << QByteArray(5000, 'x') << QList<QByteArray>{"short"} << QByteArray("short");
    // CR bytes, a CRLF and an empty last piece check that pieces are joined as raw bytes in order,
    // with no line-ending change.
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
    const QString path =
        m_dir.filePath(QStringLiteral("replace-%1.txt").arg(QTest::currentDataTag()));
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
    // Hidden files are listed too, so a leftover dot-named temporary beside log.txt would fail the
    // comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("log.txt")});
}

void CheckedFileTest::replaceThroughSymlinkKeepsTheLink() {
    const QString target = m_dir.filePath(QStringLiteral("target.txt"));
    const QString link = m_dir.filePath(QStringLiteral("link.txt"));
    QVERIFY(writeFile(target, "old content"));
    QVERIFY(QFile::link(target, link));

    QVERIFY(CheckedFile::replace(link, {"new"}).ok);
    // replace must write through the link to its target, not put a regular file where the link
    // was.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contentOf(target), QByteArray("new"));
}

void CheckedFileTest::appendAddsAtTheEndAndCreates() {
    const QString path = m_dir.filePath(QStringLiteral("append.txt"));
    QVERIFY(CheckedFile::append(path, {"\r-- start\r\r"}).ok);
    // An empty piece adds nothing; the final content shows that each call added its pieces at the
    // end, in order.
    QVERIFY(CheckedFile::append(path, {QByteArray()}).ok);
    QVERIFY(CheckedFile::append(path, {everyByteValue(), "tail"}).ok);
    QCOMPARE(contentOf(path), "\r-- start\r\r" + everyByteValue() + "tail");
}

void CheckedFileTest::fullDeviceIsAFailure_data() {
    QTest::addColumn<bool>("replace");
    QTest::addRow("replace") << true;
    QTest::addRow("append") << false;
}

void CheckedFileTest::fullDeviceIsAFailure() {
    QFETCH(bool, replace);
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("this machine has no /dev/full");
    const QString full = QStringLiteral("/dev/full");
    const CheckedFile::Result result =
        replace ? CheckedFile::replace(full, {"a few bytes"}) : CheckedFile::append(full, {"x"});
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("No space left on device"));
    // After the failure the device node must still exist and must not have been turned into a
    // regular file.
    QVERIFY(QFileInfo(full).exists() && !QFileInfo(full).isFile());
}

void CheckedFileTest::shortWriteOnReplaceKeepsTheOldContent() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.txt"));
    QVERIFY(writeFile(path, "the earlier export"));
    CheckedFile::Result result;
    {
        // Two 60-byte pieces make 120 bytes against a 100-byte limit; the scope ends the limit
        // before the file is read back.
        FileSizeLimit limit(100);
        result = CheckedFile::replace(path, {QByteArray(60, 'a'), QByteArray(60, 'b')});
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("File too large"));
    // The old text and a single folder entry show that a failed replace leaves the target
    // untouched and removes its partial output.
    QCOMPARE(contentOf(path), QByteArray("the earlier export"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("session.txt")});
}

void CheckedFileTest::shortWriteOnAppendIsAFailure() {
    const QString path = m_dir.filePath(QStringLiteral("nearly-full.txt"));
    QVERIFY(writeFile(path, QByteArray(90, 'o')));
    CheckedFile::Result result;
    {
        // The file already holds 90 bytes, so only 10 of the 20 appended bytes fit under the
        // 100-byte limit.
        FileSizeLimit limit(100);
        result = CheckedFile::append(path, {QByteArray(20, 'n')});
    }
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("File too large"));
    // The system wrote what fitted; the failure is reported all the same.
    QCOMPARE(contentOf(path), QByteArray(90, 'o') + QByteArray(10, 'n'));
}

void CheckedFileTest::folderThatTakesNoFilesIsAFailure() {
    // Only the presence of an error text is checked, since its wording is not fixed here.
    const QString path = QStringLiteral("/proc/talmoren-records-test.txt");
    const CheckedFile::Result replaced = CheckedFile::replace(path, {"x"});
    QVERIFY(!replaced.ok);
    QVERIFY(!replaced.error.isEmpty());
    const CheckedFile::Result appended = CheckedFile::append(path, {"x"});
    QVERIFY(!appended.ok);
    QVERIFY(!appended.error.isEmpty());
}

void CheckedFileTest::directoryAsTargetIsAFailure() {
    const CheckedFile::Result replaced = CheckedFile::replace(m_dir.path(), {"x"});
    QVERIFY(!replaced.ok);
    QVERIFY(!replaced.error.isEmpty());
    const CheckedFile::Result appended = CheckedFile::append(m_dir.path(), {"x"});
    QVERIFY(!appended.ok);
    QVERIFY(QFileInfo(m_dir.path()).isDir());
}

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
        return;
    }
    // Only root can switch to another user, so the parent half needs an effective uid of 0.
    if (geteuid() != 0)
        QSKIP("needs root: switches to an unprivileged user with setpriv");

    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath(QStringLiteral("existing.txt")), "kept"));
    // Owner rwx and others r-x with no group bits: the child can enter and read the root-owned
    // folder but not add files to it.
    QVERIFY(QFile::setPermissions(
        folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadOther | QFileDevice::ExeOther));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolderVariable), folder.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv reruns this binary as uid and gid 65534 with no supplementary groups, naming only
    // this function so the child runs just it, with the variable set.
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("readOnlyFolderForAnUnprivilegedUser")});
    if (!child.waitForStarted())
        QSKIP("setpriv is not available here");
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // A child that failed without passing initTestCase could not run the binary as that user at
    // all, so the test skips with the start of the output instead of failing.
    if (child.exitCode() != 0 && !output.contains("PASS   : CheckedFileTest::initTestCase()"))
        QSKIP(qPrintable("the unprivileged user cannot run this test here: " +
                         QString::fromLocal8Bit(output.left(300))));
    // Otherwise the exit code and this function's PASS line decide, and the merged output becomes
    // the failure message.
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : CheckedFileTest::readOnlyFolderForAnUnprivilegedUser()"),
             output.constData());
}

QTEST_GUILESS_MAIN(CheckedFileTest)
#include "tst_checkedfile.moc"
