#include "terminal/TerminalWindow.h"

#include "app/ApplicationStateModule.h"
#include "app/Clock.h"
#include "app/Dialogs.h"
#include "app/UtilitiesModule.h"
#include "menus/MenuBar.h"
#include "menus/WindowMenuItem.h"
#include "prefs/CommandHistoryFile.h"
#include "prefs/Preferences.h"
#include "prefs/PreferencesModule.h"
#include "records/FileUploader.h"
#include "records/SessionExporter.h"
#include "records/SessionLogger.h"
#include "records/SessionPrinter.h"
#include "serial/SerialService.h"
#include "terminal/BaudRateTable.h"
#include "terminal/PromptTest.h"
#include "terminal/SessionBuffer.h"
#include "terminal/SessionSearch.h"
#include "ui/Canvas.h"
#include "ui/CommandRecall.h"
#include "ui/DisclosureTriangle.h"
#include "ui/FindBar.h"
#include "ui/ProgressWheel.h"
#include "ui/SessionTextArea.h"
#include "ui/StripPainter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>

using GeneralModule::TalmTermConnectionStatus;

namespace {

constexpr int kContentWidth = 860;
constexpr int kContentHeight = 584;
constexpr int kMinimumContentWidth = 750;
constexpr int kMinimumContentHeight = 458;
constexpr int kMaximumContentSize = 32000;
constexpr int kManualPanel1TopTextLeft = 20;
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfText = 3;

const QLatin1String kSetBaudPrefix("Special SetBaud");

void moveLeftEdge(QWidget *widget, int left) {
    widget->move(left, widget->y());
}

} // namespace

TerminalWindow::TerminalWindow(const Services &services, QWidget *parent)
    : QMainWindow(parent), m_services(services) {
    QWidget::setWindowTitle(QStringLiteral("TALMOREN TERMINAL"));
    setMenuBar(MenuBar::instance().createMenuBarFor(this));

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("TerminalWindowContent"));
    m_content->setMinimumSize(kMinimumContentWidth, kMinimumContentHeight);
    m_content->setMaximumSize(kMaximumContentSize, kMaximumContentSize);
    m_content->resize(kContentWidth, kContentHeight);
    buildTerminalWindowControls(*this, m_content);
    setCentralWidget(m_content);
    resize(kContentWidth, kContentHeight + menuBar()->sizeHint().height());

    Timer1 = m_services.clock->createTimer([this] { Timer1_Action(); });
    SerialConnection1 = m_services.serial->createConnection();
    SerialConnection1->setBaud(SerialConnection::kDefaultBaudCode);

    // The blank test reads the area in place: a day's session is not copied to ask it.
    const auto sessionBytes = [this] { return SessionLogTextArea->bytes(); };
    const auto sessionIsBlank = [this] { return SessionLogTextArea->isBlank(); };
    const auto title = [this] { return windowTitle(); };
    m_logger = std::make_unique<SessionLogger>(m_services, title, sessionBytes, sessionIsBlank);
    m_exporter = std::make_unique<SessionExporter>(m_services, *m_logger, title, sessionBytes,
                                                   sessionIsBlank);
    m_printer = std::make_unique<SessionPrinter>(
        m_services, [this] { return SessionLogTextArea->displayText(); },
        SessionLogTextArea->font());
    m_uploader = std::make_unique<FileUploader>(m_services, *SerialConnection1);
    m_search = std::make_unique<SessionSearch>(SessionLogTextArea->buffer());

    connectHandlers();
    registerMenuHandlers();
    new CommandRecall(CommandField, m_commandHistory);

    SerialDevicePopUpMenu_Opening();
    InvalidSerialPortText_Opening();
    BaudRatePopUpMenu_Opening();
    Opening();
}

TerminalWindow::~TerminalWindow() = default;

void TerminalWindow::connectHandlers() {
    connect(SerialDevicePopUpMenu, &QComboBox::currentIndexChanged, this,
            &TerminalWindow::SerialDevicePopUpMenu_SelectionChanged);
    connect(SerialDevicePopUpMenu, &ElidedPopUpMenu::aboutToShowPopup, this,
            &TerminalWindow::SerialDevicePopUpMenu_AboutToShowPopup);
    connect(DisclosureTriangle1, &DisclosureTriangle::clicked, this,
            &TerminalWindow::DisclosureTriangle1_Pressed);
    connect(BaudRatePopUpMenu, &QComboBox::currentIndexChanged, this,
            &TerminalWindow::BaudRatePopUpMenu_SelectionChanged);
    connect(ChooseManuallyButton, &QPushButton::clicked, this,
            &TerminalWindow::ChooseManuallyButton_Pressed);
    connect(CautionIconCanvas, &Canvas::Paint, this, &TerminalWindow::CautionIconCanvas_Paint);
    connect(ButtonStripCanvas, &Canvas::Paint, this, &TerminalWindow::ButtonStripCanvas_Paint);
    connect(IntroTextCanvas, &Canvas::Paint, this, &TerminalWindow::IntroTextCanvas_Paint);
    connect(ContinueButton, &QPushButton::clicked, this, &TerminalWindow::ContinueButton_Pressed);
    connect(CancelButton, &QPushButton::clicked, this, &TerminalWindow::CancelButton_Pressed);
    connect(SendFileButton, &QPushButton::clicked, this, &TerminalWindow::SendFileButton_Pressed);
    connect(SaveLogButton, &QPushButton::clicked, this, &TerminalWindow::SaveLogButton_Pressed);
    connect(SendETXCommandButton, &QPushButton::clicked, this,
            &TerminalWindow::SendETXCommandButton_Pressed);
    connect(SendLFCommandButton, &QPushButton::clicked, this,
            &TerminalWindow::SendLFCommandButton_Pressed);
    connect(SendCRCommandButton, &QPushButton::clicked, this,
            &TerminalWindow::SendCRCommandButton_Pressed);
    connect(ClearLogButton, &QPushButton::clicked, this, &TerminalWindow::ClearLogButton_Pressed);
    connect(m_logger.get(), &SessionLogger::captionChanged, SaveLogButton, &QPushButton::setText);
    connect(SerialConnection1.get(), &SerialConnection::DataReceived, this,
            &TerminalWindow::SerialConnection1_DataReceived);
    connect(SerialConnection1.get(), &SerialConnection::Error, this,
            &TerminalWindow::SerialConnection1_Error);
    connect(SessionFindBar, &FindBar::findNext, this,
            [this] { findInSession(SessionSearch::Direction::Forward); });
    connect(SessionFindBar, &FindBar::findPrevious, this,
            [this] { findInSession(SessionSearch::Direction::Backward); });
    connect(SessionFindBar, &FindBar::closed, this, [this] {
        m_search->cancel();
        CommandField->setFocus();
    });
    connect(m_search.get(), &SessionSearch::found, this,
            [this](qint64 from, qint64 to, bool wrapped) {
                SessionLogTextArea->selectAndShow(from, to);
                const bool forward = m_searchDirection == SessionSearch::Direction::Forward;
                SessionFindBar->setStatus(!wrapped  ? QString()
                                          : forward ? QStringLiteral("Continued from the top")
                                                    : QStringLiteral("Continued from the bottom"));
            });
    connect(m_search.get(), &SessionSearch::notFound, this,
            [this] { SessionFindBar->setStatus(QStringLiteral("not found")); });
}

void TerminalWindow::registerMenuHandlers() {
    m_menuHandlers.registerHandler(QStringLiteral("FileClose"), [this] {
        close();
        return true;
    });
    m_menuHandlers.registerHandler(QStringLiteral("FileExportTerminalLog"),
                                   [this] { return _FileExportTerminalLog_Action(); });
    m_menuHandlers.registerHandler(QStringLiteral("FilePrint"),
                                   [this] { return _FilePrint_Action(); });
    m_menuHandlers.registerHandler(QStringLiteral("FilePageSetup"),
                                   [this] { return _FilePageSetup_Action(); });
    m_menuHandlers.registerHandler(QStringLiteral("EditFind"), [this] {
        SessionFindBar->showBar();
        return true;
    });
    m_menuHandlers.registerHandler(QStringLiteral("EditFindNext"), [this] {
        findInSession(SessionSearch::Direction::Forward);
        return true;
    });
    m_menuHandlers.registerHandler(QStringLiteral("EditFindPrevious"), [this] {
        findInSession(SessionSearch::Direction::Backward);
        return true;
    });
}

int TerminalWindow::currentPage() const {
    return PagePanel1->currentIndex();
}

void TerminalWindow::selectPage(int page) {
    PagePanel1->setCurrentIndex(page);
    // The File menu's session items follow the page of the front window.
    if (isActiveWindow())
        MenuBar::instance().refresh();
}

// ---- Opening and closing

void TerminalWindow::Opening() {
    try {
        ++ApplicationStateModule::numberOfTerminalWindows;
        GeneralModule::addMessageToDebugLog(QStringLiteral("a new window is opening"));
        setWindowTitle(QStringLiteral("TALMOREN Terminal"));
        repositionControls();
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Sorry, but an error occurred at TerminalWindow.Open."));
    }
}

void TerminalWindow::Closing() {
    try {
        SerialConnection1->Close();
        --ApplicationStateModule::numberOfTerminalWindows;
        const qint64 position = getAssociatedWindowMenuItemNumber();
        if (position != -1) {
            QMenu *windowMenu = MenuBar::instance().windowMenu();
            QAction *entry = windowMenu->actions().at(position);
            windowMenu->removeAction(entry);
            entry->deleteLater();
        }
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QStringLiteral("Exception at TerminalWindow.Close"));
    }
}

void TerminalWindow::closeEvent(QCloseEvent *event) {
    if (m_closed) {
        event->accept();
        return;
    }
    if (Event_CancelClosing(m_appQuitting)) {
        event->ignore();
        return;
    }
    Timer1->stop();
    Closing();
    m_closed = true;
    event->accept();
    Q_EMIT closed();
}

void TerminalWindow::keyPressEvent(QKeyEvent *event) {
    // Return and Enter press the default button, also from the command field;
    // Escape presses the visible cancel button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ContinueButton->isVisibleTo(this) && ContinueButton->isEnabled())
            ContinueButton->click();
        else if (currentPage() == kSessionPage && !m_connectionLostReason.isEmpty())
            reportNothingSent();
        return;
    case Qt::Key_Escape:
        if (ChooseManuallyButton->isVisibleTo(this) && ChooseManuallyButton->isEnabled())
            ChooseManuallyButton->click();
        else if (CancelButton->isVisibleTo(this) && CancelButton->isEnabled())
            CancelButton->click();
        return;
    default:
        QMainWindow::keyPressEvent(event);
    }
}

// ---- Titles and the Window menu

void TerminalWindow::setWindowTitle(const QString &title) {
    QWidget::setWindowTitle(title);
    const qint64 position = getAssociatedWindowMenuItemNumber();
    if (position != -1) {
        QString menuText = title;
        MenuBar::instance().windowMenu()->actions().at(position)->setText(
            menuText.replace(QLatin1Char('&'), QLatin1String("&&")));
    }
}

qint64 TerminalWindow::getAssociatedWindowMenuItemNumber() {
    try {
        const QList<QAction *> entries = MenuBar::instance().windowMenu()->actions();
        const qint64 count = entries.size();
        for (qint64 position = 0; position < count; ++position) {
            const auto *entry = qobject_cast<WindowMenuItem *>(entries.at(position));
            if (entry && entry->IsWindow(this))
                return position;
        }
        return -1;
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Exception at TerminalWindow.getAssociatedWindowMenuItemNumber"));
        return 0;
    }
}

void TerminalWindow::setWindowMenuChecks() {
    const qint64 own = getAssociatedWindowMenuItemNumber();
    QMenu *windowMenu = MenuBar::instance().windowMenu();
    for (qint64 position = 0; position <= windowMenu->actions().size() - 1; ++position) {
        if (auto *entry = qobject_cast<WindowMenuItem *>(windowMenu->actions().at(position)))
            entry->setChecked(position == own);
    }
}

void TerminalWindow::menuBarSelected() {
    try {
        MenuBar &bar = MenuBar::instance();
        bar.item(QStringLiteral("FileNewTerminalWindow"))->setEnabled(true);
        setWindowMenuChecks();
        if (currentPage() == kSessionPage) {
            bar.item(QStringLiteral("FileExportTerminalLog"))->setEnabled(true);
            bar.item(QStringLiteral("FilePageSetup"))->setEnabled(true);
            bar.item(QStringLiteral("FilePrint"))->setEnabled(true);
            for (const char *name : {"EditFind", "EditFindNext", "EditFindPrevious"})
                bar.item(QLatin1String(name))->setEnabled(true);
        }
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Exception at TerminalWindow.EnableMenuItems"));
    }
}

void TerminalWindow::repositionControls() {
    controlsHaveBeenRepositionedAtLeastOnce = true;
}

// ---- Painting

void TerminalWindow::CautionIconCanvas_Paint(QPainter &painter) {
    StripPainter::paintCautionIcon(painter, CautionIconCanvas);
}

void TerminalWindow::ButtonStripCanvas_Paint(QPainter &painter) {
    StripPainter::paintButtonStrip(painter, ButtonStripCanvas->size());
}

void TerminalWindow::IntroTextCanvas_Paint(QPainter &painter) {
    StripPainter::paintIntroStrip(painter, IntroTextCanvas->size());
}

// ---- Page flow

void TerminalWindow::ContinueButton_Pressed() {
    switch (currentPage()) {
    case kPortPage:
        selectPage(kConnectingPage);
        currentTestIteration = 1;
        metaBuffer.clear();
        ContinueButton->setEnabled(false);
        IntroText->setText(QStringLiteral("Serial Device Connection"));
        runCurrentTestIteration();
        setWindowTitle(GeneralModule::applicationName + QStringLiteral(": ") +
                       SerialDevicePopUpMenu->currentText() + QStringLiteral(" Session"));
        break;
    case kConnectingPage:
        advanceToTerminalSession();
        break;
    case kSessionPage:
        sendCommand();
        break;
    default:
        break;
    }
}

void TerminalWindow::CancelButton_Pressed() {
    close();
}

void TerminalWindow::advanceToTerminalSession() {
    selectPage(kSessionPage);
    ConnectingProgressWheel->hide();
    ContinueButton->setEnabled(true);
    ContinueButton->setText(QStringLiteral("Send"));
    CancelButton->setEnabled(true);
    CancelButton->setText(QStringLiteral("Close"));
    CommandField->setFocus();
    m_commandHistory = CommandHistory(
        CommandHistoryFile::read(commandHistoryPath(), SerialConnection1->device().name));
    for (QPushButton *button : {SendFileButton, ClearLogButton, SendETXCommandButton,
                                SendLFCommandButton, SendCRCommandButton, SaveLogButton})
        button->show();

    if (BaudRatePopUpMenu->isHidden()) {
        IntroText->setText(QStringLiteral("Connection Active on serial ") +
                           SerialConnection1->device().name + QStringLiteral(" at ") +
                           getBaudRateAsString(*SerialConnection1) + QStringLiteral(" baud"));
        return;
    }
    bool connected = false;
    try {
        connected = SerialConnection1->Connect();
    } catch (...) {
        connected = false;
    }
    if (connected) {
        IntroText->setText(QStringLiteral("Connection Status Unknown"));
        return;
    }
    for (QPushButton *button : {ContinueButton, SendETXCommandButton, SendLFCommandButton,
                                SendCRCommandButton, ClearLogButton, SendFileButton})
        button->setEnabled(false);
}

// ---- Port selection

void TerminalWindow::SerialDevicePopUpMenu_Opening() {
    try {
        m_ports = m_services.serial->ports();
        {
            // Rows are added silently: the selection is made by the rules below,
            // each change raising the selection handler once.
            const QSignalBlocker blocker(SerialDevicePopUpMenu);
            for (const SerialPortEntry &port : std::as_const(m_ports))
                SerialDevicePopUpMenu->addItem(port.name);
            SerialDevicePopUpMenu->setCurrentIndex(-1);
        }
        const QString preferred = PreferencesModule::applicationPreferences->SerialDeviceName;
        bool matched = false;
        for (int row = 0; row < SerialDevicePopUpMenu->count(); ++row) {
            if (SerialDevicePopUpMenu->itemText(row).compare(preferred, Qt::CaseInsensitive) == 0) {
                SerialDevicePopUpMenu->setCurrentIndex(row);
                matched = true;
            }
        }
        if (!matched && SerialDevicePopUpMenu->count() > 0)
            SerialDevicePopUpMenu->setCurrentIndex(0);
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QStringLiteral(
            "Sorry, but an error occurred at TerminalWindow.SerialDevicePopUpMenu.open."));
    }
}

void TerminalWindow::SerialDevicePopUpMenu_SelectionChanged(int row) {
    if (row < 0 || row >= m_ports.size())
        return;
    SerialConnection1->setDevice(m_ports.at(row));
    PreferencesModule::applicationPreferences->SerialDeviceName =
        SerialDevicePopUpMenu->itemText(row);
    ContinueButton->setEnabled(true);
}

void TerminalWindow::SerialDevicePopUpMenu_AboutToShowPopup() {
    // Adapters come and go while the window is open: the menu lists what is present now. The
    // selected port stays selected, silently, while it is there; when it has gone, the first
    // row is selected as at opening.
    const int selectedRow = SerialDevicePopUpMenu->currentIndex();
    const QString selected = selectedRow >= 0 ? m_ports.at(selectedRow).name : QString();
    m_ports = m_services.serial->ports();
    int keptRow = -1;
    {
        const QSignalBlocker blocker(SerialDevicePopUpMenu);
        SerialDevicePopUpMenu->clear();
        for (int row = 0; row < m_ports.size(); ++row) {
            SerialDevicePopUpMenu->addItem(m_ports.at(row).name);
            if (keptRow < 0 && selectedRow >= 0 && m_ports.at(row).name == selected)
                keptRow = row;
        }
        SerialDevicePopUpMenu->setCurrentIndex(keptRow);
    }
    if (keptRow >= 0)
        SerialConnection1->setDevice(m_ports.at(keptRow));
    else if (!m_ports.isEmpty())
        SerialDevicePopUpMenu->setCurrentIndex(0);
}

void TerminalWindow::InvalidSerialPortText_Opening() {
    InvalidSerialPortText->clear();
}

void TerminalWindow::failedPortReaction() {
    QString explanation = QStringLiteral(
        "The selected serial port failed to connect. Please select a different serial port.");
    const QString reason = SerialConnection1->errorString();
    if (!reason.isEmpty())
        explanation += QLatin1Char('\n') + reason;
    InvalidSerialPortText->setText(explanation);
    CautionIconCanvas->show();
    ConnectingProgressWheel->hide();
    selectPage(kPortPage);
    ContinueButton->setEnabled(false);
    ContinueButton->setText(QStringLiteral("Continue"));
}

// ---- Baud-rate detection

void TerminalWindow::runCurrentTestIteration() {
    const QList<qint64> &rates = UtilitiesModule::baudRates;
    const qint64 rate = rates.at(rates.size() - 1 - currentTestIteration + 1);
    SerialConnection1->Close();
    setSerialBaud(rate);
    addStatusToConnectionLogTextArea(QStringLiteral("Testing Baud Rate ") + QString::number(rate) +
                                     QLatin1Char('\n'));
    if (!SerialConnection1->Connect()) {
        failedPortReaction();
        return;
    }
    microsecondsWhenLastReceivedData = double(m_services.clock->microseconds());
    SerialConnection1->Write(QByteArray(1, kCarriageReturn));
    status = TalmTermConnectionStatus::AwaitingResponse;
    Timer1->start(kTimerPeriodMs);
}

void TerminalWindow::Timer1_Action() {
    performTimerAction();
}

void TerminalWindow::performTimerAction() {
    if (double(m_services.clock->microseconds()) - microsecondsWhenLastReceivedData >
        double(kQuietTimeMicroseconds)) {
        status = TalmTermConnectionStatus::NoResponse;
        metaBuffer.clear();
    }
    switch (status) {
    case TalmTermConnectionStatus::NoResponse:
        addStatusToConnectionLogTextArea(
            QStringLiteral("Proper response not received at Baud Rate ") +
            QString::number(lastBaudRateSet) + QLatin1Char('\n'));
        if (currentTestIteration < UtilitiesModule::baudRates.size() - 1) {
            ++currentTestIteration;
            addStatusToConnectionLogTextArea(QStringLiteral("Continuing test: Part ") +
                                             QString::number(currentTestIteration) +
                                             QLatin1Char('\n'));
            runCurrentTestIteration();
        } else {
            addStatusToConnectionLogTextArea(
                QStringLiteral("Failed to detect the device's baud rate.\n"));
            Panel1TopText->setText(
                QStringLiteral("It is necessary to specify the baud rate manually."));
            showManualChoice();
            ContinueButton->setText(QStringLiteral("Continue"));
            SerialConnection1->Close();
        }
        break;
    case TalmTermConnectionStatus::PromptRecognized:
        break;
    case TalmTermConnectionStatus::AwaitingResponse:
    case TalmTermConnectionStatus::NotStarted:
        Timer1->start(kTimerPeriodMs);
        break;
    default:
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Sorry, but the TalmTermConnectionStatus was not recognized at "
                           "TerminalWindow.PerformTimerAction: ") +
            QString::number(qint64(status)));
        break;
    }
}

void TerminalWindow::showManualChoice() {
    ConnectingProgressWheel->hide();
    moveLeftEdge(Panel1TopText, kManualPanel1TopTextLeft);
    ChooseManuallyButton->hide();
    BaudRateText->show();
    BaudRatePopUpMenu->show();
    ContinueButton->setEnabled(true);
}

void TerminalWindow::setSerialBaud(qint64 rate) {
    const int code = BaudRateTable::codeForRate(rate);
    if (code >= 0)
        SerialConnection1->setBaud(code);
    lastBaudRateSet = rate;
    PreferencesModule::applicationPreferences->baudRate = rate;
}

QString TerminalWindow::getBaudRateAsString(const SerialConnection &connection) {
    return BaudRateTable::textForCode(connection.baud());
}

void TerminalWindow::addStatusToConnectionLogTextArea(const QString &text) {
    ConnectionLogTextArea->appendBytes(text.toUtf8());
}

void TerminalWindow::DisclosureTriangle1_Pressed() {
    const bool open = DisclosureTriangle1->isChecked();
    ShowHideDetailsText->setText(open ? QStringLiteral("Hide Details")
                                      : QStringLiteral("Show Details"));
    ConnectionLogTextArea->setVisible(open);
}

void TerminalWindow::BaudRatePopUpMenu_Opening() {
    try {
        const qint64 preferred = PreferencesModule::applicationPreferences->baudRate;
        for (int row = 0; row < BaudRatePopUpMenu->count(); ++row) {
            if (BaudRatePopUpMenu->itemText(row).toLongLong() == preferred) {
                BaudRatePopUpMenu->setCurrentIndex(row);
                return;
            }
        }
        if (BaudRatePopUpMenu->count() > 0)
            BaudRatePopUpMenu->setCurrentIndex(0);
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QStringLiteral(
            "Sorry, but an error occurred at TerminalWindow.BaudRatePopUpMenu.open."));
    }
}

void TerminalWindow::BaudRatePopUpMenu_SelectionChanged(int row) {
    if (row >= 0)
        setSerialBaud(BaudRatePopUpMenu->itemText(row).toLongLong());
}

void TerminalWindow::ChooseManuallyButton_Pressed() {
    Timer1->stop();
    SerialConnection1->Close();
    Panel1TopText->setText(QStringLiteral("Please specify the baud rate of the attached device."));
    showManualChoice();
}

// ---- Reception

void TerminalWindow::SerialConnection1_DataReceived() {
    dataReceived.append(SerialConnection1->ReadAll());
    microsecondsWhenLastReceivedData = double(m_services.clock->microseconds());
    m_services.clock->callLater(kProcessingDelayMs, this, [this] { processDataReceived(); });
}

void TerminalWindow::processDataReceived() {
    QByteArray batch;
    batch.swap(dataReceived);
    switch (currentPage()) {
    case kConnectingPage: {
        const qsizetype previousSize = metaBuffer.size();
        metaBuffer.append(batch);
        ConnectionLogTextArea->appendBytes(batch);
        if (PromptTest::containsPrompt(metaBuffer,
                                       PromptTest::searchStartAfterAppend(previousSize))) {
            status = TalmTermConnectionStatus::PromptRecognized;
            BaudRatePopUpMenu->setCurrentIndex(BaudRatePopUpMenu->count() -
                                               int(currentTestIteration));
            advanceToTerminalSession();
        }
        break;
    }
    case kSessionPage:
        SessionLogTextArea->appendBytes(batch);
        logReceivedSessionText(batch);
        break;
    default:
        break;
    }
}

void TerminalWindow::SerialConnection1_Error(const QString &message) {
    // The port hands on its last bytes just before it reports the failure; they are shown and
    // logged now, ahead of the error line, as they happened.
    if (!dataReceived.isEmpty())
        processDataReceived();
    ConnectionLogTextArea->appendBytes(QStringLiteral("Serial Port Error:").toUtf8() +
                                       message.toUtf8() + '\n');
    if (currentPage() == kSessionPage)
        showConnectionLost(message);
}

void TerminalWindow::showConnectionLost(const QString &reason) {
    // The port has closed itself and there is no reconnecting: the buttons that write to it go
    // grey rather than pretend to send. What was received can still be logged, cleared,
    // exported and printed.
    m_connectionLostReason = reason;
    IntroText->setText(QStringLiteral("Connection lost: ") + reason);
    for (QPushButton *button : {ContinueButton, SendETXCommandButton, SendLFCommandButton,
                                SendCRCommandButton, SendFileButton})
        button->setEnabled(false);
}

void TerminalWindow::reportNothingSent() {
    // Return in the command field is the one way left to try; the command stays for the user to
    // copy, and a modal box on every press would only be in the way.
    QApplication::beep();
    IntroText->setText(QStringLiteral("Nothing was sent. Connection lost: ") +
                       m_connectionLostReason);
}

// ---- Session commands

void TerminalWindow::sendCommand() {
    QString command = CommandField->text();
    if (CarriageReturnCheckbox->isChecked())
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
        if (m_services.dialogs->showMessageDialog(request) != DialogButton::Action) {
            CommandField->clear();
            return;
        }
    }
    if (!command.isEmpty())
        SerialConnection1->Write(command.toUtf8());
    const QString typed = CommandField->text();
    m_commandHistory.add(typed);
    // Written at once, so a command is kept whatever becomes of this run.
    const CheckedFile::Result kept =
        CommandHistoryFile::add(commandHistoryPath(), SerialConnection1->device().name, typed);
    if (!kept.ok)
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("The command history could not be written: ") + kept.error);
    CommandField->clear();
}

QString TerminalWindow::commandHistoryPath() const {
    return CommandHistoryFile::filePathIn(PreferencesModule::applicationPreferences->folder());
}

void TerminalWindow::SendETXCommandButton_Pressed() {
    SerialConnection1->Write(QByteArray(1, kEndOfText));
}

void TerminalWindow::SendLFCommandButton_Pressed() {
    SerialConnection1->Write(QByteArray(1, kLineFeed));
}

void TerminalWindow::SendCRCommandButton_Pressed() {
    SerialConnection1->Write(QByteArray(1, kCarriageReturn));
}

void TerminalWindow::ClearLogButton_Pressed() {
    m_search->cancel();
    SessionLogTextArea->clear();
}

// ---- Finding text in the session

void TerminalWindow::findInSession(SessionSearch::Direction direction) {
    const QString text = SessionFindBar->text();
    if (SessionFindBar->isHidden() || text.isEmpty()) {
        SessionFindBar->showBar();
        return;
    }
    // From the selection (a match found before, or the user's): Next looks beyond its start,
    // Previous before it. Without one, Next finds the first match and Previous the last.
    const auto [from, to] = SessionLogTextArea->selection();
    const bool forward = direction == SessionSearch::Direction::Forward;
    qint64 start = forward ? 0 : SessionLogTextArea->buffer().size();
    if (from != to)
        start = forward ? from + 1 : from;
    m_searchDirection = direction;
    SessionFindBar->setStatus(QStringLiteral("Searching..."));
    m_search->start(text.toUtf8(), SessionFindBar->matchCase(), direction, start);
}

// ---- Session records

void TerminalWindow::SaveLogButton_Pressed() {
    m_logger->SaveLogButton_Pressed();
}

void TerminalWindow::logReceivedSessionText(const QByteArray &text) {
    m_logger->logReceivedSessionText(text);
}

bool TerminalWindow::isLogging() const {
    return m_logger->isLogging();
}

bool TerminalWindow::textHasArrivedSinceLoggingEnded() const {
    return m_logger->textHasArrivedSinceLoggingEnded();
}

void TerminalWindow::SendFileButton_Pressed() {
    m_uploader->SendFileButton_Pressed();
}

bool TerminalWindow::exportTerminalLog() {
    return m_exporter->exportTerminalLog();
}

bool TerminalWindow::Event_CancelClosing(bool appQuitting) {
    if (m_exporter->Event_CancelClosing(appQuitting))
        return true;
    // Asked last, so a transfer that ends while the user answers about saving asks nothing.
    return SerialConnection1->bytesToWrite() > 0 && !confirmStopSendingFile();
}

bool TerminalWindow::confirmStopSendingFile() {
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

bool TerminalWindow::_FileExportTerminalLog_Action() {
    return m_exporter->_FileExportTerminalLog_Action();
}

bool TerminalWindow::_FilePageSetup_Action() {
    return m_printer->_FilePageSetup_Action();
}

bool TerminalWindow::_FilePrint_Action() {
    return m_printer->_FilePrint_Action();
}
