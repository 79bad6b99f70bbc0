/*
 * Drives the whole application through App and ApplicationContext with each outside effect
 * scripted: message, file and print dialogs, a manual clock, keyboard state and a fake serial
 * service offering two ports. init deletes the preferences file, builds a fresh context and App
 * and opens the first window; cleanup clears each window's session text so closing asks nothing,
 * closes every window and the about box, destroys App and then checks that the Window menu is
 * empty and the queued answers were used. Windows are found through the Window menu's entries, so
 * tests see them in menu order, and a session is reached by choosing the rate by hand.
 */
#include "FakeSerialService.h"
#include "ManualClock.h"
#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "ScriptedKeyboardState.h"
#include "ScriptedPrintDialogs.h"
#include "TestFiles.h"

#include "about/AboutBox.h"
#include "app/App.h"
#include "app/ApplicationContext.h"
#include "app/ProductModules.h"
#include "app/WindowCascade.h"
#include "core/modules/AppVersion.h"
#include "core/modules/ApplicationStateModule.h"
#include "core/prefs/CommandHistoryStore.h"
#include "core/prefs/Preferences.h"
#include "core/records/LogBlocks.h"
#include "menus/MenuBar.h"
#include "menus/WindowMenuItem.h"
#include "terminal/TerminalWindow.h"
#include "ui/SessionTextArea.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The application shell: start-up, the Window menu, menu enabling and quitting.
class AppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startUpValues();
    void buildMomentIsWhenTheSourcesWereLastBuilt();
    void windowMenuWithThreeWindows();
    void continuingRetitlesOnlyThatEntry();
    void cascadePosition_data();
    void cascadePosition();
    void newWindowsCascadeFromTheFrontWindow();
    void windowMenuEntryKeepsTheWindowsState_data();
    void windowMenuEntryKeepsTheWindowsState();
    void menuEnablingFollowsTheFrontWindow();
    void printShortcutWorksInSession();
    void aboutBoxIsOneInstance();
    void editMenuActsOnTheFocusedTextControl();
    void quitWritesThePreferencesAndReadsThemBack();
    void windowWithUnsavedTextCancelsTheQuit();
    void quitWithoutQuestionsLogsWhatWasReceived();
    void closingTheLastWindowQuits();
    void activationOpensAWindowOnlyWhenNoneIsOpen();

private:
    QList<TerminalWindow *> terminalWindows() const;
    QString action(const char *name) const { return QString::fromLatin1(name); }
    bool enabled(const char *name) const {
        return m_context->menuBar().item(QString::fromLatin1(name))->isEnabled();
    }
    void activate(QWidget *window);
    TerminalWindow *reachSession(TerminalWindow *window);

    ScriptedDialogs m_dialogs;
    ScriptedFileDialogs m_fileDialogs;
    ManualClock m_clock;
    ScriptedKeyboardState m_keyboard;
    FakeSerialService m_serial;
    ScriptedPrintDialogs m_printDialogs;
    std::unique_ptr<ApplicationContext> m_context;
    std::unique_ptr<App> m_app;
    QString m_preferencesPath;
    qsizetype m_debugLogBefore = 0;
};

// Test mode points the writable locations at a test folder, so the preferences written here stay
// apart from the user's own.
void AppTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    // Added once for the whole run; ttyUSB0 is row 1 of the port pop-up, which
    // continuingRetitlesOnlyThatEntry and quitWritesThePreferencesAndReadsThemBack select.
    m_serial.addPort(QStringLiteral("ttyS0"));
    m_serial.addPort(QStringLiteral("ttyUSB0"));
}

void AppTest::init() {
    // The debug log keeps growing across tests, so its size before start-up lets startUpValues
    // look only at the lines this start-up added.
    m_debugLogBefore = ApplicationStateModule::debugLogStrings().size();
    m_preferencesPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/TALMOREN TERMINAL Preferences.txt");
    // With no file, start-up loads the default preferences, as startUpValues expects.
    QFile::remove(m_preferencesPath);
    m_context = std::make_unique<ApplicationContext>(
        Services{&m_dialogs, &m_fileDialogs, &m_clock, &m_keyboard, &m_serial, &m_printDialogs});
    m_app = std::make_unique<App>(m_context->services());
    // start comes before Opening, which opens the first window.
    m_app->start();
    m_app->Opening();
}

void AppTest::cleanup() {
    for (TerminalWindow *window : terminalWindows()) {
        // Clearing the text first means closing raises no question about unsaved text, for which
        // no answer is queued.
        window->session().clearSessionText();
        window->close();
    }
    AboutBox::closeAboutBox();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Destroying App comes before the check, which expects every Window-menu entry to be gone by
    // then.
    m_app.reset();
    QCOMPARE(m_context->menuBar().windowMenu()->actions().size(), 0);
    // Each test must queue exactly the dialog answers it consumes.
    m_dialogs.checkAllAnswersUsed();
    m_fileDialogs.checkAllAnswersUsed();
    m_printDialogs.checkAllAnswersUsed();
}

// The windows in Window-menu order; actions that are not WindowMenuItem entries are skipped.
QList<TerminalWindow *> AppTest::terminalWindows() const {
    QList<TerminalWindow *> windows;
    const QList<QAction *> entries = m_context->menuBar().windowMenu()->actions();
    for (QAction *action : entries) {
        if (auto *entry = qobject_cast<WindowMenuItem *>(action))
            windows.append(qobject_cast<TerminalWindow *>(entry->associatedWindow.data()));
    }
    return windows;
}

// The menu bar is refreshed after activation so that enabling and check marks reflect the new
// front window before a test reads them.
void AppTest::activate(QWidget *window) {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    m_context->menuBar().refresh();
}

// Continue on the port page with the preselected port, then Choose Manually and Continue again,
// which starts the session without waiting to recognise a rate.
TerminalWindow *AppTest::reachSession(TerminalWindow *window) {
    window->ContinueButton->click();
    window->ChooseManuallyButton->click();
    window->ContinueButton->click();
    return window;
}

void AppTest::startUpValues() {
    QCOMPARE(GeneralModule::applicationName(), QStringLiteral("TALMOREN TERMINAL"));
    QCOMPARE(PreferencesModule::PreferencesFileName(),
             QStringLiteral("TALMOREN TERMINAL Preferences.txt"));
    QCOMPARE(m_context->preferences().filePath(), m_preferencesPath);
    QCOMPARE(QFileInfo(m_context->preferences().commandHistory().path()).fileName(),
             QStringLiteral("TALMOREN TERMINAL Command History.txt"));
    QCOMPARE(m_context->windows().count(), 1);
    const QList<QAction *> entries = m_context->menuBar().windowMenu()->actions();
    QCOMPARE(entries.size(), 1);
    // Before a port is chosen the window and its entry carry the same plain title.
    QCOMPARE(entries.constFirst()->text(), QStringLiteral("TALMOREN Terminal"));
    QCOMPARE(terminalWindows().constFirst()->windowTitle(), QStringLiteral("TALMOREN Terminal"));
    QCOMPARE(m_context->menuBar().item(QStringLiteral("AppleAbout"))->text(),
             QStringLiteral("About TALMOREN TERMINAL"));
    // Start-up loaded the preferences (there was no file), then opened the window.
    const QStringList &debugLog = ApplicationStateModule::debugLogStrings();
    // Only the lines added since init: the preference load, then the window opening, in that
    // order.
    QCOMPARE(debugLog.mid(m_debugLogBefore),
             QStringList({QStringLiteral("The default preferences have been loaded."),
                          QStringLiteral("a new window is opening")}));
    // The busy pointer was set twice on the way and is gone now.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Compares the recorded build moment with the newest modification time among the sources, read
// from the '|'-separated folder list the build defines in TALMOREN_PRODUCT_FOLDERS.
void AppTest::buildMomentIsWhenTheSourcesWereLastBuilt() {
    const QDateTime built = AppVersion::BuildDateTime();
    QVERIFY(built.isValid());
    QCOMPARE(built.timeSpec(), Qt::LocalTime);

    QDateTime newestSource;
    QString newestPath;
    const QStringList folders = QString::fromUtf8(TALMOREN_PRODUCT_FOLDERS).split(QLatin1Char('|'));
    for (const QString &folder : folders) {
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            if (!newestSource.isValid() || file.lastModified() > newestSource) {
                newestSource = file.lastModified();
                newestPath = file.filePath();
            }
        }
    }
    // With no source file found the comparison would mean nothing, so the test is skipped.
    if (!newestSource.isValid())
        QSKIP("the application's sources are not where this test was built from");
    // The moment is kept to the second; a change in the second it was taken is no later.
    QVERIFY2(built.addSecs(1) >= newestSource,
             qPrintable(QStringLiteral("built %1, but %2 changed at %3: build again")
                            .arg(built.toString(Qt::ISODate), newestPath,
                                 newestSource.toString(Qt::ISODate))));
    // And the moment comes before this program was linked.
    const QDateTime linked = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    // The same second of slack allows a link in the very second the moment was taken.
    QVERIFY2(built <= linked.addSecs(1), qPrintable(built.toString(Qt::ISODate)));
}

void AppTest::windowMenuWithThreeWindows() {
    // Two new windows join the start-up one, making three.
    m_app->FileNewTerminalWindow_Action();
    m_app->FileNewTerminalWindow_Action();
    const QList<TerminalWindow *> windows = terminalWindows();
    QCOMPARE(windows.size(), 3);
    QCOMPARE(m_context->windows().count(), 3);
    QMenu *windowMenu = m_context->menuBar().windowMenu();
    for (int position = 0; position < 3; ++position) {
        QCOMPARE(windowMenu->actions().at(position)->text(), QStringLiteral("TALMOREN Terminal"));
        // Window-menu item numbers are zero-based positions in the menu.
        QCOMPARE(windows.at(position)->getAssociatedWindowMenuItemNumber(), position);
    }

    // Only the entry of the window in front is checked.
    activate(windows.at(1));
    for (int position = 0; position < 3; ++position)
        QCOMPARE(windowMenu->actions().at(position)->isChecked(), position == 1);

    // Identical texts: the entry brings its own window to the front.
    windowMenu->actions().at(2)->trigger();
    QTRY_COMPARE(QApplication::activeWindow(), windows.at(2));
    m_context->menuBar().refresh();
    QVERIFY(windowMenu->actions().at(2)->isChecked());
    QVERIFY(!windowMenu->actions().at(1)->isChecked());

    // Closing the first window removes its entry and renumbers the rest, so the third window moves
    // from number 2 to number 1.
    windows.at(0)->close();
    QCOMPARE(m_context->windows().count(), 2);
    QCOMPARE(windowMenu->actions().size(), 2);
    QVERIFY(qobject_cast<WindowMenuItem *>(windowMenu->actions().at(0))->IsWindow(windows.at(1)));
    QVERIFY(qobject_cast<WindowMenuItem *>(windowMenu->actions().at(1))->IsWindow(windows.at(2)));
    QCOMPARE(windows.at(2)->getAssociatedWindowMenuItemNumber(), 1);
}

void AppTest::continuingRetitlesOnlyThatEntry() {
    m_app->FileNewTerminalWindow_Action();
    TerminalWindow *second = terminalWindows().at(1);
    // Row 1 is ttyUSB0; Continue then retitles only this window's entry, the first keeping its
    // plain title.
    second->SerialDevicePopUpMenu->setCurrentIndex(1);
    second->ContinueButton->click();
    QMenu *windowMenu = m_context->menuBar().windowMenu();
    QCOMPARE(windowMenu->actions().at(0)->text(), QStringLiteral("TALMOREN Terminal"));
    QCOMPARE(windowMenu->actions().at(1)->text(),
             QStringLiteral("TALMOREN TERMINAL: ttyUSB0 Session"));
}

// The available area spans x 0 to 999 and y 30 to 729, and each step moves by 22. In "just fits"
// the next window at 600,430 of size 400 by 300 ends exactly at 999 and 729; one pixel further
// right (579) or down (409) passes the edge, and the position falls back to the area's top left,
// 0,30, as it also does when the front window starts above the area.
void AppTest::cascadePosition_data() {
    QTest::addColumn<QRect>("front");
    QTest::addColumn<QPoint>("next");
    const QRect available(0, 30, 1000, 700);
    QTest::addRow("room below and right") << QRect(100, 130, 400, 300) << QPoint(122, 152);
    QTest::addRow("just fits") << QRect(578, 408, 400, 300) << QPoint(600, 430);
    QTest::addRow("past the right edge") << QRect(579, 130, 400, 300) << available.topLeft();
    QTest::addRow("past the bottom") << QRect(100, 409, 400, 300) << available.topLeft();
    QTest::addRow("front window partly off the top")
        << QRect(100, -100, 400, 300) << available.topLeft();
}

void AppTest::cascadePosition() {
    QFETCH(QRect, front);
    QFETCH(QPoint, next);
    // nextPosition takes the front window's frame, the new window's size and the available area.
    QCOMPARE(WindowCascade::nextPosition(front, QSize(400, 300), QRect(0, 30, 1000, 700)), next);
}

void AppTest::newWindowsCascadeFromTheFrontWindow() {
    TerminalWindow *first = terminalWindows().at(0);
    const QRect available = first->screen()->availableGeometry();
    const QPoint step(WindowCascade::kOffset, WindowCascade::kOffset);
    // Two steps beyond the top left must still fit, or the cascade cannot be observed.
    if (!available.contains(QRect(available.topLeft() + step * 2, first->frameGeometry().size())))
        QSKIP("the screen cannot hold a cascade of windows (ctest gives this test a large one)");
    first->move(available.topLeft());

    // Closing the window opened last: the next one steps from the one in front.
    m_app->FileNewTerminalWindow_Action();
    // With the window opened last closed, the next step starts from the first window, now in
    // front.
    terminalWindows().at(1)->close();
    activate(first);
    m_app->FileNewTerminalWindow_Action();
    TerminalWindow *second = terminalWindows().at(1);
    QCOMPARE(second->pos(), first->pos() + step);

    // The window in front, not the one opened last, is the one stepped from.
    QTRY_COMPARE(QApplication::activeWindow(), second);
    activate(first);
    m_app->FileNewTerminalWindow_Action();
    QCOMPARE(terminalWindows().at(2)->pos(), first->pos() + step);

    // A window that would reach past the screen starts again at its top left.
    TerminalWindow *third = terminalWindows().at(2);
    // The third window's frame is moved against the right edge, so a step 22 pixels right would
    // pass it and the next window starts at the top left instead.
    third->move(available.right() - third->frameGeometry().width(), available.top() + 40);
    QTRY_COMPARE(QApplication::activeWindow(), third);
    m_app->FileNewTerminalWindow_Action();
    QCOMPARE(terminalWindows().at(3)->pos(), available.topLeft());
}

using WindowStates = Qt::WindowStates;

// A minimised window comes back in the state it had under minimising: plainly minimised becomes
// normal, minimised from maximised becomes maximised.
void AppTest::windowMenuEntryKeepsTheWindowsState_data() {
    QTest::addColumn<WindowStates>("before");
    QTest::addColumn<WindowStates>("after");
    QTest::addRow("normal") << WindowStates(Qt::WindowNoState) << WindowStates(Qt::WindowNoState);
    QTest::addRow("maximised") << WindowStates(Qt::WindowMaximized)
                               << WindowStates(Qt::WindowMaximized);
    QTest::addRow("full screen") << WindowStates(Qt::WindowFullScreen)
                                 << WindowStates(Qt::WindowFullScreen);
    QTest::addRow("minimised") << WindowStates(Qt::WindowMinimized)
                               << WindowStates(Qt::WindowNoState);
    QTest::addRow("minimised from maximised")
        << (Qt::WindowMinimized | Qt::WindowMaximized) << WindowStates(Qt::WindowMaximized);
}

void AppTest::windowMenuEntryKeepsTheWindowsState() {
    QFETCH(WindowStates, before);
    QFETCH(WindowStates, after);
    m_app->FileNewTerminalWindow_Action();
    TerminalWindow *chosen = terminalWindows().at(0);
    chosen->setWindowState(before);
    // Another window is put in front so that triggering entry 0 has to bring the chosen one
    // forward.
    activate(terminalWindows().at(1));

    m_context->menuBar().windowMenu()->actions().at(0)->trigger();
    QTRY_COMPARE(QApplication::activeWindow(), chosen);
    QVERIFY(chosen->isVisible());
    // Activation adds WindowActive, so it is masked out before comparing states.
    QCOMPARE(chosen->windowState() & ~Qt::WindowActive, after);
}

// One window stays on the port page and one reaches a session; exporting, page setup, printing and
// the three find items are enabled only while the session window is in front.
void AppTest::menuEnablingFollowsTheFrontWindow() {
    m_app->FileNewTerminalWindow_Action();
    TerminalWindow *portPage = terminalWindows().at(0);
    TerminalWindow *session = reachSession(terminalWindows().at(1));

    for (TerminalWindow *window : {portPage, session}) {
        activate(window);
        const bool inSession = window == session;
        QCOMPARE(enabled("FileExportTerminalLog"), inSession);
        QCOMPARE(enabled("FilePageSetup"), inSession);
        QCOMPARE(enabled("FilePrint"), inSession);
        QCOMPARE(enabled("EditFind"), inSession);
        QCOMPARE(enabled("EditFindNext"), inSession);
        QCOMPARE(enabled("EditFindPrevious"), inSession);
        QVERIFY(enabled("FileNewTerminalWindow"));
        QVERIFY(enabled("FileClose"));
    }

    // The Edit menu's own items come first; finding follows after a separator.
    QStringList editItems;
    for (const QAction *item : m_context->menuBar().menu("EditMenu")->actions()) {
        // Each item becomes its text and shortcuts, or "-" for a separator; an item without a
        // shortcut ends in a space.
        editItems << (item->isSeparator() ? QStringLiteral("-")
                                          : item->text() + QLatin1Char(' ') +
                                                QKeySequence::listToString(item->shortcuts()));
    }
    QCOMPARE(
        editItems,
        QStringList({"&Undo Ctrl+Z", "-", "Cu&t Ctrl+X", "&Copy Ctrl+C", "Copy with Ti&mes ",
                     "&Paste Ctrl+V", "&Delete ", "-", "Select &All Ctrl+A", "-", "&Find... Ctrl+F",
                     "Find &Next Ctrl+G; F3", "Find Pre&vious Ctrl+Shift+G; Shift+F3"}));

    // With the about box in front, only the commands that need no session window stay enabled.
    AboutBox::showAboutBox(m_context->menuBar(), m_context->services().applicationName);
    const QPointer<AboutBox> box =
        AboutBox::instance(m_context->menuBar(), m_context->services().applicationName);
    activate(box);
    QVERIFY(enabled("FileClose"));
    QVERIFY(!enabled("FileExportTerminalLog"));
    QVERIFY(!enabled("FilePageSetup"));
    QVERIFY(!enabled("FilePrint"));
    QVERIFY(!enabled("EditFind"));
    QVERIFY(!enabled("EditFindNext"));
    QVERIFY(enabled("FileNewTerminalWindow"));
    // Ctrl+W closes the about box through the FileClose action it shares.
    QTest::keyClick(box, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box.isNull());
}

void AppTest::printShortcutWorksInSession() {
    TerminalWindow *window = reachSession(terminalWindows().at(0));
    activate(window);
    m_printDialogs.queuePrintAnswer(false);
    // Ctrl+P opens the print dialog even while the command field has focus; the queued false
    // cancels it, and the count shows the dialog was opened once.
    QTest::keyClick(window->CommandField, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(m_printDialogs.printPrinters.size(), 1);
    m_printDialogs.queuePageSetupAnswer(false);
    QTest::keyClick(window->CommandField, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_printDialogs.pageSetupPrinters.size(), 1);
}

void AppTest::aboutBoxIsOneInstance() {
    m_app->AppleAbout_Action();
    AboutBox *first =
        AboutBox::instance(m_context->menuBar(), m_context->services().applicationName);
    m_app->AppleAbout_Action();
    QCOMPARE(AboutBox::instance(m_context->menuBar(), m_context->services().applicationName),
             first);
    QVERIFY(first->isVisible());
}

void AppTest::editMenuActsOnTheFocusedTextControl() {
    TerminalWindow *window = reachSession(terminalWindows().at(0));
    activate(window);
    // The clock is advanced so the received text is processed; the copy then gives "\n" line ends
    // and keeps the markup as plain text.
    m_serial.lastConnection()->receive("first\r\nsecond <b>x</b>");
    m_clock.advanceMs(20);
    window->SessionLogTextArea->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window->SessionLogTextArea);
    m_context->menuBar().item(QStringLiteral("EditSelectAll"))->trigger();
    m_context->menuBar().item(QStringLiteral("EditCopy"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first\nsecond <b>x</b>"));

    window->CommandField->setText(QStringLiteral("ver"));
    window->CommandField->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window->CommandField);
    m_context->menuBar().item(QStringLiteral("EditSelectAll"))->trigger();
    m_context->menuBar().item(QStringLiteral("EditCut"))->trigger();
    QCOMPARE(window->CommandField->text(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ver"));
    m_context->menuBar().item(QStringLiteral("EditPaste"))->trigger();
    // The cut text is pasted twice, giving "verver"; Undo then removes only the second paste.
    m_context->menuBar().item(QStringLiteral("EditPaste"))->trigger();
    QCOMPARE(window->CommandField->text(), QStringLiteral("verver"));
    m_context->menuBar().item(QStringLiteral("EditUndo"))->trigger();
    QCOMPARE(window->CommandField->text(), QStringLiteral("ver"));

    // Delete removes the selection and nothing else.
    window->CommandField->setCursorPosition(0);
    m_context->menuBar().item(QStringLiteral("EditClear"))->trigger();
    QCOMPARE(window->CommandField->text(), QStringLiteral("ver"));
    window->CommandField->setSelection(0, 2);
    m_context->menuBar().item(QStringLiteral("EditClear"))->trigger();
    QCOMPARE(window->CommandField->text(), QStringLiteral("r"));
}

void AppTest::quitWritesThePreferencesAndReadsThemBack() {
    TerminalWindow *window = terminalWindows().at(0);
    window->SerialDevicePopUpMenu->setCurrentIndex(1);
    window->session().setSerialBaud(9600);
    QSignalSpy accepted(m_app.get(), &App::quitAccepted);
    // A successful quit closes every window and writes the preferences, which are read back below.
    QVERIFY(m_app->quit());
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(m_context->windows().count(), 0);

    QFile file(m_preferencesPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The three lines of every file, the arrival times' settings, the pacing settings and
    // nothing after the last line end.
    QCOMPARE(lines.size(), 7 + SendPacing::preferenceProperties().size());
    QVERIFY(lines.at(0).startsWith("TALMOREN TERMINAL 1.2.0: "));
    QCOMPARE(lines.at(1), QByteArray("SerialDeviceName = ttyUSB0"));
    QCOMPARE(lines.at(2), QByteArray("baudRate = 9600"));
    QCOMPARE(lines.at(3), QByteArray("showTimes = false"));
    QCOMPARE(lines.at(4), QByteArray("timeFormat = timeOfDay"));
    QCOMPARE(lines.at(5), QByteArray("logArrivalTimes = false"));
    QCOMPARE(lines.last(), QByteArray());

    // A fresh Preferences loading the same file gets the device and rate back.
    Preferences again(PreferencesModule::keptFileNames(), &m_dialogs, &m_keyboard);
    again.loadPreferences();
    QCOMPARE(again.SerialDeviceName, QStringLiteral("ttyUSB0"));
    QCOMPARE(again.baudRate, 9600);
}

void AppTest::quitWithoutQuestionsLogsWhatWasReceived() {
    TerminalWindow *logging = reachSession(terminalWindows().at(0));
    FakeSerialConnection *loggingPort = m_serial.lastConnection();
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("session Log.txt"));
    m_fileDialogs.queueSaveAnswer(log);
    logging->SaveLogButton->click();
    // Logging is on before the text arrives, so everything received goes to the log file.
    QVERIFY(logging->isLogging());
    loggingPort->receive("shown\r\n");
    m_clock.advanceMs(20);
    // Read from the port, but its deferred processing has not run yet.
    loggingPort->receive("still waiting\r\n");

    // Unsaved text, which a Quit would ask about.
    m_app->FileNewTerminalWindow_Action();
    TerminalWindow *other = reachSession(terminalWindows().at(1));
    FakeSerialConnection *otherPort = m_serial.lastConnection();
    otherPort->receive("unsaved\r\n");
    m_clock.advanceMs(20);
    // The rate set here is the one the preferences file is expected to hold after the quit.
    other->session().setSerialBaud(2400);

    const qsizetype askedBefore = m_dialogs.asked.size();
    QSignalSpy accepted(m_app.get(), &App::quitAccepted);
    m_app->quitWithoutQuestions();
    QCOMPARE(accepted.size(), 1);
    // No question is asked although the second window has unsaved text.
    QCOMPARE(m_dialogs.asked.size(), askedBefore);
    // The log ends as Stop Logging ends it.
    const QByteArray ending =
        "\rshown\r\nstill waiting\r\n" + LogBlocks::stopBlock(m_clock.currentDateTime());
    // The log holds the unprocessed "still waiting" line too, followed by the stop block stamped
    // with the current clock time.
    QVERIFY(TestFiles::contentOf(log).endsWith(ending));
    QVERIFY(!logging->isLogging());
    QVERIFY(!loggingPort->isOpen());
    QVERIFY(!otherPort->isOpen());
    // Both ports are closed and the preferences are written with the rate 2400.
    QVERIFY(TestFiles::contentOf(m_preferencesPath).contains("\nbaudRate = 2400\n"));

    // Nothing runs on afterwards: no trial reopens a port, nothing is processed twice.
    m_clock.advanceMs(5000);
    QVERIFY(!loggingPort->isOpen());
    QVERIFY(TestFiles::contentOf(log).endsWith(ending));
}

// Cancel to the save question stops the quit: the window, its entry and the window count stay, and
// only that one question is asked.
void AppTest::windowWithUnsavedTextCancelsTheQuit() {
    TerminalWindow *window = reachSession(terminalWindows().at(0));
    m_serial.lastConnection()->receive("unsaved\r\n");
    m_clock.advanceMs(20);
    m_dialogs.queueAnswer(DialogButton::Cancel);
    QSignalSpy accepted(m_app.get(), &App::quitAccepted);
    QVERIFY(!m_app->quit());
    QCOMPARE(accepted.size(), 0);
    QVERIFY(window->isVisible());
    QCOMPARE(m_context->windows().count(), 1);
    QCOMPARE(m_context->menuBar().windowMenu()->actions().size(), 1);
    QCOMPARE(m_dialogs.asked.size(), 1);
    QCOMPARE(m_dialogs.asked.constFirst().message,
             QStringLiteral("Do you want to save the session log before closing?"));
    // The preferences were saved before the windows were asked.
    QVERIFY(QFile::exists(m_preferencesPath));
}

void AppTest::closingTheLastWindowQuits() {
    QSignalSpy accepted(m_app.get(), &App::quitAccepted);
    // Cancel on the port page closes the only window, which quits the application once and writes
    // the preferences.
    terminalWindows().at(0)->CancelButton->click();
    QCOMPARE(accepted.size(), 1);
    QVERIFY(QFile::exists(m_preferencesPath));
    QCOMPARE(m_context->windows().count(), 0);
}

void AppTest::activationOpensAWindowOnlyWhenNoneIsOpen() {
    // With a window open, activation opens no other.
    m_app->Activated();
    QCOMPARE(terminalWindows().size(), 1);
    QPointer<TerminalWindow> only = terminalWindows().at(0);
    QVERIFY(only->close());
    QCOMPARE(m_context->windows().count(), 0);
    // With none open, activation opens a new window, distinct from the one closed.
    m_app->Activated();
    QCOMPARE(terminalWindows().size(), 1);
    QCOMPARE(m_context->windows().count(), 1);
    QVERIFY(terminalWindows().at(0) != only.data());
}

// QTEST_MAIN creates the QApplication and runs each private slot as a test, with init and cleanup
// around each.
QTEST_MAIN(AppTest)
#include "tst_app.moc"
