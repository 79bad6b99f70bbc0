/*
 * Checks that a TerminalWindow can be used from the keyboard and read by a screen reader, using a
 * fake serial port, a fake clock, fake file dialogs and the fixture's menu bar. reach builds a
 * fresh active window and clicks it through to one of the Stage pages. The data-driven tests then
 * walk the Tab and Shift+Tab chains, press the Session menu's items and shortcuts, and compare
 * which items are enabled on each page. They also read names, labels and descriptions through
 * QAccessible. The menu bar's enabled and checked states are read only after refresh. init adds
 * the single port ttyUSB0 before any window is made, and cleanup destroys the window before the
 * fixture.
 */
#include "TerminalWindowFixture.h"

#include "core/records/SessionLogger.h"
#include "ui/Canvas.h"
#include "ui/DisclosureTriangle.h"
#include "ui/FindBar.h"
#include "ui/ProgressWheel.h"
#include "ui/SessionTextArea.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// Where a window is put before its tab chain is walked.
enum class Stage {
    PortPage,
    // Continue has been pressed and the rate is still being found.
    Detecting,
    // Like Detecting, but with the disclosure triangle opened to show the connection log.
    DetectingWithDetails,
    // Choose Manually has been pressed during detection, which leaves the baud rate pop-up.
    ManualRate,
    Session,
    SessionWithFindBar,
    // The session page, reached after the port was made unopenable, so there is no connection.
    SessionNotConnected,
};

} // namespace

// Lets Stage be used as a column type in QTest data tables.
Q_DECLARE_METATYPE(Stage)

// Everything a window offers is reached from the keyboard and told by a screen reader: Tab walks
// the controls in the order they are laid out, the session area lets the focus go, Escape leaves
// it, the Session menu presses the strip's buttons, and every control has a name.
class TerminalWindowAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void tabWalksTheLayoutOnEveryPage_data();
    void tabWalksTheLayoutOnEveryPage();
    void tabAndShiftTabLeaveTheSessionArea_data();
    void tabAndShiftTabLeaveTheSessionArea();
    void escapeInTheSessionAreaReturnsToTheCommandField();
    void sessionMenuSitsBetweenEditAndWindow();
    void sessionMenuItemsPressTheirButtons_data();
    void sessionMenuItemsPressTheirButtons();
    void sessionMenuFollowsTheFrontWindow_data();
    void sessionMenuFollowsTheFrontWindow();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void theSessionAreaReadsWhatTheDeviceSent();
    void timesItemsKeepTheirSettings();

private:
    void makeActiveWindow();
    void reach(Stage stage);
    QString focused() const;

    std::unique_ptr<TerminalWindowFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
};

void TerminalWindowAccessTest::init() {
    m_fixture = std::make_unique<TerminalWindowFixture>();
    // The one port every test chooses. SessionNotConnected later marks it unopenable.
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

void TerminalWindowAccessTest::cleanup() {
    m_window.reset();
    m_fixture.reset();
}

void TerminalWindowAccessTest::makeActiveWindow() {
    m_window = m_fixture->makeWindow();
    // Focus and key clicks work only in an active window, so the window is shown, activated and
    // waited for.
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TerminalWindowAccessTest::reach(Stage stage) {
    // A device answering at 115200 baud lets detection succeed once the fake clock advances.
    m_fixture->simulateDevice(115200);
    makeActiveWindow();
    if (stage == Stage::PortPage)
        return;
    // Every stage past the port page starts from Continue with the default port.
    m_window->ContinueButton->click();
    switch (stage) {
    case Stage::Detecting:
        return;
    case Stage::DetectingWithDetails:
        m_window->DisclosureTriangle1->click();
        return;
    case Stage::ManualRate:
    case Stage::SessionNotConnected:
        m_window->ChooseManuallyButton->click();
        if (stage == Stage::SessionNotConnected) {
            // The port now refuses to open, so the second Continue reaches the session page
            // without a connection.
            m_fixture->serial.unopenable.insert(QStringLiteral("ttyUSB0"));
            m_window->ContinueButton->click();
        }
        return;
    default:
        break;
    }
    // Only Session and SessionWithFindBar get here. Advancing the fake clock 100 ms lets detection
    // finish, and the page check fails the test if it did not.
    m_fixture->clock.advanceMs(100);
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    // Detection's writes are cleared and the write hook is removed, so later checks see only the
    // bytes the test itself caused.
    m_fixture->serial.onWrite = nullptr;
    m_fixture->serial.lastConnection()->writes.clear();
    if (stage == Stage::SessionWithFindBar)
        m_window->SessionFindBar->showBar();
}

QString TerminalWindowAccessTest::focused() const {
    // Returning "(none)" instead of an empty name makes lost focus show plainly in a failed
    // comparison.
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

void TerminalWindowAccessTest::tabWalksTheLayoutOnEveryPage_data() {
    QTest::addColumn<Stage>("stage");
    // The controls in Tab's order, left to right and top to bottom, the strip's buttons last.
    QTest::addColumn<QStringList>("order");
    // The bottom buttons that follow a page's own controls in the chain.
    const QStringList strip = {"CancelButton", "ContinueButton"};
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
    QTest::newRow("finding the rate, details shown")
        << Stage::DetectingWithDetails
        << QStringList{"ChooseManuallyButton", "DisclosureTriangle1", "ConnectionLogTextArea",
                       "CancelButton"};
    QTest::newRow("choosing the rate")
        << Stage::ManualRate << QStringList{"BaudRatePopUpMenu", "DisclosureTriangle1"} + strip;
    QTest::newRow("session") << Stage::Session << QStringList{"SessionLogTextArea"} + sessionStrip;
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

void TerminalWindowAccessTest::tabWalksTheLayoutOnEveryPage() {
    QFETCH(Stage, stage);
    QFETCH(QStringList, order);
    reach(stage);
    QWidget *first = m_window->findChild<QWidget *>(order.first());
    QVERIFY(first);
    // Focus is put on the first control as Tab would put it. Tab is then pressed once per control,
    // so the walk must wrap back to the first one. On the port page, three presses give
    // SerialDevicePopUpMenu, CancelButton, ContinueButton and then SerialDevicePopUpMenu again.
    first->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(focused(), order.first());

    QStringList forward{focused()};
    for (qsizetype step = 0; step < order.size(); ++step) {
        // Each key goes to whatever holds the focus at that moment, so the walk follows the real
        // chain rather than one fixed widget.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focused();
    }
    QCOMPARE(forward, order + QStringList{order.first()});

    QStringList backward{focused()};
    for (qsizetype step = 0; step < order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward << focused();
    }
    QStringList reversed = order + QStringList{order.first()};
    // Shift+Tab from the first control must visit the same list backwards, ending where it began.
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(backward, reversed);
}

void TerminalWindowAccessTest::tabAndShiftTabLeaveTheSessionArea_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("focusAfter");
    // Tab leaves the area for the next control in the chain, and Shift+Tab wraps back to the last
    // control, Continue.
    QTest::newRow("Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << "CommandField";
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                               << "ContinueButton";
}

void TerminalWindowAccessTest::tabAndShiftTabLeaveTheSessionArea() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, focusAfter);
    reach(Stage::Session);
    // Text from the device plus 20 ms on the clock give the area content to hold the focus, and
    // the focus is then given as a click would give it.
    m_fixture->serial.lastConnection()->receive("NV40> help\r\nver list rate\r\nNV40> ");
    m_fixture->clock.advanceMs(20);
    m_window->SessionLogTextArea->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(m_window->SessionLogTextArea->hasFocus());
    QTest::keyClick(m_window->SessionLogTextArea, Qt::Key(key), modifiers);
    QCOMPARE(focused(), focusAfter);
}

void TerminalWindowAccessTest::escapeInTheSessionAreaReturnsToTheCommandField() {
    reach(Stage::Session);
    QSignalSpy closed(m_window.get(), &TerminalWindow::closed);
    // The half-typed text must survive the Escape.
    m_window->CommandField->setText(QStringLiteral("half typed"));
    m_window->SessionLogTextArea->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(m_window->SessionLogTextArea->hasFocus());
    QTest::keyClick(m_window->SessionLogTextArea, Qt::Key_Escape);
    QCOMPARE(focused(), QStringLiteral("CommandField"));
    QCOMPARE(m_window->CommandField->text(), QStringLiteral("half typed"));
    QVERIFY(m_window->isVisible());
    QCOMPARE(closed.size(), 0);
    // Escape from the area writes nothing to the device and leaves the window open.
    QVERIFY(m_fixture->serial.lastConnection()->writes.isEmpty());

    // From the command field Escape still presses Close.
    QTest::keyClick(m_window->CommandField, Qt::Key_Escape);
    QCOMPARE(closed.size(), 1);
}

namespace {

// The six items that mirror strip buttons, listed in the order in which the enabled lists are
// compared.
const QStringList kSessionItems = {"SessionBeginLogging", "SessionSendFile", "SessionClearAllText",
                                   "SessionSendETX",      "SessionSendLF",   "SessionSendCR"};

} // namespace

void TerminalWindowAccessTest::sessionMenuSitsBetweenEditAndWindow() {
    makeActiveWindow();
    QStringList menus;
    // Menu titles as shown, with their mnemonic ampersands.
    for (const QAction *menu : m_window->menuBar()->actions())
        menus << menu->text();
    QCOMPARE(menus, QStringList({"&File", "&Edit", "&Session", "Window", "Help"}));

    QStringList items;
    for (const QAction *item : m_fixture->menuBar.menu(QStringLiteral("SessionMenu"))->actions()) {
        // Each item is listed as its object name and shortcut. An item without a shortcut keeps a
        // trailing space, as in "SessionPacing ", and a separator is listed as "-".
        items << (item->isSeparator()
                      ? QStringLiteral("-")
                      : item->objectName() + QLatin1Char(' ') + item->shortcut().toString());
    }
    QCOMPARE(items,
             QStringList({"SessionBeginLogging Ctrl+Shift+L", "SessionSendFile Ctrl+Shift+O",
                          "SessionSendFileLineByLine Ctrl+Shift+U", "SessionStopSending Ctrl+.",
                          "SessionPacing ", "SessionClearAllText Ctrl+Shift+K", "-",
                          "SessionSendETX Ctrl+Shift+X", "SessionSendLF Ctrl+Shift+J",
                          "SessionSendCR Ctrl+Shift+M", "-", "SessionShowTimes Ctrl+Shift+T",
                          "SessionTimeFormat ", "SessionLogArrivalTimes "}));

    // No key is taken twice in the whole bar, nor one that the command field edits with.
    QHash<QKeySequence, QString> owners;
    // Every non-empty key sequence of every item goes into owners once. A second owner fails the
    // test and names both items.
    for (const QAction *item : m_fixture->menuBar.allItems()) {
        for (const QKeySequence &key : item->shortcuts()) {
            if (key.isEmpty())
                continue;
            QVERIFY2(!owners.contains(key),
                     qPrintable(key.toString() + QStringLiteral(": ") + owners.value(key) +
                                QStringLiteral(", ") + item->objectName()));
            owners.insert(key, item->objectName());
        }
    }
    // Compares each of the six items' shortcuts with the platform's standard editing bindings, so
    // none of these shortcuts is one the command field edits with.
    for (const QString &name : kSessionItems) {
        const QKeySequence key = m_fixture->menuBar.item(name)->shortcut();
        for (const QKeySequence::StandardKey editing :
             {QKeySequence::Redo, QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut,
              QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::DeleteStartOfWord,
              QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine})
            QVERIFY2(!QKeySequence::keyBindings(editing).contains(key), qPrintable(name));
    }
}

void TerminalWindowAccessTest::sessionMenuItemsPressTheirButtons_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("button");
    // The letter that is pressed together with Ctrl and Shift.
    QTest::addColumn<int>("key");
    // What one press does: the bytes written, the save and open dialogs asked for, whether the
    // session text is emptied.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("saveDialogs");
    QTest::addColumn<int>("openDialogs");
    QTest::addColumn<bool>("clears");
    QTest::newRow("Begin Logging")
        << "SessionBeginLogging"
        << "SaveLogButton" << int(Qt::Key_L) << QByteArray() << 1 << 0 << false;
    QTest::newRow("Send File") << "SessionSendFile"
                               << "SendFileButton" << int(Qt::Key_O) << QByteArray() << 0 << 1
                               << false;
    QTest::newRow("Clear All Text")
        << "SessionClearAllText"
        << "ClearLogButton" << int(Qt::Key_K) << QByteArray() << 0 << 0 << true;
    QTest::newRow("ETX") << "SessionSendETX"
                         << "SendETXCommandButton" << int(Qt::Key_X) << QByteArray("\x03") << 0 << 0
                         << false;
    QTest::newRow("LF") << "SessionSendLF"
                        << "SendLFCommandButton" << int(Qt::Key_J) << QByteArray("\n") << 0 << 0
                        << false;
    QTest::newRow("CR") << "SessionSendCR"
                        << "SendCRCommandButton" << int(Qt::Key_M) << QByteArray("\r") << 0 << 0
                        << false;
}

// Each row presses its button twice: first by the shortcut from the command field, then by
// triggering the menu item. After each press it checks what was written and whether the text was
// cleared.
void TerminalWindowAccessTest::sessionMenuItemsPressTheirButtons() {
    QFETCH(QString, item);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QByteArray, written);
    QFETCH(int, saveDialogs);
    QFETCH(int, openDialogs);
    QFETCH(bool, clears);
    reach(Stage::Session);
    FakeSerialConnection *connection = m_fixture->serial.lastConnection();
    auto *pressed = m_window->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    QSignalSpy clicked(pressed, &QPushButton::clicked);
    // The dialogs the button shows, once by its shortcut and once by its item, are cancelled.
    for (int i = 0; i < 2 * saveDialogs; ++i)
        m_fixture->fileDialogs.queueSaveAnswer(QString());
    for (int i = 0; i < 2 * openDialogs; ++i)
        m_fixture->fileDialogs.queueOpenAnswer(QString());

    for (const bool byShortcut : {true, false}) {
        // A fresh prompt and 20 ms before each press put text in the session, so a press that
        // clears can be seen to empty it.
        connection->receive("NV40> ");
        m_fixture->clock.advanceMs(20);
        // Only the bytes written from this point on belong to this press.
        const qsizetype before = connection->written().size();
        if (byShortcut) {
            m_window->CommandField->setFocus();
            QTest::keyClick(m_window->CommandField, Qt::Key(key),
                            Qt::ControlModifier | Qt::ShiftModifier);
            // The key is a shortcut, never text for the command.
            QVERIFY(m_window->CommandField->text().isEmpty());
        } else {
            // The item's enabled state is refreshed from the window before the item is triggered.
            m_fixture->menuBar.refresh();
            m_fixture->menuBar.item(item)->trigger();
        }
        // The spy counts from the start, so the menu press brings the total to 2.
        QCOMPARE(clicked.size(), byShortcut ? 1 : 2);
        QCOMPARE(connection->written().mid(before), written);
        QCOMPARE(m_window->session().sessionText().size() == 0, clears);
    }
    // For example, Begin Logging asks for a save dialog on both presses, which makes 2 in all.
    QCOMPARE(m_fixture->fileDialogs.saveRequests.size(), 2 * saveDialogs);
    QCOMPARE(m_fixture->fileDialogs.openRequests.size(), 2 * openDialogs);
}

void TerminalWindowAccessTest::sessionMenuFollowsTheFrontWindow_data() {
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("connectionLost");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("choosing a port") << Stage::PortPage << false << QStringList();
    QTest::newRow("finding the rate") << Stage::Detecting << false << QStringList();
    QTest::newRow("session") << Stage::Session << false << kSessionItems;
    QTest::newRow("session, connection lost")
        << Stage::Session << true << QStringList{"SessionBeginLogging", "SessionClearAllText"};
    QTest::newRow("session without a connection")
        << Stage::SessionNotConnected << false << QStringList{"SessionBeginLogging"};
}

void TerminalWindowAccessTest::sessionMenuFollowsTheFrontWindow() {
    QFETCH(Stage, stage);
    QFETCH(bool, connectionLost);
    QFETCH(QStringList, enabled);
    reach(stage);
    if (connectionLost)
        m_fixture->serial.lastConnection()->fail(QStringLiteral("Input/output error"));
    m_fixture->menuBar.refresh();
    QStringList shown;
    for (const QString &name : kSessionItems) {
        if (m_fixture->menuBar.item(name)->isEnabled())
            shown << name;
    }
    QCOMPARE(shown, enabled);
    // The logging item takes its text from the strip's logging button.
    QCOMPARE(m_fixture->menuBar.item(QStringLiteral("SessionBeginLogging"))->text(),
             m_window->SaveLogButton->text());

    // A shortcut whose item is disabled sends nothing.
    if (!enabled.contains(QStringLiteral("SessionSendETX"))) {
        FakeSerialConnection *connection = m_fixture->serial.lastConnection();
        // Pages before the session have no connection. In that case both sides are empty and the
        // comparison still holds.
        const QByteArray before = connection ? connection->written() : QByteArray();
        // The key goes to the window, so only the shortcut itself could send anything.
        QTest::keyClick(m_window.get(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(connection ? connection->written() : QByteArray(), before);
    }
}

// Show Times, its format and Log Arrival Times are check marks kept in the preferences, the
// formats one of a kind; Copy and Export with Times belong to a session.
void TerminalWindowAccessTest::timesItemsKeepTheirSettings() {
    reach(Stage::Session);
    MenuBar &bar = m_fixture->menuBar;
    const auto checked = [&bar](const char *name) {
        QAction *item = bar.item(QLatin1String(name));
        // True only for an item that exists, is checkable and is checked.
        return item && item->isCheckable() && item->isChecked();
    };
    bar.refresh();
    QVERIFY(bar.item(QStringLiteral("SessionShowTimes"))->isCheckable());
    QVERIFY(!checked("SessionShowTimes"));
    QVERIFY(!checked("SessionLogArrivalTimes"));
    // Time of day is the format checked by default.
    QVERIFY(checked("SessionTimeFormatTimeOfDay"));
    QVERIFY(bar.item(QStringLiteral("EditCopyWithTimes"))->isEnabled());
    QVERIFY(bar.item(QStringLiteral("FileExportTerminalLogWithTimes"))->isEnabled());

    m_window->CommandField->setFocus();
    // Ctrl+Shift+T from the command field turns Show Times on without typing into the field, and
    // both the preference and the session area follow.
    QTest::keyClick(m_window->CommandField, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(m_window->CommandField->text().isEmpty());
    QVERIFY(m_fixture->preferences.showTimes);
    QVERIFY(m_window->SessionLogTextArea->timesShown());
    bar.refresh();
    QVERIFY(checked("SessionShowTimes"));

    // Choosing a format updates the preference and the session's arrival times together.
    bar.item(QStringLiteral("SessionTimeFormatSinceLastCommand"))->trigger();
    QCOMPARE(m_fixture->preferences.timeFormat, ArrivalTimeFormat::SinceLastCommand);
    QCOMPARE(m_window->session().arrivalTimes().format(), ArrivalTimeFormat::SinceLastCommand);
    bar.refresh();
    QStringList formats;
    // The formats form a submenu in which exactly one item is checked.
    for (const QAction *item : bar.item(QStringLiteral("SessionTimeFormat"))->menu()->actions()) {
        if (item->isChecked())
            formats << item->objectName();
    }
    QCOMPARE(formats, QStringList{"SessionTimeFormatSinceLastCommand"});

    // Log Arrival Times reaches the session's logger. A second Show Times turns times off, while
    // the logging of arrival times stays on.
    bar.item(QStringLiteral("SessionLogArrivalTimes"))->trigger();
    QVERIFY(m_fixture->preferences.logArrivalTimes);
    QVERIFY(m_window->session().logger().logArrivalTimes());
    bar.item(QStringLiteral("SessionShowTimes"))->trigger();
    QVERIFY(!m_fixture->preferences.showTimes);
    QVERIFY(!m_window->SessionLogTextArea->timesShown());
    bar.refresh();
    QVERIFY(!checked("SessionShowTimes"));
    QVERIFY(checked("SessionLogArrivalTimes"));

    // A window made later starts with the settings in force.
    m_fixture->preferences.showTimes = true;
    const std::unique_ptr<TerminalWindow> later = m_fixture->makeWindow();
    QVERIFY(later->SessionLogTextArea->timesShown());
    QCOMPARE(later->session().arrivalTimes().format(), ArrivalTimeFormat::SinceLastCommand);
    QVERIFY(later->session().logger().logArrivalTimes());
}

namespace {

// The label a screen reader reads with a control: on Linux a pop-up menu's own name is its
// selected row, and the label beside it names it.
QString labelOf(QAccessibleInterface *accessible) {
    const auto labels = accessible->relations(QAccessible::Label);
    // The name of the first Label relation, or an empty string when no label is attached.
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

} // namespace

void TerminalWindowAccessTest::everyControlHasAName_data() {
    QTest::addColumn<Stage>("stage");
    QTest::newRow("choosing a port") << Stage::PortPage;
    QTest::newRow("finding the rate, details shown") << Stage::DetectingWithDetails;
    QTest::newRow("choosing the rate") << Stage::ManualRate;
    QTest::newRow("session, find bar shown") << Stage::SessionWithFindBar;
    QTest::newRow("session without a connection") << Stage::SessionNotConnected;
}

void TerminalWindowAccessTest::everyControlHasAName() {
    QFETCH(Stage, stage);
    reach(stage);
    if (stage == Stage::PortPage)
        m_window->CautionIconCanvas->show();
    // Controls are what takes the focus, and the two that only show a state.
    const auto isControl = [this](QWidget *widget) {
        // StrongFocus also contains TabFocus, so any control that Tab can reach counts.
        return widget->isVisible() && ((widget->focusPolicy() & Qt::TabFocus) ||
                                       widget == m_window->ConnectingProgressWheel ||
                                       widget == m_window->CautionIconCanvas);
    };
    int controls = 0;
    for (QWidget *widget : m_window->findChildren<QWidget *>()) {
        if (!isControl(widget))
            continue;
        ++controls;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(accessible, qPrintable(widget->objectName()));
        // A control passes with either its own name or the name of its label, which is how pop-ups
        // are named.
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty() || !labelOf(accessible).isEmpty(),
                 qPrintable(widget->objectName()));
    }
    // At least three controls must have been checked, so the loop cannot pass by finding none.
    QVERIFY(controls >= 3);

    // The names of the controls that show no caption, and what a tooltip adds.
    const struct {
        QWidget *control;
        const char *name;
        const char *descriptionStart;
    } expected[] = {
        {m_window->SerialDevicePopUpMenu, "Serial Port:", "The port"},
        {m_window->BaudRatePopUpMenu, "Baud Rate:", "The baud rate"},
        {m_window->CommandField, "Command", "Return sends"},
        {m_window->SessionLogTextArea, "Session text", "Everything the device"},
        {m_window->SessionFindBar->FindField, "Find:", "Return finds"},
        {m_window->SendLFCommandButton, "LF", "Send the Line Feed (LF) character."},
        {m_window->SendETXCommandButton, "ETX", "Send the End of Text (ETX) character."},
        {m_window->SessionFindBar->CloseFindButton, "Close", "Closes the find bar."},
    };
    for (const auto &entry : expected) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(entry.control);
        // The ComboBox role marks a pop-up, which is named by its label.
        const bool popUp = accessible->role() == QAccessible::ComboBox;
        QCOMPARE(popUp ? labelOf(accessible) : accessible->text(QAccessible::Name),
                 QLatin1String(entry.name));
        QVERIFY2(accessible->text(QAccessible::Description)
                     .startsWith(QLatin1String(entry.descriptionStart)),
                 qPrintable(entry.control->objectName() + QLatin1Char(' ') +
                            accessible->text(QAccessible::Description)));
    }
}

void TerminalWindowAccessTest::theSessionAreaReadsWhatTheDeviceSent() {
    reach(Stage::Session);
    // The device sends UTF-8 text with a carriage return and line feed. The area's text must show
    // the decoded character and a plain "\n".
    m_fixture->serial.lastConnection()->receive("NV40> temp 21\xC2\xB0"
                                                "C\r\nNV40> ");
    QAccessibleInterface *accessible =
        QAccessible::queryAccessibleInterface(m_window->SessionLogTextArea);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Session text"));
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    // QTRY is used because the area may show received bytes only after events are processed.
    QTRY_COMPARE(text->text(0, text->characterCount()),
                 QStringLiteral("NV40> temp 21\u00B0C\nNV40> "));
}

QTEST_MAIN(TerminalWindowAccessTest)
#include "tst_terminalwindowaccess.moc"
