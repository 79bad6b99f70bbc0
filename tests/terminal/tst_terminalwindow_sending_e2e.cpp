/*
 * Sends files and pasted text through a TerminalWindow to a simulated NV40 device on a
 * pseudo-terminal, then checks which lines the device heard, using the simulator's recording, and
 * what the window reported. Each test calls openSession to start the simulator with its own
 * arguments and to detect it. It then queues a file-dialog answer before it starts a send, because
 * the send asks that dialog for its file. waitForEnd polls the session until it stops sending.
 * init makes a fresh fixture for each test, and cleanup destroys the window before the fixture.
 */
#include "SimulatedDeviceFixture.h"
#include "TestFiles.h"

#include "ui/ElidedLabel.h"
#include "ui/SendStrip.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The lines of a configuration file: "set p001 1", "set p002 2", ...
QList<QByteArray> numberedLines(int count) {
    QList<QByteArray> lines;
    for (int line = 1; line <= count; ++line)
        lines << "set p" + QByteArray::number(line).rightJustified(3, '0') + ' ' +
                     QByteArray::number(line);
    return lines;
}

// What the device heard after detection's carriage returns, split at its carriage returns.
QList<QByteArray> heardLines(const QByteArray &recorded) {
    // Detection leaves carriage returns ahead of the first line, and these are skipped. For
    // "\r\rset a\rset b\r", start is 2 and the split gives "set a", "set b" and an empty piece.
    // Only that one trailing empty piece is dropped.
    qsizetype start = 0;
    while (start < recorded.size() && recorded.at(start) == '\r')
        ++start;
    QList<QByteArray> lines = recorded.mid(start).split('\r');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The default wait for a whole send. waitForEnd returns false if the session is still sending when
// this time runs out.
constexpr int kSendTimeoutMs = 60000;

} // namespace

// Sends to the simulator on a pseudo-terminal, in real time: a device that drops what arrives
// while it works on a line, one that answers errors, one that stops answering, one that is
// unplugged and plugged in again mid-send.
class TerminalWindowSendingE2eTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void linesAtTheDevicesPaceAreHeardOnceInOrder();
    void oneWriteToASlowDeviceLosesLines();
    void stopEndsTheSendAndNothingMoreIsHeard();
    void lineWithoutPromptIsSentAgainOnRetry();
    void errorReplyStopsAtItsLine();
    void unplugMidSendPausesAndResumesAtTheUnconfirmedLine();
    void pastedLinesGoLineByLine();

private:
    bool openSession(const QStringList &arguments);
    void sendLines(const QList<QByteArray> &lines);
    QString writeFile(const QByteArray &content, const QString &name = QStringLiteral("cfg.txt"));
    bool waitForEnd(int ms = kSendTimeoutMs) {
        // qWaitFor keeps processing events while it polls, so the send goes on in the meantime.
        return QTest::qWaitFor([this] { return !m_window->session().isSending(); }, ms);
    }

    std::unique_ptr<SimulatedDeviceFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
    // There is one folder per test object, and writeFile overwrites any earlier file of the same
    // name in it.
    QTemporaryDir m_folder;
};

void TerminalWindowSendingE2eTest::init() {
    m_fixture = std::make_unique<SimulatedDeviceFixture>();
}

void TerminalWindowSendingE2eTest::cleanup() {
    // The window goes first, while the fixture that made it still exists.
    m_window.reset();
    m_fixture.reset();
}

bool TerminalWindowSendingE2eTest::openSession(const QStringList &arguments) {
    // The simulator answers as an NV40 at 115200 baud. On failure, the callers print its
    // errorString.
    if (!m_fixture->simulator.start(QStringLiteral("NV40"), 115200, arguments))
        return false;
    m_window = m_fixture->makeWindow();
    return m_fixture->detect(*m_window);
}

QString TerminalWindowSendingE2eTest::writeFile(const QByteArray &content, const QString &name) {
    const QString path = m_folder.filePath(name);
    if (!TestFiles::writeFile(path, content))
        QTest::qFail("the file could not be written", __FILE__, __LINE__);
    return path;
}

void TerminalWindowSendingE2eTest::sendLines(const QList<QByteArray> &lines) {
    // Lines are joined with '\n' and the last one is terminated too. The answer must be queued
    // before sendFileLineByLine, because that call asks the file dialog for the file.
    m_fixture->fileDialogs.queueOpenAnswer(writeFile(lines.join('\n') + '\n'));
    m_window->session().sendFileLineByLine();
}

void TerminalWindowSendingE2eTest::linesAtTheDevicesPaceAreHeardOnceInOrder() {
    constexpr int kLines = 200;
    // The simulator spends 20 ms on each line, so the sender has to wait for each prompt before it
    // sends the next line.
    constexpr int kLineTimeMs = 20;
    QVERIFY2(openSession({QStringLiteral("--line-time"), QString::number(kLineTimeMs)}),
             qPrintable(m_fixture->simulator.errorString()));
    const QList<QByteArray> lines = numberedLines(kLines);
    QElapsedTimer elapsed;
    elapsed.start();
    sendLines(lines);
    // The send strip appears as soon as the send starts, before any line is confirmed.
    QVERIFY(m_window->SessionSendStrip->isVisible());
    QVERIFY(waitForEnd());
    const qint64 took = elapsed.elapsed();

    // Each of the 200 lines was heard once and in order, so nothing was dropped while the device
    // was busy.
    QCOMPARE(heardLines(m_fixture->simulator.recorded()), lines);
    QVERIFY2(m_window->IntroText->text().startsWith(QStringLiteral("Sent 200 lines in ")),
             qPrintable(m_window->IntroText->text()));
    QVERIFY(!m_window->SessionSendStrip->isVisible());

    // The line's time on the wire: its bytes and the carriage return, 10 bits each.
    double wireMs = 0;
    for (const QByteArray &line : lines)
        wireMs += (line.size() + 1) * 10 * 1000.0 / 115200;
    // With 200 lines at 20 ms this gives 1.3 × (4000 + 216), about 5481 ms, so the check below
    // fails only past about 21925 ms.
    const double target = 1.3 * (kLines * kLineTimeMs + wireMs);
    qInfo("200 lines at %d ms a line took %lld ms; the target is %.0f ms (%.2f of it)", kLineTimeMs,
          took, target, took / target);
    // The figure is the benchmark's to hold; here only a machine far too loaded would fail.
    QVERIFY2(took < 4 * target, qPrintable(QString::number(took)));
}

void TerminalWindowSendingE2eTest::oneWriteToASlowDeviceLosesLines() {
    QVERIFY2(openSession({QStringLiteral("--line-time"), QStringLiteral("20")}),
             qPrintable(m_fixture->simulator.errorString()));
    const QList<QByteArray> lines = numberedLines(200);
    // The lines are joined with carriage returns and sent with Send File, so the whole file goes
    // out in one write with no waiting for prompts.
    const QByteArray content = lines.join('\r');
    m_fixture->fileDialogs.queueOpenAnswer(writeFile(content));
    m_window->SendFileButton->click();
    QVERIFY(waitForEnd());
    // The file and the carriage return after it.
    QVERIFY2(m_window->IntroText->text().startsWith(
                 QStringLiteral("Sent %1 bytes in ").arg(content.size() + 1)),
             qPrintable(m_window->IntroText->text()));
    // The device was busy with the first line while the rest arrived.
    QTRY_VERIFY(!m_fixture->simulator.recorded().isEmpty());
    QVERIFY(heardLines(m_fixture->simulator.recorded()).size() < 10);
}

void TerminalWindowSendingE2eTest::stopEndsTheSendAndNothingMoreIsHeard() {
    // At 100 ms a line, the send is slow enough to be stopped partway.
    QVERIFY2(openSession({QStringLiteral("--line-time"), QStringLiteral("100")}),
             qPrintable(m_fixture->simulator.errorString()));
    const QList<QByteArray> lines = numberedLines(30);
    sendLines(lines);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->session().sendProgress().done >= 3, 10000);
    m_window->SessionSendStrip->StopSendingButton->click();
    // Stop ends the send at once, without waiting for the device.
    QVERIFY(!m_window->session().isSending());
    const QString intro = m_window->IntroText->text();
    QVERIFY2(intro.startsWith(QStringLiteral("Stopped at line ")), qPrintable(intro));
    // "Stopped at line " is 16 characters, so the number follows it. It is at least 4 because 3
    // lines were already done, and below 30 because the send did not finish.
    const int stoppedAt = intro.mid(16).toInt();
    QVERIFY(stoppedAt >= 4 && stoppedAt < 30);

    // The device finishes the line it has, and a command typed afterwards is the next thing
    // it hears.
    QTRY_VERIFY(m_window->session().sessionText().bytes().endsWith(
        lines.at(stoppedAt - 1) + "\r\n? Unknown command: set\r\nNV40>"));
    m_window->CommandField->setText(QStringLiteral("ver"));
    m_window->ContinueButton->click();
    QTRY_VERIFY(m_window->session().sessionText().bytes().contains("firmware"));
    // The device heard the lines up to and including the one stopped at, then "ver", and nothing
    // else.
    QList<QByteArray> expected = lines.mid(0, stoppedAt);
    expected << "ver";
    QCOMPARE(heardLines(m_fixture->simulator.recorded()), expected);
}

void TerminalWindowSendingE2eTest::lineWithoutPromptIsSentAgainOnRetry() {
    QVERIFY2(openSession({}), qPrintable(m_fixture->simulator.errorString()));
    // A one-second line timeout makes the missing prompt show up quickly.
    m_fixture->preferences.pacing.lineTimeoutSeconds = 1;
    QCOMPARE(m_fixture->simulator.request(QStringLiteral("silent")), QStringLiteral("ok silent"));
    const QList<QByteArray> lines = numberedLines(3);
    sendLines(lines);
    QTRY_VERIFY(m_window->SessionSendStrip->RetryLineButton->isVisible());
    QCOMPARE(m_window->SessionSendStrip->SendStatusText->text(),
             QStringLiteral("No prompt after line 1 within 1 s."));
    QCOMPARE(m_fixture->simulator.request(QStringLiteral("speak")), QStringLiteral("ok speak"));
    m_window->SessionSendStrip->RetryLineButton->click();
    QVERIFY(waitForEnd());
    QVERIFY2(m_window->IntroText->text().startsWith(QStringLiteral("Sent 3 lines in ")),
             qPrintable(m_window->IntroText->text()));
    QCOMPARE(heardLines(m_fixture->simulator.recorded()),
             QList<QByteArray>({lines[0], lines[0], lines[1], lines[2]}));
}

void TerminalWindowSendingE2eTest::errorReplyStopsAtItsLine() {
    // The simulator answers with an error to any line containing "bad value". The errorPattern
    // "ERR" makes the session treat that reply as a failure.
    QVERIFY2(openSession({QStringLiteral("--error-on"), QStringLiteral("bad value")}),
             qPrintable(m_fixture->simulator.errorString()));
    m_fixture->preferences.pacing.errorPattern = QStringLiteral("ERR");
    const QList<QByteArray> lines = {"set a 1", "set b 2", "set c bad value", "set d 4"};
    sendLines(lines);
    QVERIFY(waitForEnd(10000));
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Stopped at line 3: ERR 3 bad value"));
    // The fourth line is never sent, because the send stops at the line whose reply matched.
    QCOMPARE(heardLines(m_fixture->simulator.recorded()), lines.mid(0, 3));
}

void TerminalWindowSendingE2eTest::unplugMidSendPausesAndResumesAtTheUnconfirmedLine() {
    QVERIFY2(openSession({QStringLiteral("--line-time"), QStringLiteral("50")}),
             qPrintable(m_fixture->simulator.errorString()));
    const QList<QByteArray> lines = numberedLines(40);
    sendLines(lines);
    // The unplug waits until five lines are done, so it lands in the middle of the send.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->session().sendProgress().done >= 5, 10000);
    QVERIFY(m_fixture->simulator.vanish());
    QTRY_VERIFY(m_window->SessionSendStrip->SendStatusText->text().startsWith(
        QStringLiteral("Connection lost: sending cfg.txt is paused at line ")));
    // Takes a snapshot of what the device heard before it returns, to show that nothing is sent
    // until Resume.
    const QByteArray heardBeforeReturn = m_fixture->simulator.recorded();
    QVERIFY(m_fixture->simulator.comeBack());
    QTRY_VERIFY_WITH_TIMEOUT(m_window->SessionSendStrip->ResumeSendingButton->isVisible(), 15000);
    QVERIFY2(m_window->SessionSendStrip->SendStatusText->text().startsWith(
                 QStringLiteral("The device is back. Resume cfg.txt at line ")),
             qPrintable(m_window->SessionSendStrip->SendStatusText->text()));
    // lineNumber counts from 1, which is why resumeAt - 1 is used as an index below.
    const qint64 resumeAt = m_window->session().sendProgress().lineNumber;
    // Nothing goes to the device until the user resumes.
    QCOMPARE(m_fixture->simulator.recorded(), heardBeforeReturn);
    m_window->SessionSendStrip->ResumeSendingButton->click();
    QVERIFY(waitForEnd());
    QVERIFY2(m_window->IntroText->text().startsWith(QStringLiteral("Sent 40 lines in ")),
             qPrintable(m_window->IntroText->text()));

    // Every line once, in order, except the one no prompt confirmed, which the user resent.
    QList<QByteArray> heard = heardLines(m_fixture->simulator.recorded());
    // The resumed line may also have been heard before the unplug. If it appears twice, its first
    // copy is removed, and the recording must then equal the file.
    const qsizetype resent = heard.indexOf(lines.at(resumeAt - 1));
    QVERIFY(resent >= 0);
    if (heard.count(lines.at(resumeAt - 1)) == 2)
        heard.removeAt(resent);
    QCOMPARE(heard, lines);
}

void TerminalWindowSendingE2eTest::pastedLinesGoLineByLine() {
    QVERIFY2(openSession({QStringLiteral("--line-time"), QStringLiteral("20")}),
             qPrintable(m_fixture->simulator.errorString()));
    // Three lines with a trailing newline. Pasting them into the command field makes the strip
    // offer to send them line by line rather than as one command.
    QGuiApplication::clipboard()->setText(QStringLiteral("ver\nrate\nhelp\n"));
    m_window->CommandField->setFocus();
    QTest::keyClick(m_window->CommandField, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_window->SessionSendStrip->SendPastedLinesButton->text(),
             QStringLiteral("Send 3 lines line by line"));
    m_window->SessionSendStrip->SendPastedLinesButton->click();
    QVERIFY(waitForEnd(10000));
    QCOMPARE(heardLines(m_fixture->simulator.recorded()),
             QList<QByteArray>({"ver", "rate", "help"}));
    // The device answered each line, and its reply to "help" is in the session text.
    QVERIFY(m_window->session().sessionText().bytes().contains("Commands: help"));
}

QTEST_MAIN(TerminalWindowSendingE2eTest)
#include "tst_terminalwindow_sending_e2e.moc"
