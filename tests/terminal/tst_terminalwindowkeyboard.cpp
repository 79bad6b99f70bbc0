/*
 * Drives a terminal window from the keyboard alone and checks where focus lands. Each data row
 * names a Stage; reach() builds the window through the fixture, makes it active and clicks through
 * to that stage. The walk test then puts focus on the first expected control and presses Tab, then
 * Shift+Tab, once per control, recording the focused widget's objectName each time. The session
 * tests check that Tab leaves the session text area rather than being kept by it, and that Escape
 * there moves focus to the command field without closing the window or writing to the port.
 */
#include "TerminalWindowFixture.h"

#include "ui/DisclosureTriangle.h"
#include "ui/FindBar.h"
#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// Where a window is put before its tab chain is walked.
enum class Stage {
    PortPage,
    Detecting,
    DetectingWithDetails,
    ManualRate,
    Session,
    SessionWithFindBar,
    // Reached from the manual rate page by marking ttyUSB0 unopenable and then pressing Continue.
    SessionNotConnected,
};

} // namespace

// Lets Stage be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Stage)

// Everything a window offers is reached from the keyboard: Tab walks the controls in the order
// they are laid out, the session area lets the focus go, and Escape leaves it.
class TerminalWindowKeyboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void tabWalksTheLayoutOnEveryPage_data();
    void tabWalksTheLayoutOnEveryPage();
    void tabAndShiftTabLeaveTheSessionArea_data();
    void tabAndShiftTabLeaveTheSessionArea();
    void escapeInTheSessionAreaReturnsToTheCommandField();

private:
    void makeActiveWindow();
    void reach(Stage stage);
    QString focused() const;

    // Fresh for each test function, with one serial port, ttyUSB0.
    std::unique_ptr<TerminalWindowFixture> m_fixture;
    // Made by the fixture and released before it in cleanup().
    std::unique_ptr<TerminalWindow> m_window;
};

void TerminalWindowKeyboardTest::init() {
    m_fixture = std::make_unique<TerminalWindowFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

// The window goes first, before the fixture that made it.
void TerminalWindowKeyboardTest::cleanup() {
    m_window.reset();
    m_fixture.reset();
}

// Waits until the window is active, because QApplication::focusWidget, which focused() reads and
// key clicks are sent to, is only set in the active window.
void TerminalWindowKeyboardTest::makeActiveWindow() {
    m_window = m_fixture->makeWindow();
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

// Every stage starts on the port page with the fixture simulating a device at 115200. Each later
// stage is reached by the clicks a user would make, and the switch returns early for the stages
// that stop before a session.
void TerminalWindowKeyboardTest::reach(Stage stage) {
    m_fixture->simulateDevice(115200);
    makeActiveWindow();
    if (stage == Stage::PortPage)
        return;
    // Continue on the port page starts finding the rate, which is the Detecting stage.
    m_window->ContinueButton->click();
    switch (stage) {
    case Stage::Detecting:
        return;
    case Stage::DetectingWithDetails:
        // Opening the details adds ConnectionLogTextArea to the tab chain.
        m_window->DisclosureTriangle1->click();
        return;
    case Stage::ManualRate:
    case Stage::SessionNotConnected:
        // For SessionNotConnected the port is made unopenable only after the manual page is shown,
        // so the following Continue fails to open it.
        m_window->ChooseManuallyButton->click();
        if (stage == Stage::SessionNotConnected) {
            m_fixture->serial.unopenable.insert(QStringLiteral("ttyUSB0"));
            m_window->ContinueButton->click();
        }
        return;
    // Session and SessionWithFindBar go on to let detection finish.
    default:
        break;
    }
    // A 100 ms step of the fixture's clock must be enough for the rate to be found and the session
    // page to be current.
    m_fixture->clock.advanceMs(100);
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    // The write hook and the writes recorded so far are dropped, so later checks see only writes
    // caused by the keys pressed.
    m_fixture->serial.onWrite = nullptr;
    m_fixture->serial.lastConnection()->writes.clear();
    if (stage == Stage::SessionWithFindBar)
        m_window->SessionFindBar->showBar();
}

// A missing focus shows in a failed QCOMPARE as "(none)" rather than dereferencing null.
QString TerminalWindowKeyboardTest::focused() const {
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

void TerminalWindowKeyboardTest::tabWalksTheLayoutOnEveryPage_data() {
    QTest::addColumn<Stage>("stage");
    // The controls in Tab's order, left to right and top to bottom, the strip's buttons last.
    QTest::addColumn<QStringList>("order");
    // The bottom strip on the setup pages.
    const QStringList strip = {"CancelButton", "ContinueButton"};
    // The session page's controls under the area, ending with the same strip.
    const QStringList sessionStrip = {"CommandField",         "CarriageReturnCheckbox",
                                      "SendETXCommandButton", "SendLFCommandButton",
                                      "SendCRCommandButton",  "SendFileButton",
                                      "SaveLogButton",        "ClearLogButton",
                                      "CancelButton",         "ContinueButton"};
    QTest::newRow("choosing a port")
        << Stage::PortPage << QStringList{"SerialDevicePopUpMenu"} + strip;
    // Continue is disabled while the rate is being found.
    QTest::newRow("finding the rate")
        << Stage::Detecting
        << QStringList{"ChooseManuallyButton", "DisclosureTriangle1", "CancelButton"};
    // Opening the details puts ConnectionLogTextArea between the triangle and Cancel.
    QTest::newRow("finding the rate, details shown")
        << Stage::DetectingWithDetails
        << QStringList{"ChooseManuallyButton", "DisclosureTriangle1", "ConnectionLogTextArea",
                       "CancelButton"};
    QTest::newRow("choosing the rate")
        << Stage::ManualRate << QStringList{"BaudRatePopUpMenu", "DisclosureTriangle1"} + strip;
    QTest::newRow("session") << Stage::Session << QStringList{"SessionLogTextArea"} + sessionStrip;
    // The find bar's controls come right after the session area and before the command field.
    QTest::newRow("session, find bar shown")
        << Stage::SessionWithFindBar
        << QStringList{"SessionLogTextArea", "FindField",         "FindPreviousButton",
                       "FindNextButton",     "MatchCaseCheckbox", "CloseFindButton"} +
               sessionStrip;
    // Only logging and Close are left to a session whose port did not open.
    QTest::newRow("session without a connection")
        << Stage::SessionNotConnected
        << QStringList{"SessionLogTextArea", "CommandField", "CarriageReturnCheckbox",
                       "SaveLogButton", "CancelButton"};
}

// With n controls, Tab pressed n times from the first must visit each in order and come round to
// the first, giving n + 1 names; Shift+Tab pressed n more times must give that list reversed. For
// the port page's three controls, the forward walk is SerialDevicePopUpMenu, CancelButton,
// ContinueButton, SerialDevicePopUpMenu.
void TerminalWindowKeyboardTest::tabWalksTheLayoutOnEveryPage() {
    QFETCH(Stage, stage);
    QFETCH(QStringList, order);
    reach(stage);
    QWidget *first = m_window->findChild<QWidget *>(order.first());
    QVERIFY(first);
    // TabFocusReason is the reason a Tab press would give; QTRY_COMPARE waits for the focus to
    // arrive.
    first->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(focused(), order.first());

    QStringList forward{focused()};
    for (qsizetype step = 0; step < order.size(); ++step) {
        // Each key goes to whatever has focus now, so the walk follows the window's own chain and
        // not the expected list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focused();
    }
    QCOMPARE(forward, order + QStringList{order.first()});

    QStringList backward{focused()};
    for (qsizetype step = 0; step < order.size(); ++step) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward << focused();
    }
    // The backward walk also starts and ends on the first control, so it is the forward list
    // reversed.
    QStringList reversed = order + QStringList{order.first()};
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(backward, reversed);
}

// From the session area Tab goes to the next control, CommandField, and Shift+Tab wraps round to
// the strip's last, ContinueButton.
void TerminalWindowKeyboardTest::tabAndShiftTabLeaveTheSessionArea_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("focusAfter");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << "CommandField";
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                               << "ContinueButton";
}

// Text is received first so the area holds content when it gets the key; focus is given by mouse
// reason, and a single key must move it out.
void TerminalWindowKeyboardTest::tabAndShiftTabLeaveTheSessionArea() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, focusAfter);
    reach(Stage::Session);
    m_fixture->serial.lastConnection()->receive("NV40> help\r\nver list rate\r\nNV40> ");
    m_fixture->clock.advanceMs(20);
    m_window->SessionLogTextArea->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(m_window->SessionLogTextArea->hasFocus());
    // The key is stored as an int in the data column and cast back to Qt::Key here.
    QTest::keyClick(m_window->SessionLogTextArea, Qt::Key(key), modifiers);
    QCOMPARE(focused(), focusAfter);
}

// Escape in the session area must only move focus: the half typed command stays, the window stays
// shown, closed is not emitted and nothing reaches the port. A second Escape from the command
// field then emits closed once.
void TerminalWindowKeyboardTest::escapeInTheSessionAreaReturnsToTheCommandField() {
    reach(Stage::Session);
    QSignalSpy closed(m_window.get(), &TerminalWindow::closed);
    m_window->CommandField->setText(QStringLiteral("half typed"));
    m_window->SessionLogTextArea->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(m_window->SessionLogTextArea->hasFocus());
    QTest::keyClick(m_window->SessionLogTextArea, Qt::Key_Escape);
    QCOMPARE(focused(), QStringLiteral("CommandField"));
    QCOMPARE(m_window->CommandField->text(), QStringLiteral("half typed"));
    QVERIFY(m_window->isVisible());
    QCOMPARE(closed.size(), 0);
    // Writes were cleared in reach(), so any write here came from the Escape.
    QVERIFY(m_fixture->serial.lastConnection()->writes.isEmpty());

    // From the command field Escape still presses Close.
    QTest::keyClick(m_window->CommandField, Qt::Key_Escape);
    QCOMPARE(closed.size(), 1);
}

QTEST_MAIN(TerminalWindowKeyboardTest)
#include "tst_terminalwindowkeyboard.moc"
