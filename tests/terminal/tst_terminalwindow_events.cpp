#include "TerminalWindowFixture.h"

#include "core/prefs/CommandHistoryStore.h"
#include "core/session/PortReturnWatch.h"
#include "core/session/SessionSearch.h"
#include "ui/Canvas.h"
#include "ui/FindBar.h"
#include "ui/SessionTextArea.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QString kDisconnected = QStringLiteral("The device was disconnected.");
const QString kFailedToConnect = QStringLiteral(
    "The selected serial port failed to connect. Please select a different serial port.");

} // namespace

// The window through exact orders of events (the user's, the device's, the port's, the clock's)
// on the fake serial service and the manual clock.
class TerminalWindowEventsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clearingTheSessionEndsASearchUnderWay();
    void unpluggedDuringDetection_data();
    void unpluggedDuringDetection();
    void portPageFollowsTheLiveList();
    void topLineNeverClaimsAPortThatIsNotOpen_data();
    void topLineNeverClaimsAPortThatIsNotOpen();

private:
    void openSession();
    // Plays one event of an order: the user's, the device's, the port's or the clock's.
    void play(const QString &step);
    FakeSerialConnection *connection() const { return m_fixture->serial.lastConnection(); }

    std::unique_ptr<TerminalWindowFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
    // Every top line that claimed a connection while the port was not open.
    QStringList m_falseClaims;
};

void TerminalWindowEventsTest::init() {
    m_fixture = std::make_unique<TerminalWindowFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyS0"));
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

void TerminalWindowEventsTest::cleanup() {
    m_window.reset();
    m_fixture.reset();
    m_falseClaims.clear();
}

void TerminalWindowEventsTest::play(const QString &step) {
    const QString what = step.section(QLatin1Char(' '), 0, 0);
    const QString argument = step.section(QLatin1Char(' '), 1);
    const QString port = QStringLiteral("ttyUSB0");
    FakeSerialService &serial = m_fixture->serial;
    if (what == QLatin1String("continue")) {
        m_window->ContinueButton->click();
    } else if (what == QLatin1String("wait")) {
        m_fixture->clock.advanceMs(argument.toInt());
    } else if (what == QLatin1String("holdUp")) {
        // The event loop is held up (a large history file read, a loaded machine); what fell
        // due meanwhile runs as soon as it is free again.
        m_fixture->clock.holdUp(argument.toInt());
        m_fixture->clock.runDue();
    } else if (what == QLatin1String("prompt")) {
        connection()->receive("\r\nNV40>");
    } else if (what == QLatin1String("fail")) {
        connection()->fail(kDisconnected);
    } else if (what == QLatin1String("failAfterPrompt")) {
        // The device's last words hold its prompt, and come with the failure.
        connection()->fail(kDisconnected, "\r\nNV40>");
    } else if (what == QLatin1String("pull")) {
        serial.portList.removeIf([&](const SerialPortEntry &entry) { return entry.name == port; });
        serial.unopenable.insert(port);
        serial.announceChange();
    } else if (what == QLatin1String("plug")) {
        serial.addPort(port);
        serial.unopenable.remove(port);
        serial.announceChange();
    } else if (what == QLatin1String("hold")) {
        serial.held.insert(port);
    } else if (what == QLatin1String("release")) {
        serial.held.remove(port);
    } else if (what == QLatin1String("chooseManually")) {
        m_window->ChooseManuallyButton->click();
    } else if (what == QLatin1String("chooseAgain")) {
        // The user opens the port menu and takes the row that is already chosen.
        QComboBox *menu = m_window->SerialDevicePopUpMenu;
        menu->showPopup();
        const int row = menu->findText(port);
        menu->hidePopup();
        Q_EMIT menu->activated(row);
    } else if (what == QLatin1String("type")) {
        // Into the command field, whatever page shows, and Up, and Return.
        m_window->CommandField->setFocus();
        QTest::keyClick(m_window->CommandField, Qt::Key_Up);
        QTest::keyClicks(m_window->CommandField, argument);
        QTest::keyClick(m_window->CommandField, Qt::Key_Return);
    } else {
        QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
    }
}

void TerminalWindowEventsTest::openSession() {
    m_fixture->simulateDevice(115200);
    m_window = m_fixture->makeWindow();
    m_window->show();
    m_window->ContinueButton->click();
    m_fixture->clock.advanceMs(100);
    if (m_window->currentPage() != TerminalWindow::kSessionPage)
        QTest::qFail("the session did not open", __FILE__, __LINE__);
    m_fixture->serial.onWrite = nullptr;
}

void TerminalWindowEventsTest::clearingTheSessionEndsASearchUnderWay() {
    openSession();
    FindBar *bar = m_window->SessionFindBar;
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // Long enough that the search takes several turns of the event loop.
    connection->receive(QByteArray(3 * SessionSearch::kStepBytes, 'x') + "needle\r\n");
    bar->showBar();
    bar->FindField->setText(QStringLiteral("needle"));

    // Clear All Text before the search has had a turn, and again after its first piece.
    for (int turns = 0; turns < 2; ++turns) {
        QTest::keyClick(bar->FindField, Qt::Key_Return);
        QCOMPARE(bar->status(), QStringLiteral("Searching..."));
        for (int turn = 0; turn < turns; ++turn)
            QCoreApplication::processEvents();
        m_window->ClearLogButton->click();
        QCOMPARE(bar->status(), QString());
        // Long past the time its pieces needed: nothing answers late.
        QTest::qWait(200);
        QCOMPARE(bar->status(), QString());
        QCOMPARE(m_window->SessionLogTextArea->selection().first,
                 m_window->SessionLogTextArea->selection().second);
        connection->receive(QByteArray(3 * SessionSearch::kStepBytes, 'x') + "needle\r\n");
    }

    // Closing the bar during a search takes its status back too.
    QTest::keyClick(bar->FindField, Qt::Key_Return);
    QTest::keyClick(bar->FindField, Qt::Key_Escape);
    QCOMPARE(bar->status(), QString());

    // The next search runs as ever.
    bar->showBar();
    QTest::keyClick(bar->FindField, Qt::Key_Return);
    QTRY_COMPARE(m_window->SessionLogTextArea->selectedText(), QStringLiteral("needle"));
    QCOMPARE(bar->status(), QString());
}

void TerminalWindowEventsTest::unpluggedDuringDetection_data() {
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("reason");
    const QString gone = QStringLiteral("No such file or directory");
    // Trial 1 starts at 0, trial 6 at 15 s; each silent trial ends at its third tick.
    QTest::newRow("the port fails, then the kernel tells")
        << QStringList{"continue", "wait 500", "fail", "pull", "wait 100"} << kDisconnected;
    QTest::newRow("the kernel tells, then the port fails")
        << QStringList{"continue", "wait 500", "pull", "wait 100", "fail"} << kDisconnected;
    QTest::newRow("the port fails as the tick falls due")
        << QStringList{"continue", "wait 2999", "fail", "pull", "wait 1"} << kDisconnected;
    QTest::newRow("the port fails in the last trial")
        << QStringList{"continue", "wait 15500", "fail", "pull"} << kDisconnected;
    QTest::newRow("the port fails as the last trial ends")
        << QStringList{"continue", "wait 17999", "fail", "pull", "wait 1"} << kDisconnected;
    QTest::newRow("the port fails with the prompt in its last bytes")
        << QStringList{"continue", "wait 500", "failAfterPrompt", "pull"} << kDisconnected;
    QTest::newRow("pulled between trials, the next does not open")
        << QStringList{"continue", "wait 2000", "pull", "wait 1000"} << gone;
    QTest::newRow("pulled before the last trial opens")
        << QStringList{"continue", "wait 14000", "pull", "wait 1000"} << gone;
}

void TerminalWindowEventsTest::unpluggedDuringDetection() {
    QFETCH(QStringList, order);
    QFETCH(QString, reason);
    m_fixture->preferences.SerialDeviceName = QStringLiteral("ttyUSB0");
    m_window = m_fixture->makeWindow();
    m_window->show();
    for (const QString &step : std::as_const(order))
        play(step);
    // Nothing that was due changes the outcome later.
    play(QStringLiteral("wait 30000"));

    // Whenever it happened, the window is back on the port page with the reason.
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kPortPage));
    QCOMPARE(m_window->InvalidSerialPortText->text(), kFailedToConnect + '\n' + reason);
    QVERIFY(!m_window->CautionIconCanvas->isHidden());
    QVERIFY(!m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->ContinueButton->text(), QStringLiteral("Continue"));
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(), QStringLiteral("ttyUSB0"));
    QVERIFY(!connection()->isOpen());
    QVERIFY(!m_window->session().trialIsUnderWay());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TALMOREN Terminal"));

    // The device comes back: the same port can be continued, and the search starts again.
    m_fixture->simulateDevice(9600);
    play(QStringLiteral("plug"));
    play(QStringLiteral("wait 100"));
    QVERIFY(m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(), QStringLiteral("ttyUSB0"));
    m_window->ContinueButton->click();
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kConnectingPage));
    QVERIFY(m_window->session().trialIsUnderWay());
    QCOMPARE(connection()->baud(), BaudRateTable::codeForRate(115200));
    QCOMPARE(connection()->device().name, QStringLiteral("ttyUSB0"));
    play(QStringLiteral("wait 10000"));
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Connection Active on serial ttyUSB0 at 9600 baud"));
}

void TerminalWindowEventsTest::portPageFollowsTheLiveList() {
    m_fixture->preferences.SerialDeviceName = QStringLiteral("ttyUSB0");
    m_window = m_fixture->makeWindow();
    m_window->show();

    // Before any failure: the chosen port leaves, Continue waits for it; it comes back.
    play(QStringLiteral("pull"));
    play(QStringLiteral("wait 100"));
    QVERIFY(!m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(), QStringLiteral("ttyUSB0"));
    play(QStringLiteral("plug"));
    QVERIFY(!m_window->ContinueButton->isEnabled());
    play(QStringLiteral("wait 100"));
    QVERIFY(m_window->ContinueButton->isEnabled());

    // Held by another program: the reason shows; chosen once more, once free, it opens.
    play(QStringLiteral("hold"));
    play(QStringLiteral("continue"));
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kPortPage));
    QVERIFY(!m_window->ContinueButton->isEnabled());
    QVERIFY(!m_window->InvalidSerialPortText->text().isEmpty());
    play(QStringLiteral("release"));
    play(QStringLiteral("chooseAgain"));
    QVERIFY(m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->InvalidSerialPortText->text(), QString());
    QVERIFY(m_window->CautionIconCanvas->isHidden());
    play(QStringLiteral("continue"));
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kConnectingPage));
    QVERIFY(connection()->isOpen());

    // Away from the port page the window does not look at the ports.
    const int listings = m_fixture->serial.listings;
    play(QStringLiteral("pull"));
    play(QStringLiteral("wait 100"));
    QCOMPARE(m_fixture->serial.listings, listings);
}

void TerminalWindowEventsTest::topLineNeverClaimsAPortThatIsNotOpen_data() {
    QTest::addColumn<qint64>("deviceRate");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("introText");
    const int session = TerminalWindow::kSessionPage;
    const QString found115200 =
        QStringLiteral("Connection Active on serial ttyUSB0 at 115200 baud");
    const QString found9600 = QStringLiteral("Connection Active on serial ttyUSB0 at 9600 baud");
    const QString searching = QStringLiteral("Serial Device Connection");
    // The device answers 30 ms after the carriage return of the trial at its rate; trial 3
    // (9600) starts at 6 s.
    QTest::newRow("the loop held up past the quiet time after the prompt")
        << qint64(115200) << QStringList{"continue", "wait 30", "holdUp 3000", "wait 20000"}
        << session << found115200;
    QTest::newRow("held up, and the port then held by another program")
        << qint64(115200) << QStringList{"continue", "wait 30", "hold", "holdUp 3000", "wait 20000"}
        << session << found115200;
    QTest::newRow("the user's run: a held port, freed, a slow history, typing 14 s on")
        << qint64(9600)
        << QStringList{"hold",      "continue",    "release",    "chooseAgain", "continue",
                       "wait 6030", "holdUp 2600", "wait 14000", "type ver",    "wait 20000"}
        << session << found9600;
    QTest::newRow("the prompt and the failure in one batch")
        << qint64(0) << QStringList{"continue", "wait 500", "failAfterPrompt", "wait 20000"}
        << int(TerminalWindow::kPortPage) << searching;
    QTest::newRow("a prompt read before Choose Manually closed the port")
        << qint64(0)
        << QStringList{"continue", "wait 500", "chooseManually", "prompt", "wait 20000"}
        << int(TerminalWindow::kConnectingPage) << searching;
    QTest::newRow("typing during the search")
        << qint64(0) << QStringList{"continue", "wait 1000", "type ver", "wait 20000"}
        << int(TerminalWindow::kConnectingPage) << searching;
}

void TerminalWindowEventsTest::topLineNeverClaimsAPortThatIsNotOpen() {
    QFETCH(qint64, deviceRate);
    QFETCH(QStringList, order);
    QFETCH(int, page);
    QFETCH(QString, introText);
    if (deviceRate)
        m_fixture->simulateDevice(deviceRate);
    m_fixture->preferences.SerialDeviceName = QStringLiteral("ttyUSB0");
    QFile::remove(m_fixture->preferences.commandHistory().path());
    m_window = m_fixture->makeWindow();
    m_window->show();
    connect(&m_window->session(), &TerminalSession::introTextChanged, this,
            [this](const QString &text) {
                if (text.startsWith(QLatin1String("Connection Active")) &&
                    !m_window->session().connection().isOpen())
                    m_falseClaims.append(text);
            });

    for (const QString &step : std::as_const(order)) {
        play(step);
        QVERIFY2(m_falseClaims.isEmpty(), qPrintable(step + ": " + m_falseClaims.join('|')));
    }

    QCOMPARE(m_window->currentPage(), page);
    QCOMPARE(m_window->IntroText->text(), introText);
    QVERIFY(!m_window->session().trialIsUnderWay());
    const QByteArray written = connection()->written();
    if (page == TerminalWindow::kSessionPage) {
        // Found once, and the session goes on at that rate: no later trial, nothing closed.
        QVERIFY(connection()->isOpen());
        QCOMPARE(TerminalSession::getBaudRateAsString(*connection()), QString::number(deviceRate));
        QCOMPARE(m_window->ContinueButton->text(), QStringLiteral("Send"));
        QVERIFY(m_window->ContinueButton->isEnabled());
        QVERIFY(m_window->SessionLogTextArea->bytes().isEmpty());
        // What was typed reached the device as well as the history.
        QCOMPARE(written.endsWith("ver\r"), order.contains(QStringLiteral("type ver")));
    } else {
        // Typing went nowhere: no command written, none kept.
        QVERIFY(!written.contains("ver"));
        QVERIFY(
            m_fixture->preferences.commandHistory().commands(QStringLiteral("ttyUSB0")).isEmpty());
    }
    if (page == TerminalWindow::kConnectingPage &&
        order.contains(QStringLiteral("chooseManually"))) {
        QVERIFY(!m_window->BaudRatePopUpMenu->isHidden());
        QVERIFY(m_window->ContinueButton->isEnabled());
    }
}

QTEST_MAIN(TerminalWindowEventsTest)
#include "tst_terminalwindow_events.moc"
