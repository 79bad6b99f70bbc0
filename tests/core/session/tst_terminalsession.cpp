/*
 * Tests TerminalSession with scripted services and a manual clock. It covers detecting the
 * device's baud rate by trials and the manual choice when detection fails or is asked for. It also
 * covers the split of received bytes between detail text and session text at the prompt, commands
 * and the SetBaud confirmation, and losing the port and reopening it when it returns. Finally it
 * covers the live log, command history, export, connection marks and search of a session. Each
 * test builds a session and either starts detection or opens a session at 115200. It then drives
 * the fake port with receive() and fail(), moving the clock so the session's ticks and watches
 * run.
 */
#include "Mounted.h"
#include "ScriptedServicesFixture.h"
#include "TestFiles.h"

#include "core/prefs/CommandHistoryFile.h"
#include "core/prefs/CommandHistoryStore.h"
#include "core/prefs/Preferences.h"
#include "core/prefs/PreferencesModule.h"
#include "core/records/FileFailureMessage.h"
#include "core/records/LogBlocks.h"
#include "core/records/SessionExporter.h"
#include "core/records/SessionLogger.h"
#include "core/session/PortReturnWatch.h"
#include "core/session/TerminalSession.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Phase = TerminalSession::Phase;

// Detection and reception of one session, without a window: the manual clock runs six trials
// in milliseconds.
class TerminalSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void deviceAt115200IsFoundInTrialOne();
    void deviceAt9600IsFoundInTrialThree();
    void silentDeviceLeadsToTheManualChoice_data();
    void silentDeviceLeadsToTheManualChoice();
    void aByteEverySecondKeepsTheTrialAlive();
    void chooseManuallyDuringTrialTwoKeepsItsRate();
    void rateOutsideTheTable();
    void commandsAreWrittenAsTyped_data();
    void commandsAreWrittenAsTyped();
    void promptSplitAcrossReceptionsIsRecognised();
    void promptAtTheStartOfTheTrialIsNotCounted();
    void whatFollowsThePromptIsTheSessions_data();
    void whatFollowsThePromptIsTheSessions();
    void portThatCannotBeOpenedReturnsToThePortPage();
    void receivedBytesByPage();
    void lostConnectionOnTheSessionPage();
    void lostPortIsOpenedAgainWhenItComesBack_data();
    void lostPortIsOpenedAgainWhenItComesBack();
    void portHeldWhenItComesBackIsTriedAgainUntilClosed();
    void lastBytesBeforeAFailureComeFirst_data();
    void lastBytesBeforeAFailureComeFirst();
    void errorDuringTheManualChoiceIsOnlyTold();
    void everySessionBatchReachesTheLiveLog();
    void aLossAndAReturnAreLinesOfTheLiveLog();
    void eachAnnouncedReadIsProcessedAtOnce();
    void historyThatCannotBeKeptIsToldOnce_data();
    void historyThatCannotBeKeptIsToldOnce();
    void exportHoldsTheSessionAsItWasWhenChosen_data();
    void eachLossAndReturnIsKeptWhereAndWhenItHappened();
    void exportHoldsTheSessionAsItWasWhenChosen();
    void sessionPageOpensOnlyWhenTheSearchHasEnded();
    void clearingTheTextEndsASearchUnderWay();

private:
    void startDetection();
    void openSession();
    // The trials started so far, each told by its status line.
    qsizetype trialsStarted() const;

    std::unique_ptr<ScriptedServicesFixture> m_fixture;
    std::unique_ptr<TerminalSession> m_session;
};

// Each test gets a fresh fixture with one port. No device is simulated here, so a test that does
// not call simulateDevice faces a silent device and feeds bytes itself.
void TerminalSessionTest::init() {
    m_fixture = std::make_unique<ScriptedServicesFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

// The session goes first, as it was built on the fixture's services.
void TerminalSessionTest::cleanup() {
    m_session.reset();
    m_fixture.reset();
}

// Builds a new session, replacing any earlier one, and starts the first trial at once on the first
// listed port.
void TerminalSessionTest::startDetection() {
    m_session = std::make_unique<TerminalSession>(m_fixture->services);
    m_session->choosePort(m_fixture->serial.portList.constFirst());
    m_session->startConnecting();
}

// Counts the status lines in the detail text; a trial adds one even when its port then cannot be
// opened.
qsizetype TerminalSessionTest::trialsStarted() const {
    return m_session->detailText().bytes().count("Testing Baud Rate ");
}

// 100 ms is enough for the device simulated at 115200 to answer the first trial. The write handler
// and recorded writes are then cleared, so tests see only their own traffic.
void TerminalSessionTest::openSession() {
    m_fixture->simulateDevice(115200);
    startDetection();
    m_fixture->clock.advanceMs(100);
    if (m_session->phase() != Phase::InSession)
        QTest::qFail("the session did not open", __FILE__, __LINE__);
    m_fixture->serial.onWrite = nullptr;
    m_fixture->serial.lastConnection()->writes.clear();
}

void TerminalSessionTest::deviceAt115200IsFoundInTrialOne() {
    m_fixture->simulateDevice(115200);
    startDetection();
    QSignalSpy started(m_session.get(), &TerminalSession::sessionStarted);
    QSignalSpy recognised(m_session.get(), &TerminalSession::promptRecognized);
    // Right after startConnecting, the first trial is under way and nothing has been received yet.
    QCOMPARE(m_session->phase(), Phase::Connecting);
    QVERIFY(m_session->trialIsUnderWay());
    // 100 ms lets the simulated device answer trial one with its prompt.
    m_fixture->clock.advanceMs(100);

    QCOMPARE(recognised.size(), 1);
    QCOMPARE(recognised.constFirst().constFirst().toLongLong(), 115200);
    QCOMPARE(m_session->phase(), Phase::InSession);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.constFirst().constFirst().value<TerminalSession::SessionStart>(),
             TerminalSession::SessionStart::RateDetected);
    // The detail text holds the trial's status line followed by the device's reply up to the
    // prompt.
    QCOMPARE(m_session->detailText().bytes(), QByteArray("Testing Baud Rate 115200\n\r\nNV40>"));
    // The open port's rate code is the table's code for 115200.
    QCOMPARE(m_session->connection().baud(), BaudRateTable::codeForRate(115200));
    QCOMPARE(m_session->introText(),
             QStringLiteral("Connection Active on serial ttyUSB0 at 115200 baud"));
    // The reply that completed the prompt stays in the detail text only.
    QVERIFY(m_session->sessionText().bytes().isEmpty());

    // The search has ended: no tick tries another rate under the session.
    QVERIFY(!m_session->trialIsUnderWay());
    m_fixture->clock.advanceMs(10000);
    // Ten more seconds bring no new write and no new connect: the trial's single carriage return
    // is all that was sent.
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("\r"));
    QCOMPARE(m_fixture->serial.lastConnection()->baudAtConnect.size(), 1);
    QCOMPARE(m_session->phase(), Phase::InSession);
}

void TerminalSessionTest::deviceAt9600IsFoundInTrialThree() {
    m_fixture->simulateDevice(9600);
    startDetection();
    QSignalSpy recognised(m_session.get(), &TerminalSession::promptRecognized);
    // 10 s covers the first two trials failing and the third answering.
    m_fixture->clock.advanceMs(10000);

    QCOMPARE(recognised.size(), 1);
    QCOMPARE(recognised.constFirst().constFirst().toLongLong(), 9600);
    QCOMPARE(m_session->phase(), Phase::InSession);
    QCOMPARE(m_session->rateSet(), 9600);
    // The detected rate is stored in the preferences.
    QCOMPARE(m_fixture->preferences.baudRate, 9600);
    // Each failed trial adds two lines, the failure and the next part, before the next status
    // line; the prompt follows the third status line.
    QCOMPARE(m_session->detailText().bytes(),
             QByteArray("Testing Baud Rate 115200\n"
                        "Proper response not received at Baud Rate 115200\n"
                        "Continuing test: Part 2\n"
                        "Testing Baud Rate 19200\n"
                        "Proper response not received at Baud Rate 19200\n"
                        "Continuing test: Part 3\n"
                        "Testing Baud Rate 9600\n"
                        "\r\nNV40>"));
    QCOMPARE(m_session->introText(),
             QStringLiteral("Connection Active on serial ttyUSB0 at 9600 baud"));
    // One connect per trial, in the trials' order.
    QCOMPARE(m_fixture->serial.lastConnection()->baudAtConnect, QList<int>({14, 10, 8}));
    QVERIFY(m_fixture->serial.lastConnection()->isOpen());
}

// Device rates at which detection fails: none of the six trials gets a prompt.
void TerminalSessionTest::silentDeviceLeadsToTheManualChoice_data() {
    QTest::addColumn<qint64>("deviceRate");
    QTest::newRow("57600") << qint64(57600);
    QTest::newRow("600") << qint64(600);
    QTest::newRow("300") << qint64(300);
}

void TerminalSessionTest::silentDeviceLeadsToTheManualChoice() {
    QFETCH(qint64, deviceRate);
    m_fixture->simulateDevice(deviceRate);
    startDetection();
    QSignalSpy offered(m_session.get(), &TerminalSession::manualChoiceOffered);

    // Each silent trial fails at its third tick.
    m_fixture->clock.advanceMs(5 * 3000);
    // After 15 s, five trials have failed and the sixth, the last, is still running; nothing is
    // offered yet.
    QCOMPARE(trialsStarted(), 6);
    QVERIFY(m_session->trialIsUnderWay());
    QVERIFY(offered.isEmpty());
    QVERIFY(!m_session->rateChosenByHand());
    // The sixth trial's third tick ends the search. The last rate tried, 1200, is kept in the
    // preferences, the port is closed, and the manual choice is offered with the failure as its
    // reason.
    m_fixture->clock.advanceMs(3000);

    QVERIFY(!m_session->trialIsUnderWay());
    QCOMPARE(m_fixture->preferences.baudRate, 1200);
    QVERIFY(
        m_session->detailText().bytes().endsWith("Testing Baud Rate 1200\n"
                                                 "Proper response not received at Baud Rate 1200\n"
                                                 "Failed to detect the device's baud rate.\n"));
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.constFirst().constFirst().value<TerminalSession::ManualChoice>(),
             TerminalSession::ManualChoice::DetectionFailed);
    QVERIFY(m_session->rateChosenByHand());
    QCOMPARE(m_session->phase(), Phase::Connecting);
    QVERIFY(!m_fixture->serial.lastConnection()->isOpen());
    const QByteArray details = m_session->detailText().bytes();
    // Ten more seconds add no detail and no connect: six connects, one per trial, and the search
    // is over.
    m_fixture->clock.advanceMs(10000);
    QCOMPARE(m_session->detailText().bytes(), details);
    QCOMPARE(m_fixture->serial.lastConnection()->baudAtConnect.size(), 6);
}

// No device is simulated; the test's own bytes, one a second, keep the first trial from timing out
// for 20 s.
void TerminalSessionTest::aByteEverySecondKeepsTheTrialAlive() {
    startDetection();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    for (int second = 0; second < 20; ++second) {
        m_fixture->clock.advanceMs(1000);
        connection->receive("x");
    }
    QCOMPARE(trialsStarted(), 1);
    QVERIFY(m_session->trialIsUnderWay());

    // Ticks fall on whole seconds; the last byte comes half-way between two,
    // so the tick at 23 s sees exactly 2.5 s of quiet, which is not yet a failure.
    m_fixture->clock.advanceMs(500);
    connection->receive("y");
    m_fixture->clock.advanceMs(2500);
    QCOMPARE(trialsStarted(), 1);
    // The tick at 24 s sees 3.5 s of quiet, so trial one fails and the second trial connects at
    // 19200.
    m_fixture->clock.advanceMs(1000);
    QCOMPARE(trialsStarted(), 2);
    QCOMPARE(connection->baudAtConnect.last(), BaudRateTable::codeForRate(19200));
}

void TerminalSessionTest::chooseManuallyDuringTrialTwoKeepsItsRate() {
    startDetection();
    // 3 s of silence end trial one at its third tick, so trial two, at 19200, is under way.
    m_fixture->clock.advanceMs(3000);
    QCOMPARE(trialsStarted(), 2);
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    QSignalSpy offered(m_session.get(), &TerminalSession::manualChoiceOffered);

    // Choosing by hand stops the trial, closes the port and offers the choice with Asked as the
    // reason.
    m_session->chooseManually();
    QVERIFY(!m_session->trialIsUnderWay());
    QVERIFY(!connection->isOpen());
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.constFirst().constFirst().value<TerminalSession::ManualChoice>(),
             TerminalSession::ManualChoice::Asked);

    QSignalSpy started(m_session.get(), &TerminalSession::sessionStarted);
    // Opening the session uses the rate of the interrupted trial; since no prompt was seen, the
    // top line says the state is unknown.
    m_session->advanceToTerminalSession();
    QCOMPARE(m_session->phase(), Phase::InSession);
    QCOMPARE(connection->baudAtConnect.last(), BaudRateTable::codeForRate(19200));
    QVERIFY(connection->isOpen());
    QCOMPARE(m_session->introText(), QStringLiteral("Connection Status Unknown"));
    QCOMPARE(started.constFirst().constFirst().value<TerminalSession::SessionStart>(),
             TerminalSession::SessionStart::ConnectedByHand);

    // Ticks no longer run: no trial follows under the session.
    const QByteArray details = m_session->detailText().bytes();
    m_fixture->clock.advanceMs(10000);
    QCOMPARE(m_session->detailText().bytes(), details);
    // Three connects: the two trials and the opening by hand. No tick reconnects afterwards.
    QCOMPARE(connection->baudAtConnect.size(), 3);
    QCOMPARE(connection->baud(), BaudRateTable::codeForRate(19200));
}

void TerminalSessionTest::rateOutsideTheTable() {
    m_session = std::make_unique<TerminalSession>(m_fixture->services);
    m_session->setSerialBaud(9600);
    // 500 is outside the table, so the port keeps code 8, which reads back as "9600", while the
    // rate set and the preferences hold 500.
    m_session->setSerialBaud(500);
    QCOMPARE(m_session->connection().baud(), 8);
    QCOMPARE(m_session->rateSet(), 500);
    QCOMPARE(m_fixture->preferences.baudRate, 500);
    QCOMPARE(TerminalSession::getBaudRateAsString(m_session->connection()), QStringLiteral("9600"));
    // A port code with no name in the table reads back as "[Other]".
    m_fixture->serial.lastConnection()->setBaud(16);
    QCOMPARE(TerminalSession::getBaudRateAsString(m_session->connection()),
             QStringLiteral("[Other]"));
}

// Rows give the typed command, whether a carriage return is added, whether the SetBaud question is
// asked, the queued answer and the bytes expected on the port. The question is asked when the
// command begins with the 15 characters "special setbaud" in any letter case. Only 14 of them, or
// a leading space before them, are not asked about.
void TerminalSessionTest::commandsAreWrittenAsTyped_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("carriageReturn");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<DialogButton>("answer");
    QTest::addColumn<QByteArray>("written");
    const auto ok = DialogButton::Action;
    const auto cancel = DialogButton::Cancel;
    QTest::newRow("with CR") << "ver" << true << false << ok << QByteArray("ver\r");
    QTest::newRow("without CR") << "ver" << false << false << ok << QByteArray("ver");
    // An empty command with a carriage return still writes the carriage return; without one,
    // nothing is written.
    QTest::newRow("empty with CR") << "" << true << false << ok << QByteArray("\r");
    QTest::newRow("empty without CR") << "" << false << false << ok << QByteArray();
    QTest::newRow("SetBaud confirmed")
        << "Special SetBaud 9600" << true << true << ok << QByteArray("Special SetBaud 9600\r");
    QTest::newRow("SetBaud cancelled")
        << "Special SetBaud 9600" << true << true << cancel << QByteArray();
    QTest::newRow("lower case, cancelled")
        << "special setbaud 19200" << false << true << cancel << QByteArray();
    QTest::newRow("mixed case, confirmed")
        << "sPECIAL sETbAUD 19200" << false << true << ok << QByteArray("sPECIAL sETbAUD 19200");
    QTest::newRow("one character short")
        << "Special SetBau" << true << false << ok << QByteArray("Special SetBau\r");
    QTest::newRow("exactly the 15 characters")
        << "SPECIAL SETBAUD" << false << true << cancel << QByteArray();
    QTest::newRow("not at the start")
        << " Special SetBaud" << false << false << ok << QByteArray(" Special SetBaud");
}

// A SetBaud command, in any letter case, is sent only once confirmed; whatever is sent is kept
// for recall.
void TerminalSessionTest::commandsAreWrittenAsTyped() {
    QFETCH(QString, command);
    QFETCH(bool, carriageReturn);
    QFETCH(bool, asks);
    QFETCH(DialogButton, answer);
    QFETCH(QByteArray, written);
    openSession();
    if (asks)
        m_fixture->dialogs.queueAnswer(answer);
    m_session->sendCommand(command, carriageReturn);

    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    QCOMPARE(connection->written(), written);
    // The command and its carriage return go out in one write.
    QCOMPARE(connection->writes.size(), written.isEmpty() ? 0 : 1);
    QCOMPARE(m_fixture->dialogs.asked.size(), asks ? 1 : 0);
    // Every queued answer has been used, so no question was asked more times than expected.
    QCOMPARE(m_fixture->dialogs.unansweredCount(), 0);
    if (asks) {
        const MessageDialogRequest &request = m_fixture->dialogs.asked.constFirst();
        QCOMPARE(request.title, QStringLiteral("Baud Rate Change"));
        QCOMPARE(request.message,
                 QStringLiteral("A SetBaud command has been entered. Are you sure you want to "
                                "change the device's Baud Rate?"));
    }
    // older(QString()) gives the most recent command kept: the command itself when it was sent,
    // and nothing when it was empty or cancelled.
    const std::optional<QString> recalled = m_session->commandHistory().older(QString());
    if (!command.isEmpty() && (!asks || answer == DialogButton::Action))
        QCOMPARE(recalled, command);
    else
        QVERIFY(!recalled.has_value());
}

// The line break and the prompt come in two reads 20 ms apart, and the prompt "vek2> " is in lower
// case with a trailing space. The trial still ends on it, at 115200.
void TerminalSessionTest::promptSplitAcrossReceptionsIsRecognised() {
    startDetection();
    QSignalSpy recognised(m_session.get(), &TerminalSession::promptRecognized);
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    connection->receive("\r\n");
    m_fixture->clock.advanceMs(20);
    QVERIFY(m_session->trialIsUnderWay());
    QCOMPARE(recognised.size(), 0);
    connection->receive("vek2> ");
    m_fixture->clock.advanceMs(20);
    QCOMPARE(m_session->phase(), Phase::InSession);
    QCOMPARE(recognised.size(), 1);
    QCOMPARE(recognised.constFirst().constFirst().toLongLong(), 115200);
    QCOMPARE(trialsStarted(), 1);
    QCOMPARE(m_session->connection().baud(), BaudRateTable::codeForRate(115200));
}

void TerminalSessionTest::promptAtTheStartOfTheTrialIsNotCounted() {
    startDetection();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    m_fixture->clock.advanceMs(500);
    // A ">" right after the status line is no prompt: the detail text ends "\n>" but the trial
    // goes on, and it still goes on after the line break that follows.
    connection->receive(">");
    m_fixture->clock.advanceMs(20);
    QVERIFY(m_session->detailText().bytes().endsWith("\n>"));
    QVERIFY(m_session->trialIsUnderWay());
    connection->receive("\r\n");
    QVERIFY(m_session->trialIsUnderWay());

    // The trial runs until its quiet time is over, and the timeout forgets what it received:
    // the line feed of trial 1 and a ">" of trial 2 are no prompt.
    m_fixture->clock.advanceMs(2480);
    QCOMPARE(trialsStarted(), 1);
    m_fixture->clock.advanceMs(1000);
    QCOMPARE(trialsStarted(), 2);
    connection->receive(">");
    QCOMPARE(m_session->phase(), Phase::Connecting);
    QVERIFY(m_session->trialIsUnderWay());
}

// Rows give the reads, the bytes the detail text must gain after the status line, and the bytes
// that must go to the session. Everything up to the end of the first prompt stays in the details;
// the rest goes to the session, even when it holds another prompt.
void TerminalSessionTest::whatFollowsThePromptIsTheSessions_data() {
    QTest::addColumn<QByteArrayList>("receptions");
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<QByteArray>("session");
    QTest::newRow("the prompt alone")
        << QByteArrayList{"\r\nNV40>"} << QByteArray("\r\nNV40>") << QByteArray();
    QTest::newRow("a banner in the same read")
        << QByteArrayList{"\r\nNV40> Ready\r\n01 boot\r\n"} << QByteArray("\r\nNV40>")
        << QByteArray(" Ready\r\n01 boot\r\n");
    // The bytes 0x80 and 0x81 before the prompt stay in the details, and the second "\r\n>" is
    // session text.
    QTest::newRow("noise, the prompt, another prompt")
        << QByteArrayList{"\x80\x81\r\n>\r\n>x"} << QByteArray("\x80\x81\r\n>")
        << QByteArray("\r\n>x");
    // Lengths are given because the bytes hold a zero byte, where the const char* constructor
    // would stop.
    QTest::newRow("a prompt split across reads, then more")
        << QByteArrayList{"\r\nVE", QByteArray("K2>\x00\xff", 5), "later"}
        << QByteArray("\r\nVEK2>") << QByteArray("\x00\xff", 2) + "later";
}

void TerminalSessionTest::whatFollowsThePromptIsTheSessions() {
    QFETCH(QByteArrayList, receptions);
    QFETCH(QByteArray, detail);
    QFETCH(QByteArray, session);
    startDetection();
    QSignalSpy appended(m_session.get(), &TerminalSession::sessionBytesAppended);
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    for (const QByteArray &bytes : receptions)
        connection->receive(bytes);

    QCOMPARE(m_session->phase(), Phase::InSession);
    // The detail text starts with the trial's status line, followed by the row's bytes up to the
    // prompt.
    QCOMPARE(m_session->detailText().bytes(), "Testing Baud Rate 115200\n" + detail);
    QCOMPARE(m_session->sessionText().bytes(), session);
    // The bytes announced by sessionBytesAppended, joined, must equal the stored session text:
    // nothing is announced that is not kept, and nothing is kept that is not announced.
    QByteArray shown;
    for (const QList<QVariant> &signal : appended)
        shown += signal.constFirst().toByteArray();
    QCOMPARE(shown, session);
}

// The port refuses to open: one failedPort, back to the port page, no trial under way and nothing
// written. The attempt's status line is still in the details, and 10 s of ticks start no trial.
void TerminalSessionTest::portThatCannotBeOpenedReturnsToThePortPage() {
    m_fixture->serial.unopenable.insert(QStringLiteral("ttyUSB0"));
    m_session = std::make_unique<TerminalSession>(m_fixture->services);
    m_session->choosePort(m_fixture->serial.portList.constFirst());
    QSignalSpy failed(m_session.get(), &TerminalSession::failedPort);
    m_session->startConnecting();
    QCOMPARE(m_session->phase(), Phase::ChoosingPort);
    QCOMPARE(failed.size(), 1);
    QVERIFY(!m_session->trialIsUnderWay());
    QVERIFY(m_fixture->serial.lastConnection()->written().isEmpty());
    m_fixture->clock.advanceMs(10000);
    QCOMPARE(m_session->phase(), Phase::ChoosingPort);
    QCOMPARE(trialsStarted(), 1);
    QVERIFY(m_fixture->serial.lastConnection()->written().isEmpty());
}

// A session that is not yet connecting drops what it receives. Nothing reaches either text, and
// the bytes are not kept for the detection that follows.
void TerminalSessionTest::receivedBytesByPage() {
    m_session = std::make_unique<TerminalSession>(m_fixture->services);
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    connection->receive("dropped on the port page");
    m_fixture->clock.advanceMs(20);
    QVERIFY(m_session->detailText().bytes().isEmpty());
    QVERIFY(m_session->sessionText().bytes().isEmpty());
    // Nothing of it is kept back for the next page either.
    m_session->choosePort(m_fixture->serial.portList.constFirst());
    m_session->startConnecting();
    connection->receive("\r\nNV40>");
    QCOMPARE(m_session->phase(), Phase::InSession);
    QCOMPARE(m_session->detailText().bytes(), QByteArray("Testing Baud Rate 115200\n\r\nNV40>"));
    QVERIFY(m_session->sessionText().bytes().isEmpty());

    // A second session, opened normally, receives all 256 byte values in two reads.
    openSession();
    connection = m_fixture->serial.lastConnection();
    QSignalSpy appended(m_session.get(), &TerminalSession::sessionBytesAppended);
    QByteArray everyByte;
    for (int value = 0; value < 256; ++value)
        everyByte.append(char(value));
    connection->receive(everyByte.left(100));
    connection->receive(everyByte.mid(100));
    // Every byte value is stored as received, zero and 0xFF included.
    QCOMPARE(m_session->sessionText().bytes(), everyByte);
    // Each reception is one batch, and no batch is empty.
    QCOMPARE(appended.size(), 2);
    QCOMPARE(appended.at(0).constFirst().toByteArray() + appended.at(1).constFirst().toByteArray(),
             everyByte);

    // Clearing empties the session text only; the details from detection stay.
    m_session->clearSessionText();
    QVERIFY(m_session->sessionText().bytes().isEmpty());
    QVERIFY(m_session->detailText().bytes().startsWith("Testing Baud Rate 115200\n"));
}

// A failure on the session page keeps the session. The phase stays InSession and the received
// bytes stay, the details get the port's error line, and the top line waits for the device.
void TerminalSessionTest::lostConnectionOnTheSessionPage() {
    openSession();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    connection->receive("kept");
    m_fixture->clock.advanceMs(20);
    QSignalSpy lost(m_session.get(), &TerminalSession::connectionLost);
    connection->fail(QStringLiteral("Input/output error"));

    QCOMPARE(lost.size(), 1);
    QVERIFY(m_session->connectionIsLost());
    QCOMPARE(m_session->introText(),
             QStringLiteral("Connection lost: Input/output error. Waiting for the device..."));
    QVERIFY(m_session->detailText().bytes().endsWith("Serial Port Error:Input/output error\n"));
    QCOMPARE(m_session->phase(), Phase::InSession);
    QCOMPARE(m_session->sessionText().bytes(), QByteArray("kept"));

    // A send tried while the connection is lost writes nothing and puts "Nothing was sent." before
    // the waiting text.
    m_session->reportNothingSent();
    QCOMPARE(m_session->introText(),
             QStringLiteral("Nothing was sent. Connection lost: Input/output error. Waiting for "
                            "the device..."));
    QVERIFY(connection->writes.isEmpty());
}

// Rows set the lost port's USB identity, the name it returns under and the identity it returns
// with. Returning under the same name reopens it. Under another name, it is reopened only when it
// returns with the same non-empty identity it had.
void TerminalSessionTest::lostPortIsOpenedAgainWhenItComesBack_data() {
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("returnsAs");
    QTest::addColumn<QString>("returnedIdentity");
    QTest::addColumn<bool>("reopens");
    const QString adapter = QStringLiteral("0403:6001:A10K3XYZ");
    QTest::newRow("under its name") << QString() << "ttyUSB0" << QString() << true;
    QTest::newRow("under another name, the same adapter")
        << adapter << "ttyUSB1" << adapter << true;
    QTest::newRow("under another name, another adapter") << adapter << "ttyUSB1"
                                                         << "0403:6001:B20Q" << false;
    QTest::newRow("under another name, no serial number")
        << QString() << "ttyUSB1" << QString() << false;
}

void TerminalSessionTest::lostPortIsOpenedAgainWhenItComesBack() {
    QFETCH(QString, identity);
    QFETCH(QString, returnsAs);
    QFETCH(QString, returnedIdentity);
    QFETCH(bool, reopens);
    m_fixture->serial.portList.first().usbIdentity = identity;
    openSession();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // The port's rate code before the loss, which the reopening must use again.
    const int rate = connection->baud();
    QSignalSpy restored(m_session.get(), &TerminalSession::connectionRestored);
    connection->fail(QStringLiteral("Input/output error"));
    // The port list is emptied: the device has been unplugged.
    m_fixture->serial.portList.clear();

    // Unplugged: while nothing changes, the ports are listed only every five seconds, and
    // nothing is opened.
    const qsizetype attempts = connection->baudAtConnect.size();
    const int listings = m_fixture->serial.listings;
    // A minute with no changes gives exactly 60000 / kFallbackMilliseconds listings and no attempt
    // to open.
    m_fixture->clock.advanceMs(60000);
    QCOMPARE(m_fixture->serial.listings - listings, 60000 / PortReturnWatch::kFallbackMilliseconds);
    QCOMPARE(connection->baudAtConnect.size(), attempts);
    QVERIFY(m_session->connectionIsLost());

    // Plugged in: the system tells of it in a burst of changes, and one look follows the first
    // shortly, put off by none of the others.
    m_fixture->serial.portList.append(
        {returnsAs, QStringLiteral("/dev/") + returnsAs, returnedIdentity});
    // Three notices kSettleMilliseconds / 4 apart: after them, three quarters of the settle time
    // have passed since the first notice and no listing has been made.
    for (int change = 0; change < 3; ++change) {
        m_fixture->serial.announceChange();
        m_fixture->clock.advanceMs(PortReturnWatch::kSettleMilliseconds / 4);
    }
    QCOMPARE(m_fixture->serial.listings - listings, 60000 / PortReturnWatch::kFallbackMilliseconds);
    // One more quarter makes the full settle time since the first notice. One listing follows, so
    // the later notices did not put it off.
    m_fixture->clock.advanceMs(PortReturnWatch::kSettleMilliseconds / 4);
    QCOMPARE(m_fixture->serial.listings - listings,
             60000 / PortReturnWatch::kFallbackMilliseconds + 1);
    QCOMPARE(restored.size(), reopens ? 1 : 0);
    QCOMPARE(connection->isOpen(), reopens);
    QCOMPARE(m_session->connectionIsLost(), !reopens);
    if (!reopens)
        return;
    // One more connect, at the rate code the port had before the loss.
    QCOMPARE(connection->baudAtConnect.size(), attempts + 1);
    QCOMPARE(connection->baudAtConnect.last(), rate);
    // Reopened where it now is, under its new name, and the top line tells of the reconnection.
    QCOMPARE(connection->device().location, "/dev/" + returnsAs);
    QVERIFY2(m_session->introText().startsWith("Connection Active on serial " + returnsAs +
                                               " at 115200 baud (reconnected at "),
             qPrintable(m_session->introText()));
    // Commands go out again on the reopened port.
    m_session->sendCommand(QStringLiteral("ver"), true);
    QCOMPARE(connection->written(), QByteArray("ver\r"));
}

void TerminalSessionTest::portHeldWhenItComesBackIsTriedAgainUntilClosed() {
    openSession();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    connection->fail(QStringLiteral("Input/output error"));
    // Listed again at once, but not to be opened yet (its permissions are still being set): the
    // session still waits for the device.
    const QString waiting =
        QStringLiteral("Connection lost: Input/output error. Waiting for the device...");
    // The port is listed again but refuses to open.
    m_fixture->serial.unopenable.insert(QStringLiteral("ttyUSB0"));
    const qsizetype attempts = connection->baudAtConnect.size();
    const int listings = m_fixture->serial.listings;
    m_fixture->serial.announceChange();
    m_fixture->clock.advanceMs(PortReturnWatch::kSettleMilliseconds);
    // One open attempt after the settle time, which fails; the top line still waits for the
    // device.
    QCOMPARE(connection->baudAtConnect.size(), attempts + 1);
    QCOMPARE(m_session->introText(), waiting);

    // Then another program has it: it is tried every second, without listing the ports again
    // each time, and the session says what it waits for.
    m_fixture->serial.unopenable.clear();
    m_fixture->serial.held.insert(QStringLiteral("ttyUSB0"));
    // While another program holds it, the port is tried once per kHeldRetryMilliseconds. That
    // makes three more attempts in three intervals, four since the loss, with the ports listed
    // only once, after the notice.
    m_fixture->clock.advanceMs(3 * PortReturnWatch::kHeldRetryMilliseconds);
    QCOMPARE(connection->baudAtConnect.size(), attempts + 4);
    QCOMPARE(m_fixture->serial.listings, listings + 1);
    QVERIFY(m_session->connectionIsLost());
    QCOMPARE(m_session->introText(),
             QStringLiteral("The device is back but another program or window is using the "
                            "port. Waiting for it to be free..."));

    m_fixture->serial.held.clear();
    // Once freed, the next retry opens the port and the session is active again.
    m_fixture->clock.advanceMs(PortReturnWatch::kHeldRetryMilliseconds);
    QVERIFY(connection->isOpen());
    QVERIFY(!m_session->connectionIsLost());
    QVERIFY(m_session->introText().startsWith(QStringLiteral("Connection Active on serial")));

    // Lost again, and the window closes: the waiting ends with it.
    connection->fail(QStringLiteral("Input/output error"));
    // After a second loss, closing the session stops the retries: no connect is made in the next 5
    // s.
    m_session->close();
    const qsizetype afterClose = connection->baudAtConnect.size();
    m_fixture->clock.advanceMs(5000);
    QCOMPARE(connection->baudAtConnect.size(), afterClose);
}

void TerminalSessionTest::lastBytesBeforeAFailureComeFirst_data() {
    QTest::addColumn<bool>("inSession");
    QTest::addColumn<QByteArray>("lastWords");
    // The bytes come with the failure, from a port that has closed already.
    QTest::addColumn<bool>("closedFirst");
    QTest::newRow("while connecting") << false << QByteArray("last words\r\n") << false;
    QTest::newRow("in the session") << true << QByteArray("last words\r\n") << false;
    QTest::newRow("a prompt from a port that has failed, while connecting")
        << false << QByteArray("\r\nNV40>") << true;
}

void TerminalSessionTest::lastBytesBeforeAFailureComeFirst() {
    QFETCH(bool, inSession);
    QFETCH(QByteArray, lastWords);
    QFETCH(bool, closedFirst);
    if (inSession)
        openSession();
    else
        startDetection();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    const QByteArray detailsBefore = m_session->detailText().bytes();

    // The port hands on its last bytes and fails before the deferred processing runs.
    const QString reason = QStringLiteral("The device was disconnected.");
    if (closedFirst) {
        // fail() with bytes hands them over together with the failure, after the port has already
        // closed.
        connection->fail(reason, lastWords);
    } else {
        connection->receive(lastWords);
        connection->fail(reason);
    }

    const QByteArray errorLine("Serial Port Error:The device was disconnected.\n");
    // The last bytes go where the phase puts them: to the details while connecting, and to the
    // session text in a session. The error line then follows in the details in both cases.
    QCOMPARE(m_session->detailText().bytes(),
             detailsBefore + (inSession ? QByteArray() : lastWords) + errorLine);
    QCOMPARE(m_session->sessionText().bytes(), inSession ? lastWords : QByteArray());
    QCOMPARE(m_session->connectionIsLost(), inSession);
    // A search ends with its port, prompt or not.
    QCOMPARE(m_session->phase(), inSession ? Phase::InSession : Phase::ChoosingPort);
    // The deferred call still runs and finds nothing more.
    m_fixture->clock.advanceMs(20);
    QCOMPARE(m_session->sessionText().bytes(), inSession ? lastWords : QByteArray());
    QVERIFY(m_session->detailText().bytes().endsWith(errorLine));
}

// With the rate to be chosen by hand the port is closed and no search waits on it: a failure
// it still reports is told in the details, and the choice goes on.
void TerminalSessionTest::errorDuringTheManualChoiceIsOnlyTold() {
    startDetection();
    // Three seconds end trial one, so the choice is made during trial two, at 19200.
    m_fixture->clock.advanceMs(3000);
    m_session->chooseManually();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    QSignalSpy failed(m_session.get(), &TerminalSession::failedPort);
    connection->fail(QStringLiteral("Input/output error"));

    QVERIFY(m_session->detailText().bytes().endsWith("Serial Port Error:Input/output error\n"));
    QCOMPARE(m_session->phase(), Phase::Connecting);
    // No failedPort and no loss: the failure is only written to the details.
    QCOMPARE(failed.size(), 0);
    QVERIFY(!m_session->connectionIsLost());
    // The session still opens, at trial two's rate.
    m_session->advanceToTerminalSession();
    QCOMPARE(m_session->phase(), Phase::InSession);
    QVERIFY(connection->isOpen());
    QCOMPARE(connection->baud(), BaudRateTable::codeForRate(19200));
}

void TerminalSessionTest::everySessionBatchReachesTheLiveLog() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("live.txt"));
    openSession();
    m_fixture->fileDialogs.queueSaveAnswer(path);
    m_session->logger().toggleLogging();
    QVERIFY(m_session->logger().isLogging());

    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // The reply holds 0x01 and 0xFF and arrives in two reads; the log must hold it whole and in
    // order.
    const QByteArray sent("ver\r\nNV40 1.2\r\n\x01\xff>");
    connection->receive(sent.left(5));
    m_fixture->clock.advanceMs(20);
    connection->receive(sent.mid(5));
    m_fixture->clock.advanceMs(20);
    m_session->logger().toggleLogging();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains(sent), "the log holds every received byte in order");
    // Nothing arrived after logging was turned off.
    QVERIFY(!m_session->logger().textHasArrivedSinceLoggingEnded());
}

void TerminalSessionTest::aLossAndAReturnAreLinesOfTheLiveLog() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("live.txt"));
    openSession();
    m_fixture->fileDialogs.queueSaveAnswer(path);
    m_session->logger().toggleLogging();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    connection->receive("before\r\n");
    m_fixture->clock.advanceMs(20);

    // Built with the clock's time before the failure, so it matches the lost line written at the
    // failure.
    const QByteArray lost = LogBlocks::connectionLostLine(m_fixture->clock.currentDateTime());
    connection->fail(QStringLiteral("Input/output error"), "last words\r\n");
    // Three seconds pass before the return, so the restored line carries a different time from the
    // lost line.
    m_fixture->clock.advanceMs(3000);
    const QByteArray restored =
        LogBlocks::connectionRestoredLine(m_fixture->clock.currentDateTime());
    m_fixture->serial.announceChange();
    m_fixture->clock.advanceMs(PortReturnWatch::kSettleMilliseconds);
    QVERIFY(!m_session->connectionIsLost());
    QVERIFY(lost != restored);
    connection->receive("after\r\n");
    m_fixture->clock.advanceMs(20);
    m_session->logger().toggleLogging();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    // The last words come before the lost line, and the restored line comes before what arrives
    // after it.
    const QByteArray expected = "before\r\nlast words\r\n" + lost + restored + "after\r\n";
    QVERIFY2(log.contains(expected), log.constData());
}

void TerminalSessionTest::eachAnnouncedReadIsProcessedAtOnce() {
    openSession();
    QSignalSpy batches(m_session.get(), &TerminalSession::sessionBytesAppended);
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // The connection gathers a frame's reads; the session adds no wait of its own, so the
    // bytes are on the page before the event loop runs again.
    connection->receive("one two ");
    // One batch per read, counted at once, with no clock advance and no turn of the event loop.
    QCOMPARE(batches.count(), 1);
    connection->receive("three\r\n");
    QCOMPARE(batches.count(), 2);
    QCOMPARE(batches.at(1).at(0).toByteArray(), QByteArray("three\r\n"));
    QCOMPARE(m_session->sessionText().bytes(), QByteArray("one two three\r\n"));
}

// Three ways for the history file's place to be unwritable, each with the reason the system gives.
void TerminalSessionTest::historyThatCannotBeKeptIsToldOnce_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder at its path")
        << QStringLiteral("folder") << QStringLiteral("The file is a folder, not a regular file");
    QTest::newRow("a read-only file")
        << QStringLiteral("read-only") << QStringLiteral("Permission denied");
    QTest::newRow("a read-only file system")
        << QStringLiteral("mount") << QStringLiteral("Read-only file system");
}

void TerminalSessionTest::historyThatCannotBeKeptIsToldOnce() {
    QFETCH(QString, what);
    QFETCH(QString, reason);
    const QString folder = m_fixture->preferences.folder();
    const QString path = m_fixture->preferences.commandHistory().path();
    // The history file's earlier content, one line for ttyUSB0; in the file cases it must be
    // unchanged at the end.
    const QByteArray old =
        CommandHistoryFile::heading(ScriptedServicesFixture::keptFileNames().applicationName) +
        CommandHistoryFile::line("ttyUSB0", "from before");
    std::unique_ptr<Mounted> mounted;
    if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QVERIFY(TestFiles::writeFile(path, old));
        if (what == QLatin1String("read-only")) {
            // Mode 0444 makes the file read-only for everyone.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        } else {
            // A read-only bind mount of the preferences folder needs root; the test is skipped
            // without it, or when mount refuses.
            if (geteuid() != 0)
                QSKIP("needs root to make a read-only bind mount");
            if (!runProgram(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}))
                QSKIP("this machine refuses a bind mount");
            mounted = std::make_unique<Mounted>(folder);
            if (!runProgram(QStringLiteral("mount"),
                            {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder}))
                QSKIP("this machine refuses to make a bind mount read-only");
        }
    }

    // Two commands are sent. Both are written, the failure to keep them is told once with the file
    // and the reason, and both can be recalled, newest first.
    openSession();
    m_session->sendCommand("ver", true);
    m_session->sendCommand("list", true);
    // Sent and recalled all the same, and told once, with the file and the system's reason.
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("ver\rlist\r"));
    const QString told = fileFailureMessage(
        QStringLiteral("Sorry, but the commands sent cannot be kept for later runs. They can "
                       "still be recalled until the program quits."),
        path, reason);
    QCOMPARE(m_fixture->dialogs.messageBoxes, QStringList{told});
    CommandHistory &history = m_session->commandHistory();
    QCOMPARE(history.older(QString()), QStringLiteral("list"));
    QCOMPARE(history.older(QStringLiteral("list")), QStringLiteral("ver"));

    // Once a run: another session of the run sends without being told again.
    openSession();
    m_session->sendCommand("rate", true);
    QCOMPARE(m_session->commandHistory().older(QString()), QStringLiteral("rate"));
    QCOMPARE(m_fixture->dialogs.messageBoxes, QStringList{told});
    // The file cases keep their old content: nothing was written over it.
    if (what != QLatin1String("folder"))
        QCOMPARE(TestFiles::contentOf(path), old);
}

// Six cases for what happens after an export is chosen: nothing, bytes during the save dialog,
// bytes during the writing, a clear, a close, or a second export during the writing.
void TerminalSessionTest::exportHoldsTheSessionAsItWasWhenChosen_data() {
    QTest::addColumn<QString>("meanwhile");
    for (const char *meanwhile :
         {"nothing", "bytes during the dialog", "bytes while writing", "cleared while writing",
          "closed while writing", "another export while writing"})
        QTest::newRow(meanwhile) << QString::fromLatin1(meanwhile);
}

// The menu's export hands the window back while the file is written; what arrives or is
// cleared in the meantime changes nothing in the file, and closing waits for it.
void TerminalSessionTest::exportHoldsTheSessionAsItWasWhenChosen() {
    QFETCH(QString, meanwhile);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("export.txt"));
    openSession();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // Many blocks of the session's storage, so the writing thread still reads them when the
    // session is cleared.
    QByteArray line("00000000 pressure 1013.25 hPa, temperature 21.5 C\r\n");
    // 24 blocks of 20000 lines, 480,000 lines of 51 bytes in all, about 24 MB. Each line is
    // numbered with 8 digits, so a lost or repeated line would change the file.
    for (int piece = 0; piece < 24; ++piece) {
        QByteArray block;
        for (int i = 0; i < 20000; ++i) {
            line.replace(0, 8, QByteArray::number(piece * 20000 + i).rightJustified(8, '0'));
            block += line;
        }
        connection->receive(block);
    }
    // The session as it stands when the export is chosen, before the dialog; the file must hold
    // exactly this.
    const QByteArray expected = m_session->sessionText().bytes();
    if (meanwhile == "bytes during the dialog")
        m_fixture->fileDialogs.whileSaveDialogShown = [connection] {
            connection->receive("arrived during the dialog\r\n");
        };
    m_fixture->fileDialogs.queueSaveAnswer(path);
    SessionExporter &exporter = m_session->exporter();

    exporter.startExport();
    QVERIFY2(exporter.isWriting(), "the window is handed back while the file is written");
    if (meanwhile == "bytes while writing") {
        connection->receive("arrived while writing\r\n");
    } else if (meanwhile == "cleared while writing") {
        m_session->clearSessionText();
        connection->receive("after the clear\r\n");
    } else if (meanwhile == "closed while writing") {
        // Closing waits for the writing: right after close() no export is running and the file is
        // complete.
        m_session->close();
        QVERIFY(!exporter.isWriting());
        QCOMPARE(TestFiles::contentOf(path), expected);
    } else if (meanwhile == "another export while writing") {
        const QString second = folder.filePath(QStringLiteral("second.txt"));
        connection->receive("before the second\r\n");
        m_fixture->fileDialogs.queueSaveAnswer(second);
        // The second export takes the session as it stands then, new line included; the first file
        // is unaffected.
        exporter.startExport();
        QTRY_VERIFY(!exporter.isWriting());
        QCOMPARE(TestFiles::contentOf(second), expected + "before the second\r\n");
    }
    QTRY_VERIFY(!exporter.isWriting());
    QCOMPARE(TestFiles::contentOf(path), expected);
    // No failure was reported in any case.
    QVERIFY(m_fixture->dialogs.messageBoxes.isEmpty());
}

// The view marks the gaps from these: where the session's bytes stood and the time, for every
// loss and every return, none of it in the bytes.
void TerminalSessionTest::eachLossAndReturnIsKeptWhereAndWhenItHappened() {
    openSession();
    const QDateTime start = m_fixture->clock.currentDateTime();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    connection->receive("NV40> ver\r\n");
    for (int drop = 0; drop < 2; ++drop) {
        connection->receive("last");
        connection->fail(QStringLiteral("Input/output error"));
        // The port is still listed: it is opened again at the look after the system's notice.
        m_fixture->serial.announceChange();
        m_fixture->clock.advanceMs(1000);
        QVERIFY(!m_session->connectionIsLost());
        connection->receive(" line\r\n");
    }
    // sizeof counts the literal's ending zero, so subtracting one gives its length. The first loss
    // comes after 15 bytes ("NV40> ver\r\n" is 11, plus 4 for "last"), and the second after 15 +
    // 11 = 26.
    const qint64 firstLoss = qint64(sizeof("NV40> ver\r\nlast") - 1);
    const qint64 secondLoss = firstLoss + qint64(sizeof(" line\r\nlast") - 1);
    const QList<ConnectionMark> &marks = m_session->connectionMarks();
    // Four marks alternating lost and restored, each pair at the offset of its loss. Their times
    // strictly increase, and the first is the clock's starting time.
    QCOMPARE(marks.size(), 4);
    for (qsizetype index = 0; index < marks.size(); ++index) {
        QCOMPARE(marks.at(index).kind,
                 index % 2 == 0 ? ConnectionMark::Kind::Lost : ConnectionMark::Kind::Restored);
        QCOMPARE(marks.at(index).offset, index < 2 ? firstLoss : secondLoss);
        QVERIFY(marks.at(index).when >= start);
        QVERIFY(index == 0 || marks.at(index).when > marks.at(index - 1).when);
    }
    QCOMPARE(marks.at(0).when, start);
    QCOMPARE(m_session->sessionText().bytes(),
             QByteArray("NV40> ver\r\nlast line\r\nlast line\r\n"));

    // Clearing the text also drops the marks.
    m_session->clearSessionText();
    QVERIFY(m_session->connectionMarks().isEmpty());
}

void TerminalSessionTest::sessionPageOpensOnlyWhenTheSearchHasEnded() {
    startDetection();
    QSignalSpy started(m_session.get(), &TerminalSession::sessionStarted);

    // Neither found nor chosen by hand: the search goes on.
    m_session->advanceToTerminalSession();
    QCOMPARE(m_session->phase(), Phase::Connecting);
    QVERIFY(m_session->trialIsUnderWay());
    QCOMPARE(started.size(), 0);

    // A prompt with no open port behind it (the port closed as the rate was applied again)
    // claims no connection: the rate is tried as if chosen by hand.
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // With both in one thread this connection is direct, so the port closes inside the emission of
    // promptRecognized, before the session goes on.
    connect(m_session.get(), &TerminalSession::promptRecognized, connection,
            [connection] { connection->Close(); });
    connection->receive("\r\nNV40>");
    QCOMPARE(m_session->phase(), Phase::InSession);
    QVERIFY(!m_session->trialIsUnderWay());
    // The session opens the port again at that rate, as after a choice by hand, hence the unknown
    // status.
    QVERIFY(connection->isOpen());
    QCOMPARE(m_session->introText(), QStringLiteral("Connection Status Unknown"));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.constFirst().constFirst().value<TerminalSession::SessionStart>(),
             TerminalSession::SessionStart::ConnectedByHand);

    // Once only.
    m_session->advanceToTerminalSession();
    QCOMPARE(started.size(), 1);
    // Two connects: the trial and the reopening.
    QCOMPARE(connection->baudAtConnect.size(), 2);
}

// A search reads the session's bytes between events: it must not go on through bytes that went.
void TerminalSessionTest::clearingTheTextEndsASearchUnderWay() {
    openSession();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // Five reads of half a step make two and a half steps, so the search for an absent word cannot
    // end before the loop turns.
    const QByteArray piece(SessionSearch::kStepBytes / 2, 'x');
    for (int i = 0; i < 5; ++i)
        connection->receive(piece);
    SessionSearch &search = m_session->search();
    QSignalSpy cancelled(&search, &SessionSearch::cancelled);
    QSignalSpy notFound(&search, &SessionSearch::notFound);
    search.start("absent", false, SessionSearch::Direction::Forward, 0);
    QVERIFY(search.isRunning());

    // Clearing while the search runs cancels it: cancelled is sent once, and 50 ms later there is
    // still no notFound.
    m_session->clearSessionText();

    QVERIFY(!search.isRunning());
    QCOMPARE(cancelled.size(), 1);
    QTest::qWait(50);
    QCOMPARE(notFound.size(), 0);
    // The next search runs on what has come since.
    connection->receive("found here");
    // A new search over the bytes received since the clear finds "here"; notFound staying at zero
    // shows it was found.
    search.start("here", false, SessionSearch::Direction::Forward, 0);
    QTRY_VERIFY(!search.isRunning());
    QCOMPARE(notFound.size(), 0);
}

QTEST_GUILESS_MAIN(TerminalSessionTest)
#include "tst_terminalsession.moc"
