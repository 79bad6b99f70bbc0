#pragma once

#include "terminal/WindowServices.h"

#include <QList>
#include <QObject>
#include <QPointer>

class TerminalWindow;

// The application object: start-up, activation, the application's menu items
// and the quit sequence.
class App : public QObject {
    Q_OBJECT

public:
    explicit App(const WindowServices &services, QObject *parent = nullptr);
    ~App() override;

    // Registers the application's menu handlers on the shared menu bar.
    void start();

    void Opening();
    void Activated();
    void MenuBarSelected();
    // True would cancel the quit.
    bool CancelClosing();
    bool FileNewTerminalWindow_Action();
    bool AppleAbout_Action();

    // The quit sequence: the preferences are saved, then every terminal window
    // is asked to close; one that refuses stops the quit. Returns whether it went ahead.
    bool quit();
    // The quit for a termination signal, where nobody may be there to answer:
    // the preferences are saved, and each terminal window hands on what it has
    // received (into its live log) and closes its port, releasing the port's
    // locks; then quitAccepted. Windows are not asked and stay as they are.
    void quitWithoutQuestions();
    bool isQuitting() const { return m_quitting; }
    // A terminal window has closed.
    void terminalWindowClosed();

Q_SIGNALS:
    // The quit went ahead; the event loop should end.
    void quitAccepted();

private:
    QList<QPointer<TerminalWindow>> terminalWindows() const;
    // CreateNewTerminalWindow, and the window's closing reported here while this object lives.
    void createTerminalWindow();

    WindowServices m_services;
    bool m_quitting = false;
    bool m_preferencesLoaded = false;
};

// The busy pointer; clearing ends every busy pointer set before.
namespace BusyPointer {
void set();
void clear();
} // namespace BusyPointer
