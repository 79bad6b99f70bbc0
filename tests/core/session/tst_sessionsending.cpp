/*
 * Tests TerminalSession's sends against a scripted fake serial port and a manual clock. Each test
 * opens a session on ttyUSB0 at 115200, sets how the device answers writes, and sends a file or
 * pasted text, either line by line or in one write. Checks cover the bytes written, the top line
 * (introText), the live log in a temporary folder, the progress record, and what happens when the
 * connection fails during a send and the port comes back. The fixture's file dialogs hand back
 * queued paths, so each test queues a path before the call that opens a dialog.
 */
#include "ScriptedServicesFixture.h"
#include "TestFiles.h"

#include "core/records/LogBlocks.h"
#include "core/records/SessionLogger.h"
#include "core/session/PortReturnWatch.h"
#include "core/session/TerminalSession.h"
#include "core/session/WrittenBytesWatch.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// A session's sends: a file line by line and in one write, what the live log and the top line
// say of them, and a send through a lost connection. The fake device echoes each line and
// prompts at once.
class SessionSendingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test gets a fresh fixture with the one port the sessions open. m_muted is reset because
    // answerLines' handler reads it.
    void init();
    void cleanup();

    void lineByLineIsLoggedBeforeAndAfter();
    void errorReplyEndsTheSendAndSaysSo();
    void lostConnectionPausesAndResumesWhereUnconfirmed();
    void stopDuringALostConnectionKeepsTheWaitingText();
    void oneWriteSendShowsBytesAndStops();
    void lostConnectionEndsAOneWriteSend();
    void closingWhileSendingLineByLineAsks();
    void pastedLinesGoLineByLine();

private:
    void openSession();
    // The device echoes each write and prompts after a carriage return, unless muted.
    void answerLines();
    QString writeFile(const QByteArray &content, const QString &name = QStringLiteral("cfg.txt"));
    void startLogging();
    QByteArray logged();

    std::unique_ptr<ScriptedServicesFixture> m_fixture;
    std::unique_ptr<TerminalSession> m_session;
    QTemporaryDir m_folder;
    QString m_logPath;
    bool m_muted = false;
};

void SessionSendingTest::init() {
    m_fixture = std::make_unique<ScriptedServicesFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
    m_muted = false;
}

// The session goes first, as it was built on the fixture's services.
void SessionSendingTest::cleanup() {
    m_session.reset();
    m_fixture.reset();
}

// Opens the way the detection tests do: the device is simulated at 115200, and 100 ms of the
// manual clock let the first trial find its prompt. Removing the simulated device's write handler
// and clearing the recorded writes means each test sets its own answers and sees only the bytes it
// sent.
void SessionSendingTest::openSession() {
    m_fixture->simulateDevice(115200);
    m_session = std::make_unique<TerminalSession>(m_fixture->services);
    m_session->choosePort(m_fixture->serial.portList.constFirst());
    m_session->startConnecting();
    m_fixture->clock.advanceMs(100);
    if (m_session->phase() != TerminalSession::Phase::InSession)
        QTest::qFail("the session did not open", __FILE__, __LINE__);
    m_fixture->serial.onWrite = nullptr;
    m_fixture->serial.lastConnection()->writes.clear();
}

void SessionSendingTest::answerLines() {
    // Worked example: a write of "set b bad\r" is answered with "set b bad\r\nERR 7 bad
    // value\r\nNV40>", while a write without a final carriage return gets its echo only, with no
    // prompt. The answer comes through receive() inside the write itself, so a line-by-line send
    // that waits for prompts runs to its end within the call that started it.
    m_fixture->serial.onWrite = [this](FakeSerialConnection &connection, const QByteArray &bytes) {
        if (m_muted)
            return;
        QByteArray echo = bytes;
        const bool lineEnded = echo.endsWith('\r');
        if (lineEnded)
            echo.chop(1);
        QByteArray reply = echo;
        if (echo.contains("bad"))
            reply += "\r\nERR 7 bad value";
        if (lineEnded)
            reply += "\r\nNV40>";
        connection.receive(reply);
    };
}

// Writes the content into the temporary folder and returns its path for the next open dialog. The
// name shows up in the log's sending line and in the progress.
QString SessionSendingTest::writeFile(const QByteArray &content, const QString &name) {
    const QString path = m_folder.filePath(name);
    if (!TestFiles::writeFile(path, content))
        QTest::qFail("the file could not be written", __FILE__, __LINE__);
    return path;
}

// The save dialog that toggleLogging opens gets this path, named after the running test function,
// so each test function writes its own log.
void SessionSendingTest::startLogging() {
    m_logPath =
        m_folder.filePath(QLatin1String(QTest::currentTestFunction()) + QStringLiteral(".log"));
    m_fixture->fileDialogs.queueSaveAnswer(m_logPath);
    m_session->logger().toggleLogging();
    QVERIFY(m_session->logger().isLogging());
}

// Flushes first, so that lines the logger still holds are in the file read back.
QByteArray SessionSendingTest::logged() {
    m_session->logger().flushLog();
    return TestFiles::contentOf(m_logPath);
}

void SessionSendingTest::lineByLineIsLoggedBeforeAndAfter() {
    openSession();
    startLogging();
    answerLines();
    m_fixture->fileDialogs.queueOpenAnswer(writeFile("set a 1\r\nset b 2\r\nset c 3\r\n"));
    QSignalSpy ended(m_session.get(), &TerminalSession::sendEnded);
    // Built before the send with the manual clock's time, which the session's own stamp will
    // share, so it matches byte for byte.
    const QByteArray started = LogBlocks::sendingStartedLine(QStringLiteral("cfg.txt"), true,
                                                             m_fixture->clock.currentDateTime());
    m_session->sendFileLineByLine();

    QCOMPARE(m_fixture->fileDialogs.openRequests.size(), 1);
    QCOMPARE(m_fixture->fileDialogs.openRequests.first().title,
             QStringLiteral("Send File Line by Line"));
    // Each CR LF of the file becomes a single carriage return on the port.
    QCOMPARE(m_fixture->serial.lastConnection()->written(),
             QByteArray("set a 1\rset b 2\rset c 3\r"));
    QCOMPARE(ended.size(), 1);
    // No clock time passes during the send, hence 0 s.
    QCOMPARE(ended.first().first().toString(), QStringLiteral("Sent 3 lines in 0 s"));
    QCOMPARE(m_session->introText(), QStringLiteral("Sent 3 lines in 0 s"));
    QVERIFY(!m_session->isSending());
    const QByteArray finished = LogBlocks::sendingEndedLine(QStringLiteral("Sent 3 lines in 0 s"),
                                                            m_fixture->clock.currentDateTime());
    // Checks the fixed start of the sending line, then skips the 14 bytes of " line by line " and
    // compares whatever follows with itself.
    QCOMPARE(started, QByteArray("\r-- Sending cfg.txt line by line ") +
                          started.mid(started.indexOf(" line by line ") + 14));
    // The log must end with the started line, each echoed line with its prompt, and then the ended
    // line, in that order.
    const QByteArray expected =
        started + "set a 1\r\nNV40>set b 2\r\nNV40>set c 3\r\nNV40>" + finished;
    QVERIFY2(logged().endsWith(expected), logged().constData());

    // Each line is a command sent: its answer's time counts from it.
    qsizetype sent = 0;
    for (const ArrivalIndex::Event &event : m_session->arrivals().events())
        sent += event.kind == ArrivalIndex::EventKind::Sent;
    QCOMPARE(sent, 3);
}

// With the error pattern set to ERR, the reply to the second line holds it. The send stops before
// the third line; the top line and the log give the line number and the device's error line, and
// the log adds the line that was sent.
void SessionSendingTest::errorReplyEndsTheSendAndSaysSo() {
    openSession();
    startLogging();
    answerLines();
    m_fixture->preferences.pacing.errorPattern = QStringLiteral("ERR");
    m_fixture->fileDialogs.queueOpenAnswer(writeFile("set a 1\nset b bad\nset c 3\n"));
    m_session->sendFileLineByLine();
    // Lines here end in LF alone; they still go out with carriage returns, and "set c 3" is never
    // written.
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("set a 1\rset b bad\r"));
    QCOMPARE(m_session->introText(), QStringLiteral("Stopped at line 2: ERR 7 bad value"));
    QVERIFY(logged().contains("\r-- Stopped at line 2: ERR 7 bad value (the line: set b bad) "));
}

void SessionSendingTest::lostConnectionPausesAndResumesWhereUnconfirmed() {
    openSession();
    startLogging();
    answerLines();
    m_fixture->fileDialogs.queueOpenAnswer(writeFile("a\nb\nc\n"));
    m_muted = true;
    m_session->sendFileLineByLine();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    connection->receive("a\r\nNV40>");
    QCOMPARE(connection->written(), QByteArray("a\rb\r"));
    connection->receive("b");

    QSignalSpy progress(m_session.get(), &TerminalSession::sendProgressChanged);
    // The failure pauses the send; 3 s of clock later it is still paused and nothing more has been
    // written.
    connection->fail(QStringLiteral("Input/output error"));
    QCOMPARE(m_session->sendProgress().state, SendProgress::State::Paused);
    QVERIFY(progress.size() >= 1);
    m_fixture->clock.advanceMs(3000);
    QCOMPARE(m_session->sendProgress().state, SendProgress::State::Paused);
    QCOMPARE(connection->written(), QByteArray("a\rb\r"));

    m_muted = false;
    // The port is still listed, so a change notice followed by the settle time lets the session
    // open it again.
    m_fixture->serial.announceChange();
    m_fixture->clock.advanceMs(PortReturnWatch::kSettleMilliseconds);
    QVERIFY(!m_session->connectionIsLost());
    QCOMPARE(m_session->sendProgress().state, SendProgress::State::ResumeOffered);
    QCOMPARE(m_session->sendProgress().lineNumber, 2);
    QCOMPARE(connection->written(), QByteArray("a\rb\r"));
    m_session->resumeSending();
    QCOMPARE(connection->written(), QByteArray("a\rb\rb\rc\r"));
    QCOMPARE(m_session->introText(), QStringLiteral("Sent 3 lines in 3 s"));
    const QByteArray log = logged();
    // Order in the log: the loss, the return, then the end of the send.
    QVERIFY(log.indexOf("-- Connection lost") < log.indexOf("-- Connection restored"));
    QVERIFY(log.indexOf("-- Connection restored") < log.indexOf("-- Sent 3 lines"));
}

void SessionSendingTest::stopDuringALostConnectionKeepsTheWaitingText() {
    openSession();
    answerLines();
    m_muted = true;
    m_session->sendTextLineByLine(QStringLiteral("2 pasted lines"), "a\nb");
    m_fixture->serial.lastConnection()->fail(QStringLiteral("Input/output error"));
    m_session->stopSending();
    QVERIFY(!m_session->isSending());
    QCOMPARE(m_session->introText(),
             QStringLiteral("Stopped at line 1. Connection lost: Input/output error. Waiting for "
                            "the device..."));
}

void SessionSendingTest::oneWriteSendShowsBytesAndStops() {
    openSession();
    startLogging();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // Writes are only added to queuedBytes, the bytes still waiting in the port, so the test
    // itself sets how many have gone.
    m_fixture->serial.onWrite = [](FakeSerialConnection &port, const QByteArray &bytes) {
        port.queuedBytes += bytes.size();
    };
    m_fixture->fileDialogs.queueOpenAnswer(
        writeFile(QByteArray(999, 'x'), QStringLiteral("big.txt")));
    m_session->sendFile();
    // The 999-byte file goes out as 1000 bytes and the 3-byte file below as 4: both one-write
    // sends here are one byte longer than their files.
    QCOMPARE(connection->written().size(), 1000);
    QVERIFY(m_session->isSending());
    QVERIFY(!m_session->isSendingLineByLine());
    connection->queuedBytes = 600;
    // After one second with 600 of 1000 bytes still queued: done = 1000 - 600 = 400, rate = 400
    // bytes a second, and time left = 600 / 400 s = 1500 ms.
    m_fixture->clock.advanceMs(1000);
    SendProgress progress = m_session->sendProgress();
    QCOMPARE(progress.unit, SendProgress::Unit::Bytes);
    QCOMPARE(progress.name, QStringLiteral("big.txt"));
    QCOMPARE(progress.done, 400);
    QCOMPARE(progress.total, 1000);
    QCOMPARE(progress.rate, 400.0);
    QCOMPARE(progress.millisecondsLeft, 1500);

    // Stopping empties the port's queue and reports the bytes that had already gone.
    m_session->stopSending();
    QCOMPARE(connection->queuedBytes, 0);
    QVERIFY(!m_session->isSending());
    QCOMPARE(m_session->introText(), QStringLiteral("Stopped after 400 of 1000 bytes"));
    const QByteArray log = logged();
    // For a one-write send, the log's sending line has no "line by line".
    QVERIFY(log.contains("\r-- Sending big.txt "));
    QVERIFY(!log.contains("line by line"));
    QVERIFY(log.contains("\r-- Stopped after 400 of 1000 bytes "));

    // A second send on the same session, with its queue emptied at once; the top line reports its
    // 4 bytes.
    m_fixture->fileDialogs.queueOpenAnswer(writeFile("abc", QStringLiteral("small.txt")));
    m_session->sendFile();
    connection->queuedBytes = 0;
    m_fixture->clock.advanceMs(2000);
    QCOMPARE(m_session->introText(), QStringLiteral("Sent 4 bytes in 0 s"));
}

void SessionSendingTest::lostConnectionEndsAOneWriteSend() {
    openSession();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    m_fixture->serial.onWrite = [](FakeSerialConnection &port, const QByteArray &bytes) {
        port.queuedBytes += bytes.size();
    };
    m_fixture->fileDialogs.queueOpenAnswer(writeFile(QByteArray(99, 'x')));
    m_session->sendFile();
    connection->queuedBytes = 70;
    // One look interval with 70 of 100 bytes still queued makes 30 sent. The failure then ends the
    // send with that count and the loss.
    m_fixture->clock.advanceMs(WrittenBytesWatch::kLookIntervalMs);
    connection->fail(QStringLiteral("Input/output error"));
    QVERIFY(!m_session->isSending());
    QVERIFY2(m_session->introText().startsWith(
                 QStringLiteral("Stopped after 30 of 100 bytes: the connection was lost. ")),
             qPrintable(m_session->introText()));
}

// No answers are set, so the send waits on its first line. Event_CancelClosing asks once: it
// returns true after Cancel and false after the action button.
void SessionSendingTest::closingWhileSendingLineByLineAsks() {
    openSession();
    m_session->sendTextLineByLine(QStringLiteral("2 pasted lines"), "a\nb");
    QVERIFY(m_session->isSendingLineByLine());
    m_fixture->dialogs.queueAnswer(DialogButton::Cancel);
    QVERIFY(m_session->Event_CancelClosing(false));
    QCOMPARE(m_fixture->dialogs.asked.size(), 1);
    m_fixture->dialogs.queueAnswer(DialogButton::Action);
    QVERIFY(!m_session->Event_CancelClosing(false));
}

// Pasted text mixing LF, CR LF and a last line with no ending. Each of the three lines is written
// with one carriage return, and one sendEnded follows.
void SessionSendingTest::pastedLinesGoLineByLine() {
    openSession();
    answerLines();
    QSignalSpy ended(m_session.get(), &TerminalSession::sendEnded);
    m_session->sendTextLineByLine(QStringLiteral("3 pasted lines"), "one\ntwo\r\nthree");
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("one\rtwo\rthree\r"));
    QCOMPARE(ended.size(), 1);
}

QTEST_GUILESS_MAIN(SessionSendingTest)
#include "tst_sessionsending.moc"
