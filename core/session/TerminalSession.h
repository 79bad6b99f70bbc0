#pragma once

#include "core/Services.h"
#include "core/prefs/CommandHistory.h"
#include "core/serial/ReadStamp.h"
#include "core/session/ArrivalIndex.h"
#include "core/session/ArrivalTimes.h"
#include "core/session/ConnectionMark.h"
#include "core/session/SendProgress.h"
#include "core/session/SessionBuffer.h"
#include "core/session/SessionSearch.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class FileUploader;
class LineByLineSender;
class NetworkReturnWatch;
class PortReturnWatch;
class RateDetector;
class SerialConnection;
struct SerialPortEntry;
class SessionExporter;
class SessionLogger;
class WrittenBytesWatch;

// One serial session with one device, without its window: the connection, the search for the
// device's rate, what was received, and the live log. Bytes flow one way: from the connection
// into the detail text while connecting, into the session text afterwards, and from there to
// whoever shows, logs or exports them. What a window shows is raised as signals.
class TerminalSession : public QObject {
    Q_OBJECT

public:
    // Where the session stands: choosing the port, finding the rate, or talking to the device.
    enum class Phase { ChoosingPort, Connecting, InSession };
    // Why the rate is to be chosen by hand.
    enum class ManualChoice { Asked, DetectionFailed };
    // How the session began. A network port's server may set the rate itself: the session
    // then begins as soon as the port is open, and no rate is searched or chosen.
    enum class SessionStart { RateDetected, ConnectedByHand, NotConnected, RateSetByServer };

    explicit TerminalSession(const Services &services, QObject *parent = nullptr);
    ~TerminalSession() override;

    Phase phase() const { return m_phase; }
    // The title of the window showing this session; it names suggested files.
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString introText() const { return m_introText; }
    // The connection, to read: its port, its rate, whether it is open, why it failed.
    const SerialConnection &connection() const;
    // The port the next connection opens.
    void choosePort(const SerialPortEntry &port);

    // The port is chosen: the search for the rate starts with trial 1.
    void startConnecting();
    // A trial waits on the port for the device's prompt.
    bool trialIsUnderWay() const;
    // Stops the search; the rate set on the connection stays until another is chosen.
    void chooseManually();
    bool rateChosenByHand() const { return m_rateChosenByHand; }
    // The port is on the network and its server sets the rate (a raw tcp:// port, or an
    // rfc2217:// port whose server refused rate control).
    bool rateIsSetByServer() const { return m_rateSetByServer; }
    // Begins the session; with a rate chosen by hand, connects at it first.
    void advanceToTerminalSession();
    // Applies the rate to the connection when it has a code, and keeps it as the preferred one
    // in every case.
    void setSerialBaud(qint64 rate);
    // The rate last set, by a trial or by hand, whether the connection has a code for it or not.
    qint64 rateSet() const { return lastBaudRateSet; }
    static QString getBaudRateAsString(const SerialConnection &connection);

    // Writes the command, with a carriage return when asked; a SetBaud command is confirmed
    // first.
    void sendCommand(QString command, bool carriageReturn);
    void sendControlCharacter(char character);
    // The commands sent on this session's port, earlier runs' too; loaded when the session
    // begins.
    CommandHistory &commandHistory() { return m_commandHistory; }
    void clearSessionText();
    bool connectionIsLost() const { return !m_connectionLostReason.isEmpty(); }
    QString connectionLostReason() const { return m_connectionLostReason; }
    // A send was tried on a lost connection.
    void reportNothingSent();

    // Everything received in session since the last clear.
    const SessionBuffer &sessionText() const { return m_sessionText; }
    // Finds text in the session text; a search under way ends when the text is cleared.
    SessionSearch &search() { return m_search; }
    // Where the connection was lost and came back, in order, since the last clear.
    const QList<ConnectionMark> &connectionMarks() const { return m_connectionMarks; }
    // When each byte of the session text arrived, and when commands were sent and the
    // connection was lost and came back; cleared with the text.
    const ArrivalIndex &arrivals() const { return m_arrivals; }
    // When the session's connection was made; the zero moment before it was.
    ArrivalIndex::Moment connectedAt() const { return m_connectedAt; }
    // The session text's arrival times as they are shown.
    ArrivalTimes &arrivalTimes() { return m_arrivalTimes; }
    const ArrivalTimes &arrivalTimes() const { return m_arrivalTimes; }
    // Status lines and what was received while connecting; never cleared.
    const SessionBuffer &detailText() const { return m_detailText; }
    SessionLogger &logger() { return *m_logger; }
    const SessionLogger &logger() const { return *m_logger; }
    SessionExporter &exporter() { return *m_exporter; }

    // Send File: the whole file in one write, followed as the line takes it.
    void sendFile();
    // Asks for a file and sends it line by line, paced as the preferences say.
    void sendFileLineByLine();
    // Sends text, such as lines pasted into the command field, line by line.
    void sendTextLineByLine(const QString &name, const QByteArray &text);
    bool isSending() const;
    bool isSendingLineByLine() const;
    SendProgress sendProgress() const;
    // Ends whatever is being sent and drops what is queued for the line.
    void stopSending();
    // A line had no prompt in time: send it again, or go on with the next.
    void retrySendLine();
    void skipSendLine();
    // After the lost connection came back: go on at the first line no prompt confirmed.
    void resumeSending();

    // True keeps the session open. After the question about unsaved text, asks whether to
    // stop a file that is still being sent.
    bool Event_CancelClosing(bool appQuitting);
    // Stops the search and closes the connection.
    void close();
    // close, after showing and logging what the connection had received, and with the live
    // log's stop block: for an end that asks nothing.
    void closeKeepingWhatArrived();

Q_SIGNALS:
    void phaseChanged(TerminalSession::Phase phase);
    void titleChanged(const QString &title);
    void introTextChanged(const QString &text);
    void detailBytesAppended(const QByteArray &bytes);
    void sessionBytesAppended(const QByteArray &bytes);
    void sessionTextCleared();
    // A trial's port could not be opened, or failed during the search; the session is back to
    // choosing the port, and the connection's errorString() says why.
    void failedPort();
    void manualChoiceOffered(TerminalSession::ManualChoice why);
    // The prompt was seen in the trial at rate; the session begins.
    void promptRecognized(qint64 rate);
    void sessionStarted(TerminalSession::SessionStart how);
    void connectionLost(const QString &reason);
    // The lost port came back and is open again at the session's rate.
    void connectionRestored();
    // The caption of the control that starts and stops the live log.
    void captionChanged(const QString &caption);
    // A send began, went on, or waits for the user.
    void sendProgressChanged();
    // A send is over: summary says how, lineText is the line it stopped at (empty when none).
    void sendEnded(const QString &summary, const QString &lineText);

private:
    void setPhase(Phase phase);
    void setIntroText(const QString &text);
    void addStatusToConnectionLogTextArea(const QString &text);
    // The failed-port reaction: the search ends and the port is to be chosen again.
    void returnToPortChoice();
    // The last trial went unanswered.
    void offerManualChoiceAfterDetection();
    void SerialConnection1_DataReceived();
    void processDataReceived();
    void SerialConnection1_Error(const QString &message);
    // A network port's connection is open, or failed to open, while connecting.
    void SerialConnection1_ConnectFinished(bool opened);
    // The session begins on a port whose server sets the rate.
    void beginWithRateSetByServer();
    // "Connection Active on ..." as the connection stands.
    QString activeText() const;
    void receiveSessionBytes(const QByteArray &bytes);
    void receiveSessionBytes(const QByteArray &bytes, const QList<ReadStamp> &stamps);
    // Takes what the connection has read, with when it was read.
    void takeReceived();
    ArrivalIndex::Moment now() const;
    // A command or character was written to the device.
    void stampSent();
    bool confirmStopSendingFile();
    void PortReturnWatch_Reopened();
    void PortReturnWatch_NotOpened(const QString &reason);
    // What the intro says while the lost port is awaited.
    QString waitingText() const;
    // Keeps a command that was sent, here and in the history file.
    void keepCommand(const QString &command);
    void startLineByLine(const QString &name, const QByteArray &content);
    void sendingEnded(const QString &summary, const QString &lineText);

    Services m_services;
    std::unique_ptr<SerialConnection> SerialConnection1;
    std::unique_ptr<RateDetector> m_detector;
    Phase m_phase = Phase::ChoosingPort;
    QString m_title;
    QString m_introText;
    bool m_rateChosenByHand = false;
    qint64 lastBaudRateSet = 0;
    // Received and not yet handed on.
    QByteArray dataReceived;
    // When the bytes of dataReceived were read.
    QList<ReadStamp> m_dataStamps;
    // Why the connection failed in session; empty while it has not.
    QString m_connectionLostReason;
    SessionBuffer m_sessionText;
    SessionSearch m_search{m_sessionText};
    QList<ConnectionMark> m_connectionMarks;
    ArrivalIndex m_arrivals;
    ArrivalIndex::Moment m_connectedAt;
    ArrivalTimes m_arrivalTimes{m_sessionText, m_arrivals, m_connectedAt};
    SessionBuffer m_detailText;
    std::unique_ptr<SessionLogger> m_logger;
    std::unique_ptr<SessionExporter> m_exporter;
    std::unique_ptr<FileUploader> m_uploader;
    std::unique_ptr<PortReturnWatch> m_returnWatch;
    std::unique_ptr<LineByLineSender> m_lineSender;
    std::unique_ptr<WrittenBytesWatch> m_writeWatch;
    // The prompt the rate was found by, which a line sent line by line waits for first.
    QByteArray m_detectedPrompt;
    std::unique_ptr<NetworkReturnWatch> m_networkReturnWatch;
    bool m_rateSetByServer = false;
    CommandHistory m_commandHistory;
};
