#include "app/App.h"

#include "about/AboutBox.h"
#include "app/ApplicationStateModule.h"
#include "app/Clock.h"
#include "app/GeneralModule.h"
#include "app/UtilitiesModule.h"
#include "menus/MenuBar.h"
#include "menus/WindowMenuItem.h"
#include "prefs/Preferences.h"
#include "prefs/PreferencesModule.h"
#include "serial/SerialService.h"
#include "terminal/TerminalWindow.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>

namespace {
App *theApp = nullptr;
}

namespace BusyPointer {

void set() {
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void clear() {
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace BusyPointer

App::App(const Services &services, QObject *parent) : QObject(parent), m_services(services) {
    theApp = this;
    GeneralModule::terminalWindowServices = services;
}

App::~App() {
    if (theApp == this)
        theApp = nullptr;
}

App *App::instance() {
    return theApp;
}

void App::start() {
    MenuBar &bar = MenuBar::instance();
    bar.applicationHandlers().registerHandler(QStringLiteral("FileNewTerminalWindow"),
                                              [this] { return FileNewTerminalWindow_Action(); });
    bar.applicationHandlers().registerHandler(QStringLiteral("AppleAbout"),
                                              [this] { return AppleAbout_Action(); });
    bar.applicationMenuBarSelected = [this] { MenuBarSelected(); };
    connect(&bar, &MenuBar::quitRequested, this, [this] { quit(); });
}

void App::Opening() {
    BusyPointer::set();
    GeneralModule::applicationName = QStringLiteral("TALMOREN TERMINAL");
    PreferencesModule::PreferencesFileName =
        GeneralModule::applicationName + QStringLiteral(" Preferences.txt");
    PreferencesModule::applicationPreferences =
        std::make_unique<Preferences>(m_services.dialogs, m_services.keyboard);
    PreferencesModule::applicationPreferences->loadPreferences();
    MenuBar::instance()
        .item(QStringLiteral("AppleAbout"))
        ->setText(QStringLiteral("About ") + GeneralModule::applicationName);
    GeneralModule::CreateNewTerminalWindow();
}

void App::Activated() {
    if (ApplicationStateModule::numberOfTerminalWindows == 0)
        GeneralModule::CreateNewTerminalWindow();
}

void App::MenuBarSelected() {
    MenuBar::instance().item(QStringLiteral("FileNewTerminalWindow"))->setEnabled(true);
}

bool App::CancelClosing() {
    PreferencesModule::applicationPreferences->savePreferences();
    return false;
}

bool App::FileNewTerminalWindow_Action() {
    GeneralModule::CreateNewTerminalWindow();
    return true;
}

bool App::AppleAbout_Action() {
    AboutBox::showAboutBox();
    return true;
}

bool App::quit() {
    if (m_quitting)
        return false;
    m_quitting = true;
    if (CancelClosing()) {
        m_quitting = false;
        return false;
    }
    const QList<QPointer<TerminalWindow>> windows = terminalWindows();
    for (const QPointer<TerminalWindow> &window : windows) {
        if (!window)
            continue;
        window->setAppQuitting(true);
        if (!window->close()) {
            window->setAppQuitting(false);
            m_quitting = false;
            return false;
        }
    }
    AboutBox::closeAboutBox();
    Q_EMIT quitAccepted();
    return true;
}

void App::quitWithoutQuestions() {
    m_quitting = true;
    if (PreferencesModule::applicationPreferences)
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
    const QList<QAction *> entries = MenuBar::instance().windowMenu()->actions();
    for (QAction *action : entries) {
        if (auto *entry = qobject_cast<WindowMenuItem *>(action))
            windows.append(qobject_cast<TerminalWindow *>(entry->associatedWindow.data()));
    }
    return windows;
}

void App::terminalWindowClosed() {
#ifndef Q_OS_MACOS
    // Without an application-wide menu bar nothing could reach a process with
    // no window left, so closing the last one quits.
    if (ApplicationStateModule::numberOfTerminalWindows == 0 && !m_quitting)
        quit();
#endif
}
