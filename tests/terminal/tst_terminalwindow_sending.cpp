/*
 * Checks what the terminal window shows while it sends lines or a file to a fake device, and how
 * the user steers the send. openSession opens a session at 115200 on the fake ttyUSB0 and clears
 * the writes made while connecting. It then installs a write hook that answers each line ending in
 * a carriage return with its echo and a prompt, unless m_muted is set. Time moves only through the
 * fixture's clock, so timeouts, rates and delays follow advanceMs calls. Tests refresh the
 * fixture's menu bar before reading an item's state.
 */
#include "TerminalWindowFixture.h"
#include "TestFiles.h"

#include "ui/ElidedLabel.h"
#include "ui/FindBar.h"
#include "ui/PacingDialog.h"
#include "ui/SendStrip.h"
#include "ui/SessionTextArea.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

// What the window shows of a send and how the user steers it: the strip in the find bar's
// place, the Session menu's items, the pacing dialog and a paste of several lines. The fake
// device echoes each line and prompts, unless muted.
class TerminalWindowSendingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // m_muted is reset here because the test object lives across test functions, while the fixture
    // and its hook are made anew.
    void init();
    void cleanup();

    void menuItemsFollowTheSend();
    void stripTakesTheFindBarsPlaceAndGivesItBack_data();
    void stripTakesTheFindBarsPlaceAndGivesItBack();
    void timedOutLineOffersRetrySkipStop();
    void sendFileButtonShowsBytesAndStops();
    void pacingDialogKeepsItsSettings();
    void pasteOfSeveralLinesIsOfferedLineByLine();
    void pasteOfOneLineGoesIntoTheField();

private:
    // Must run before a test touches m_window; it makes the window and leaves it on the session
    // page.
    void openSession();
    // Writes the content under m_folder and returns the path; the name is what the strip's status
    // shows, as with cfg.txt.
    QString writeFile(const QByteArray &content, const QString &name = QStringLiteral("cfg.txt"));
    // The strip's buttons that show.
    QStringList stripButtons() const;
    // A control's rectangle in the central widget's coordinates, so that controls under different
    // parents can be compared.
    QRect inContent(const QWidget *control) const {
        return QRect(control->mapTo(m_window->centralWidget(), QPoint(0, 0)), control->size());
    }

    std::unique_ptr<TerminalWindowFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
    QTemporaryDir m_folder;
    // Read by the write hook at every write, so a test can silence the device after openSession.
    bool m_muted = false;
};

void TerminalWindowSendingTest::init() {
    m_fixture = std::make_unique<TerminalWindowFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
    m_muted = false;
}

void TerminalWindowSendingTest::cleanup() {
    m_window.reset();
    m_fixture.reset();
}

void TerminalWindowSendingTest::openSession() {
    // Set up before the window is made and Continue is clicked.
    m_fixture->simulateDevice(115200);
    m_window = m_fixture->makeWindow();
    m_window->show();
    // Key clicks go to the focused widget of the active window, so the window must be active
    // before any shortcut is typed.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->ContinueButton->click();
    // 100 ms on the fixture's clock is enough for the connect, as the page check below requires.
    m_fixture->clock.advanceMs(100);
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    // Bytes written while connecting are dropped, so written() holds only what the test's send
    // wrote.
    m_fixture->serial.lastConnection()->writes.clear();
    // For "a\r" the device answers "a\r\nNV40>", which is the echo without its carriage return,
    // then CR LF and the prompt. A write with no final carriage return, such as a file's bytes,
    // gets no answer.
    m_fixture->serial.onWrite = [this](FakeSerialConnection &connection, const QByteArray &bytes) {
        if (m_muted || !bytes.endsWith('\r'))
            return;
        connection.receive(bytes.chopped(1) + "\r\nNV40>");
    };
}

QString TerminalWindowSendingTest::writeFile(const QByteArray &content, const QString &name) {
    const QString path = m_folder.filePath(name);
    if (!TestFiles::writeFile(path, content))
        QTest::qFail("the file could not be written", __FILE__, __LINE__);
    return path;
}

QStringList TerminalWindowSendingTest::stripButtons() const {
    QStringList shown;
    const SendStrip *strip = m_window->SessionSendStrip;
    for (const QPushButton *button :
         {strip->RetryLineButton, strip->SkipLineButton, strip->ResumeSendingButton,
          strip->SendPastedLinesButton, strip->StopSendingButton}) {
        // isVisibleTo rather than isVisible, so the answer does not depend on whether the window
        // itself is on screen.
        if (button->isVisibleTo(m_window.get()))
            shown << button->text();
    }
    return shown;
}

void TerminalWindowSendingTest::menuItemsFollowTheSend() {
    openSession();
    MenuBar &bar = m_fixture->menuBar;
    bar.refresh();
    QVERIFY(bar.item(QStringLiteral("SessionSendFileLineByLine"))->isEnabled());
    QVERIFY(!bar.item(QStringLiteral("SessionStopSending"))->isEnabled());
    QVERIFY(bar.item(QStringLiteral("SessionPacing"))->isEnabled());

    // Ctrl+Shift+U asks for the file under the item's own title.
    m_muted = true;
    m_fixture->fileDialogs.queueOpenAnswer(writeFile("a\nb\nc\n"));
    m_window->CommandField->setFocus();
    QTest::keyClick(m_window->CommandField, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_fixture->fileDialogs.openRequests.size(), 1);
    QCOMPARE(m_fixture->fileDialogs.openRequests.first().title,
             QStringLiteral("Send File Line by Line"));
    QVERIFY(m_window->CommandField->text().isEmpty());
    // Only the first line is written, with a carriage return in place of its newline.
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("a\r"));
    QVERIFY(m_window->SessionSendStrip->isVisibleTo(m_window.get()));
    QCOMPARE(m_window->SessionSendStrip->SendStatusText->text(),
             QStringLiteral("Sending cfg.txt: line 1 of 3"));
    bar.refresh();
    QVERIFY(!bar.item(QStringLiteral("SessionSendFileLineByLine"))->isEnabled());
    QVERIFY(bar.item(QStringLiteral("SessionStopSending"))->isEnabled());

    QTest::keyClick(m_window->CommandField, Qt::Key_Period, Qt::ControlModifier);
    QVERIFY(!m_window->session().isSending());
    QVERIFY(!m_window->SessionSendStrip->isVisibleTo(m_window.get()));
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Stopped at line 1"));
    // Even after 20 s on the clock, nothing more is written once the send is stopped.
    m_fixture->clock.advanceMs(20000);
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray("a\r"));
    bar.refresh();
    QVERIFY(!bar.item(QStringLiteral("SessionStopSending"))->isEnabled());
}

void TerminalWindowSendingTest::stripTakesTheFindBarsPlaceAndGivesItBack_data() {
    QTest::addColumn<bool>("findBarOpen");
    QTest::newRow("find bar closed") << false;
    QTest::newRow("find bar open") << true;
}

void TerminalWindowSendingTest::stripTakesTheFindBarsPlaceAndGivesItBack() {
    QFETCH(bool, findBarOpen);
    openSession();
    SessionTextArea *area = m_window->SessionLogTextArea;
    FindBar *findBar = m_window->SessionFindBar;
    if (findBarOpen)
        findBar->showBar();
    const QRect areaBefore = inContent(area);
    const QRect findBarBefore = inContent(findBar);
    m_muted = true;
    m_window->session().sendTextLineByLine(QStringLiteral("2 pasted lines"), "a\nb");

    const QRect strip = inContent(m_window->SessionSendStrip);
    QCOMPARE(strip, QRect(20, 440, 820, 24));
    // The find bar is placed above the strip whether it is open or not. QRect::bottom is top +
    // height - 1, so this equality leaves exactly kGap pixels between the two.
    QCOMPARE(inContent(findBar).bottom(), strip.top() - FindBar::kGap - 1);
    // The text area ends above the lowest bar that shows: the find bar when it is open, otherwise
    // the strip.
    const QWidget *lowest =
        findBarOpen ? static_cast<QWidget *>(findBar) : m_window->SessionSendStrip;
    QCOMPARE(inContent(area).bottom(), inContent(lowest).top() - FindBar::kGap - 1);
    QVERIFY(inContent(m_window->CommandField).top() > strip.bottom());

    m_window->SessionSendStrip->StopSendingButton->click();
    // Stopping hides the strip and puts the area and the find bar back where they were before the
    // send.
    QCOMPARE(inContent(area), areaBefore);
    QCOMPARE(inContent(findBar), findBarBefore);
    QCOMPARE(findBar->isVisible(), findBarOpen);
}

void TerminalWindowSendingTest::timedOutLineOffersRetrySkipStop() {
    openSession();
    m_fixture->preferences.pacing.lineTimeoutSeconds = 1;
    m_muted = true;
    m_window->session().sendTextLineByLine(QStringLiteral("3 pasted lines"), "a\nb\nc");
    QCOMPARE(stripButtons(), QStringList{QStringLiteral("Stop")});
    m_fixture->clock.advanceMs(1000);
    QCOMPARE(m_window->SessionSendStrip->SendStatusText->text(),
             QStringLiteral("No prompt after line 1 within 1 s."));
    QCOMPARE(stripButtons(), QStringList({QStringLiteral("Retry Line"), QStringLiteral("Skip Line"),
                                          QStringLiteral("Stop")}));
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    m_window->SessionSendStrip->RetryLineButton->click();
    QCOMPARE(connection->written(), QByteArray("a\ra\r"));
    QCOMPARE(stripButtons(), QStringList{QStringLiteral("Stop")});
    m_fixture->clock.advanceMs(1000);
    m_window->SessionSendStrip->SkipLineButton->click();
    QCOMPARE(connection->written(), QByteArray("a\ra\rb\r"));
    m_fixture->clock.advanceMs(1000);
    m_window->SessionSendStrip->StopSendingButton->click();
    QCOMPARE(m_window->IntroText->text(),
             QStringLiteral("Stopped: no prompt after line 2 within 1 s"));
    QVERIFY(m_window->IntroText->toolTip().contains(QStringLiteral("The line: b")));
    QVERIFY(!m_window->SessionSendStrip->isVisibleTo(m_window.get()));
}

void TerminalWindowSendingTest::sendFileButtonShowsBytesAndStops() {
    openSession();
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    // Replaces the echo hook: each write only adds to the connection's queued count, so the test
    // sets progress through queuedBytes.
    m_fixture->serial.onWrite = [](FakeSerialConnection &port, const QByteArray &bytes) {
        port.queuedBytes += bytes.size();
    };
    m_fixture->fileDialogs.queueOpenAnswer(
        writeFile(QByteArray(999, 'x'), QStringLiteral("big.txt")));
    m_window->SendFileButton->click();
    QCOMPARE(m_window->SessionSendStrip->SendStatusText->text(),
             QStringLiteral("Sending big.txt: 0 of 1000 bytes"));
    // After 1000 ms with 500 bytes counted, the rate is 500 / 1 s = 500 bytes/s, the other 500
    // bytes take 1 s, and the bar shows 500 of 1000 as 50.
    connection->queuedBytes = 500;
    m_fixture->clock.advanceMs(1000);
    QCOMPARE(
        m_window->SessionSendStrip->SendStatusText->text(),
        QStringLiteral("Sending big.txt: 500 of 1000 bytes \u00b7 500 bytes/s \u00b7 1 s left"));
    QCOMPARE(m_window->SessionSendStrip->SendProgressBar->value(), 50);
    m_window->SessionSendStrip->StopSendingButton->click();
    // Stopping empties the connection's queue.
    QCOMPARE(connection->queuedBytes, 0);
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Stopped after 500 of 1000 bytes"));
    QVERIFY(!m_window->SessionSendStrip->isVisibleTo(m_window.get()));
}

void TerminalWindowSendingTest::pacingDialogKeepsItsSettings() {
    openSession();
    m_fixture->menuBar.refresh();
    m_fixture->menuBar.item(QStringLiteral("SessionPacing"))->trigger();
    auto *dialog = m_window->findChild<PacingDialog *>(QStringLiteral("PacingDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // A new dialog shows the default pacing: wait for the prompt, a 10 s timeout, and "#" as the
    // marker, disabled until comment lines are skipped.
    QVERIFY(dialog->WaitForPromptRadio->isChecked());
    QCOMPARE(dialog->LineTimeoutField->value(), 10);
    QCOMPARE(dialog->CommentMarkerField->text(), QStringLiteral("#"));
    QVERIFY(!dialog->CommentMarkerField->isEnabled());

    // An unbalanced parenthesis, which is invalid once the pattern is marked as a regular
    // expression.
    dialog->ErrorPatternField->setText(QStringLiteral("ERR ("));
    dialog->RegularExpressionCheckbox->setChecked(true);
    dialog->SkipCommentLinesCheckbox->setChecked(true);
    QVERIFY(dialog->CommentMarkerField->isEnabled());
    dialog->CommentMarkerField->setText(QStringLiteral(";"));
    dialog->LineDelayField->setValue(20);
    dialog->PacingButtons->button(QDialogButtonBox::Ok)->click();
    // A broken expression is said, and nothing is kept.
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->PacingProblemText->isVisibleTo(dialog));
    // The preferences still equal a default SendPacing, so nothing from the first Ok was kept.
    QVERIFY(m_fixture->preferences.pacing == SendPacing());

    dialog->ErrorPatternField->setText(QStringLiteral("^ERR \\d+"));
    dialog->PacingButtons->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY(!m_window->findChild<PacingDialog *>(QStringLiteral("PacingDialog")));
    SendPacing expected;
    expected.errorPattern = QStringLiteral("^ERR \\d+");
    expected.errorPatternIsRegularExpression = true;
    expected.skipCommentLines = true;
    expected.commentMarker = QStringLiteral(";");
    expected.lineDelayMs = 20;
    QVERIFY(m_fixture->preferences.pacing == expected);

    // Cancel keeps what was there.
    QApplication::setActiveWindow(m_window.get());
    m_fixture->menuBar.refresh();
    m_fixture->menuBar.item(QStringLiteral("SessionPacing"))->trigger();
    dialog = m_window->findChild<PacingDialog *>(QStringLiteral("PacingDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->LineDelayField->value(), 20);
    dialog->FixedDelaysRadio->setChecked(true);
    // Fixed delays turn off the prompt timeout field.
    QVERIFY(!dialog->LineTimeoutField->isEnabled());
    dialog->PacingButtons->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(m_fixture->preferences.pacing == expected);
}

void TerminalWindowSendingTest::pasteOfSeveralLinesIsOfferedLineByLine() {
    openSession();
    // LF and CRLF endings mixed, with a final newline: three lines, not four.
    QGuiApplication::clipboard()->setText(QStringLiteral("set a 1\nset b 2\r\nset c 3\n"));
    m_window->CommandField->setFocus();
    QTest::keyClick(m_window->CommandField, Qt::Key_V, Qt::ControlModifier);
    // A paste of several lines leaves the field empty and offers the lines on the strip; nothing
    // is written until the user agrees.
    QVERIFY(m_window->CommandField->text().isEmpty());
    QCOMPARE(m_window->SessionSendStrip->SendStatusText->text(), QStringLiteral("3 lines pasted."));
    QCOMPARE(stripButtons(),
             QStringList({QStringLiteral("Send 3 lines line by line"), QStringLiteral("Cancel")}));
    QCOMPARE(m_fixture->serial.lastConnection()->written(), QByteArray());
    m_window->SessionSendStrip->SendPastedLinesButton->click();
    // Each line goes out with a carriage return, whatever its ending was in the clipboard.
    QCOMPARE(m_fixture->serial.lastConnection()->written(),
             QByteArray("set a 1\rset b 2\rset c 3\r"));
    // The fixture's clock did not move during the send, so the time shows 0 s.
    QCOMPARE(m_window->IntroText->text(), QStringLiteral("Sent 3 lines in 0 s"));

    // The Edit menu's Paste is the same; Cancel sends nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("x\ny"));
    m_window->CommandField->setFocus();
    m_fixture->menuBar.refresh();
    m_fixture->menuBar.item(QStringLiteral("EditPaste"))->trigger();
    QCOMPARE(stripButtons(),
             QStringList({QStringLiteral("Send 2 lines line by line"), QStringLiteral("Cancel")}));
    // While a paste is on offer, the Stop button is the one labelled Cancel, the last entry of
    // stripButtons.
    m_window->SessionSendStrip->StopSendingButton->click();
    QVERIFY(!m_window->SessionSendStrip->isVisibleTo(m_window.get()));
    // Still only the first paste's bytes.
    QCOMPARE(m_fixture->serial.lastConnection()->written(),
             QByteArray("set a 1\rset b 2\rset c 3\r"));
}

void TerminalWindowSendingTest::pasteOfOneLineGoesIntoTheField() {
    openSession();
    // One line with a trailing newline goes into the field instead of onto the strip.
    QGuiApplication::clipboard()->setText(QStringLiteral("ver\n"));
    m_window->CommandField->setFocus();
    QTest::keyClick(m_window->CommandField, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(!m_window->SessionSendStrip->isVisibleTo(m_window.get()));
    QVERIFY(m_window->CommandField->text().startsWith(QStringLiteral("ver")));
}

QTEST_MAIN(TerminalWindowSendingTest)
#include "tst_terminalwindow_sending.moc"
