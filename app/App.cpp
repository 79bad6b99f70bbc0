/*
 * App registers its menu handlers on the shared menu bar, opens terminal windows and runs the two
 * quit sequences. Start-up loads the preferences, titles the About item and opens the first
 * window. Activation opens a window only when none is listed. quit saves the preferences, then
 * asks each listed window to close in turn and stops at the first refusal; quitWithoutQuestions
 * has each window's session close without asking. m_quitting is shared by both and guards against
 * a second quit starting while one runs.
 */
#include "app/App.h"

#include "about/AboutBox.h"
#include "app/CreateNewTerminalWindow.h"
#include "core/Clock.h"
#include "core/prefs/Preferences.h"
#include "core/serial/SerialService.h"
#include "menus/MenuBar.h"
#include "menus/TerminalWindowList.h"
#include "terminal/TerminalWindow.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QWindow>

namespace BusyPointer {

// When a cursor is already overridden, the top level is changed rather than a new one pushed, so
// calling set again adds no level to the stack.
void set() {
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void clear() {
    // Pops every level of the override stack, including any pushed elsewhere, so one clear undoes
    // any number of set calls.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace BusyPointer

App::App(const WindowServices &services, QObject *parent) : QObject(parent), m_services(services) {}

App::~App() {
    // The context's menu bar outlives the application object; nothing may call into it
    // afterwards.
    MenuBar &bar = *m_services.menuBar;
    bar.applicationHandlers().removeHandler(QStringLiteral("FileNewTerminalWindow"));
    bar.applicationHandlers().removeHandler(QStringLiteral("AppleAbout"));
    // The callback captures this, so it is cleared before the object is gone.
    bar.applicationMenuBarSelected = nullptr;
}

void App::start() {
    MenuBar &bar = *m_services.menuBar;
    bar.applicationHandlers().registerHandler(QStringLiteral("FileNewTerminalWindow"),
                                              [this] { return FileNewTerminalWindow_Action(); });
    bar.applicationHandlers().registerHandler(QStringLiteral("AppleAbout"),
                                              [this] { return AppleAbout_Action(); });
    bar.applicationMenuBarSelected = [this] { MenuBarSelected(); };
    connect(&bar, &MenuBar::quitRequested, this, [this] { quit(); });
    // When the About box or a dialog becomes active, qobject_cast gives null and the window list's
    // order stays as it was.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (auto *window = qobject_cast<TerminalWindow *>(QApplication::activeWindow()))
            m_services.windows->bringToFront(window);
    });
}

void App::Opening() {
    // The busy pointer stays on while the preferences load and is cleared once the first window
    // has been created.
    BusyPointer::set();
    m_services.preferences->loadPreferences();
    m_preferencesLoaded = true;
    m_services.menuBar->item(QStringLiteral("AppleAbout"))
        ->setText(QStringLiteral("About ") + m_services.applicationName);
    createTerminalWindow();
}

void App::Activated() {
    if (m_services.windows->count() == 0)
        createTerminalWindow();
}

void App::MenuBarSelected() {
    m_services.menuBar->item(QStringLiteral("FileNewTerminalWindow"))->setEnabled(true);
}

bool App::CancelClosing() {
    // This always saves and returns false, so quit never stops at this step.
    m_services.preferences->savePreferences();
    return false;
}

bool App::FileNewTerminalWindow_Action() {
    createTerminalWindow();
    return true;
}

bool App::AppleAbout_Action() {
    AboutBox::showAboutBox(*m_services.menuBar, m_services.applicationName);
    return true;
}

bool App::quit() {
    // A quit that is already under way, for instance one reached again from a closing window, is
    // not run twice and counts as not going ahead.
    if (m_quitting)
        return false;
    m_quitting = true;
    if (CancelClosing()) {
        m_quitting = false;
        return false;
    }
    // The windows are copied as guarded pointers first, because a window closed with
    // WA_DeleteOnClose may be deleted and dropped from the list while the loop runs; one already
    // gone is skipped.
    const QList<QPointer<TerminalWindow>> windows = terminalWindows();
    for (const QPointer<TerminalWindow> &window : windows) {
        if (!window)
            continue;
        window->setAppQuitting(true);
        if (!window->close()) {
            // After a refusal, both flags are reset so that a later quit starts afresh; windows
            // that closed before the refusal stay closed.
            window->setAppQuitting(false);
            m_quitting = false;
            return false;
        }
    }
    // The About box closes only once every terminal window has agreed.
    AboutBox::closeAboutBox();
    Q_EMIT quitAccepted();
    return true;
}

void App::quitWithoutQuestions() {
    m_quitting = true;
    // Before start-up has loaded them, the preferences held are only the defaults.
    if (m_preferencesLoaded)
        CancelClosing();
    const QList<QPointer<TerminalWindow>> windows = terminalWindows();
    for (const QPointer<TerminalWindow> &window : windows) {
        if (!window)
            continue;
        window->session().closeKeepingWhatArrived();
    }
    Q_EMIT quitAccepted();
}

QList<QPointer<TerminalWindow>> App::terminalWindows() const {
    QList<QPointer<TerminalWindow>> windows;
    const QList<QWidget *> listed = m_services.windows->windows();
    for (QWidget *window : listed)
        windows.append(qobject_cast<TerminalWindow *>(window));
    return windows;
}

void App::createTerminalWindow() {
    // A failed creation returns null, and no connection is made.
    if (TerminalWindow *window = GeneralModule::CreateNewTerminalWindow(m_services))
        connect(window, &TerminalWindow::closed, this, &App::terminalWindowClosed);
}

// During quit the windows close one by one, and m_quitting keeps the last close from starting
// another quit.
void App::terminalWindowClosed() {
#ifndef Q_OS_MACOS
    // Without an application-wide menu bar nothing could reach a process with
    // no window left, so closing the last one quits.
    if (m_services.windows->count() == 0 && !m_quitting)
        quit();
#endif
}
