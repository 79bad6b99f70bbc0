#include "core/session/TerminalSession.h"

#include "core/Clock.h"
#include "core/Dialogs.h"
#include "core/FileDialogs.h"
#include "core/modules/UtilitiesModule.h"
#include "core/prefs/CommandHistoryStore.h"
#include "core/prefs/Preferences.h"
#include "core/records/CheckedFile.h"
#include "core/records/FileFailureMessage.h"
#include "core/records/FileUploader.h"
#include "core/records/LogBlocks.h"
#include "core/records/SessionExporter.h"
#include "core/records/SessionLogger.h"
#include "core/serial/BaudRateTable.h"
#include "core/serial/NetworkPortName.h"
#include "core/serial/PortOpenFailure.h"
#include "core/serial/SerialService.h"
#include "core/session/LineByLineSender.h"
#include "core/session/NetworkReturnWatch.h"
#include "core/session/PacedLines.h"
#include "core/session/PortReturnWatch.h"
#include "core/session/RateDetector.h"
#include "core/session/WrittenBytesWatch.h"

#include <QFileInfo>

#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

constexpr char kCarriageReturn = 13;

const QLatin1String kSetBaudPrefix("Special SetBaud");

} // namespace

TerminalSession::TerminalSession(const Services &services, QObject *parent)
    : QObject(parent), m_services(services) {
    SerialConnection1 = m_services.serial->createConnection();
    SerialConnection1->setBaud(SerialConnection::kDefaultBaudCode);
    RateDetector::Port port;
    // A network port keeps its connection from trial to trial: each trial's rate is set on the
    // server's line, and connecting again each time would only cost the time it takes.
    port.setRate = [this](qint64 rate) {
        if (!SerialConnection1->opensInBackground())
            SerialConnection1->Close();
        setSerialBaud(rate);
    };
    port.open = [this] {
        return SerialConnection1->opensInBackground() ? SerialConnection1->isOpen()
                                                      : SerialConnection1->Connect();
    };
    port.sendCarriageReturn = [this] { SerialConnection1->Write(QByteArray(1, kCarriageReturn)); };
    RateDetector::Listener listener;
    listener.statusLine = [this](const QString &line) { addStatusToConnectionLogTextArea(line); };
    listener.portNotOpened = [this] { returnToPortChoice(); };
    listener.failed = [this] { offerManualChoiceAfterDetection(); };
    m_detector =
        std::make_unique<RateDetector>(*m_services.clock, std::move(port), std::move(listener));

    // The blank test reads the text in place: a day's session is not copied to ask it.
    const auto sessionBytes = [this] { return m_sessionText.bytes(); };
    const auto sessionIsBlank = [this] { return m_sessionText.isBlank(); };
    const auto title = [this] { return m_title; };
    m_logger = std::make_unique<SessionLogger>(m_services, title, sessionBytes, sessionIsBlank);
    // The export's bytes are the session's own storage, which the excerpt keeps unchanged
    // while the file is written: nothing is copied, whatever arrives or is cleared meanwhile.
    const auto sessionSnapshot = [this] {
        auto excerpt = std::make_shared<const SessionBuffer::Excerpt>(
            m_sessionText.excerpt(0, m_sessionText.size()));
        ByteSnapshot snapshot;
        for (const QByteArrayView piece : excerpt->pieces())
            snapshot.pieces.append(QByteArray::fromRawData(piece.data(), piece.size()));
        snapshot.keeper = std::move(excerpt);
        return snapshot;
    };
    m_logger->setSessionArrivals([this] {
        QList<ArrivalTimesFile::Entry> entries;
        for (const ArrivalIndex::Stamp &stamp : m_arrivals.stampsFrom(0, m_sessionText.size()))
            entries.append({stamp.offset, stamp.moment.utcMs, ArrivalTimesFile::Event::Rx});
        return entries;
    });
    m_exporter = std::make_unique<SessionExporter>(m_services, *m_logger, title, sessionSnapshot,
                                                   sessionIsBlank);
    m_exporter->setTimedSnapshot([this] {
        return ByteSnapshot{{m_arrivalTimes.timedBytes(0, m_sessionText.size())}, nullptr};
    });
    m_uploader = std::make_unique<FileUploader>(m_services, *SerialConnection1);
    m_returnWatch = std::make_unique<PortReturnWatch>(
        *m_services.clock, *m_services.serial, *SerialConnection1,
        [this] { PortReturnWatch_Reopened(); },
        [this](const QString &reason) { PortReturnWatch_NotOpened(reason); });
    m_networkReturnWatch = std::make_unique<NetworkReturnWatch>(
        *m_services.clock, *SerialConnection1, [this] { PortReturnWatch_Reopened(); },
        [this](const QString &reason) { PortReturnWatch_NotOpened(reason); });

    m_lineSender =
        std::make_unique<LineByLineSender>(*m_services.clock, [this](const QByteArray &bytes) {
            if (!SerialConnection1->isOpen())
                return false;
            SerialConnection1->Write(bytes);
            // A line is a command once its carriage return is out: the device answers then.
            if (bytes.endsWith('\r'))
                stampSent();
            return true;
        });
    m_writeWatch = std::make_unique<WrittenBytesWatch>(
        *m_services.clock, [this] { return SerialConnection1->bytesToWrite(); });
    connect(m_lineSender.get(), &LineByLineSender::progressChanged, this,
            &TerminalSession::sendProgressChanged);
    connect(m_writeWatch.get(), &WrittenBytesWatch::progressChanged, this,
            &TerminalSession::sendProgressChanged);
    connect(m_lineSender.get(), &LineByLineSender::ended, this, &TerminalSession::sendingEnded);
    connect(m_writeWatch.get(), &WrittenBytesWatch::ended, this,
            [this](const QString &summary) { sendingEnded(summary, QString()); });

    connect(m_logger.get(), &SessionLogger::captionChanged, this, &TerminalSession::captionChanged);
    connect(SerialConnection1.get(), &SerialConnection::DataReceived, this,
            &TerminalSession::SerialConnection1_DataReceived);
    connect(SerialConnection1.get(), &SerialConnection::Error, this,
            &TerminalSession::SerialConnection1_Error);
    connect(SerialConnection1.get(), &SerialConnection::ConnectFinished, this,
            &TerminalSession::SerialConnection1_ConnectFinished);
}

TerminalSession::~TerminalSession() = default;

const SerialConnection &TerminalSession::connection() const {
    return *SerialConnection1;
}

void TerminalSession::choosePort(const SerialPortEntry &port) {
    SerialConnection1->setDevice(port);
}

void TerminalSession::setPhase(Phase phase) {
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
}

void TerminalSession::setTitle(const QString &title) {
    m_title = title;
    Q_EMIT titleChanged(title);
}

void TerminalSession::setIntroText(const QString &text) {
    m_introText = text;
    Q_EMIT introTextChanged(text);
}

// ---- Baud-rate detection

void TerminalSession::startConnecting() {
    setPhase(Phase::Connecting);
    setIntroText(QStringLiteral("Serial Device Connection"));
    m_rateSetByServer = false;
    if (!SerialConnection1->opensInBackground()) {
        m_detector->start();
        return;
    }
    // A network port is reached first; the search follows once its server has let the rate be
    // set, and is not needed where the server sets it.
    addStatusToConnectionLogTextArea(QStringLiteral("Connecting to ") +
                                     SerialConnection1->device().name + QLatin1Char('\n'));
    if (!SerialConnection1->Connect())
        returnToPortChoice();
}

void TerminalSession::SerialConnection1_ConnectFinished(bool opened) {
    // After a loss the return watch takes it; later finishes belong to no search.
    if (m_phase != Phase::Connecting || m_rateChosenByHand || m_detector->isSearching())
        return;
    if (!opened) {
        returnToPortChoice();
        return;
    }
    if (SerialConnection1->controlsRate())
        m_detector->start();
    else
        beginWithRateSetByServer();
}

void TerminalSession::beginWithRateSetByServer() {
    m_rateSetByServer = true;
    const std::optional<NetworkPortName> name =
        NetworkPortName::parse(SerialConnection1->device().location);
    if (name && name->controlsRate())
        addStatusToConnectionLogTextArea(QStringLiteral(
            "The server does not take rate control (the COM port option of RFC 2217): rate "
            "control is off, and the line runs at the rate the server has set.\n"));
    m_commandHistory = CommandHistory(
        m_services.preferences->commandHistory().commands(SerialConnection1->device().name));
    setPhase(Phase::InSession);
    m_connectedAt = now();
    setIntroText(activeText());
    Q_EMIT sessionStarted(SessionStart::RateSetByServer);
}

QString TerminalSession::activeText() const {
    const QString active = QStringLiteral("Connection Active on ");
    const QString name = SerialConnection1->device().name;
    if (!SerialConnection1->opensInBackground())
        return active + QStringLiteral("serial ") + name + QStringLiteral(" at ") +
               getBaudRateAsString(*SerialConnection1) + QStringLiteral(" baud");
    if (!m_rateSetByServer)
        return active + name + QStringLiteral(" at ") + getBaudRateAsString(*SerialConnection1) +
               QStringLiteral(" baud");
    const std::optional<NetworkPortName> network =
        NetworkPortName::parse(SerialConnection1->device().location);
    if (network && network->controlsRate())
        return active + name + QStringLiteral(" (rate control is off: the server refused it)");
    return active + name + QStringLiteral(" (rate set by the server)");
}

bool TerminalSession::trialIsUnderWay() const {
    return m_detector->isSearching();
}

void TerminalSession::returnToPortChoice() {
    m_detector->stop();
    setPhase(Phase::ChoosingPort);
    Q_EMIT failedPort();
}

void TerminalSession::offerManualChoiceAfterDetection() {
    m_rateChosenByHand = true;
    Q_EMIT manualChoiceOffered(ManualChoice::DetectionFailed);
    // A network port stays connected: the rate chosen is set on the server's line.
    if (!SerialConnection1->opensInBackground())
        SerialConnection1->Close();
}

void TerminalSession::chooseManually() {
    // While a network port is still being reached there is no rate to choose yet.
    if (SerialConnection1->opensInBackground() && !SerialConnection1->isOpen())
        return;
    m_detector->stop();
    if (!SerialConnection1->opensInBackground())
        SerialConnection1->Close();
    m_rateChosenByHand = true;
    Q_EMIT manualChoiceOffered(ManualChoice::Asked);
}

void TerminalSession::advanceToTerminalSession() {
    // Once, while connecting, when the search has found the prompt or the rate is to be
    // chosen by hand; a press or a batch that comes after that belongs to no search.
    if (m_phase != Phase::Connecting || (!m_rateChosenByHand && m_detector->foundRate() == 0))
        return;
    m_commandHistory = CommandHistory(
        m_services.preferences->commandHistory().commands(SerialConnection1->device().name));
    setPhase(Phase::InSession);
    m_connectedAt = now();
    if (!m_rateChosenByHand && SerialConnection1->isOpen()) {
        setIntroText(activeText());
        Q_EMIT sessionStarted(SessionStart::RateDetected);
        return;
    }
    bool connected = false;
    try {
        // A network port kept its connection while the rate was chosen.
        connected = SerialConnection1->opensInBackground() ? SerialConnection1->isOpen()
                                                           : SerialConnection1->Connect();
    } catch (...) {
        connected = false;
    }
    if (connected)
        setIntroText(QStringLiteral("Connection Status Unknown"));
    Q_EMIT sessionStarted(connected ? SessionStart::ConnectedByHand : SessionStart::NotConnected);
}

void TerminalSession::setSerialBaud(qint64 rate) {
    const int code = BaudRateTable::codeForRate(rate);
    if (code >= 0)
        SerialConnection1->setBaud(code);
    lastBaudRateSet = rate;
    m_services.preferences->baudRate = rate;
}

QString TerminalSession::getBaudRateAsString(const SerialConnection &connection) {
    return BaudRateTable::textForCode(connection.baud());
}

void TerminalSession::addStatusToConnectionLogTextArea(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    m_detailText.append(bytes);
    Q_EMIT detailBytesAppended(bytes);
}

// ---- Reception

void TerminalSession::takeReceived() {
    const QByteArray bytes = SerialConnection1->ReadAll();
    QList<ReadStamp> stamps = SerialConnection1->stampsOfLastRead();
    qint64 stamped = 0;
    for (const ReadStamp &stamp : std::as_const(stamps))
        stamped += stamp.size;
    // A connection that does not stamp its reads is stamped as it is read.
    if (stamped != bytes.size()) {
        const ArrivalIndex::Moment moment = now();
        stamps = {{bytes.size(), moment.utcMs, moment.monotonicMs}};
    }
    dataReceived.append(bytes);
    m_dataStamps.append(stamps);
}

ArrivalIndex::Moment TerminalSession::now() const {
    return {m_services.clock->currentDateTime().toMSecsSinceEpoch(),
            m_services.clock->microseconds() / 1000};
}

void TerminalSession::SerialConnection1_DataReceived() {
    takeReceived();
    // The connection announces a frame's reads at once, so the batch is processed as it
    // comes: deferring it would cost the event loop another pass for every frame.
    processDataReceived();
}

void TerminalSession::processDataReceived() {
    QByteArray batch;
    batch.swap(dataReceived);
    QList<ReadStamp> stamps;
    stamps.swap(m_dataStamps);
    switch (m_phase) {
    case Phase::Connecting: {
        // What the port read before it was closed (by Choose Manually, by its failure, at the
        // end of the program) is shown, and opens no session on a port that is not open.
        const qsizetype promptBytes =
            SerialConnection1->isOpen() ? m_detector->receive(batch) : qsizetype(-1);
        if (promptBytes < 0) {
            m_detailText.append(batch);
            Q_EMIT detailBytesAppended(batch);
            break;
        }
        // The prompt ends the search; whatever the device sent after it in the same read (a
        // banner, the start of a stream) is the session's first text, and must reach the
        // session area, the log and the export like everything after it.
        const QByteArray prompt = batch.first(promptBytes);
        m_detectedPrompt = prompt.mid(prompt.lastIndexOf('\n') + 1);
        m_detailText.append(prompt);
        Q_EMIT detailBytesAppended(prompt);
        Q_EMIT promptRecognized(m_detector->foundRate());
        advanceToTerminalSession();
        // The session was connected when the read that completed the prompt came.
        qint64 read = 0;
        for (const ReadStamp &stamp : std::as_const(stamps)) {
            read += stamp.size;
            if (read >= promptBytes && m_phase == Phase::InSession) {
                m_connectedAt = {stamp.utcMs, stamp.monotonicMs};
                break;
            }
        }
        if (promptBytes < batch.size() && m_phase == Phase::InSession) {
            // The reads of the prompt are the detail text's.
            for (qint64 left = promptBytes; left > 0 && !stamps.isEmpty();) {
                const qint64 part = std::min(left, stamps.first().size);
                stamps.first().size -= part;
                left -= part;
                if (stamps.first().size == 0)
                    stamps.removeFirst();
            }
            receiveSessionBytes(batch.sliced(promptBytes), stamps);
        }
        break;
    }
    case Phase::InSession:
        receiveSessionBytes(batch, stamps);
        break;
    case Phase::ChoosingPort:
        break;
    }
}

void TerminalSession::receiveSessionBytes(const QByteArray &bytes, const QList<ReadStamp> &stamps) {
    const qint64 base = m_sessionText.size();
    QList<ArrivalTimesFile::Entry> reads;
    qint64 inBatch = 0;
    for (const ReadStamp &stamp : stamps) {
        if (stamp.size > 0 && m_arrivals.addRead(base + inBatch, {stamp.utcMs, stamp.monotonicMs}))
            reads.append({inBatch, stamp.utcMs, ArrivalTimesFile::Event::Rx});
        inBatch += stamp.size;
    }
    m_sessionText.append(bytes);
    Q_EMIT sessionBytesAppended(bytes);
    m_logger->logReceivedSessionText(bytes, reads);
    m_lineSender->receive(bytes);
}

void TerminalSession::SerialConnection1_Error(const QString &message) {
    // The port hands on its last bytes just before it reports the failure, so they are shown
    // and logged ahead of the error line, as they happened.
    const QByteArray line = QStringLiteral("Serial Port Error:").toUtf8() + message.toUtf8() + '\n';
    m_detailText.append(line);
    Q_EMIT detailBytesAppended(line);
    // A port that fails during the search ends it as one that does not open: whether the next
    // trial or the last tick came first, the port is to be chosen again, with the reason.
    if (m_phase == Phase::Connecting &&
        (!m_rateChosenByHand || SerialConnection1->opensInBackground())) {
        returnToPortChoice();
        return;
    }
    if (m_phase != Phase::InSession)
        return;
    // The port has closed itself. What was received stays, and can still be logged, cleared,
    // exported and printed while the session waits for the device to come back.
    m_connectionLostReason = message;
    setIntroText(waitingText());
    const QDateTime now = m_services.clock->currentDateTime();
    m_connectionMarks.append({ConnectionMark::Kind::Lost, m_sessionText.size(), now});
    m_arrivals.addEvent(ArrivalIndex::EventKind::Lost, m_sessionText.size(),
                        {now.toMSecsSinceEpoch(), m_services.clock->microseconds() / 1000});
    m_logger->logEvent(ArrivalTimesFile::Event::Lost, now.toMSecsSinceEpoch());
    m_logger->logSystemText(LogBlocks::connectionLostLine(now));
    m_lineSender->pause();
    m_writeWatch->connectionLost();
    m_logger->flushLog();
    Q_EMIT connectionLost(message);
    if (SerialConnection1->opensInBackground())
        m_networkReturnWatch->start();
    else
        m_returnWatch->start(SerialConnection1->device());
}

void TerminalSession::PortReturnWatch_Reopened() {
    m_connectionLostReason.clear();
    const QDateTime now = m_services.clock->currentDateTime();
    setIntroText(activeText() + QStringLiteral(" (reconnected at ") +
                 QLocale().toString(now.time(), QLocale::LongFormat) + QLatin1Char(')'));
    m_connectionMarks.append({ConnectionMark::Kind::Restored, m_sessionText.size(), now});
    m_arrivals.addEvent(ArrivalIndex::EventKind::Restored, m_sessionText.size(),
                        {now.toMSecsSinceEpoch(), m_services.clock->microseconds() / 1000});
    m_logger->logEvent(ArrivalTimesFile::Event::Restored, now.toMSecsSinceEpoch());
    m_logger->logSystemText(LogBlocks::connectionRestoredLine(now));
    m_lineSender->offerResume();
    Q_EMIT connectionRestored();
}

void TerminalSession::PortReturnWatch_NotOpened(const QString &reason) {
    // A network port's server says why each try failed: the newest reason is the one to read.
    if (SerialConnection1->opensInBackground()) {
        m_connectionLostReason = reason;
        setIntroText(waitingText());
        return;
    }
    if (PortOpenFailure::meansHeld(reason))
        setIntroText(QStringLiteral("The device is back but another program or window is using "
                                    "the port. Waiting for it to be free..."));
}

void TerminalSession::reportNothingSent() {
    // The waiting goes on, and the text still says so.
    setIntroText(QStringLiteral("Nothing was sent. ") + waitingText());
}

QString TerminalSession::waitingText() const {
    // The reason is a sentence of its own or a bare phrase of the system's.
    return QStringLiteral("Connection lost: ") + m_connectionLostReason +
           (m_connectionLostReason.endsWith(QLatin1Char('.')) ? QStringLiteral(" ")
                                                              : QStringLiteral(". ")) +
           QStringLiteral("Waiting for the device...");
}

// ---- Session commands

void TerminalSession::sendCommand(QString command, bool carriageReturn) {
    const QString typed = command;
    if (carriageReturn)
        command.append(QLatin1Char(kCarriageReturn));
    if (command.size() >= kSetBaudPrefix.size() &&
        command.left(kSetBaudPrefix.size()).compare(kSetBaudPrefix, Qt::CaseInsensitive) == 0) {
        MessageDialogRequest request;
        request.title = QStringLiteral("Baud Rate Change");
        request.icon = MessageDialogRequest::Icon::Caution;
        request.message = QStringLiteral("A SetBaud command has been entered. Are you sure you "
                                         "want to change the device's Baud Rate?");
        request.explanation = QStringLiteral(
            "Changing the device's Baud Rate could impair communication with the device.");
        request.actionCaption = QStringLiteral("OK");
        request.cancelVisible = true;
        if (m_services.dialogs->showMessageDialog(request) != DialogButton::Action)
            return;
    }
    if (!command.isEmpty()) {
        SerialConnection1->Write(command.toUtf8());
        stampSent();
    }
    keepCommand(typed);
}

void TerminalSession::keepCommand(const QString &command) {
    if (!m_commandHistory.add(command))
        return;
    CommandHistoryStore &store = m_services.preferences->commandHistory();
    const CheckedFile::Result kept = store.add(SerialConnection1->device().name, command);
    if (kept.ok)
        return;
    UtilitiesModule::displayDebugMessage(
        QStringLiteral("The command history could not be written: ") + kept.error);
    // Once a run: the same reason would come back with every command.
    if (store.claimFailureReport())
        m_services.dialogs->showMessageBox(fileFailureMessage(
            QStringLiteral("Sorry, but the commands sent cannot be kept for later runs. They "
                           "can still be recalled until the program quits."),
            store.path(), kept.error));
}

void TerminalSession::sendControlCharacter(char character) {
    SerialConnection1->Write(QByteArray(1, character));
    stampSent();
}

void TerminalSession::stampSent() {
    // Only what reaches an open port counts as sent: the time since it is the device's answer.
    if (!SerialConnection1->isOpen())
        return;
    const ArrivalIndex::Moment moment = now();
    m_arrivals.addEvent(ArrivalIndex::EventKind::Sent, m_sessionText.size(), moment);
    m_logger->logEvent(ArrivalTimesFile::Event::Tx, moment.utcMs);
}

void TerminalSession::clearSessionText() {
    // A search reads the text between events; it must not go on through text that has gone.
    m_search.cancel();
    m_sessionText.clear();
    m_connectionMarks.clear();
    m_arrivals.clear();
    Q_EMIT sessionTextCleared();
}

// ---- Sending files

void TerminalSession::sendFile() {
    // A file in one write would go between the lines of one sent line by line.
    if (m_lineSender->isActive())
        return;
    const FileUploader::Sent sent = m_uploader->chooseAndSendFile();
    if (sent.bytes <= 0)
        return;
    if (!m_writeWatch->isActive())
        m_logger->logSystemText(LogBlocks::sendingStartedLine(sent.fileName, false,
                                                              m_services.clock->currentDateTime()));
    m_writeWatch->follow(sent.fileName, sent.bytes);
}

void TerminalSession::sendFileLineByLine() {
    if (isSending())
        return;
    OpenDialogRequest request;
    request.title = QStringLiteral("Send File Line by Line");
    request.prompt = QStringLiteral("Please select a file to send to the device line by line.");
    request.actionCaption = QStringLiteral("Send");
    const QString path = m_services.fileDialogs->chooseOpenFile(request);
    if (path.isEmpty())
        return;
    const auto fail = [&](const QString &reason) {
        m_services.dialogs->showMessageBox(fileFailureMessage(
            QStringLiteral("Sorry, but the file could not be sent."), path, reason));
    };
    CheckedFile::ReadResult file = CheckedFile::read(path, std::numeric_limits<qint64>::max());
    if (!file.ok) {
        fail(file.error);
        return;
    }
    if (!SerialConnection1->isOpen()) {
        fail(QStringLiteral("The serial port is not open"));
        return;
    }
    startLineByLine(QFileInfo(path).fileName(), file.bytes);
}

void TerminalSession::sendTextLineByLine(const QString &name, const QByteArray &text) {
    if (!isSending() && SerialConnection1->isOpen())
        startLineByLine(name, text);
}

void TerminalSession::startLineByLine(const QString &name, const QByteArray &content) {
    const SendPacing &pacing = m_services.preferences->pacing;
    m_logger->logSystemText(
        LogBlocks::sendingStartedLine(name, true, m_services.clock->currentDateTime()));
    SerialConnection1->setHandOnAtOnce(pacing.waitForPrompt);
    m_lineSender->start(name, content, pacing, PacedLines::promptsFor(m_detectedPrompt));
}

void TerminalSession::sendingEnded(const QString &summary, const QString &lineText) {
    SerialConnection1->setHandOnAtOnce(false);
    QString logged = summary;
    if (!lineText.isEmpty())
        logged += QStringLiteral(" (the line: ") + lineText + QLatin1Char(')');
    m_logger->logSystemText(
        LogBlocks::sendingEndedLine(logged, m_services.clock->currentDateTime()));
    setIntroText(connectionIsLost() ? summary + QStringLiteral(". ") + waitingText() : summary);
    Q_EMIT sendEnded(summary, lineText);
}

bool TerminalSession::isSending() const {
    return m_lineSender->isActive() || m_writeWatch->isActive();
}

bool TerminalSession::isSendingLineByLine() const {
    return m_lineSender->isActive();
}

SendProgress TerminalSession::sendProgress() const {
    return m_lineSender->isActive() ? m_lineSender->progress() : m_writeWatch->progress();
}

void TerminalSession::stopSending() {
    m_lineSender->stop();
    m_writeWatch->stop();
    SerialConnection1->discardUnsent();
}

void TerminalSession::retrySendLine() {
    m_lineSender->retryLine();
}

void TerminalSession::skipSendLine() {
    m_lineSender->skipLine();
}

void TerminalSession::resumeSending() {
    m_lineSender->resume();
}

// ---- Closing

bool TerminalSession::Event_CancelClosing(bool appQuitting) {
    if (m_exporter->keepOpenOnClose(appQuitting))
        return true;
    // Asked last, so a transfer that ends while the user answers about saving asks nothing.
    return (SerialConnection1->bytesToWrite() > 0 || m_lineSender->isActive()) &&
           !confirmStopSendingFile();
}

bool TerminalSession::confirmStopSendingFile() {
    MessageDialogRequest question;
    question.icon = MessageDialogRequest::Icon::Caution;
    question.message = QStringLiteral("A file is still being sent to the device. Do you want to "
                                      "stop sending it and close the window?");
    question.explanation =
        QStringLiteral("The device has not received the whole file yet. If you close the window "
                       "now, the rest of the file is not sent.");
    question.actionCaption = QStringLiteral("Stop Sending");
    question.cancelVisible = true;
    return m_services.dialogs->showMessageDialog(question) == DialogButton::Action;
}

void TerminalSession::close() {
    stopSending();
    m_exporter->finishExport();
    m_returnWatch->stop();
    m_networkReturnWatch->stop();
    m_detector->stop();
    SerialConnection1->Close();
    m_logger->flushLog();
}

void TerminalSession::closeKeepingWhatArrived() {
    stopSending();
    m_exporter->finishExport();
    m_returnWatch->stop();
    m_networkReturnWatch->stop();
    m_detector->stop();
    // Closing keeps what the connection had read and not handed on yet: it belongs in the
    // session and the log too.
    SerialConnection1->Close();
    takeReceived();
    if (!dataReceived.isEmpty())
        processDataReceived();
    // A log that ends with the program says so, as Stop Logging would.
    m_logger->stopLoggingQuietly();
}
