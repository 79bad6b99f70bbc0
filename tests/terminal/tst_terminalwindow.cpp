/*
 * Tests TerminalWindow from end to end on a TerminalWindowFixture. The fixture provides a fake
 * serial service, a manual clock, preferences, a menu bar and scripted message, file and print
 * dialogs. init lists two ports, ttyS0 and ttyUSB0. Each test builds a window with makeWindow and
 * drives it through its widgets, keys and menu items. It then reads back widget state, the fake
 * connection's recorded writes and the dialog requests. openSession gives the session-page tests a
 * window that is already past detection and has a clean write record.
 */
#include "TerminalWindowFixture.h"
#include "TestFiles.h"

#include "core/prefs/CommandHistoryStore.h"
#include "core/records/SessionExporter.h"
#include "core/session/PortReturnWatch.h"
#include "menus/MenuBar.h"
#include "menus/TerminalWindowList.h"
#include "ui/Canvas.h"
#include "ui/FindBar.h"
#include "ui/PaperColours.h"
#include "ui/ProgressWheel.h"
#include "ui/SessionTextArea.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

// The window's page flow, port selection and session commands on the fake
// serial service.
class TerminalWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ttyS0 is listed first, so a window with no other preference opens on row 0, ttyS0.
    void init();
    void cleanup();

    void windowOpensAtItsDesignSize();
    void portSelectionAtOpening_data();
    void portSelectionAtOpening();
    void firstStartPrefersAnAdapter_data();
    void firstStartPrefersAnAdapter();
    void portListIsReadAgainWhenTheMenuOpens_data();
    void portListIsReadAgainWhenTheMenuOpens();
    void continueOnThePortPageStartsConnecting();
    void portThatCannotBeOpened();
    void newWindowPassesOverPortsOtherWindowsUse();
    void detectionIsShown_data();
    void detectionIsShown();
    void failedDetectionOffersTheManualChoice();
    void chooseManuallyDuringTrialTwoShowsThePopUp();
    void preferredRateAtOpening_data();
    void preferredRateAtOpening();
    void manualRateWithAPortThatOpens();
    void manualRateWithAPortThatDoesNotOpen();
    void sendingCommands_data();
    void sendingCommands();
    void controlCharacterButtonsSendOneByte();
    void returnInTheCommandFieldSends();
    void upAndDownRecallSentCommands();
    void commandHistoryIsKeptPerPortAcrossWindows();
    void findBarFindsInTheSession();
    void escapeOnTheConnectingPageChoosesManually();
    void escapeOnTheSessionPageCloses();
    void lostConnectionIsShownOnTheSessionPage();
    void closingWhileAFileIsBeingSent_data();
    void closingWhileAFileIsBeingSent();
    void clearAllTextEmptiesOnlyTheSessionArea();
    void focusReturnsToTheCommandFieldAfterADialog_data();
    void focusReturnsToTheCommandFieldAfterADialog();

private:
    TerminalWindow *openSession();

    std::unique_ptr<TerminalWindowFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
    // For the tests of several windows; goes after them.
    std::unique_ptr<TerminalWindowList> m_windowList;
};

void TerminalWindowTest::init() {
    m_fixture = std::make_unique<TerminalWindowFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyS0"));
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

// The window goes before the list it may be registered in, and both go before the fixture that
// built the window.
void TerminalWindowTest::cleanup() {
    m_window.reset();
    m_windowList.reset();
    m_fixture.reset();
}

// A device at 115200 is recognised in trial one within 100 ms. The write hook and the recorded
// writes are then cleared, so the detection's CR does not show in a test's checks of what was
// written.
TerminalWindow *TerminalWindowTest::openSession() {
    m_fixture->simulateDevice(115200);
    m_window = m_fixture->makeWindow();
    m_window->ContinueButton->click();
    m_fixture->clock.advanceMs(100);
    if (m_window->currentPage() != TerminalWindow::kSessionPage)
        QTest::qFail("the session did not open", __FILE__, __LINE__);
    m_fixture->serial.onWrite = nullptr;
    m_fixture->serial.lastConnection()->writes.clear();
    return m_window.get();
}

// The numbers fit together. The 51-pixel button strip ends at the bottom of the 458-pixel minimum
// (407 + 51). Growing by 300 x 200 gives 1050 x 658, and the session area then fills the width
// less 40.
void TerminalWindowTest::windowOpensAtItsDesignSize() {
    m_window = m_fixture->makeWindow();
    m_window->show();
    QWidget *content = m_window->centralWidget();
    QCOMPARE(content->size(), QSize(860, 584));
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kPortPage));
    QCOMPARE(m_window->PagePanel1->geometry(), QRect(0, 52, 860, 481));
    QVERIFY(m_window->controlsHaveBeenRepositionedAtLeastOnce);
    // On the port page only Continue and Cancel are visible in the strip.
    for (QPushButton *button : m_window->ButtonStripCanvas->findChildren<QPushButton *>()) {
        const bool shown = button == m_window->ContinueButton || button == m_window->CancelButton;
        QCOMPARE(button->isVisible(), shown);
    }

    // The window cannot make its content smaller than 750 x 458.
    m_window->resize(100, 100);
    QCOMPARE(content->size(), QSize(750, 458));
    QCOMPARE(m_window->ButtonStripCanvas->geometry(), QRect(0, 407, 750, 51));
    QCOMPARE(m_window->ContinueButton->mapTo(content, QPoint(0, 0)), QPoint(643, 421));
    m_window->resize(m_window->width() + 300, m_window->height() + 200);
    QCOMPARE(content->size(), QSize(1050, 658));
    m_window->PagePanel1->setCurrentIndex(TerminalWindow::kSessionPage);
    QCOMPARE(m_window->SessionLogTextArea->size(), QSize(1010, 463));
}

// Columns: the listed ports, the stored port name, the row expected at opening, and the name
// stored afterwards. The name is matched without regard to letter case and is stored back as
// listed. An absent name falls back to row 0, which replaces the preference. Of duplicate names
// the last row wins. With no port the row is -1 and the preference is left alone.
void TerminalWindowTest::portSelectionAtOpening_data() {
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("storedAfter");
    QTest::newRow("preferred present")
        << QStringList{"ttyS0", "ttyUSB0"} << "ttyUSB0" << 1 << "ttyUSB0";
    QTest::newRow("differs in letter case")
        << QStringList{"ttyS0", "ttyUSB0"} << "TTYusb0" << 1 << "ttyUSB0";
    QTest::newRow("preferred absent")
        << QStringList{"ttyS0", "ttyUSB0"} << "ttyACM3" << 0 << "ttyS0";
    QTest::newRow("two rows carry the name")
        << QStringList{"ttyS0", "dup", "ttyUSB0", "dup"} << "dup" << 3 << "dup";
    QTest::newRow("no port at all") << QStringList{} << "ttyS9" << -1 << "ttyS9";
    // The menu shows a long name shortened; the window still reads and stores it whole.
    const QString longName =
        QStringLiteral("/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_") +
        QString(60, QLatin1Char('x')) + QStringLiteral("-if00-port0");
    QTest::newRow("long name") << QStringList{"ttyS0", longName} << longName.toUpper() << 1
                               << longName;
}

void TerminalWindowTest::portSelectionAtOpening() {
    QFETCH(QStringList, ports);
    QFETCH(QString, preferred);
    QFETCH(int, row);
    QFETCH(QString, storedAfter);
    m_fixture->serial.portList.clear();
    for (const QString &port : ports)
        m_fixture->serial.addPort(port);
    m_fixture->preferences.SerialDeviceName = preferred;

    m_window = m_fixture->makeWindow();
    // The ports, then the row that asks for a port on the network.
    QCOMPARE(m_window->SerialDevicePopUpMenu->count(), ports.size() + 1);
    QCOMPARE(m_window->SerialDevicePopUpMenu->itemText(int(ports.size())),
             QStringLiteral("Network Port..."));
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentIndex(), row);
    QCOMPARE(m_fixture->preferences.SerialDeviceName, storedAfter);
    // The selected row's location is checked only when a row was chosen, since -1 has no entry.
    if (row >= 0)
        QCOMPARE(m_window->session().connection().device().location,
                 m_fixture->serial.portList.at(row).location);
    // An empty port list still leaves Continue enabled, and no warning is shown.
    QVERIFY(m_window->ContinueButton->isEnabled());
    QVERIFY(m_window->InvalidSerialPortText->text().isEmpty());
}

// The fourth field of each entry marks the port as an adapter. An empty preference counts as a
// first start, and the first adapter is chosen. A stored name that is no longer listed is not a
// first start, so it falls back to row 0 even when an adapter exists.
void TerminalWindowTest::firstStartPrefersAnAdapter_data() {
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<int>("row");
    QTest::newRow("a USB adapter after the board's UARTs")
        << QStringList{"ttyS0", "ttyS1", "ttyUSB0", "ttyUSB1"} << QStringList{"ttyUSB0", "ttyUSB1"}
        << QString() << 2;
    QTest::newRow("a simulated port") << QStringList{"ttyS0", "Simulated NV40 9600"}
                                      << QStringList{"Simulated NV40 9600"} << QString() << 1;
    QTest::newRow("no adapter") << QStringList{"ttyS0", "ttyS1"} << QStringList{} << QString() << 0;
    QTest::newRow("not a first start: the port chosen last is gone")
        << QStringList{"ttyS0", "ttyUSB0"} << QStringList{"ttyUSB0"} << "ttyACM3" << 0;
}

void TerminalWindowTest::firstStartPrefersAnAdapter() {
    QFETCH(QStringList, ports);
    QFETCH(QStringList, adapters);
    QFETCH(QString, preferred);
    QFETCH(int, row);
    m_fixture->serial.portList.clear();
    for (const QString &port : ports)
        m_fixture->serial.portList.append(
            {port, QStringLiteral("/dev/") + port, QString(), adapters.contains(port)});
    m_fixture->preferences.SerialDeviceName = preferred;

    m_window = m_fixture->makeWindow();
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentIndex(), row);
    // Whatever row is chosen, its name becomes the stored preference.
    QCOMPARE(m_fixture->preferences.SerialDeviceName, ports.at(row));
}

// Continue opens ttyS0 and starts trial one at 115200. The title gains the port's name, and
// Continue stays disabled while detection runs.
void TerminalWindowTest::continueOnThePortPageStartsConnecting() {
    m_window = m_fixture->makeWindow();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TALMOREN Terminal"));
    m_window->ContinueButton->click();
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kConnectingPage));
    QVERIFY(!m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Serial Device Connection"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TALMOREN TERMINAL: ttyS0 Session"));
    QVERIFY(m_window->session().trialIsUnderWay());
    QCOMPARE(m_window->session().connection().baud(), BaudRateTable::codeForRate(115200));
}

// The window opens on ttyUSB0 with two ports. The list is then replaced with the given ports, and
// the menu must show exactly those after its popup is opened.
void TerminalWindowTest::portListIsReadAgainWhenTheMenuOpens_data() {
    QTest::addColumn<QStringList>("later");
    QTest::addColumn<QString>("selectedAfter");
    QTest::addColumn<QString>("storedAfter");
    // Opened with ttyS0 and ttyUSB0, ttyUSB0 selected.
    QTest::newRow("an adapter is plugged in")
        << QStringList{"ttyACM0", "ttyS0", "ttyUSB0"} << "ttyUSB0"
        << "ttyUSB0";
    QTest::newRow("another is pulled out") << QStringList{"ttyUSB0"} << "ttyUSB0"
                                           << "ttyUSB0";
    QTest::newRow("the selected one is pulled out") << QStringList{"ttyS0", "ttyACM0"} << "ttyS0"
                                                    << "ttyS0";
    // With every port gone nothing is selected, but the preference keeps ttyUSB0.
    QTest::newRow("all are pulled out") << QStringList{} << QString() << "ttyUSB0";
}

void TerminalWindowTest::portListIsReadAgainWhenTheMenuOpens() {
    QFETCH(QStringList, later);
    QFETCH(QString, selectedAfter);
    QFETCH(QString, storedAfter);
    m_fixture->preferences.SerialDeviceName = QStringLiteral("ttyUSB0");
    m_window = m_fixture->makeWindow();
    m_window->show();
    QSignalSpy selectionChanges(m_window->SerialDevicePopUpMenu, &QComboBox::currentIndexChanged);
    m_fixture->serial.portList.clear();
    for (const QString &port : later)
        m_fixture->serial.addPort(port);

    // The list is read again when the popup opens; hiding it again selects nothing.
    m_window->SerialDevicePopUpMenu->showPopup();
    m_window->SerialDevicePopUpMenu->hidePopup();

    QStringList rows;
    for (int row = 0; row < m_window->SerialDevicePopUpMenu->count(); ++row)
        rows << m_window->SerialDevicePopUpMenu->itemText(row);
    QCOMPARE(rows, later + QStringList{QStringLiteral("Network Port...")});
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(), selectedAfter);
    QCOMPARE(m_fixture->preferences.SerialDeviceName, storedAfter);
    // A port that stayed is not selected again; one that went is replaced as at opening.
    QCOMPARE(selectionChanges.count(), selectedAfter == QLatin1String("ttyS0") ? 1 : 0);
    if (!selectedAfter.isEmpty()) {
        // The session's device must follow the selected row, and Continue must connect to it and
        // not to the port selected before the rescan.
        QCOMPARE(m_window->session().connection().device().location, "/dev/" + selectedAfter);
        m_window->ContinueButton->click();
        QCOMPARE(m_window->currentPage(), int(TerminalWindow::kConnectingPage));
        QCOMPARE(m_fixture->serial.lastConnection()->device().name, selectedAfter);
    }
}

void TerminalWindowTest::portThatCannotBeOpened() {
    m_fixture->serial.unopenable.insert(QStringLiteral("ttyS0"));
    m_window = m_fixture->makeWindow();
    m_window->ContinueButton->click();

    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kPortPage));
    // No session exists: the window keeps the title it opened with.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TALMOREN Terminal"));
    // The connection's reason follows on a line of its own.
    QCOMPARE(m_window->InvalidSerialPortText->text(),
             QStringLiteral("The selected serial port failed to connect. Please select a "
                            "different serial port.\nNo such file or directory"));
    QVERIFY(!m_window->CautionIconCanvas->isHidden());
    QVERIFY(!m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->ContinueButton->text(), QStringLiteral("Continue"));
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Serial Device Connection"));

    // Going back to the port that failed keeps Continue disabled; another port enables it and
    // clears the warning.
    m_window->SerialDevicePopUpMenu->setCurrentIndex(0);
    QVERIFY(!m_window->ContinueButton->isEnabled());
    m_window->SerialDevicePopUpMenu->setCurrentIndex(1);
    QVERIFY(m_window->ContinueButton->isEnabled());
    // The reason was the other port's.
    QVERIFY(m_window->CautionIconCanvas->isHidden());
    QCOMPARE(m_window->InvalidSerialPortText->text(), QString());

    m_window->ContinueButton->click();
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kConnectingPage));
    QVERIFY(m_window->session().trialIsUnderWay());
    QCOMPARE(m_window->session().connection().baud(), BaudRateTable::codeForRate(115200));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TALMOREN TERMINAL: ttyUSB0 Session"));

    // A later trial whose port does not open ends the session's title as well.
    m_fixture->serial.unopenable.insert(QStringLiteral("ttyUSB0"));
    m_fixture->clock.advanceMs(3000);
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kPortPage));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TALMOREN Terminal"));
}

// The list tells each new window which ports the others hold; the first window's port is taken by
// openSession.
void TerminalWindowTest::newWindowPassesOverPortsOtherWindowsUse() {
    m_windowList = std::make_unique<TerminalWindowList>(m_fixture->menuBar.windowMenu());
    m_fixture->windowServices.windows = m_windowList.get();
    m_fixture->preferences.SerialDeviceName = QStringLiteral("ttyS0");
    openSession();
    m_windowList->add(m_window.get());

    // The port chosen last is open in the first window: the next one is taken.
    auto second = m_fixture->makeWindow();
    m_windowList->add(second.get());
    // The second window's connection really opens, so the third window finds both ports held.
    QCOMPARE(second->SerialDevicePopUpMenu->currentIndex(), 1);
    QCOMPARE(second->session().connection().device().name, QStringLiteral("ttyUSB0"));
    second->ContinueButton->click();
    QVERIFY(second->session().connection().isOpen());

    // Every port is in use: none is chosen.
    m_fixture->preferences.SerialDeviceName = QStringLiteral("ttyS0");
    auto third = m_fixture->makeWindow();
    QCOMPARE(third->SerialDevicePopUpMenu->currentIndex(), -1);
    // The two ports and the row that asks for a network port.
    QCOMPARE(third->SerialDevicePopUpMenu->count(), 3);
    third.reset();

    // A lost port that the first window waits for is still its own.
    second.reset();
    // connections.constFirst is the first window's ttyS0 connection. After failing it waits for
    // the device to return, and still counts as using the port.
    m_fixture->serial.connections.constFirst()->fail(QStringLiteral("Device gone"));
    QVERIFY(m_window->session().connectionIsLost());
    m_fixture->preferences.SerialDeviceName = QStringLiteral("ttyS0");
    auto fourth = m_fixture->makeWindow();
    // The second window is gone, so ttyUSB0 is free and is picked over ttyS0.
    QCOMPARE(fourth->SerialDevicePopUpMenu->currentIndex(), 1);

    // Once the first window closes, its port is free again.
    fourth.reset();
    m_window.reset();
    m_fixture->preferences.SerialDeviceName = QStringLiteral("ttyS0");
    // The temporary window lives only to the end of this statement; with the first window closed,
    // ttyS0 on row 0 is free.
    QCOMPARE(m_fixture->makeWindow()->SerialDevicePopUpMenu->currentIndex(), 0);
}

void TerminalWindowTest::detectionIsShown_data() {
    QTest::addColumn<qint64>("deviceRate");
    QTest::addColumn<int>("row");
    QTest::newRow("115200 in trial 1") << qint64(115200) << 7;
    QTest::newRow("9600 in trial 3") << qint64(9600) << 5;
}

// Removing ttyS0 leaves ttyUSB0 on row 0. Ten seconds covers both rows: trial one answers at once,
// and trial three answers just after 6 s.
void TerminalWindowTest::detectionIsShown() {
    QFETCH(qint64, deviceRate);
    QFETCH(int, row);
    m_fixture->serial.portList.removeFirst();
    m_fixture->simulateDevice(deviceRate);
    m_window = m_fixture->makeWindow();
    m_window->ContinueButton->click();
    m_fixture->clock.advanceMs(10000);

    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    QCOMPARE(m_window->PagePanel1->currentIndex(), int(TerminalWindow::kSessionPage));
    QCOMPARE(m_window->BaudRatePopUpMenu->currentIndex(), row);
    QCOMPARE(m_window->BaudRatePopUpMenu->currentText(), QString::number(deviceRate));
    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Connection Active on serial ttyUSB0 at ") +
                 QString::number(deviceRate) + QStringLiteral(" baud"));
    // The detail area shows exactly the session's detail text.
    QCOMPARE(m_window->ConnectionLogTextArea->bytes(), m_window->session().detailText().bytes());
    QVERIFY(m_window->ConnectionLogTextArea->bytes().endsWith("\r\nNV40>"));
    // The reply that completed the prompt stays in the detail area only.
    QVERIFY(m_window->SessionLogTextArea->bytes().isEmpty());
    QVERIFY(m_window->ConnectingProgressWheel->isHidden());

    m_fixture->serial.lastConnection()->receive("shown\r\n");
    m_fixture->clock.advanceMs(20);
    QCOMPARE(m_window->SessionLogTextArea->bytes(), QByteArray("shown\r\n"));
    // Received bytes are kept as sent, while the display shows each CR LF as one line break.
    QCOMPARE(m_window->SessionLogTextArea->displayText(), QStringLiteral("shown\n"));
}

// No device is simulated, so all six trials are silent, as in the baud rate tests.
void TerminalWindowTest::failedDetectionOffersTheManualChoice() {
    m_window = m_fixture->makeWindow();
    m_window->ContinueButton->click();

    // Each silent trial fails at its third tick.
    m_fixture->clock.advanceMs(5 * 3000);
    QVERIFY(!m_window->ChooseManuallyButton->isHidden());
    m_fixture->clock.advanceMs(3000);

    QCOMPARE(m_window->Panel1TopText->text(),
             QStringLiteral("It is necessary to specify the baud rate manually."));
    QCOMPARE(m_window->Panel1TopText->x(), 20);
    QVERIFY(m_window->ChooseManuallyButton->isHidden());
    QVERIFY(!m_window->BaudRatePopUpMenu->isHidden());
    QVERIFY(!m_window->BaudRateText->isHidden());
    QVERIFY(m_window->ConnectingProgressWheel->isHidden());
    QVERIFY(m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->ContinueButton->text(), QStringLiteral("Continue"));
    QVERIFY(m_window->ConnectionLogTextArea->bytes().endsWith(
        "Failed to detect the device's baud rate.\n"));
}

void TerminalWindowTest::chooseManuallyDuringTrialTwoShowsThePopUp() {
    m_window = m_fixture->makeWindow();
    m_window->ContinueButton->click();
    m_fixture->clock.advanceMs(3000);
    // Trial one has failed at 3 s, so trial two is connected at 19200.
    QCOMPARE(m_window->session().connection().baud(), BaudRateTable::codeForRate(19200));

    // Choosing manually ends the trial without a reply and leaves the connection's rate as it was.
    m_window->ChooseManuallyButton->click();
    QVERIFY(!m_window->session().trialIsUnderWay());
    QCOMPARE(m_window->Panel1TopText->text(),
             QStringLiteral("Please specify the baud rate of the attached device."));
    QCOMPARE(m_window->Panel1TopText->x(), 20);
    QVERIFY(m_window->ChooseManuallyButton->isHidden());
    QVERIFY(!m_window->BaudRatePopUpMenu->isHidden());
    QVERIFY(m_window->ContinueButton->isEnabled());
    const QString shownRow = m_window->BaudRatePopUpMenu->currentText();

    m_window->ContinueButton->click();
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    // Continue reconnects at trial two's 19200, not at the menu row, and no status is known yet.
    QCOMPARE(m_fixture->serial.lastConnection()->baudAtConnect.last(),
             BaudRateTable::codeForRate(19200));
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Connection Status Unknown"));
    QCOMPARE(m_window->BaudRatePopUpMenu->currentText(), shownRow);
}

// Same table as in the baud rate tests, read here through the fixture's preferences and the
// session's connection.
void TerminalWindowTest::preferredRateAtOpening_data() {
    QTest::addColumn<qint64>("preferred");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("baudCode");
    QTest::newRow("57600 is not in the menu") << qint64(57600) << 0 << 13;
    QTest::newRow("9600") << qint64(9600) << 5 << 8;
    QTest::newRow("300 is row 0 already") << qint64(300) << 0 << 13;
    QTest::newRow("115200") << qint64(115200) << 7 << 14;
}

void TerminalWindowTest::preferredRateAtOpening() {
    QFETCH(qint64, preferred);
    QFETCH(int, row);
    QFETCH(int, baudCode);
    m_fixture->preferences.baudRate = preferred;
    m_window = m_fixture->makeWindow();
    QCOMPARE(m_window->BaudRatePopUpMenu->currentIndex(), row);
    QCOMPARE(m_window->session().connection().baud(), baudCode);
    QCOMPARE(m_fixture->preferences.baudRate, preferred);
}

// Row 3 of the rate menu is 2400, which Continue applies when it connects.
void TerminalWindowTest::manualRateWithAPortThatOpens() {
    m_window = m_fixture->makeWindow();
    m_window->ContinueButton->click();
    m_window->ChooseManuallyButton->click();
    m_window->BaudRatePopUpMenu->setCurrentIndex(3);
    m_window->ContinueButton->click();

    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Connection Status Unknown"));
    QCOMPARE(m_window->ContinueButton->text(), QStringLiteral("Send"));
    QCOMPARE(m_window->CancelButton->text(), QStringLiteral("Close"));
    QCOMPARE(m_fixture->serial.lastConnection()->baudAtConnect.last(),
             BaudRateTable::codeForRate(2400));
    // The session page shows every button, all enabled.
    for (QPushButton *button :
         {m_window->SendFileButton, m_window->ClearLogButton, m_window->SendETXCommandButton,
          m_window->SendLFCommandButton, m_window->SendCRCommandButton, m_window->SaveLogButton}) {
        QVERIFY2(!button->isHidden(), qPrintable(button->objectName()));
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    }
}

// Continue still moves to the session page when the port will not open, with no dialog. The
// sending buttons stay disabled; saving the log and closing stay possible.
void TerminalWindowTest::manualRateWithAPortThatDoesNotOpen() {
    m_window = m_fixture->makeWindow();
    m_window->ContinueButton->click();
    m_window->ChooseManuallyButton->click();
    m_fixture->serial.unopenable.insert(QStringLiteral("ttyS0"));
    m_window->ContinueButton->click();

    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Serial Device Connection"));
    for (QPushButton *button :
         {m_window->ContinueButton, m_window->SendETXCommandButton, m_window->SendLFCommandButton,
          m_window->SendCRCommandButton, m_window->ClearLogButton, m_window->SendFileButton})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(m_window->SaveLogButton->isEnabled());
    QVERIFY(m_window->CancelButton->isEnabled());
    QVERIFY(m_fixture->dialogs.asked.isEmpty());
    QVERIFY(m_fixture->dialogs.messageBoxes.isEmpty());
}

// Columns: the text typed, the carriage-return box, whether confirmation is asked, the scripted
// answer, and the bytes that reach the port. The question is asked for text that starts with
// "special setbaud" in any letter case. With 15 characters it is asked; with 14 it is not.
// Cancelling sends nothing. Text beyond ASCII goes out as its UTF-8 bytes.
void TerminalWindowTest::sendingCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("carriageReturn");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<DialogButton>("answer");
    QTest::addColumn<QByteArray>("written");
    const auto ok = DialogButton::Action;
    const auto cancel = DialogButton::Cancel;
    QTest::newRow("command with CR") << "ver" << true << false << ok << QByteArray("ver\r");
    QTest::newRow("command without CR") << "ver" << false << false << ok << QByteArray("ver");
    QTest::newRow("empty with CR") << "" << true << false << ok << QByteArray("\r");
    QTest::newRow("empty without CR") << "" << false << false << ok << QByteArray();
    QTest::newRow("SetBaud confirmed")
        << "Special SetBaud 9600" << true << true << ok << QByteArray("Special SetBaud 9600\r");
    QTest::newRow("SetBaud cancelled")
        << "Special SetBaud 9600" << true << true << cancel << QByteArray();
    QTest::newRow("set baud in lower case")
        << "special setbaud 19200" << false << true << ok << QByteArray("special setbaud 19200");
    QTest::newRow("exactly the 15 characters")
        << "SPECIAL SETBAUD" << false << true << ok << QByteArray("SPECIAL SETBAUD");
    QTest::newRow("shorter never asks")
        << "Special SetBau" << true << false << ok << QByteArray("Special SetBau\r");
    QTest::newRow("bytes beyond ASCII") << QString::fromUtf8("d\xc3\xa9j\xc3\xa0") << false << false
                                        << ok << QByteArray("d\xc3\xa9j\xc3\xa0");
}

void TerminalWindowTest::sendingCommands() {
    QFETCH(QString, command);
    QFETCH(bool, carriageReturn);
    QFETCH(bool, asks);
    QFETCH(DialogButton, answer);
    QFETCH(QByteArray, written);
    openSession();
    // An answer is queued only when a question is expected, so a question that should not come
    // finds none.
    if (asks)
        m_fixture->dialogs.queueAnswer(answer);
    m_window->CarriageReturnCheckbox->setChecked(carriageReturn);
    m_window->CommandField->setText(command);
    m_window->ContinueButton->click();

    QCOMPARE(m_fixture->serial.lastConnection()->written(), written);
    // One send is one write; an empty command without CR writes nothing at all.
    QCOMPARE(m_fixture->serial.lastConnection()->writes.size(), written.isEmpty() ? 0 : 1);
    QVERIFY(m_window->CommandField->text().isEmpty());
    QCOMPARE(m_fixture->dialogs.asked.size(), asks ? 1 : 0);
    if (asks) {
        const MessageDialogRequest &request = m_fixture->dialogs.asked.constFirst();
        QCOMPARE(request.title, QStringLiteral("Baud Rate Change"));
        QCOMPARE(request.icon, MessageDialogRequest::Icon::Caution);
        QCOMPARE(request.message,
                 QStringLiteral("A SetBaud command has been entered. Are you sure you want to "
                                "change the device's Baud Rate?"));
        QCOMPARE(request.explanation,
                 QStringLiteral("Changing the device's Baud Rate could impair communication "
                                "with the device."));
        QCOMPARE(request.actionCaption, QStringLiteral("OK"));
        QVERIFY(request.cancelVisible);
        QVERIFY(!request.alternateVisible);
    }
    // Even a confirmed SetBaud only forwards the text; the window's own rate stays at 115200.
    QCOMPARE(m_window->session().connection().baud(), BaudRateTable::codeForRate(115200));
}

void TerminalWindowTest::controlCharacterButtonsSendOneByte() {
    openSession();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // Each button writes its single byte as a separate write: ETX (0x03), then LF, then CR.
    m_window->SendETXCommandButton->click();
    m_window->SendLFCommandButton->click();
    m_window->SendCRCommandButton->click();
    QCOMPARE(connection->writes, QList<QByteArray>({"\x03", "\n", "\r"}));
}

void TerminalWindowTest::returnInTheCommandFieldSends() {
    openSession();
    m_window->CommandField->setText(QStringLiteral("help"));
    // Return and keypad Enter both send, each adding the CR the checkbox asks for.
    QTest::keyClick(m_window->CommandField, Qt::Key_Return);
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("help\r"));
    m_window->CommandField->setText(QStringLiteral("ver"));
    QTest::keyClick(m_window->CommandField, Qt::Key_Enter);
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("help\rver\r"));
}

namespace {

// Types a whole command and sends it with Return, the way the history tests enter their commands.
void typeAndSend(TerminalWindow &window, const QString &command) {
    window.CommandField->setText(command);
    QTest::keyClick(window.CommandField, Qt::Key_Return);
}

} // namespace

void TerminalWindowTest::upAndDownRecallSentCommands() {
    // The stored history file is deleted, so entries from earlier runs cannot appear in the walk.
    QFile::remove(m_fixture->preferences.commandHistory().path());
    openSession();
    m_window->show();
    QLineEdit *field = m_window->CommandField;
    for (const char *command : {"ver", "list", "list", "rate"})
        typeAndSend(*m_window, command);
    // Cancelled: nothing is sent, and nothing is kept.
    m_fixture->dialogs.queueAnswer(DialogButton::Cancel);
    typeAndSend(*m_window, "Special SetBaud 9600");

    field->setText("half");
    // Up walks from newest to oldest and shows the repeated "list" once. At the oldest entry,
    // "ver", it stays put.
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->text(), QStringLiteral("rate"));
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->text(), QStringLiteral("list"));
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->text(), QStringLiteral("ver"));
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->text(), QStringLiteral("ver"));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(field->text(), QStringLiteral("rate"));
    QTest::keyClick(field, Qt::Key_Down);
    // Down past the newest entry gives back the text typed before the walk began.
    QCOMPARE(field->text(), QStringLiteral("half"));

    // A recalled command, edited and sent, is a new one; the walk starts at it next time.
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClicks(field, " 2");
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(m_fixture->serial.lastConnection()->written(),
             QByteArray("ver\rlist\rlist\rrate\rlist 2\r"));
    QCOMPARE(field->text(), QString());
    QTest::keyClick(field, Qt::Key_Up);
    // The walk then starts at "list 2", with "rate" after it.
    QCOMPARE(field->text(), QStringLiteral("list 2"));
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->text(), QStringLiteral("rate"));

    // Escape is still the window's, also in the middle of a walk.
    QSignalSpy closed(m_window.get(), &TerminalWindow::closed);
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(closed.size(), 1);
}

void TerminalWindowTest::commandHistoryIsKeptPerPortAcrossWindows() {
    // The stored history file is deleted before the first window so it starts empty. It is not
    // deleted between windows, so the second window reads what the first stored.
    QFile::remove(m_fixture->preferences.commandHistory().path());
    openSession();
    typeAndSend(*m_window, "ver");
    typeAndSend(*m_window, "line\rwith\\ a CR");
    m_window.reset();

    // The same port in a later window (or a later run) recalls them, newest first.
    openSession();
    QLineEdit *field = m_window->CommandField;
    QTest::keyClick(field, Qt::Key_Up);
    // A CR and a backslash inside a command survive storing and reading back.
    QCOMPARE(field->text(), QStringLiteral("line\rwith\\ a CR"));
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(field->text(), QStringLiteral("ver"));
    m_window.reset();

    // Another port has a history of its own.
    m_fixture->preferences.SerialDeviceName = QStringLiteral("ttyUSB0");
    openSession();
    QCOMPARE(m_window->session().connection().device().name, QStringLiteral("ttyUSB0"));
    QTest::keyClick(m_window->CommandField, Qt::Key_Up);
    QCOMPARE(m_window->CommandField->text(), QString());
}

void TerminalWindowTest::findBarFindsInTheSession() {
    m_window = m_fixture->makeWindow();
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Not before the session: the shortcut finds its item disabled.
    QTest::keyClick(m_window->SerialDevicePopUpMenu, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(m_window->SessionFindBar->isHidden());

    openSession();
    FindBar *bar = m_window->SessionFindBar;
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // The menu bar is refreshed after the session opens, as the choose helper in the focus test
    // does before it uses an item.
    m_fixture->menuBar.refresh();
    m_fixture->serial.lastConnection()->receive(
        "NV40> list\r\nalpha\r\nBeta\r\nbeta\r\ngamma\r\nNV40> ");
    m_fixture->clock.advanceMs(20);
    SessionTextArea *area = m_window->SessionLogTextArea;
    const int areaHeight = area->height();

    // The bar opens with its field focused, taking 24 pixels from the session area.
    QTest::keyClick(m_window->CommandField, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QVERIFY(bar->FindField->hasFocus());
    QCOMPARE(area->height(), areaHeight - 24);

    // Return in the bar finds, and does not send the command being typed.
    m_window->CommandField->setText("half typed");
    QTest::keyClicks(bar->FindField, "beta");
    QTest::keyClick(bar->FindField, Qt::Key_Return);
    // Offsets count the CR of each line end: "NV40> list\r\n" is 12 bytes and "alpha\r\n" 7 more,
    // so "Beta" spans 19 to 23. The default search ignores case, so "beta" matches "Beta" first.
    QTRY_COMPARE(area->selection(), std::make_pair(qint64(19), qint64(23)));
    QCOMPARE(area->selectedText(), QStringLiteral("Beta"));
    QCOMPARE(bar->status(), QString());
    QVERIFY(m_fixture->serial.lastConnection()->writes.isEmpty());
    QCOMPARE(m_window->CommandField->text(), QStringLiteral("half typed"));

    // F3 and Ctrl+G both find the next match. From "beta" at 25 the next search wraps to 19 and
    // says so; Shift+F3 searches back and wraps from 19 to 25.
    QTest::keyClick(bar->FindField, Qt::Key_F3);
    QTRY_COMPARE(area->selectedText(), QStringLiteral("beta"));
    QTest::keyClick(bar->FindField, Qt::Key_G, Qt::ControlModifier);
    QTRY_COMPARE(area->selection().first, qint64(19));
    QCOMPARE(bar->status(), QStringLiteral("Continued from the top"));
    QTest::keyClick(bar->FindField, Qt::Key_F3, Qt::ShiftModifier);
    QTRY_COMPARE(area->selection().first, qint64(25));
    QCOMPARE(bar->status(), QStringLiteral("Continued from the bottom"));

    // With Match Case on, "BETA" is not found and the selection stays at 25. Shift+Return searches
    // back, from 25 to "Beta" at 19.
    bar->MatchCaseCheckbox->setChecked(true);
    bar->FindField->setText("BETA");
    QTest::keyClick(bar->FindField, Qt::Key_Return);
    QTRY_COMPARE(bar->status(), QStringLiteral("not found"));
    QCOMPARE(area->selection().first, qint64(25));
    bar->FindField->setText("Beta");
    QTest::keyClick(bar->FindField, Qt::Key_Return, Qt::ShiftModifier);
    QTRY_COMPARE(area->selection().first, qint64(19));

    // Escape closes the bar, not the window, and gives the area its height back.
    QTest::keyClick(bar->FindField, Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QVERIFY(m_window->isVisible());
    QCOMPARE(area->height(), areaHeight);
    QVERIFY(m_window->CommandField->hasFocus());

    // Find Next with the bar closed opens it, with the last text ready.
    QTest::keyClick(m_window->CommandField, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->FindField->selectedText(), QStringLiteral("Beta"));
    // The bar is hidden again before the test ends.
    bar->hideBar();
}

void TerminalWindowTest::escapeOnTheConnectingPageChoosesManually() {
    m_window = m_fixture->makeWindow();
    m_window->show();
    m_window->ContinueButton->click();
    // Escape on the connecting page acts as Choose Manually, without closing the window; Return
    // then acts as Continue.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(m_window->ChooseManuallyButton->isHidden());
    QVERIFY(!m_window->BaudRatePopUpMenu->isHidden());
    QVERIFY(m_window->isVisible());
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
}

void TerminalWindowTest::escapeOnTheSessionPageCloses() {
    openSession();
    m_window->show();
    QSignalSpy closed(m_window.get(), &TerminalWindow::closed);
    // Escape in the command field closes the window, emits closed once and closes the port.
    QTest::keyClick(m_window->CommandField, Qt::Key_Escape);
    QCOMPARE(closed.size(), 1);
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_fixture->serial.lastConnection()->isOpen());
}

namespace {

// The rows of pixels in the area that a connection mark's rule crosses.
int markRulesShown(SessionTextArea &area) {
    // The viewport is grabbed as it is drawn now, in a 32-bit format, so each pixel can be
    // compared with the muted colour exactly.
    const QImage shown = area.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb muted = PaperColours::muted(area.palette()).rgb();
    int rules = 0;
    for (int y = 0; y < shown.height(); ++y) {
        int grey = 0;
        for (int x = 0; x < shown.width(); ++x)
            grey += shown.pixel(x, y) == muted ? 1 : 0;
        // A row counts when more than half its pixels are exactly the muted colour. In a
        // 400-pixel-wide viewport that takes at least 201 of them.
        rules += grey > shown.width() / 2 ? 1 : 0;
    }
    return rules;
}

} // namespace

void TerminalWindowTest::lostConnectionIsShownOnTheSessionPage() {
    openSession();
    m_window->show();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    connection->receive("kept");
    m_fixture->clock.advanceMs(20);
    // Before the loss nothing draws a mark.
    QCOMPARE(markRulesShown(*m_window->SessionLogTextArea), 0);
    // The fake connection fails with a reason. The window shows that reason, draws one mark and
    // logs the error in the detail area.
    connection->fail(QStringLiteral("Input/output error"));

    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Connection lost: Input/output error. Waiting for the device..."));
    // The session area marks the place, and it is not part of what was received.
    QCOMPARE(markRulesShown(*m_window->SessionLogTextArea), 1);
    QVERIFY(m_window->ConnectionLogTextArea->bytes().endsWith(
        "Serial Port Error:Input/output error\n"));
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    QCOMPARE(m_window->SessionLogTextArea->bytes(), QByteArray("kept"));
    // Nothing that writes to the port pretends to work; what works on the received text stays.
    for (QPushButton *button :
         {m_window->ContinueButton, m_window->SendETXCommandButton, m_window->SendLFCommandButton,
          m_window->SendCRCommandButton, m_window->SendFileButton})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    for (QPushButton *button :
         {m_window->SaveLogButton, m_window->ClearLogButton, m_window->CancelButton})
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));

    // Each Return says so again and keeps the command; no dialog, nothing written.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_window->IntroText->clear();
        QTest::keyClicks(m_window->CommandField, QStringLiteral("x"));
        QTest::keyClick(m_window->CommandField, Qt::Key_Return);
        QCOMPARE(m_window->IntroText->text(),
                 QStringLiteral("Nothing was sent. Connection lost: Input/output error. Waiting "
                                "for the device..."));
    }
    QCOMPARE(m_window->CommandField->text(), QStringLiteral("xx"));
    QVERIFY(connection->writes.isEmpty());
    QVERIFY(m_fixture->dialogs.asked.isEmpty());
    QVERIFY(m_fixture->dialogs.messageBoxes.isEmpty());

    // The port is listed again: the look that follows opens it, and sending works again.
    m_fixture->serial.announceChange();
    m_fixture->clock.advanceMs(PortReturnWatch::kSettleMilliseconds);
    QVERIFY(connection->isOpen());
    for (QPushButton *button :
         {m_window->ContinueButton, m_window->SendETXCommandButton, m_window->SendLFCommandButton,
          m_window->SendCRCommandButton, m_window->SendFileButton})
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    // Return now sends the kept "xx". The reconnection drew a second mark, which is not in the
    // received bytes either.
    QTest::keyClick(m_window->CommandField, Qt::Key_Return);
    QCOMPARE(connection->written(), QByteArray("xx\r"));
    QCOMPARE(markRulesShown(*m_window->SessionLogTextArea), 2);
    QCOMPARE(m_window->SessionLogTextArea->bytes(), QByteArray("kept"));
}

// Columns: whether unsaved received text exists, the scripted answers in order, and whether the
// window closes. With unsaved text the save question comes first, and Alternate means do not save.
// The question about the file comes second. Cancel at either question stops at once.
void TerminalWindowTest::closingWhileAFileIsBeingSent_data() {
    QTest::addColumn<bool>("unsavedText");
    QTest::addColumn<QList<DialogButton>>("answers");
    QTest::addColumn<bool>("closes");
    using B = DialogButton;
    QTest::newRow("stop sending") << false << QList<B>{B::Action} << true;
    QTest::newRow("cancel keeps the window") << false << QList<B>{B::Cancel} << false;
    QTest::newRow("don't save, then stop sending")
        << true << QList<B>{B::Alternate, B::Action} << true;
    QTest::newRow("don't save, then cancel") << true << QList<B>{B::Alternate, B::Cancel} << false;
    QTest::newRow("cancel at the save question asks no more")
        << true << QList<B>{B::Cancel} << false;
}

void TerminalWindowTest::closingWhileAFileIsBeingSent() {
    QFETCH(bool, unsavedText);
    QFETCH(QList<DialogButton>, answers);
    QFETCH(bool, closes);
    openSession();
    m_window->show();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    if (unsavedText) {
        connection->receive("unsaved\r\n");
        m_fixture->clock.advanceMs(20);
    }
    // Bytes still queued on the connection make it look as if a file is still being sent.
    connection->queuedBytes = 150000;
    for (DialogButton answer : answers)
        m_fixture->dialogs.queueAnswer(answer);
    QSignalSpy closed(m_window.get(), &TerminalWindow::closed);

    m_window->CancelButton->click();

    QCOMPARE(m_fixture->dialogs.asked.size(), answers.size());
    const MessageDialogRequest &last = m_fixture->dialogs.asked.constLast();
    if (unsavedText)
        QCOMPARE(m_fixture->dialogs.asked.constFirst().message,
                 QStringLiteral("Do you want to save the session log before closing?"));
    // The file question is checked when it was the only question, or when the save question was
    // passed with don't save.
    if (!unsavedText || answers.size() == 2) {
        QCOMPARE(last.message, QStringLiteral("A file is still being sent to the device. Do you "
                                              "want to stop sending it and close the window?"));
        QCOMPARE(last.actionCaption, QStringLiteral("Stop Sending"));
        QVERIFY(last.cancelVisible);
        QVERIFY(!last.alternateVisible);
    }
    QCOMPARE(closed.size(), closes ? 1 : 0);
    QCOMPARE(m_window->isVisible(), !closes);
    QCOMPARE(connection->isOpen(), !closes);
    // Closing throws away the queued bytes; staying keeps all 150000.
    QCOMPARE(connection->queuedBytes, closes ? 0 : 150000);

    // Once the line has taken it all, closing asks about the file no more.
    if (!closes && !unsavedText) {
        connection->queuedBytes = 0;
        m_window->CancelButton->click();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(m_fixture->dialogs.asked.size(), answers.size());
    }
}

void TerminalWindowTest::clearAllTextEmptiesOnlyTheSessionArea() {
    openSession();
    m_fixture->serial.lastConnection()->receive("text\r\n");
    m_fixture->clock.advanceMs(20);
    const QByteArray details = m_window->ConnectionLogTextArea->bytes();
    // Clear All Text empties only the session area; the detail area keeps its bytes.
    m_window->ClearLogButton->click();
    QVERIFY(m_window->SessionLogTextArea->bytes().isEmpty());
    QCOMPARE(m_window->ConnectionLogTextArea->bytes(), details);
    // Text had arrived, so textHasArrivedSinceLoggingEnded is still true after the area is
    // emptied.
    QVERIFY(m_window->textHasArrivedSinceLoggingEnded());
}

void TerminalWindowTest::focusReturnsToTheCommandFieldAfterADialog_data() {
    QTest::addColumn<QString>("action");
    for (const char *action :
         {"Begin Logging", "Begin Logging cancelled", "Stop Logging", "Send File", "Export",
          "Export cancelled", "Print cancelled", "Page Setup", "SetBaud cancelled",
          "SetBaud confirmed", "Clear All Text", "Close cancelled", "CR button"})
        QTest::newRow(action) << QString::fromLatin1(action);
}

// Typing goes on in the command field after any dialog of the session page: a focus left on
// a strip button or the session area would lose the next command, and Return would send a bare
// CR through the default button.
void TerminalWindowTest::focusReturnsToTheCommandFieldAfterADialog() {
    QFETCH(QString, action);
    // A temporary folder holds the file that Send File reads, containing "ver\r", and the files
    // that logging and export write.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("commands.txt"));
    QVERIFY(TestFiles::writeFile(file, "ver\r"));
    openSession();
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_fixture->serial.lastConnection()->receive("NV40> ver\r\nNV40 4.02\r\n");
    m_fixture->clock.advanceMs(20);
    ScriptedDialogs &dialogs = m_fixture->dialogs;
    ScriptedFileDialogs &fileDialogs = m_fixture->fileDialogs;
    // As the user would: the mouse leaves the focus where it clicked, the menus where it was.
    const auto press = [](QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); };
    const auto choose = [this](const char *itemName) {
        m_fixture->menuBar.refresh();
        QAction *item = m_fixture->menuBar.item(QLatin1String(itemName));
        QVERIFY(item && item->isEnabled());
        item->trigger();
    };
    // Clicking the session area takes focus away from the command field, so the check at the end
    // shows that focus came back.
    QTest::mouseClick(m_window->SessionLogTextArea, Qt::LeftButton);
    QVERIFY(!m_window->CommandField->hasFocus());

    if (action.startsWith(QLatin1String("Begin Logging")) || action == "Stop Logging") {
        const bool cancelled = action.endsWith(QLatin1String("cancelled"));
        // An empty answer to the save dialog cancels logging. A chosen file also gets a question
        // about the session so far, answered with Action.
        fileDialogs.queueSaveAnswer(cancelled ? QString() : folder.filePath("session.log"));
        // Only the question about the session so far: the file is new.
        if (!cancelled)
            dialogs.queueAnswer(DialogButton::Action);
        press(m_window->SaveLogButton);
        QCOMPARE(m_window->isLogging(), !cancelled);
        // Stopping needs its own click: focus is moved away again, then the same button ends the
        // log.
        if (action == "Stop Logging") {
            QTest::mouseClick(m_window->SessionLogTextArea, Qt::LeftButton);
            press(m_window->SaveLogButton);
            QVERIFY(!m_window->isLogging());
        }
    } else if (action == "Send File") {
        fileDialogs.queueOpenAnswer(file);
        press(m_window->SendFileButton);
        // What is written is the file's bytes followed by one more CR.
        QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("ver\r\r"));
    } else if (action.startsWith(QLatin1String("Export"))) {
        fileDialogs.queueSaveAnswer(action.endsWith(QLatin1String("cancelled"))
                                        ? QString()
                                        : folder.filePath("export.txt"));
        choose("FileExportTerminalLog");
        QCOMPARE(fileDialogs.saveRequests.size(), 1);
        // QTRY_VERIFY polls until the exporter stops writing, so focus is checked only after the
        // export is over.
        QTRY_VERIFY(!m_window->session().exporter().isWriting());
    } else if (action == "Print cancelled") {
        m_fixture->printDialogs.queuePrintAnswer(false);
        choose("FilePrint");
        QCOMPARE(m_fixture->printDialogs.printPrinters.size(), 1);
    } else if (action == "Page Setup") {
        m_fixture->printDialogs.queuePageSetupAnswer(true);
        choose("FilePageSetup");
        QCOMPARE(m_fixture->printDialogs.pageSetupPrinters.size(), 1);
    } else if (action.startsWith(QLatin1String("SetBaud"))) {
        const bool confirmed = action.endsWith(QLatin1String("confirmed"));
        dialogs.queueAnswer(confirmed ? DialogButton::Action : DialogButton::Cancel);
        m_window->CommandField->setText(QStringLiteral("Special SetBaud 9600"));
        press(m_window->ContinueButton);
        QCOMPARE(m_fixture->serial.lastConnection()->written(),
                 confirmed ? QByteArray("Special SetBaud 9600\r") : QByteArray());
    } else if (action == "Clear All Text") {
        press(m_window->ClearLogButton);
        QVERIFY(m_window->session().sessionText().isBlank());
    } else if (action == "CR button") {
        press(m_window->SendCRCommandButton);
        QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("\r"));
    } else if (action == "Close cancelled") {
        // The close is cancelled at its first question, so the window stays open.
        dialogs.queueAnswer(DialogButton::Cancel);
        press(m_window->CancelButton);
        QVERIFY(m_window->isVisible());
    }
    // Every scripted answer was used, so each step asked exactly the questions expected.
    QCOMPARE(dialogs.unansweredCount(), 0);

    QCOMPARE(QApplication::focusWidget(), m_window->CommandField);
    m_fixture->serial.lastConnection()->writes.clear();
    // Typing goes to whatever has focus. Only the command field turns "rate" and Return into
    // exactly "rate\r".
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("rate"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("rate\r"));
}

QTEST_MAIN(TerminalWindowTest)
#include "tst_terminalwindow.moc"
