#pragma once

#include "core/session/SessionSearch.h"
#include "core/session/TerminalSession.h"
#include "menus/MenuBarClient.h"
#include "menus/MenuHandlers.h"
#include "terminal/WindowServices.h"
#include "ui/TerminalWindowControls.h"

#include <QList>
#include <QMainWindow>

#include <memory>

class ClockTimer;
class PortChangeNotifier;
class QPainter;
class SessionPrinter;
struct SerialPortEntry;

// The window of one serial session: choose a port (page 0), find the rate (page 1), talk to
// the device (page 2). The session does the work; the window binds its controls to it and shows
// what it raises.
class TerminalWindow : public QMainWindow, public TerminalWindowControls, public MenuBarClient {
    Q_OBJECT

public:
    // The pages of PagePanel1, one for each phase of the session.
    static constexpr int kPortPage = 0;
    static constexpr int kConnectingPage = 1;
    static constexpr int kSessionPage = 2;

    explicit TerminalWindow(const WindowServices &services, QWidget *parent = nullptr);
    ~TerminalWindow() override;

    TerminalSession &session() { return m_session; }
    const TerminalSession &session() const { return m_session; }

    void repositionControls();
    void setWindowTitle(const QString &title);
    qint64 getAssociatedWindowMenuItemNumber();
    bool exportTerminalLog();

    bool isLogging() const;
    bool textHasArrivedSinceLoggingEnded() const;

    // True keeps the window open. After the question about unsaved text, asks whether to
    // stop a file that is still being sent.
    bool Event_CancelClosing(bool appQuitting);
    bool _FileExportTerminalLog_Action();
    bool _FilePageSetup_Action();
    bool _FilePrint_Action();

    const MenuHandlers &menuHandlers() const override { return m_menuHandlers; }
    void menuBarSelected() override;

    // Set while the application quits, so the close confirmation knows.
    void setAppQuitting(bool quitting) { m_appQuitting = quitting; }
    // The page that shows the session's phase.
    int currentPage() const;
    // Shows and logs the arrival times as the preferences say.
    void applyTimesPreferences();

    bool controlsHaveBeenRepositionedAtLeastOnce = false;

    // The port is open in this window's session, or awaited there since it was lost.
    bool usesPort(const SerialPortEntry &port) const;

Q_SIGNALS:
    // The window has closed: its closing steps have run.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Several lines pasted into the command field are offered to be sent line by line.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectHandlers();
    void registerMenuHandlers();
    void Opening();
    void Closing();
    void setWindowMenuChecks();
    void reportNothingSent();
    // After a press or a dialog of the session page: typing goes on in the command field.
    void returnFocusToCommandField();
    void findInSession(SessionSearch::Direction direction);
    // The times' preferences have changed: every window follows them, as they share the menu.
    void timesPreferencesChanged();

    void SerialDevicePopUpMenu_Opening();
    // The row to preselect with no port chosen before: the first adapter's, else the first.
    int firstStartRow() const;
    // The first row from row on, wrapping round, whose port no other window uses; -1 when
    // every port is in use.
    int firstFreeRowFrom(int row) const;
    void SerialDevicePopUpMenu_SelectionChanged(int row);
    void SerialDevicePopUpMenu_Activated(int row);
    void SerialDevicePopUpMenu_AboutToShowPopup();
    // The ports the pop-up lists: those present, then the network ports used last.
    QList<SerialPortEntry> listedPorts() const;
    // The last row, "Network Port...", was chosen: the dialog asks for the address.
    void openNetworkPortDialog();
    void NetworkPortDialog_PortChosen(const QString &name);
    // Lists ports, keeping the selected port selected, silently, when it is among them; returns
    // its row, or -1 with nothing selected.
    int refillPortRows(const QList<SerialPortEntry> &ports);
    // The port page follows the ports present while it shows.
    void watchPorts(bool watch);
    void PortLookTimer_Action();
    void clearFailedPortReason();
    void InvalidSerialPortText_Opening();
    void DisclosureTriangle1_Pressed();
    void BaudRatePopUpMenu_Opening();
    void BaudRatePopUpMenu_SelectionChanged(int row);
    void ChooseManuallyButton_Pressed();
    void CautionIconCanvas_Paint(QPainter &painter);
    void ButtonStripCanvas_Paint(QPainter &painter);
    void IntroTextCanvas_Paint(QPainter &painter);
    void ContinueButton_Pressed();
    void CancelButton_Pressed();
    void SendFileButton_Pressed();
    void SaveLogButton_Pressed();
    void SendETXCommandButton_Pressed();
    void SendLFCommandButton_Pressed();
    void SendCRCommandButton_Pressed();
    void ClearLogButton_Pressed();
    void Session_PhaseChanged(TerminalSession::Phase phase);
    void Session_TitleChanged(const QString &title);
    void Session_FailedPort();
    void Session_ManualChoiceOffered(TerminalSession::ManualChoice why);
    void Session_PromptRecognized(qint64 rate);
    void Session_Started(TerminalSession::SessionStart how);
    void Session_ConnectionLost();
    void Session_ConnectionRestored();
    // The buttons that write to the port: Send, ETX, LF, CR and Send File.
    void setSendingEnabled(bool enabled);
    void Session_SendProgressChanged();
    void Session_SendEnded(const QString &summary, const QString &lineText);
    void showPacingDialog();
    // Takes text pasted into the command field: several lines are offered to be sent line by
    // line; false leaves one line to be pasted as ever.
    bool takePaste(const QString &text);

    WindowServices m_services;
    TerminalSession m_session;
    QWidget *m_content = nullptr;
    QList<SerialPortEntry> m_ports;
    MenuHandlers m_menuHandlers;
    std::unique_ptr<SessionPrinter> m_printer;
    std::unique_ptr<PortChangeNotifier> m_portChanges;
    // A look at the ports once a burst of changes has settled.
    std::unique_ptr<ClockTimer> m_portLookTimer;
    SessionSearch::Direction m_searchDirection = SessionSearch::Direction::Forward;
    // Lines pasted and offered to be sent line by line.
    QByteArray m_pastedLines;
    bool m_appQuitting = false;
    bool m_closed = false;
};
