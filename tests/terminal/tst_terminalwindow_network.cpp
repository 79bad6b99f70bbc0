/*
 * Drives the terminal window's port pop-up on a fixture whose fake serial service lists ttyS0 and
 * ttyUSB0, to check how a network port is asked for, refused, remembered and opened. A test that
 * depends on preferences or services sets them before calling makeWindow. The pop-up's last row
 * opens the address dialog. A good address becomes a row just before that last row, and it also
 * becomes the session's device, the saved device name and the newest history entry. Two tests swap
 * in the real serial service and a local TCP server, to see a raw port open and a refused port
 * explained.
 */
#include "TerminalWindowFixture.h"

#include "core/prefs/NetworkPortHistory.h"
#include "core/serial/QtSerialService.h"
#include "ui/ElidedPopUpMenu.h"
#include "ui/NetworkPortDialog.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <memory>

// The network ports in the port pop-up: the row that asks for one, its dialog, and the ports
// used last, on the fake serial service.
class TerminalWindowNetworkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test starts from a new fixture with two local ports, so every pop-up begins with those
    // two rows ahead of any network rows.
    void init();
    // The window is reset first, so it is gone before the fixture that made it.
    void cleanup();

    void networkPortRowAsksForAnAddress();
    void addressThatNamesNoPortIsSaid_data();
    void addressThatNamesNoPortIsSaid();
    void cancelKeepsThePortChosen();
    void portsUsedLastFollowTheLocalOnes();
    void networkPortInThePreferencesIsChosenAtOpening();
    void rawPortOpensTheSessionAtOnce();
    void refusedPortSaysWhyUnderTheExplanation();

private:
    // Every row's text in order, so a whole pop-up can be compared in one QCOMPARE.
    QStringList rows() const;
    // Selects the last row, which is "Network Port..." in every pop-up these tests build, and
    // returns the dialog that selection opened, found by object name; the result is null if none
    // opened.
    NetworkPortDialog *chooseNetworkPortRow();

    std::unique_ptr<TerminalWindowFixture> m_fixture;
    // Made in each test rather than in init, so a test can change the fixture's preferences or
    // services first.
    std::unique_ptr<TerminalWindow> m_window;
};

void TerminalWindowNetworkTest::init() {
    m_fixture = std::make_unique<TerminalWindowFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyS0"));
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

void TerminalWindowNetworkTest::cleanup() {
    m_window.reset();
    m_fixture.reset();
}

QStringList TerminalWindowNetworkTest::rows() const {
    QStringList texts;
    for (int row = 0; row < m_window->SerialDevicePopUpMenu->count(); ++row)
        texts << m_window->SerialDevicePopUpMenu->itemText(row);
    return texts;
}

NetworkPortDialog *TerminalWindowNetworkTest::chooseNetworkPortRow() {
    m_window->SerialDevicePopUpMenu->setCurrentIndex(m_window->SerialDevicePopUpMenu->count() - 1);
    return m_window->findChild<NetworkPortDialog *>(QStringLiteral("NetworkPortDialog"));
}

void TerminalWindowNetworkTest::networkPortRowAsksForAnAddress() {
    m_window = m_fixture->makeWindow();
    m_window->show();
    QCOMPARE(rows(), QStringList({"ttyS0", "ttyUSB0", "Network Port..."}));
    const QString before = m_window->SerialDevicePopUpMenu->currentText();

    NetworkPortDialog *dialog = chooseNetworkPortRow();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    // While it asks, the row stays on the port chosen before.
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(), before);
    const auto *forms = dialog->findChild<QLabel *>(QStringLiteral("NetworkPortFormsText"));
    QVERIFY(forms->text().contains(QStringLiteral("rfc2217://host:port")));
    QVERIFY(forms->text().contains(QStringLiteral("tcp://host:port")));
    QVERIFY(forms->text().contains(QStringLiteral("not encrypted")));

    // The scheme is in capitals and the address has spaces around it: the expected name shows both
    // trimmed and the scheme lower-cased, while the bracketed host stays as typed.
    dialog->NetworkPortAddressField->setText(QStringLiteral(" RFC2217://[::1]:2217 "));
    dialog->NetworkPortConnectButton->click();
    const QString name = QStringLiteral("rfc2217://[::1]:2217");
    // The new port goes between the local ports and the network row, so the pop-up grows from 3
    // rows to 4.
    QCOMPARE(rows(), QStringList({"ttyS0", "ttyUSB0", name, "Network Port..."}));
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(), name);
    QCOMPARE(m_window->session().connection().device().location, name);
    QCOMPARE(m_fixture->preferences.SerialDeviceName, name);
    QCOMPARE(m_fixture->preferences.networkPorts().names(), QStringList{name});
    // Connect goes on as Continue does.
    QCOMPARE(m_window->session().phase(), TerminalSession::Phase::Connecting);
    QCOMPARE(m_window->windowTitle(),
             QStringLiteral("TALMOREN TERMINAL: rfc2217://[::1]:2217 Session"));
}

// Each row pairs a bad address with words that the problem text must contain. An IPv6 host without
// brackets is refused for that reason; a missing scheme and an empty field both ask for one of the
// two schemes.
void TerminalWindowNetworkTest::addressThatNamesNoPortIsSaid_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("why");
    QTest::newRow("IPv6 without brackets") << "rfc2217://::1:2217"
                                           << "in brackets";
    QTest::newRow("no scheme") << "console7:2217"
                               << "rfc2217:// or tcp://";
    QTest::newRow("empty") << ""
                           << "rfc2217:// or tcp://";
}

void TerminalWindowNetworkTest::addressThatNamesNoPortIsSaid() {
    QFETCH(QString, address);
    QFETCH(QString, why);
    m_window = m_fixture->makeWindow();
    m_window->show();
    NetworkPortDialog *dialog = chooseNetworkPortRow();
    QVERIFY(dialog);
    dialog->NetworkPortAddressField->setText(address);
    dialog->NetworkPortConnectButton->click();
    // A refused address keeps the dialog open, leaves the pop-up at its three rows and keeps the
    // session choosing a port.
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->NetworkPortProblemText->isVisible());
    QVERIFY2(dialog->NetworkPortProblemText->text().contains(why),
             qPrintable(dialog->NetworkPortProblemText->text()));
    QCOMPARE(rows().size(), 3);
    QCOMPARE(m_window->session().phase(), TerminalSession::Phase::ChoosingPort);
}

void TerminalWindowNetworkTest::cancelKeepsThePortChosen() {
    m_window = m_fixture->makeWindow();
    m_window->show();
    // Row 1 is ttyUSB0, so the test can tell that Cancel returns to the row chosen before rather
    // than to the first row.
    m_window->SerialDevicePopUpMenu->setCurrentIndex(1);
    NetworkPortDialog *dialog = chooseNetworkPortRow();
    QVERIFY(dialog);
    dialog->NetworkPortAddressField->setText(QStringLiteral("tcp://console7:4001"));
    dialog->NetworkPortCancelButton->click();
    // The dialog may only go once the event loop runs, so the check retries until no
    // NetworkPortDialog child is left.
    QTRY_VERIFY(!m_window->findChild<NetworkPortDialog *>());
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(), QStringLiteral("ttyUSB0"));
    QCOMPARE(m_window->session().connection().device().name, QStringLiteral("ttyUSB0"));
    QCOMPARE(rows().size(), 3);
    // An address that was typed and then cancelled is not added to the history.
    QVERIFY(m_fixture->preferences.networkPorts().names().isEmpty());
    QCOMPARE(m_window->session().phase(), TerminalSession::Phase::ChoosingPort);
}

void TerminalWindowNetworkTest::portsUsedLastFollowTheLocalOnes() {
    NetworkPortHistory &history = m_fixture->preferences.networkPorts();
    // Adds ports 4001 up to 4000 + kKept + 2, two more than the history keeps, so the two oldest
    // must fall out.
    for (int port = 1; port <= NetworkPortHistory::kKept + 2; ++port)
        QVERIFY(history.add(QStringLiteral("tcp://console7:%1").arg(4000 + port)));
    // Used again: first once more, not twice.
    QVERIFY(history.add(QStringLiteral("tcp://CONSOLE7:4005")));
    m_window = m_fixture->makeWindow();
    const QStringList shown = rows();
    // Two local rows, kKept history rows and the network row; adding 4005 again took no extra row.
    QCOMPARE(shown.size(), 2 + NetworkPortHistory::kKept + 1);
    // The host given in capitals matched the stored lower-case entry, which moved to the top with
    // its stored spelling. The next row, 4022, is the last port added in the loop, 4000 + kKept +
    // 2.
    QCOMPARE(shown.mid(0, 3), QStringList({"ttyS0", "ttyUSB0", "tcp://console7:4005"}));
    QCOMPARE(shown.at(3), QStringLiteral("tcp://console7:4022"));
    // The two oldest went.
    QVERIFY(!shown.contains(QStringLiteral("tcp://console7:4001")));
    QVERIFY(!shown.contains(QStringLiteral("tcp://console7:4002")));
    QVERIFY(shown.contains(QStringLiteral("tcp://console7:4003")));
    QCOMPARE(shown.last(), QStringLiteral("Network Port..."));
    // Kept between runs: the file holds them, newest first.
    QFile file(history.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.at(1), QByteArray("tcp://console7:4005"));
}

void TerminalWindowNetworkTest::networkPortInThePreferencesIsChosenAtOpening() {
    // A network name that is not among the fake ports still becomes the chosen row when it is in
    // the preferences at opening.
    m_fixture->preferences.SerialDeviceName = QStringLiteral("rfc2217://console7.lab:2217");
    m_window = m_fixture->makeWindow();
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(),
             QStringLiteral("rfc2217://console7.lab:2217"));
    QCOMPARE(m_window->session().connection().device().location,
             QStringLiteral("rfc2217://console7.lab:2217"));
    QVERIFY(m_window->ContinueButton->isEnabled());
}

void TerminalWindowNetworkTest::rawPortOpensTheSessionAtOnce() {
    // A raw port's server: it takes the connection and says nothing.
    QTcpServer server;
    // Port 0 lets the system pick a free port, and serverPort then gives the one it picked.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QtSerialService serial;
    m_fixture->windowServices.serial = &serial;
    const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    m_fixture->preferences.SerialDeviceName = name;
    m_window = m_fixture->makeWindow();
    m_window->show();
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(), name);
    m_window->ContinueButton->click();
    // The connect really happens here, so the test waits up to 5 s for the session page.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentPage(), int(TerminalWindow::kSessionPage), 5000);
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Connection Active on ") + name +
                                              QStringLiteral(" (rate set by the server)"));
    // A raw port has no rate to choose, so the rate menu keeps a single disabled entry.
    QCOMPARE(m_window->BaudRatePopUpMenu->count(), 1);
    QCOMPARE(m_window->BaudRatePopUpMenu->currentText(), QStringLiteral("Set by the server"));
    QVERIFY(!m_window->BaudRatePopUpMenu->isEnabled());
    QVERIFY(m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->windowTitle(),
             QStringLiteral("TALMOREN TERMINAL: ") + name + QStringLiteral(" Session"));
    // The history started empty in the new fixture and now holds only this port.
    QCOMPARE(m_fixture->preferences.networkPorts().names(), QStringList{name});
}

void TerminalWindowNetworkTest::refusedPortSaysWhyUnderTheExplanation() {
    QTcpServer probe;
    // Listening on port 0 and then closing yields a local port that most likely nothing listens
    // on, so connecting to it is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QtSerialService serial;
    m_fixture->windowServices.serial = &serial;
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
    m_fixture->preferences.SerialDeviceName = name;
    m_window = m_fixture->makeWindow();
    m_window->show();
    m_window->ContinueButton->click();
    // A refused connection brings the window back to the port page.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->currentPage(), int(TerminalWindow::kPortPage), 5000);
    // The reason follows the usual explanation on a new line and names the host and port.
    QCOMPARE(m_window->InvalidSerialPortText->text(),
             QStringLiteral("The selected serial port failed to connect. Please select a "
                            "different serial port.\nThe connection was refused by "
                            "127.0.0.1:%1: no server takes connections at that port.")
                 .arg(port));
    QVERIFY(!m_window->ContinueButton->isEnabled());
}

QTEST_MAIN(TerminalWindowNetworkTest)
#include "tst_terminalwindow_network.moc"
