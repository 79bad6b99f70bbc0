/*
 * Checks how the uploader sends a chosen file over a fake serial connection. Each test builds a
 * fresh Rig, queues scripted answers for the open dialog and any message dialog, calls
 * chooseAndSendFile once, then inspects the fake connection's writes and the recorded dialogs.
 * Data rows cover five things: byte-exact sending with one trailing CR, the dialog's texts,
 * cancelling, the warning for names ending in .ext in any case, and paths or a closed port that
 * must send nothing and show one message box with a reason. Answers are always queued before the
 * call that consumes them.
 */
#include "TestFiles.h"
#include "core/Services.h"
#include "core/records/FileUploader.h"
#include "support/FakeSerialService.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedFileDialogs.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestFiles::everyByteValue;
using TestFiles::writeFile;

// Info message expected when a send fails. Failing tests register it with ignoreMessage, so it is
// not reported as stray output, and the test also fails if it is never logged.
const char *const kSendDiagnostic =
    "Sorry, but an error occurred at TerminalWindow.SendFileButton.Action.";

// This process's memory: its start is never mapped, so the file opens and a read from its start
// fails, for any user.
const QString kOwnMemory = QStringLiteral("/proc/self/mem");

// What the kernel says to that read here (empty when it succeeds), rather than what one kernel
// said once.
QString ownMemoryReadFailure() {
    // If the open fails, an empty string comes back, and the test then skips the row instead of
    // expecting a reason.
    const int descriptor = ::open(QFile::encodeName(kOwnMemory).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return QString();
    char byte = 0;
    const bool failed = ::read(descriptor, &byte, 1) < 0;
    // errno is copied straight after read, before close can overwrite it.
    const int error = errno;
    ::close(descriptor);
    return failed ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

// Fields are built in declaration order, and that order is needed: services points at the dialogs
// and serial service above it, connection comes from serial, and uploader keeps services and
// *connection. Reordering the fields would hand out references to members not yet built.
struct Rig {
    // Picks a device and connects, so every test starts with an open port unless it closes it
    // itself.
    Rig() {
        connection->setDevice({QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0")});
        connection->Connect();
    }

    // The cast relies on the serial service handing out a FakeSerialConnection; it exposes the
    // recorded writes.
    FakeSerialConnection &fake() { return static_cast<FakeSerialConnection &>(*connection); }

    ScriptedDialogs dialogs;
    ScriptedFileDialogs fileDialogs;
    FakeSerialService serial;
    Services services{&dialogs, &fileDialogs, nullptr, nullptr, &serial, nullptr};
    std::unique_ptr<SerialConnection> connection = serial.createConnection();
    FileUploader uploader{services, *connection};
};

} // namespace

class FileUploaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sendsTheFileAsStoredThenOneCR_data();
    void sendsTheFileAsStoredThenOneCR();
    void openDialogAsksWhatItShould();
    void cancelledOpenDialogSendsNothing();
    void deviceProgramWarning_data();
    void deviceProgramWarning();
    void unreadableFileSendsNothingAndSaysWhy_data();
    void unreadableFileSendsNothingAndSaysWhy();
    void closedConnectionSendsNothingAndSaysWhy();

private:
    QTemporaryDir m_dir;
};

void FileUploaderTest::initTestCase() {
    // Turns on info messages in the diagnostics category, so the send diagnostic is emitted and
    // ignoreMessage can match it.
    QLoggingCategory::setFilterRules(QStringLiteral("talmoren.diagnostics.info=true"));
}

// The rows span an empty file, both line-end styles, a last line without an end and all byte
// values, so any line-end translation or byte change shows as a mismatch.
void FileUploaderTest::sendsTheFileAsStoredThenOneCR_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("empty file") << QByteArray("");
    QTest::addRow("CR LF lines") << QByteArray("10 PRINT\r\n20 GOTO 10\r\n");
    QTest::addRow("LF lines") << QByteArray("line one\nline two\n");
    QTest::addRow("no line end at the end") << QByteArray("run");
    QTest::addRow("every byte value") << everyByteValue();
}

void FileUploaderTest::sendsTheFileAsStoredThenOneCR() {
    QFETCH(QByteArray, content);
    Rig rig;
    // The row tag names the file, so each row writes its own file in the shared temporary folder.
    const QString path = m_dir.filePath(QStringLiteral("%1.txt").arg(QTest::currentDataTag()));
    QVERIFY(writeFile(path, content));
    rig.fileDialogs.queueOpenAnswer(path);

    rig.uploader.chooseAndSendFile();

    // Exactly one write is expected: the stored bytes unchanged plus one CR. For the empty file,
    // that is a lone CR.
    QCOMPARE(rig.fake().writes, QList<QByteArray>{content + '\r'});
    QVERIFY(rig.dialogs.asked.isEmpty());
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
}

void FileUploaderTest::openDialogAsksWhatItShould() {
    Rig rig;
    // An empty path stands for a cancelled open dialog; the request is still recorded and can be
    // inspected.
    rig.fileDialogs.queueOpenAnswer(QString());
    rig.uploader.chooseAndSendFile();
    QCOMPARE(rig.fileDialogs.openRequests.size(), 1);
    const OpenDialogRequest &request = rig.fileDialogs.openRequests.constFirst();
    QCOMPARE(request.title, QStringLiteral("Select File"));
    QCOMPARE(request.prompt, QStringLiteral("Please select a file to send to the serial device."));
    QCOMPARE(request.actionCaption, QStringLiteral("Select"));
    // An empty filter lets any file be chosen.
    QVERIFY(request.filter.isEmpty());
}

void FileUploaderTest::cancelledOpenDialogSendsNothing() {
    Rig rig;
    rig.fileDialogs.queueOpenAnswer(QString());
    rig.uploader.chooseAndSendFile();
    QVERIFY(rig.fake().writes.isEmpty());
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
}

void FileUploaderTest::deviceProgramWarning_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<int>("answer");
    // Answers are kept as int because that is the column type; Action is the button captioned
    // Continue.
    const int proceed = int(DialogButton::Action);
    const int cancel = int(DialogButton::Cancel);
    QTest::addRow("upper case, Continue") << "NVRELAY.EXT" << true << proceed;
    QTest::addRow("upper case, Cancel") << "NVRELAY.EXT" << true << cancel;
    QTest::addRow("lower case, Continue") << "nvrelay.ext" << true << proceed;
    // Matching ignores case: "relay.eXt" still warns.
    QTest::addRow("mixed case, Cancel") << "relay.eXt" << true << cancel;
    QTest::addRow("only the ending") << ".ext" << true << proceed;
    // Only the final suffix counts: ".ext.txt" does not warn.
    QTest::addRow("another ending") << "nvrelay.ext.txt" << false << proceed;
    QTest::addRow("no point") << "relayext" << false << proceed;
    // "ext" has three characters, one fewer than ".ext", so it cannot end with that suffix.
    QTest::addRow("shorter than four") << "ext" << false << proceed;
}

void FileUploaderTest::deviceProgramWarning() {
    QFETCH(QString, name);
    QFETCH(bool, warns);
    QFETCH(int, answer);
    Rig rig;
    // Each row gets its own folder, so rows whose names differ only in case never share a file.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeFile(path, "PROGRAM\r\n"));
    rig.fileDialogs.queueOpenAnswer(path);
    // An answer is queued only where a warning is expected; the asked count below then shows
    // whether one was shown.
    if (warns)
        rig.dialogs.queueAnswer(DialogButton(answer));

    rig.uploader.chooseAndSendFile();

    QCOMPARE(rig.dialogs.asked.size(), warns ? 1 : 0);
    // Bytes go out unless the warning was answered with Cancel. For example, "upper case, Cancel"
    // expects nothing, while "another ending" expects PROGRAM, CR, LF and then the added CR.
    const bool sends = !warns || answer == int(DialogButton::Action);
    QCOMPARE(rig.fake().written(), sends ? QByteArray("PROGRAM\r\n\r") : QByteArray());
    if (warns) {
        const MessageDialogRequest &warning = rig.dialogs.asked.constFirst();
        QVERIFY(warning.title.isEmpty());
        QCOMPARE(warning.icon, MessageDialogRequest::Icon::Default);
        QCOMPARE(warning.message,
                 QStringLiteral("A NVRELAY file is about to be uploaded to the NV30. Please enter "
                                "the Special menu on the NV30 and choose Install NVRelay/ Yes. "
                                "Then click Continue to begin the upload."));
        QVERIFY(warning.explanation.isEmpty());
        QCOMPARE(warning.actionCaption, QStringLiteral("Continue"));
        QVERIFY(!warning.alternateVisible);
        QVERIFY(warning.cancelVisible);
        QVERIFY(warning.cancelCaption.isEmpty());
    }
}

void FileUploaderTest::unreadableFileSendsNothingAndSaysWhy_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    // A missing file gets the system's text for its error, while folders, pipes and devices get
    // the uploader's own wording.
    QTest::addRow("missing") << m_dir.filePath(QStringLiteral("gone.txt"))
                             << "No such file or directory";
    QTest::addRow("a folder") << m_dir.path() << "The file is a folder, not a regular file";
    // Opens as a regular file, but reading it fails; the reason is the kernel's own.
    QTest::addRow("read fails") << kOwnMemory << ownMemoryReadFailure();
    // Neither may hold up the window: the pipe has no writer, the device no end.
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.txt"));
    // Mode 0600 makes a pipe only this user can open; if creation fails, the data function fails.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::addRow("a named pipe") << fifo << "The file is a named pipe, not a regular file";
    const QString link = m_dir.filePath(QStringLiteral("pipe link.txt"));
    // The link row checks that the file type is judged after following the link, not from the link
    // itself.
    QVERIFY(QFile::link(fifo, link));
    QTest::addRow("a link to a named pipe")
        << link << "The file is a named pipe, not a regular file";
    QTest::addRow("an endless device") << "/dev/zero"
                                       << "The file is a device, not a regular file";
}

void FileUploaderTest::unreadableFileSendsNothingAndSaysWhy() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // On a kernel where this read succeeds there is no reason to expect, so the row is skipped
    // rather than failed.
    if (path == kOwnMemory && reason.isEmpty())
        QSKIP("reading this process's memory from its start does not fail here");
    Rig rig;
    rig.fileDialogs.queueOpenAnswer(path);
    QTest::ignoreMessage(QtInfoMsg, kSendDiagnostic);

    rig.uploader.chooseAndSendFile();

    QVERIFY(rig.fake().writes.isEmpty());
    // The whole message is compared: the apology, a blank line, then the path and the reason, each
    // on its own line.
    QCOMPARE(rig.dialogs.messageBoxes,
             QStringList{QStringLiteral("Sorry, but the file could not be sent.\n\nFile: %1\n"
                                        "Reason: %2")
                             .arg(path, reason)});
}

void FileUploaderTest::closedConnectionSendsNothingAndSaysWhy() {
    Rig rig;
    // Closing after the Rig connected leaves a port that is no longer open when the upload starts.
    rig.connection->Close();
    const QString path = m_dir.filePath(QStringLiteral("program.txt"));
    QVERIFY(writeFile(path, "x"));
    rig.fileDialogs.queueOpenAnswer(path);
    QTest::ignoreMessage(QtInfoMsg, kSendDiagnostic);

    rig.uploader.chooseAndSendFile();

    QVERIFY(rig.fake().writes.isEmpty());
    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    // Only the ending is checked, so this test ties just the reason text to a closed port.
    QVERIFY(rig.dialogs.messageBoxes.constFirst().endsWith(
        QStringLiteral("Reason: The serial port is not open")));
}

QTEST_GUILESS_MAIN(FileUploaderTest)
#include "tst_fileuploader.moc"
