#pragma once

#include "app/GeneralModule.h"
#include "app/Services.h"
#include "menus/MenuBarClient.h"
#include "menus/MenuHandlers.h"
#include "prefs/CommandHistory.h"
#include "terminal/SessionSearch.h"
#include "ui/TerminalWindowControls.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>

#include <memory>

class ClockTimer;
class FileUploader;
class QPainter;
class SerialConnection;
class SessionExporter;
class SessionLogger;
class SessionPrinter;
struct SerialPortEntry;

// One serial session with one device: choose a port (page 0), find the rate
// (page 1), talk to the device (page 2).
class TerminalWindow : public QMainWindow, public TerminalWindowControls, public MenuBarClient {
    Q_OBJECT

public:
    static constexpr int kPortPage = 0;
    static constexpr int kConnectingPage = 1;
    static constexpr int kSessionPage = 2;
    static constexpr int kTimerPeriodMs = 1000;
    static constexpr qint64 kQuietTimeMicroseconds = 2500000;
    static constexpr int kProcessingDelayMs = 10;

    explicit TerminalWindow(const Services &services, QWidget *parent = nullptr);
    ~TerminalWindow() override;

    void setSerialBaud(qint64 rate);
    void runCurrentTestIteration();
    void addStatusToConnectionLogTextArea(const QString &text);
    void repositionControls();
    void setWindowTitle(const QString &title);
    qint64 getAssociatedWindowMenuItemNumber();
    bool exportTerminalLog();
    void performTimerAction();
    void advanceToTerminalSession();
    static QString getBaudRateAsString(const SerialConnection &connection);
    void processDataReceived();

    bool isLogging() const;
    bool textHasArrivedSinceLoggingEnded() const;
    void logReceivedSessionText(const QByteArray &text);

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
    int currentPage() const;

    GeneralModule::TalmTermConnectionStatus status =
        GeneralModule::TalmTermConnectionStatus::NotStarted;
    qint64 currentTestIteration = 0;
    qint64 lastBaudRateSet = 0;
    QByteArray metaBuffer;
    double microsecondsWhenLastReceivedData = 0;
    bool controlsHaveBeenRepositionedAtLeastOnce = false;
    QByteArray dataReceived;

    std::unique_ptr<ClockTimer> Timer1;
    std::unique_ptr<SerialConnection> SerialConnection1;

Q_SIGNALS:
    // The window has closed: its closing steps have run.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void connectHandlers();
    void registerMenuHandlers();
    void Opening();
    void Closing();
    void setWindowMenuChecks();
    void failedPortReaction();
    void showManualChoice();
    void selectPage(int page);
    void sendCommand();
    QString commandHistoryPath() const;
    void findInSession(SessionSearch::Direction direction);
    void showConnectionLost(const QString &reason);
    void reportNothingSent();
    bool confirmStopSendingFile();

    void SerialDevicePopUpMenu_Opening();
    void SerialDevicePopUpMenu_SelectionChanged(int row);
    void SerialDevicePopUpMenu_AboutToShowPopup();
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
    void Timer1_Action();
    void SerialConnection1_DataReceived();
    void SerialConnection1_Error(const QString &message);

    Services m_services;
    QWidget *m_content = nullptr;
    QList<SerialPortEntry> m_ports;
    MenuHandlers m_menuHandlers;
    std::unique_ptr<SessionLogger> m_logger;
    std::unique_ptr<SessionExporter> m_exporter;
    std::unique_ptr<SessionPrinter> m_printer;
    std::unique_ptr<FileUploader> m_uploader;
    // The commands sent on the session's port, this run's and earlier runs'.
    CommandHistory m_commandHistory;
    std::unique_ptr<SessionSearch> m_search;
    SessionSearch::Direction m_searchDirection = SessionSearch::Direction::Forward;
    // Why the session's connection failed; empty while it has not.
    QString m_connectionLostReason;
    bool m_appQuitting = false;
    bool m_closed = false;
};
