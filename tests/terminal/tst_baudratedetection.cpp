/*
 * Tests the terminal window's search for the device's baud rate. The search runs up to six trials
 * in a fixed order: 115200, 19200 and 9600 first, 1200 last. A trial ends when a prompt is
 * recognised or when the line stays quiet for too long. init gives each test a fresh
 * TerminalWindowFixture listing one port, ttyUSB0. A test may have the fixture simulate a device
 * at a chosen rate, then opens the window and presses Continue. It then moves the fixture's manual
 * clock forward and checks the window's status, page, logs and menus, and the fake connection.
 */
#include "TerminalWindowFixture.h"

#include "ui/ProgressWheel.h"
#include "ui/SessionTextArea.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using GeneralModule::TalmTermConnectionStatus;

// Detection runs on the manual clock: six trials take milliseconds.
class BaudRateDetectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only ttyUSB0 is listed, so the window opens on it with nothing else to choose. A test that
    // wants a device or an unopenable port sets the fixture up before it starts detection.
    void init();
    void cleanup();

    void deviceAt115200IsFoundInTrialOne();
    void deviceAt9600IsFoundInTrialThree();
    void silentDeviceLeadsToTheManualChoice_data();
    void silentDeviceLeadsToTheManualChoice();
    void aByteEverySecondKeepsTheTrialAlive();
    void chooseManuallyDuringTrialTwoKeepsItsRate();
    void preferredRateAtOpening_data();
    void preferredRateAtOpening();
    void rateOutsideTheTable();
    void promptSplitAcrossReceptionsIsRecognised();
    void promptAtTheStartOfTheTrialIsNotCounted();
    void portThatCannotBeOpenedReturnsToThePortPage();

private:
    void startDetection();

    std::unique_ptr<TerminalWindowFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
};

void BaudRateDetectionTest::init() {
    m_fixture = std::make_unique<TerminalWindowFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

// The window goes first because makeWindow built it on the fixture's serial service, clock and
// preferences.
void BaudRateDetectionTest::cleanup() {
    m_window.reset();
    m_fixture.reset();
}

// Continue on the port page opens the port and starts trial one at once, so simulateDevice has to
// be called before this.
void BaudRateDetectionTest::startDetection() {
    m_window = m_fixture->makeWindow();
    m_window->ContinueButton->click();
}

// 100 ms on the clock is enough for the device's reply to arrive and be recognised during the
// first trial, at 115200.
void BaudRateDetectionTest::deviceAt115200IsFoundInTrialOne() {
    m_fixture->simulateDevice(115200);
    startDetection();
    QCOMPARE(m_window->status, TalmTermConnectionStatus::AwaitingResponse);
    m_fixture->clock.advanceMs(100);

    QCOMPARE(m_window->status, TalmTermConnectionStatus::PromptRecognized);
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    QCOMPARE(m_window->ConnectionLogTextArea->bytes(),
             QByteArray("Testing Baud Rate 115200\n\r\nNV40>"));
    QCOMPARE(m_window->BaudRatePopUpMenu->currentText(), QStringLiteral("115200"));
    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Connection Active on serial ttyUSB0 at 115200 baud"));
    // The reply that completed the prompt stays in the detail area only.
    QVERIFY(m_window->SessionLogTextArea->bytes().isEmpty());

    // The next tick sees the recognition and lets the timer stop.
    m_fixture->clock.advanceMs(1000);
    QVERIFY(!m_window->Timer1->isActive());
    // Trial one wrote exactly one CR to the device, and nothing more went out after the prompt.
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("\r"));
}

void BaudRateDetectionTest::deviceAt9600IsFoundInTrialThree() {
    // Over the 10 s, trial one fails at 3 s and trial two at 6 s, and trial three, at 9600,
    // receives the reply.
    m_fixture->simulateDevice(9600);
    startDetection();
    m_fixture->clock.advanceMs(10000);

    QCOMPARE(m_window->status, TalmTermConnectionStatus::PromptRecognized);
    QCOMPARE(m_window->currentTestIteration, 3);
    // Row 5 of the rate menu holds 9600.
    QCOMPARE(m_window->BaudRatePopUpMenu->currentIndex(), 5);
    QCOMPARE(m_window->ConnectionLogTextArea->bytes(),
             QByteArray("Testing Baud Rate 115200\n"
                        "Proper response not received at Baud Rate 115200\n"
                        "Continuing test: Part 2\n"
                        "Testing Baud Rate 19200\n"
                        "Proper response not received at Baud Rate 19200\n"
                        "Continuing test: Part 3\n"
                        "Testing Baud Rate 9600\n"
                        "\r\nNV40>"));
    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Connection Active on serial ttyUSB0 at 9600 baud"));
    // The port was opened once per trial, at the codes for 115200, 19200 and 9600 in that order,
    // and the last connection stays open.
    QCOMPARE(m_fixture->serial.lastConnection()->baudAtConnect, QList<int>({14, 10, 8}));
    QVERIFY(m_fixture->serial.lastConnection()->isOpen());
}

// These rates are simulated, but no trial answers at any of them, so all six trials stay silent.
void BaudRateDetectionTest::silentDeviceLeadsToTheManualChoice_data() {
    QTest::addColumn<qint64>("deviceRate");
    QTest::newRow("57600") << qint64(57600);
    QTest::newRow("600") << qint64(600);
    QTest::newRow("300") << qint64(300);
}

void BaudRateDetectionTest::silentDeviceLeadsToTheManualChoice() {
    QFETCH(qint64, deviceRate);
    m_fixture->simulateDevice(deviceRate);
    startDetection();

    // Each silent trial fails at its third tick.
    m_fixture->clock.advanceMs(5 * 3000);
    // After 15 s five trials have failed and the sixth is running, and Choose Manually is offered
    // while it runs.
    QCOMPARE(m_window->currentTestIteration, 6);
    QVERIFY(!m_window->ChooseManuallyButton->isHidden());
    // The sixth trial, at 1200, fails at 18 s and detection gives up.
    m_fixture->clock.advanceMs(3000);

    QCOMPARE(m_window->status, TalmTermConnectionStatus::NoResponse);
    // The last rate tried becomes the stored preference, even though it failed.
    QCOMPARE(PreferencesModule::applicationPreferences->baudRate, 1200);
    QVERIFY(m_window->ConnectionLogTextArea->bytes().endsWith(
        "Testing Baud Rate 1200\n"
        "Proper response not received at Baud Rate 1200\n"
        "Failed to detect the device's baud rate.\n"));
    QCOMPARE(m_window->Panel1TopText->text(),
             QStringLiteral("It is necessary to specify the baud rate manually."));
    QCOMPARE(m_window->Panel1TopText->x(), 20);
    QVERIFY(m_window->ChooseManuallyButton->isHidden());
    QVERIFY(!m_window->BaudRatePopUpMenu->isHidden());
    QVERIFY(!m_window->BaudRateText->isHidden());
    QVERIFY(m_window->ConnectingProgressWheel->isHidden());
    QVERIFY(m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->ContinueButton->text(), QStringLiteral("Continue"));
    // Giving up closes the port and stops the timer, so later ticks change nothing.
    QVERIFY(!m_fixture->serial.lastConnection()->isOpen());
    QVERIFY(!m_window->Timer1->isActive());
}

void BaudRateDetectionTest::aByteEverySecondKeepsTheTrialAlive() {
    startDetection();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // Twenty seconds is far longer than a silent trial's 3 s, yet trial one goes on. Any received
    // byte, prompt or not, restarts the quiet time.
    for (int second = 0; second < 20; ++second) {
        m_fixture->clock.advanceMs(1000);
        connection->receive("x");
    }
    QCOMPARE(m_window->currentTestIteration, 1);
    QCOMPARE(m_window->status, TalmTermConnectionStatus::AwaitingResponse);
    QVERIFY(m_window->Timer1->isActive());

    // Ticks fall on whole seconds; the last byte comes half-way between two,
    // so the tick at 23 s sees exactly 2.5 s of quiet, which is not yet a failure.
    m_fixture->clock.advanceMs(500);
    connection->receive("y");
    m_fixture->clock.advanceMs(2500);
    QCOMPARE(m_window->currentTestIteration, 1);
    // At 24 s the quiet has lasted 3.5 s, past the limit, so trial one fails and trial two begins.
    m_fixture->clock.advanceMs(1000);
    QCOMPARE(m_window->currentTestIteration, 2);
}

void BaudRateDetectionTest::chooseManuallyDuringTrialTwoKeepsItsRate() {
    startDetection();
    // Trial one fails at the third second, leaving trial two, at 19200, under way.
    m_fixture->clock.advanceMs(3000);
    QCOMPARE(m_window->currentTestIteration, 2);
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();

    // Choosing manually stops the running trial: its timer stops and its port closes.
    m_window->ChooseManuallyButton->click();
    QVERIFY(!m_window->Timer1->isActive());
    QVERIFY(!connection->isOpen());
    QCOMPARE(m_window->Panel1TopText->text(),
             QStringLiteral("Please specify the baud rate of the attached device."));
    QVERIFY(m_window->ContinueButton->isEnabled());
    // The row shown now is recorded, so the test can check that Continue does not change it.
    const QString shownRow = m_window->BaudRatePopUpMenu->currentText();

    m_window->ContinueButton->click();
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    // Continue reopens the same connection at trial two's rate, whatever row the menu shows.
    QCOMPARE(connection->baudAtConnect.last(), BaudRateTable::codeForRate(19200));
    QVERIFY(connection->isOpen());
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Connection Status Unknown"));
    QCOMPARE(m_window->BaudRatePopUpMenu->currentText(), shownRow);

    // Ticks no longer run: the status stays as it was.
    m_fixture->clock.advanceMs(10000);
    QCOMPARE(m_window->status, TalmTermConnectionStatus::AwaitingResponse);
}

// Columns: the stored rate, the menu row selected at opening, and the code set on the connection.
// A rate missing from the menu falls back to row 0 and code 13, as 300 itself does.
void BaudRateDetectionTest::preferredRateAtOpening_data() {
    QTest::addColumn<qint64>("preferred");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("baudCode");
    QTest::newRow("57600 is not in the menu") << qint64(57600) << 0 << 13;
    QTest::newRow("9600") << qint64(9600) << 5 << 8;
    QTest::newRow("300 is row 0 already") << qint64(300) << 0 << 13;
    QTest::newRow("115200") << qint64(115200) << 7 << 14;
}

void BaudRateDetectionTest::preferredRateAtOpening() {
    QFETCH(qint64, preferred);
    QFETCH(int, row);
    QFETCH(int, baudCode);
    PreferencesModule::applicationPreferences->baudRate = preferred;
    m_window = m_fixture->makeWindow();
    QCOMPARE(m_window->BaudRatePopUpMenu->currentIndex(), row);
    QCOMPARE(m_window->SerialConnection1->baud(), baudCode);
    // The fallback leaves the stored preference as it was.
    QCOMPARE(PreferencesModule::applicationPreferences->baudRate, preferred);
}

// 500 has no code, so the connection keeps 8, the code for 9600, while lastBaudRateSet and the
// preference both record 500.
void BaudRateDetectionTest::rateOutsideTheTable() {
    m_window = m_fixture->makeWindow();
    m_window->setSerialBaud(9600);
    m_window->setSerialBaud(500);
    QCOMPARE(m_window->SerialConnection1->baud(), 8);
    QCOMPARE(m_window->lastBaudRateSet, 500);
    QCOMPARE(PreferencesModule::applicationPreferences->baudRate, 500);
    QCOMPARE(TerminalWindow::getBaudRateAsString(*m_window->SerialConnection1),
             QStringLiteral("9600"));
    // A code outside the table reads back as "[Other]".
    m_window->SerialConnection1->setBaud(16);
    QCOMPARE(TerminalWindow::getBaudRateAsString(*m_window->SerialConnection1),
             QStringLiteral("[Other]"));
}

// The prompt arrives in two receptions, 20 ms apart. It is recognised only once the second part
// has joined the first in the buffer, and not only for "NV40>".
void BaudRateDetectionTest::promptSplitAcrossReceptionsIsRecognised() {
    startDetection();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    connection->receive("\r\n");
    m_fixture->clock.advanceMs(20);
    QCOMPARE(m_window->status, TalmTermConnectionStatus::AwaitingResponse);
    connection->receive("vek2> ");
    m_fixture->clock.advanceMs(20);
    QCOMPARE(m_window->status, TalmTermConnectionStatus::PromptRecognized);
    QCOMPARE(m_window->BaudRatePopUpMenu->currentText(), QStringLiteral("115200"));
}

// The ">" arrives half a second into the trial. It is kept in metaBuffer, but it is not recognised
// as a prompt.
void BaudRateDetectionTest::promptAtTheStartOfTheTrialIsNotCounted() {
    startDetection();
    m_fixture->clock.advanceMs(500);
    m_fixture->serial.lastConnection()->receive(">");
    m_fixture->clock.advanceMs(20);
    QCOMPARE(m_window->metaBuffer, QByteArray(">"));
    QCOMPARE(m_window->status, TalmTermConnectionStatus::AwaitingResponse);

    // The trial runs until its quiet time is over, and the timeout empties the buffer.
    m_fixture->clock.advanceMs(2480);
    QCOMPARE(m_window->currentTestIteration, 1);
    m_fixture->clock.advanceMs(1000);
    QCOMPARE(m_window->currentTestIteration, 2);
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kConnectingPage));
    QVERIFY(m_window->metaBuffer.isEmpty());
}

// An unopenable port sends the window straight back to the port page. Status stays NotStarted, no
// timer runs and nothing is written, even 10 s later.
void BaudRateDetectionTest::portThatCannotBeOpenedReturnsToThePortPage() {
    m_fixture->serial.unopenable.insert(QStringLiteral("ttyUSB0"));
    startDetection();
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kPortPage));
    QCOMPARE(m_window->status, TalmTermConnectionStatus::NotStarted);
    QVERIFY(!m_window->Timer1->isActive());
    QVERIFY(m_fixture->serial.lastConnection()->written().isEmpty());
    m_fixture->clock.advanceMs(10000);
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kPortPage));
}

QTEST_MAIN(BaudRateDetectionTest)
#include "tst_baudratedetection.moc"
