/*
 * End-to-end tests that drive a TerminalWindow against a device simulator process on a
 * pseudo-terminal, through the real serial binding and the system clock. init gives each test slot
 * a fresh SimulatedDeviceFixture. Most tests then call openSession, which starts the simulator,
 * builds the window from the fixture and runs detection. They act through the window's widgets and
 * compare three things: what the window shows, what the simulator recorded, and what log or export
 * files hold. Any answer for a message or file dialog is queued in the fixture before the click
 * that asks for it. cleanup destroys the window before the fixture.
 */
#include "SimulatedDeviceFixture.h"
#include "TestFiles.h"

#include "core/records/SessionExporter.h"
#include "ui/Canvas.h"
#include "ui/ProgressWheel.h"
#include "ui/SessionTextArea.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/resource.h>

namespace {

// Milliseconds, shared by every QTest wait and QProcess wait in these tests.
constexpr int kTimeout = 10000;

// The simulated NV40's answer to "ver" typed and sent with its carriage return, echo included.
const QByteArray kVersionReply("ver\r\nNV40 firmware 4.02 (simulated)\r\nNV40>");

// Sums this process's user and system CPU time in microseconds. For example, utime of 1 s 200000
// µs and stime of 0 s 300000 µs give 1,500,000. Only differences between two calls are used, so
// the starting point does not matter.
qint64 cpuMicroseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1'000'000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// Types the text as key clicks and presses Return, so the window's own Return handling sends it
// the way a user's typing would. The tests expect exactly one carriage return per command to reach
// the device.
void typeCommand(TerminalWindow &window, const QString &command) {
    QTest::keyClicks(window.CommandField, command);
    QTest::keyClick(window.CommandField, Qt::Key_Return);
}

} // namespace

// The terminal window on the real serial binding and the system clock, with the device
// simulator on a pseudo-terminal: what only a real tty and real time show.
class TerminalWindowE2ETest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void deviceAt19200IsFoundInTrialTwo();
    void typedCommandsReachTheDeviceWithOneCarriageReturn();
    void controlCharacterButtonsSendOneByte_data();
    void controlCharacterButtonsSendOneByte();
    void setBaudCommandIsWrittenOnlyWhenConfirmed_data();
    void setBaudCommandIsWrittenOnlyWhenConfirmed();
    void portListFollowsSimulatorsThatComeAndGo();
    void portHeldByAnotherProgramGetsTheFailedPortReaction_data();
    void portHeldByAnotherProgramGetsTheFailedPortReaction();
    void deviceVanishingMidSessionIsReportedOnce();
    void unpluggedDeviceIsReconnectedAndTheLogSaysWhen();
    void bannerRightAfterThePromptIsAllShown();
    void burstBeforeAHangUpIsShownAndLogged_data();
    void burstBeforeAHangUpIsShownAndLogged();
    void closingWhileAFileIsBeingSent_data();
    void closingWhileAFileIsBeingSent();
    void sentFileReachesTheDeviceUnchanged_data();
    void sentFileReachesTheDeviceUnchanged();

private:
    // Reports a failure at its own file and line and returns false, so callers wrap it in QVERIFY
    // to end the test there.
    bool openSession(const QStringList &simulatorArguments = {});
    bool startLogging(const QString &path);
    bool sendVersionCommandAndWaitForTheReply();
    // Bytes the simulator recorded after openSession returned, without the carriage returns that
    // detection sent.
    QByteArray heardSinceSessionOpened() const;

    std::unique_ptr<SimulatedDeviceFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
    // Length of the simulator's recording when the session opened, used as the offset by
    // heardSinceSessionOpened; zero until openSession succeeds.
    qsizetype m_heardBeforeSession = 0;
};

void TerminalWindowE2ETest::init() {
    m_fixture = std::make_unique<SimulatedDeviceFixture>();
}

void TerminalWindowE2ETest::cleanup() {
    // The window goes first, while the fixture that built it still exists.
    m_window.reset();
    m_fixture.reset();
}

// An NV40 at 115200, found in trial 1.
bool TerminalWindowE2ETest::openSession(const QStringList &simulatorArguments) {
    SimulatorProcess &simulator = m_fixture->simulator;
    if (!simulator.start(QStringLiteral("NV40"), 115200, simulatorArguments)) {
        // qFail records the failure but does not return from this helper, so the explicit false is
        // what stops the caller.
        QTest::qFail(qPrintable(simulator.errorString()), __FILE__, __LINE__);
        return false;
    }
    m_window = m_fixture->makeWindow();
    if (!m_fixture->detect(*m_window)) {
        QTest::qFail("the session did not open", __FILE__, __LINE__);
        return false;
    }
    // Snapshot taken after detection, so the trial carriage returns are left out of later
    // comparisons.
    m_heardBeforeSession = simulator.recorded().size();
    return true;
}

// The device answers in order, so once this reply is shown it has heard everything written
// before the command.
bool TerminalWindowE2ETest::sendVersionCommandAndWaitForTheReply() {
    // This is the order barrier for the tests: every byte written before "ver" must already have
    // reached the device once the reply shows.
    typeCommand(*m_window, QStringLiteral("ver"));
    // Polls until the session area ends with the whole echoed reply and prompt, or kTimeout
    // passes.
    if (!QTest::qWaitFor(
            [this] { return m_window->SessionLogTextArea->bytes().endsWith(kVersionReply); },
            kTimeout)) {
        QTest::qFail("the device did not answer ver", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Into a new file, from now on.
bool TerminalWindowE2ETest::startLogging(const QString &path) {
    // The save answer is queued before the click that opens the save dialog.
    m_fixture->fileDialogs.queueSaveAnswer(path);
    // When the session area already holds text, the window asks one more question; it is answered
    // with Action so that logging starts. A blank area gets no question, and queuing an answer
    // then would leave it unused.
    if (!m_window->SessionLogTextArea->isBlank())
        m_fixture->dialogs.queueAnswer(DialogButton::Action);
    m_window->SaveLogButton->click();
    if (!m_window->isLogging()) {
        QTest::qFail("logging did not begin", __FILE__, __LINE__);
        return false;
    }
    return true;
}

QByteArray TerminalWindowE2ETest::heardSinceSessionOpened() const {
    // For example, with detection recording "\r", the offset is 1 and only later bytes are
    // returned.
    return m_fixture->simulator.recorded().mid(m_heardBeforeSession);
}

void TerminalWindowE2ETest::deviceAt19200IsFoundInTrialTwo() {
    SimulatorProcess &simulator = m_fixture->simulator;
    QVERIFY2(simulator.start("NV40", 19200), qPrintable(simulator.errorString()));
    m_window = m_fixture->makeWindow();
    // The simulator's port is preselected in the menu when the window opens.
    QCOMPARE(m_window->SerialDevicePopUpMenu->currentText(), simulator.portName());

    QVERIFY(m_fixture->detect(*m_window));

    QCOMPARE(m_window->IntroText->text(),
             "Connection Active on serial " + simulator.portName() + " at 19200 baud");
    QCOMPARE(m_window->windowTitle(), "TALMOREN TERMINAL: " + simulator.portName() + " Session");
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    // Two trials: 115200 fails and 19200 succeeds.
    QCOMPARE(m_window->ConnectionLogTextArea->bytes().count("Testing Baud Rate "), 2);
    QCOMPARE(m_window->BaudRatePopUpMenu->currentText(), QStringLiteral("19200"));
    QCOMPARE(m_fixture->preferences.baudRate, 19200);
    QCOMPARE(simulator.portSpeed(), qint64(19200));
    QCOMPARE(m_window->ContinueButton->text(), QStringLiteral("Send"));
    QVERIFY(m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->CancelButton->text(), QStringLiteral("Close"));
    QVERIFY(m_window->SendFileButton->isVisible());

    // Trial 1 drew noise from the device at the wrong speed (never a line feed), shown and
    // not taken for a prompt.
    const QByteArray details = m_window->ConnectionLogTextArea->bytes();
    const QByteArray trialOne("Testing Baud Rate 115200\n");
    const QByteArray trialTwo("Proper response not received at Baud Rate 115200\n"
                              "Continuing test: Part 2\n"
                              "Testing Baud Rate 19200\n"
                              "\r\nNV40>");
    QVERIFY2(details.startsWith(trialOne), details.constData());
    QVERIFY2(details.endsWith(trialTwo), details.constData());
    QVERIFY(details.size() > trialOne.size() + trialTwo.size());
    // The bytes between the trial-one header and the trial-two block are whatever the device sent
    // at the wrong speed. The size check above guarantees this slice is not empty.
    const QByteArray noise =
        details.mid(trialOne.size(), details.size() - trialOne.size() - trialTwo.size());
    QVERIFY(!noise.contains('\n'));
    QVERIFY(m_window->SessionLogTextArea->bytes().isEmpty());

    // One carriage return per trial, and the prompt has ended the search.
    QVERIFY(!m_window->session().trialIsUnderWay());
    // One carriage return per trial and nothing else; no bytes were sent after the prompt was
    // found.
    QCOMPARE(simulator.recorded(), QByteArray("\r\r"));
}

void TerminalWindowE2ETest::typedCommandsReachTheDeviceWithOneCarriageReturn() {
    QVERIFY(openSession());
    // After detection, keyboard focus lands in the command field, so typing works at once.
    QVERIFY(m_window->focusWidget() == m_window->CommandField);

    typeCommand(*m_window, QStringLiteral("echo Hello, device"));
    QVERIFY(m_window->CommandField->text().isEmpty());
    QVERIFY(sendVersionCommandAndWaitForTheReply());

    // Each command ends with a single carriage return and no line feed.
    QCOMPARE(heardSinceSessionOpened(), QByteArray("echo Hello, device\rver\r"));
    // The simulator echoes the command and answers with CR LF line ends, followed by its prompt.
    QCOMPARE(m_window->SessionLogTextArea->bytes(),
             "echo Hello, device\r\nHello, device\r\nNV40>" + kVersionReply);
    QVERIFY(m_window->CommandField->text().isEmpty());
}

void TerminalWindowE2ETest::controlCharacterButtonsSendOneByte_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");
    // Each row names the button's objectName, the single byte it must write, and what the device
    // shows in reply.
    QTest::newRow("ETX") << "SendETXCommandButton" << QByteArray("\x03")
                         << QByteArray("^C\r\nNV40>");
    // The simulated device ignores a line feed, as devices fed CR LF do.
    QTest::newRow("LF") << "SendLFCommandButton" << QByteArray("\n") << QByteArray();
    QTest::newRow("CR") << "SendCRCommandButton" << QByteArray("\r") << QByteArray("\r\nNV40>");
}

void TerminalWindowE2ETest::controlCharacterButtonsSendOneByte() {
    QFETCH(QString, button);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    QVERIFY(openSession());
    // Found by object name, so a renamed button fails here rather than in the click.
    auto *pressed = m_window->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    QVERIFY(pressed->isVisible());

    pressed->click();
    QVERIFY(sendVersionCommandAndWaitForTheReply());

    // The button wrote exactly its one byte, ahead of the barrier command.
    QCOMPARE(heardSinceSessionOpened(), sent + "ver\r");
    // For the LF row the reply is empty, so only the ver reply appears.
    QCOMPARE(m_window->SessionLogTextArea->bytes(), reply + kVersionReply);
}

void TerminalWindowE2ETest::setBaudCommandIsWrittenOnlyWhenConfirmed_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("written");
    // Only a confirmed change lets the command reach the device, with its carriage return.
    QTest::newRow("confirmed") << int(DialogButton::Action) << QByteArray("Special SetBaud 9600\r");
    QTest::newRow("cancelled") << int(DialogButton::Cancel) << QByteArray();
}

void TerminalWindowE2ETest::setBaudCommandIsWrittenOnlyWhenConfirmed() {
    QFETCH(int, answer);
    QFETCH(QByteArray, written);
    QVERIFY(openSession());
    m_fixture->dialogs.queueAnswer(DialogButton(answer));

    typeCommand(*m_window, QStringLiteral("Special SetBaud 9600"));

    // Exactly one dialog is asked, whichever answer is queued.
    QCOMPARE(m_fixture->dialogs.asked.size(), 1);
    QCOMPARE(m_fixture->dialogs.asked.first().title, QStringLiteral("Baud Rate Change"));
    QCOMPARE(m_fixture->dialogs.asked.first().icon, MessageDialogRequest::Icon::Caution);
    // The field is cleared in both cases, cancelled included.
    QVERIFY(m_window->CommandField->text().isEmpty());
    QVERIFY(sendVersionCommandAndWaitForTheReply());
    QCOMPARE(heardSinceSessionOpened(), written + "ver\r");
    // The window's own rate stays; only the device would change.
    QCOMPARE(m_fixture->simulator.portSpeed(), qint64(115200));
    // The session's own connection still reports the detected rate.
    QCOMPARE(TerminalSession::getBaudRateAsString(m_window->session().connection()),
             QStringLiteral("115200"));
}

void TerminalWindowE2ETest::portListFollowsSimulatorsThatComeAndGo() {
    SimulatorProcess &first = m_fixture->simulator;
    QVERIFY2(first.start("NV40", 115200), qPrintable(first.errorString()));
    m_window = m_fixture->makeWindow();
    ElidedPopUpMenu *menu = m_window->SerialDevicePopUpMenu;
    // Opening and closing the popup is what refreshes the port list. Before that, a newly started
    // simulator is not in the menu, as the check on findText shows.
    const auto rowsShownOnOpening = [menu] {
        menu->showPopup();
        menu->hidePopup();
        QStringList rows;
        for (int row = 0; row < menu->count(); ++row)
            rows << menu->itemText(row);
        return rows;
    };
    QCOMPARE(menu->currentText(), first.portName());

    // Plugged in after the window opened.
    SimulatorProcess later;
    QVERIFY2(later.start("NV30", 115200, {"--name", "Later NV30"}),
             qPrintable(later.errorString()));
    QCOMPARE(menu->findText(later.portName()), -1);
    QStringList rows = rowsShownOnOpening();
    QVERIFY(rows.contains(later.portName()));
    QVERIFY(rows.contains(first.portName()));
    // Refreshing the list keeps the current choice.
    QCOMPARE(menu->currentText(), first.portName());

    // The user picks the new one; the first is pulled out and leaves the list, the choice stays.
    menu->setCurrentIndex(menu->findText(later.portName()));
    first.stop();
    rows = rowsShownOnOpening();
    QVERIFY(!rows.contains(first.portName()));
    // After the first port disappears, the user's pick of the later port stays selected.
    QCOMPARE(menu->currentText(), later.portName());
    // Detection then runs on the picked port, and the intro names it by the simulator's --name.
    QVERIFY(m_fixture->detect(*m_window));
    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Connection Active on serial Later NV30 at 115200 baud"));
}

void TerminalWindowE2ETest::portHeldByAnotherProgramGetsTheFailedPortReaction_data() {
    QTest::addColumn<bool>("lockThePty");
    // The same port is locked either through its pseudo-terminal path or through its link path;
    // both must be seen as in use.
    QTest::newRow("held through the pseudo-terminal") << true;
    QTest::newRow("held through the link") << false;
}

void TerminalWindowE2ETest::portHeldByAnotherProgramGetsTheFailedPortReaction() {
    QFETCH(bool, lockThePty);
    const QString flock = QStandardPaths::findExecutable("flock");
    if (flock.isEmpty())
        QSKIP("needs flock(1) from util-linux to hold the port as another program");
    SimulatorProcess &held = m_fixture->simulator;
    QVERIFY2(held.start("NV40", 115200), qPrintable(held.errorString()));
    SimulatorProcess spare;
    QVERIFY2(spare.start("NV30", 115200, {"--name", "Spare NV30"}),
             qPrintable(spare.errorString()));

    // As another terminal program does: flock on its own descriptor of the port, kept until
    // the holder's standard input ends.
    QProcess holder;
    // flock --nonblock takes the lock at once or fails. "echo locked" reports success, and "exec
    // cat" keeps the holder alive until its standard input is closed.
    holder.start(flock, {"--nonblock", "--close", lockThePty ? held.ptyPath() : held.linkPath(),
                         "sh", "-c", "echo locked; exec cat"});
    // The window is only built after the lock is confirmed, so the port is already held when
    // Continue is pressed.
    QVERIFY(holder.waitForReadyRead(kTimeout));
    QCOMPARE(holder.readLine(), QByteArray("locked\n"));

    m_window = m_fixture->makeWindow();
    // Starts detection on the held port. It fails before any write and stays on the port page.
    m_window->ContinueButton->click();

    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kPortPage));
    QCOMPARE(m_window->InvalidSerialPortText->text(),
             QStringLiteral("The selected serial port failed to connect. Please select a "
                            "different serial port.\nThe serial port is in use by another "
                            "program."));
    QVERIFY(m_window->CautionIconCanvas->isVisible());
    QVERIFY(!m_window->ContinueButton->isEnabled());
    QCOMPARE(m_window->ContinueButton->text(), QStringLiteral("Continue"));
    // No session exists: the window keeps the title it opened with.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TALMOREN Terminal"));
    QVERIFY(!m_window->session().trialIsUnderWay());
    QVERIFY(!m_window->session().connection().isOpen());
    // Only trial one's heading appears; no further rates are tried on a held port.
    QCOMPARE(m_window->ConnectionLogTextArea->bytes(), QByteArray("Testing Baud Rate 115200\n"));

    // Another port makes Continue usable again; the explanation, which was the held port's,
    // goes.
    const int spareRow = m_window->SerialDevicePopUpMenu->findText(spare.portName());
    QVERIFY(spareRow >= 0);
    m_window->SerialDevicePopUpMenu->setCurrentIndex(spareRow);
    // Choosing another port alone enables Continue again.
    QVERIFY(m_window->ContinueButton->isEnabled());
    QVERIFY(m_fixture->detect(*m_window));
    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Connection Active on serial Spare NV30 at 115200 baud"));
    QVERIFY(m_window->CautionIconCanvas->isHidden());
    // The caution text is cleared once a session opens on another port.
    QCOMPARE(m_window->InvalidSerialPortText->text(), QString());

    // Nothing reached the held device; the holder still has its port.
    QCOMPARE(held.recorded(), QByteArray());
    QCOMPARE(holder.state(), QProcess::Running);
    // Closing cat's input ends the holder; exit code 0 shows that flock held its lock throughout.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(kTimeout));
    QCOMPARE(holder.exitCode(), 0);
}

void TerminalWindowE2ETest::deviceVanishingMidSessionIsReportedOnce() {
    QVERIFY(openSession());
    // The simulator turns the escaped \r\n into CR LF, as the comparison below shows.
    m_fixture->simulator.request("send session text\\r\\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_window->SessionLogTextArea->bytes(), QByteArray("session text\r\n"),
                              kTimeout);
    // The spy is attached after the session text arrived, so it counts only errors caused by the
    // disappearance.
    QSignalSpy errors(&m_window->session().connection(), &SerialConnection::Error);
    const QByteArray detailsBefore = m_window->ConnectionLogTextArea->bytes();

    // vanish makes the device disappear from under the open port.
    QVERIFY(m_fixture->simulator.vanish());

    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kTimeout);
    const QString reason("The device was disconnected.");
    QCOMPARE(errors.first().first().toString(), reason);
    QVERIFY(!m_window->session().connection().isOpen());
    QCOMPARE(m_window->IntroText->text(),
             "Connection lost: " + reason + " Waiting for the device...");
    // The details area gains exactly one line for the error.
    QCOMPARE(m_window->ConnectionLogTextArea->bytes(),
             detailsBefore + "Serial Port Error:" + reason.toUtf8() + "\n");
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));

    // Qt 6.4 repeats the read error in a tight loop while a dead port stays open. CPU time can
    // only fall short of the wall time on a busy machine, never exceed it.
    const qint64 cpuBefore = cpuMicroseconds();
    QTest::qWait(500);
    const qint64 cpuUsed = cpuMicroseconds() - cpuBefore;
    // 100,000 µs of CPU in 500 ms of waiting allows at most a fifth of one core. A read error
    // repeated in a tight loop would exceed that.
    QVERIFY2(cpuUsed < 100'000, qPrintable(QString("%1 µs of CPU in 500 ms").arg(cpuUsed)));
    // Still one error after the wait: the failure is not reported again.
    QCOMPARE(errors.count(), 1);

    // A command typed into the dead session stays, and the window says why it was not sent.
    typeCommand(*m_window, QStringLiteral("ver"));
    QCOMPARE(m_window->CommandField->text(), QStringLiteral("ver"));
    QCOMPARE(m_window->IntroText->text(),
             "Nothing was sent. Connection lost: " + reason + " Waiting for the device...");
    QCOMPARE(errors.count(), 1);
    // Trying to send does not raise a second port error.
    QCOMPARE(m_window->ConnectionLogTextArea->bytes().count("Serial Port Error:"), 1);

    // What was received can still be exported.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_fixture->fileDialogs.queueSaveAnswer(folder.filePath("export.txt"));
    // The action handler returns false even when the export runs, so the check is on the return
    // value, not on success.
    QVERIFY2(!m_window->_FileExportTerminalLog_Action(), "the command is never marked handled");
    // The export finishes asynchronously, so this waits until the exporter is idle before the file
    // is read.
    QTRY_VERIFY(!m_window->session().exporter().isWriting());
    QFile exported(folder.filePath("export.txt"));
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), QByteArray("session text\r\n"));
}

void TerminalWindowE2ETest::unpluggedDeviceIsReconnectedAndTheLogSaysWhen() {
    QVERIFY(openSession());
    SimulatorProcess &simulator = m_fixture->simulator;
    QTemporaryDir folder;
    const QString logPath = folder.filePath("session log.txt");
    QVERIFY(startLogging(logPath));
    QVERIFY(sendVersionCommandAndWaitForTheReply());
    const QString ptyBefore = simulator.ptyPath();

    QVERIFY(simulator.vanish());
    QTRY_VERIFY_WITH_TIMEOUT(m_window->session().connectionIsLost(), kTimeout);
    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Connection lost: The device was disconnected. Waiting for the "
                            "device..."));
    // Continue (Send) stays disabled while the connection is lost.
    QVERIFY(!m_window->ContinueButton->isEnabled());

    // Replugged: the same name, on another pseudo-terminal. The one it had is taken first, or
    // the system would hand out the same number again.
    const int placeHolder = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(placeHolder >= 0);
    QVERIFY(simulator.comeBack());
    // comeBack happens asynchronously; the path is empty until the new pseudo-terminal exists.
    QTRY_VERIFY_WITH_TIMEOUT(!simulator.ptyPath().isEmpty(), kTimeout);
    QVERIFY2(simulator.ptyPath() != ptyBefore, qPrintable(ptyBefore));
    // The window reconnects by itself once the same name reappears, without any click.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->session().connectionIsLost(), kTimeout);
    QVERIFY2(m_window->IntroText->text().startsWith("Connection Active on serial " +
                                                    simulator.portName() +
                                                    " at 115200 baud (reconnected at "),
             qPrintable(m_window->IntroText->text()));
    QVERIFY(m_window->ContinueButton->isEnabled());
    ::close(placeHolder);
    const QByteArray before = m_window->SessionLogTextArea->bytes();
    typeCommand(*m_window, QStringLiteral("ver"));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->SessionLogTextArea->bytes(), before + kVersionReply,
                              kTimeout);
    // The same button stops logging when clicked while logging is under way.
    m_window->SaveLogButton->click();
    QVERIFY(!m_window->isLogging());

    // The log holds what was received, exactly, with one line for the loss and one for the
    // return between the two replies.
    const QByteArray logged = TestFiles::contentOf(logPath);
    const QByteArray marks("\r-- Connection lost [^\r]+ ------------\r"
                           "\r-- Connection restored [^\r]+ ------------\r");
    // The regular expression matches the whole file. Texts taken from the session are escaped
    // because the prompt and replies hold characters that carry meaning in a pattern. The
    // timestamps in the marks are matched as any run of non-CR characters.
    const QRegularExpression layout("^\r-- Log started [^\r]+ ------------\r\r" +
                                    QRegularExpression::escape(QString::fromUtf8(before)) +
                                    QString::fromUtf8(marks) +
                                    QRegularExpression::escape(QString::fromUtf8(kVersionReply)) +
                                    "\r\r-- Log stopped [^\r]+ ------------\r$");
    QVERIFY2(layout.match(QString::fromUtf8(logged)).hasMatch(), logged.constData());
}

void TerminalWindowE2ETest::bannerRightAfterThePromptIsAllShown() {
    // Banner length in bytes, passed to the simulator and to floodText so that both produce the
    // same text.
    constexpr int banner = 200000;
    // Found at 115200 while the rate list shows the preferred 1200: recognition selects
    // another row, which sets the trial's rate again.
    m_fixture->preferences.baudRate = 1200;
    QVERIFY(openSession({"--banner", QString::number(banner)}));
    // The exact bytes the simulator sends for a banner of this length.
    const QByteArray expected = SimulatorProcess::floodText(banner);

    // The prompt ends the detail area; every byte after it is the session's, also those that
    // came in the same read as the prompt.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->SessionLogTextArea->bytes().size() >= expected.size(),
                             kTimeout);
    // Detection shows only its heading and the prompt; none of the banner leaks into the details
    // area.
    QCOMPARE(m_window->ConnectionLogTextArea->bytes(),
             QByteArray("Testing Baud Rate 115200\n\r\nNV40>"));
    QCOMPARE(m_window->SessionLogTextArea->bytes().size(), expected.size());
    QVERIFY(m_window->SessionLogTextArea->bytes() == expected);
}

void TerminalWindowE2ETest::burstBeforeAHangUpIsShownAndLogged_data() {
    // The rows give the stream, the hang-up kind and the byte count fetched below.
    SimulatorProcess::addHangUpRows();
}

void TerminalWindowE2ETest::burstBeforeAHangUpIsShownAndLogged() {
    QFETCH(QString, stream);
    QFETCH(QString, hangUp);
    QFETCH(int, bytes);
    QVERIFY(openSession());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString logPath = folder.filePath("session log.txt");
    QVERIFY(startLogging(logPath));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log's opening block, read now so that the content written after it can be located
    // exactly.
    const QByteArray startBlock = log.readAll();
    log.close();
    // Attached after logging started, so only the hang-up's error is counted.
    QSignalSpy errors(&m_window->session().connection(), &SerialConnection::Error);
    SimulatorProcess &simulator = m_fixture->simulator;

    // The window is busy (no event loop runs) from the first byte to the hang-up, as when it
    // paints, writes a file or shows a dialog: the bytes must leave the kernel all the same.
    QVERIFY(simulator.sendThenHangUp(stream, hangUp));

    // The hang-up is reported once, as a port error.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kTimeout);
    const QByteArray expected = SimulatorProcess::floodText(bytes);
    QCOMPARE(m_window->SessionLogTextArea->bytes().size(), expected.size());
    QVERIFY(m_window->SessionLogTextArea->bytes() == expected);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    // Every byte, then the line that marks the loss.
    QVERIFY(logged.startsWith(startBlock + expected));
    const QString lossLine = QString::fromUtf8(logged.mid(startBlock.size() + expected.size()));
    // After the burst comes exactly one loss line and nothing more; its timestamp is matched as
    // any text without CR or LF.
    QVERIFY2(QRegularExpression("^\\r-- Connection lost [^\\r\\n]+ ------------\\r$")
                 .match(lossLine)
                 .hasMatch(),
             qPrintable(lossLine));
    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Connection lost: The device was disconnected. Waiting for the "
                            "device..."));

    // Logging still stops as usual after the loss.
    m_window->SaveLogButton->click();
    QVERIFY(!m_window->isLogging());
}

void TerminalWindowE2ETest::closingWhileAFileIsBeingSent_data() {
    QTest::addColumn<bool>("deviceVanishes");
    // Answers queued for the close confirmation. The count asked must equal the count given.
    QTest::addColumn<QList<DialogButton>>("answers");
    QTest::addColumn<bool>("closes");
    using B = DialogButton;
    QTest::newRow("cancel keeps sending") << false << QList<B>{B::Cancel} << false;
    QTest::newRow("stop sending") << false << QList<B>{B::Action} << true;
    QTest::newRow("the device vanished: nothing left to ask about") << true << QList<B>{} << true;
}

void TerminalWindowE2ETest::closingWhileAFileIsBeingSent() {
    QFETCH(bool, deviceVanishes);
    QFETCH(QList<DialogButton>, answers);
    QFETCH(bool, closes);
    // 2 MiB, far more than the device takes while it is held.
    constexpr int kFileSize = 2 * 1024 * 1024;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath("program.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(kFileSize, 'p')), kFileSize);
    file.close();
    QVERIFY(openSession());
    SimulatorProcess &simulator = m_fixture->simulator;
    // The device stops reading, so most of the file waits in the window's connection.
    QCOMPARE(simulator.request("hold"), QStringLiteral("ok hold"));
    m_fixture->fileDialogs.queueOpenAnswer(file.fileName());
    m_window->SendFileButton->click();
    // Gives the window time to queue the file in its connection.
    QTest::qWait(100);
    // More than 1 MiB is still waiting to be written.
    QVERIFY(m_window->session().connection().bytesToWrite() > kFileSize / 2);
    if (deviceVanishes) {
        QSignalSpy errors(&m_window->session().connection(), &SerialConnection::Error);
        QVERIFY(simulator.vanish());
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kTimeout);
        // After the loss, nothing stays queued, so there is no sending left to confirm.
        QCOMPARE(m_window->session().connection().bytesToWrite(), 0);
    }
    for (DialogButton answer : answers)
        m_fixture->dialogs.queueAnswer(answer);
    QSignalSpy closed(m_window.get(), &TerminalWindow::closed);

    // Close asks for confirmation only while bytes are still waiting to go out.
    m_window->CancelButton->click();

    // One question when sending is under way; none after the device vanished.
    QCOMPARE(m_fixture->dialogs.asked.size(), answers.size());
    QCOMPARE(closed.size(), closes ? 1 : 0);
    if (closes)
        return;
    // Still sending: the device gets the whole file once it reads again.
    QVERIFY(m_window->session().connection().bytesToWrite() > 0);
    QCOMPARE(simulator.request("release"), QStringLiteral("ok release"));
    // The whole file plus one byte: the carriage return the window sends after a file, as the file
    // test below also shows.
    QTRY_COMPARE_WITH_TIMEOUT(heardSinceSessionOpened().size(), kFileSize + 1, kTimeout);
    QCOMPARE(m_window->session().connection().bytesToWrite(), 0);
}

void TerminalWindowE2ETest::sentFileReachesTheDeviceUnchanged_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("warned");
    QTest::newRow("text file") << "program.txt" << 1 << false;
    // This file name brings a warning that must be confirmed before the file is sent.
    QTest::newRow("device program, confirmed") << "NVRELAY.EXT" << 1 << true;
    // More than a pseudo-terminal takes at once: the single write is queued whole.
    QTest::newRow("larger than the line's buffer") << "large.txt" << 600 << false;
}

void TerminalWindowE2ETest::sentFileReachesTheDeviceUnchanged() {
    QFETCH(QString, fileName);
    QFETCH(int, copies);
    QFETCH(bool, warned);
    QByteArray piece("first line\r\nsecond line\r\n");
    // Every byte from 0x80 to 0xFF is included, to show that high bytes pass through untranslated.
    for (int value = 0x80; value <= 0xFF; ++value)
        piece += char(value);
    piece += "\r\nlast line without an end";
    // One piece is 25 + 128 + 26 = 179 bytes, so 600 copies make 107,400 bytes.
    const QByteArray content = piece.repeated(copies);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    QVERIFY(openSession());
    m_fixture->fileDialogs.queueOpenAnswer(file.fileName());
    // The confirmation is queued only for the row that expects the warning.
    if (warned)
        m_fixture->dialogs.queueAnswer(DialogButton::Action);

    m_window->SendFileButton->click();

    QCOMPARE(m_fixture->fileDialogs.openRequests.size(), 1);
    QCOMPARE(m_fixture->dialogs.asked.size(), warned ? 1 : 0);
    // No message boxes appear for any row.
    QCOMPARE(m_fixture->dialogs.messageBoxes, QStringList());
    QVERIFY(sendVersionCommandAndWaitForTheReply());
    // The device receives the file byte for byte, then one carriage return, then the barrier
    // command.
    QCOMPARE(heardSinceSessionOpened(), content + "\rver\r");
}

// Builds the application object and runs every private slot as a test. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TerminalWindowE2ETest)
#include "tst_terminalwindow_e2e.moc"
