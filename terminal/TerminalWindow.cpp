/*
 * Drives one terminal window through three pages (choosing a port, connecting, the session),
 * always showing the page that matches the phase of the TerminalSession it owns. The session does
 * the work: the window passes it button presses, menu items, pastes and find requests, and updates
 * its controls from the session's signals about phase, title, a failed port, a manual rate choice,
 * a lost or restored connection, send progress and search results. The port pop-up lists the
 * serial service's ports, then remembered network ports, then a last Network Port row. Its
 * selection prefers ports that no other open window is using. While the port page shows, a change
 * notifier arms a settle timer that checks the chosen port again. The time-display preferences are
 * shared, so a change made in one window is applied again to every terminal window.
 */
#include "terminal/TerminalWindow.h"

#include "core/Clock.h"
#include "core/modules/GeneralModule.h"
#include "core/modules/UtilitiesModule.h"
#include "core/prefs/NetworkPortHistory.h"
#include "core/prefs/Preferences.h"
#include "core/records/FileUploader.h"
#include "core/records/SessionExporter.h"
#include "core/records/SessionLogger.h"
#include "core/serial/BaudRateTable.h"
#include "core/serial/NetworkPortName.h"
#include "core/serial/PortChangeNotifier.h"
#include "core/serial/PortLock.h"
#include "core/serial/SerialService.h"
#include "core/session/PacedLines.h"
#include "core/session/PortReturnWatch.h"
#include "menus/MenuBar.h"
#include "menus/TerminalWindowList.h"
#include "print/SessionPrinter.h"
#include "ui/Canvas.h"
#include "ui/CommandRecall.h"
#include "ui/DisclosureTriangle.h"
#include "ui/FindBar.h"
#include "ui/NetworkPortDialog.h"
#include "ui/PacingDialog.h"
#include "ui/ProgressWheel.h"
#include "ui/SendStrip.h"
#include "ui/SessionAnnouncer.h"
#include "ui/SessionTextArea.h"
#include "ui/StripPainter.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>

namespace {

// The pop-up's last row, after the ports: it asks for a port on the network.
const QString kNetworkPortRow = QStringLiteral("Network Port...");

// The content's starting size. The window is resized to this plus the menu bar's height, so the
// content widget gets all of it.
constexpr int kContentWidth = 860;
constexpr int kContentHeight = 584;
constexpr int kMinimumContentWidth = 750;
constexpr int kMinimumContentHeight = 458;
constexpr int kMaximumContentSize = 32000;
// The left edge Panel1TopText moves to when the manual baud-rate choice replaces the progress
// wheel.
constexpr int kManualPanel1TopTextLeft = 20;
// The control characters sent by the CR, LF and ETX buttons of the session strip.
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfText = 3;
// The title until a session exists.
const QLatin1String kOpeningTitle("TALMOREN Terminal");

void moveLeftEdge(QWidget *widget, int left) {
    widget->move(left, widget->y());
}

// The Session menu's items, each pressing its button in the strip: the same handler, and
// nothing happens where the button is disabled.
QList<std::pair<const char *, QPushButton *>> sessionMenuButtons(const TerminalWindowControls &c) {
    // The keys are menu item names. The same list registers the handlers and, in menuBarSelected,
    // sets each item's enabled state from its button, so the menu and the strip cannot disagree.
    return {{"SessionBeginLogging", c.SaveLogButton},  {"SessionSendFile", c.SendFileButton},
            {"SessionClearAllText", c.ClearLogButton}, {"SessionSendETX", c.SendETXCommandButton},
            {"SessionSendLF", c.SendLFCommandButton},  {"SessionSendCR", c.SendCRCommandButton}};
}

// The Time Format submenu's items and the formats they choose.
QList<std::pair<const char *, ArrivalTimeFormat>> timeFormatItems() {
    // Shared by the handler registration and by the check marks in menuBarSelected, so each item
    // checks exactly the format it chooses.
    return {{"SessionTimeFormatTimeOfDay", ArrivalTimeFormat::TimeOfDay},
            {"SessionTimeFormatDateAndTime", ArrivalTimeFormat::DateAndTime},
            {"SessionTimeFormatSinceConnected", ArrivalTimeFormat::SinceConnected},
            {"SessionTimeFormatSincePreviousLine", ArrivalTimeFormat::SincePreviousLine},
            {"SessionTimeFormatSinceLastCommand", ArrivalTimeFormat::SinceLastCommand}};
}

} // namespace

// The order matters. The controls are built before the text areas get the session's buffers. The
// handlers are connected before the pop-ups are filled, so their first selection reaches the
// session. The look timer exists before watchPorts starts or stops it.
TerminalWindow::TerminalWindow(const WindowServices &services, QWidget *parent)
    : QMainWindow(parent), m_services(services), m_session(services) {
    // Sets the Qt title directly. This class's own setWindowTitle goes through the session, which
    // Opening uses afterwards.
    QWidget::setWindowTitle(QStringLiteral("TALMOREN TERMINAL"));
    setMenuBar(m_services.menuBar->createMenuBarFor(this));

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("TerminalWindowContent"));
    m_content->setMinimumSize(kMinimumContentWidth, kMinimumContentHeight);
    m_content->setMaximumSize(kMaximumContentSize, kMaximumContentSize);
    m_content->resize(kContentWidth, kContentHeight);
    buildTerminalWindowControls(*this, m_content);
    setCentralWidget(m_content);
    // The menu bar's height is added so that the content widget keeps its full starting height
    // under it.
    resize(kContentWidth, kContentHeight + menuBar()->sizeHint().height());

    // The text areas show the session's own buffers. The arrival times must be attached before
    // applyTimesPreferences reads and sets them.
    SessionLogTextArea->setBuffer(m_session.sessionText());
    SessionLogTextArea->setArrivalTimes(&m_session.arrivalTimes());
    applyTimesPreferences();
    ConnectionLogTextArea->setBuffer(m_session.detailText());
    // The printer asks for the text through the lambda each time, so it prints the session text as
    // displayed at that moment rather than at construction.
    m_printer = std::make_unique<SessionPrinter>(
        m_services, *m_services.printerSetup,
        [this] { return m_session.sessionText().displayText(); }, SessionLogTextArea->font());

    connectHandlers();
    registerMenuHandlers();
    new CommandRecall(CommandField, m_session.commandHistory());
    // The announcer hears of appended and cleared session text through the two connections below,
    // alongside the text area.
    auto *announcer = new SessionAnnouncer(*SessionLogTextArea, *m_services.clock,
                                           SessionAnnouncer::desktopListener(), this);
    connect(&m_session, &TerminalSession::sessionBytesAppended, announcer,
            &SessionAnnouncer::textAppended);
    connect(&m_session, &TerminalSession::sessionTextCleared, announcer,
            &SessionAnnouncer::textCleared);

    // Created before watchPorts(true), which arms it from the notifier, and before any
    // watchPorts(false), which stops it.
    m_portLookTimer = m_services.clock->createTimer([this] { PortLookTimer_Action(); });
    // Filling the port pop-up sets a row with the handlers already connected, so the chosen port
    // is handed to the session here.
    SerialDevicePopUpMenu_Opening();
    InvalidSerialPortText_Opening();
    BaudRatePopUpMenu_Opening();
    // The window opens on the port page, so port changes are watched from the start.
    watchPorts(true);
    Opening();
}

TerminalWindow::~TerminalWindow() = default;

void TerminalWindow::connectHandlers() {
    connect(SerialDevicePopUpMenu, &QComboBox::currentIndexChanged, this,
            &TerminalWindow::SerialDevicePopUpMenu_SelectionChanged);
    connect(SerialDevicePopUpMenu, &ElidedPopUpMenu::aboutToShowPopup, this,
            &TerminalWindow::SerialDevicePopUpMenu_AboutToShowPopup);
    connect(SerialDevicePopUpMenu, &QComboBox::activated, this,
            &TerminalWindow::SerialDevicePopUpMenu_Activated);
    // The triangle's checked state decides whether the connection log is shown.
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

    // Each phase change switches the page, starts or stops the port watch and may refresh the
    // menus.
    connect(&m_session, &TerminalSession::phaseChanged, this,
            &TerminalWindow::Session_PhaseChanged);
    connect(&m_session, &TerminalSession::titleChanged, this,
            &TerminalWindow::Session_TitleChanged);
    // The intro text is shown straight from the session, with no handling in the window.
    connect(&m_session, &TerminalSession::introTextChanged, IntroText, &QLabel::setText);
    connect(&m_session, &TerminalSession::detailBytesAppended, ConnectionLogTextArea,
            &SessionTextArea::showAppended);
    connect(&m_session, &TerminalSession::sessionBytesAppended, SessionLogTextArea,
            &SessionTextArea::showAppended);
    connect(&m_session, &TerminalSession::sessionTextCleared, SessionLogTextArea,
            &SessionTextArea::showCleared);
    connect(&m_session, &TerminalSession::failedPort, this, &TerminalWindow::Session_FailedPort);
    connect(&m_session, &TerminalSession::manualChoiceOffered, this,
            &TerminalWindow::Session_ManualChoiceOffered);
    connect(&m_session, &TerminalSession::promptRecognized, this,
            &TerminalWindow::Session_PromptRecognized);
    connect(&m_session, &TerminalSession::sessionStarted, this, &TerminalWindow::Session_Started);
    connect(&m_session, &TerminalSession::connectionLost, this,
            &TerminalWindow::Session_ConnectionLost);
    connect(&m_session, &TerminalSession::connectionRestored, this,
            &TerminalWindow::Session_ConnectionRestored);
    // The logging button's caption comes from the session, and menuBarSelected copies it into the
    // Session menu item.
    connect(&m_session, &TerminalSession::captionChanged, SaveLogButton, &QPushButton::setText);
    connect(&m_session, &TerminalSession::sendProgressChanged, this,
            &TerminalWindow::Session_SendProgressChanged);
    connect(&m_session, &TerminalSession::sendEnded, this, &TerminalWindow::Session_SendEnded);
    // Stopping from the strip ends the send and puts the focus back where typing goes.
    connect(SessionSendStrip, &SendStrip::stopPressed, this, [this] {
        m_session.stopSending();
        returnFocusToCommandField();
    });
    connect(SessionSendStrip, &SendStrip::retryLinePressed, this,
            [this] { m_session.retrySendLine(); });
    connect(SessionSendStrip, &SendStrip::skipLinePressed, this,
            [this] { m_session.skipSendLine(); });
    connect(SessionSendStrip, &SendStrip::resumePressed, this,
            [this] { m_session.resumeSending(); });
    connect(SessionSendStrip, &SendStrip::sendPastedLinesPressed, this, [this] {
        // The count is taken before the lines are cleared, and it names the send. For example,
        // three pasted lines are announced as "3 pasted lines".
        const qsizetype count = PacedLines::splitLines(m_pastedLines).size();
        SessionSendStrip->hideStrip();
        m_session.sendTextLineByLine(QStringLiteral("%1 pasted lines").arg(count), m_pastedLines);
        m_pastedLines.clear();
        returnFocusToCommandField();
    });
    connect(SessionSendStrip, &SendStrip::pastedLinesDismissed, this, [this] {
        m_pastedLines.clear();
        returnFocusToCommandField();
    });
    // Paste keys and middle clicks in the command field go through eventFilter, so a multi-line
    // paste can be offered as a paced send.
    CommandField->installEventFilter(this);

    connect(SessionFindBar, &FindBar::findNext, this,
            [this] { findInSession(SessionSearch::Direction::Forward); });
    connect(SessionFindBar, &FindBar::findPrevious, this,
            [this] { findInSession(SessionSearch::Direction::Backward); });
    connect(SessionFindBar, &FindBar::closed, this, [this] {
        m_session.search().cancel();
        CommandField->setFocus();
    });
    // The direction saved by findInSession picks the wrap message. A forward search that wrapped
    // says it continued from the top, a backward one from the bottom, and an unwrapped match
    // clears the status.
    connect(&m_session.search(), &SessionSearch::found, this,
            [this](qint64 from, qint64 to, bool wrapped) {
                SessionLogTextArea->selectAndShow(from, to);
                const bool forward = m_searchDirection == SessionSearch::Direction::Forward;
                SessionFindBar->setStatus(!wrapped  ? QString()
                                          : forward ? QStringLiteral("Continued from the top")
                                                    : QStringLiteral("Continued from the bottom"));
            });
    connect(&m_session.search(), &SessionSearch::notFound, this,
            [this] { SessionFindBar->setStatus(QStringLiteral("not found")); });
    // A search ended before its answer (the text was cleared, the bar closed) answers nothing:
    // "Searching..." would otherwise stay until the next search.
    connect(&m_session.search(), &SessionSearch::cancelled, this,
            [this] { SessionFindBar->setStatus(QString()); });
}

void TerminalWindow::registerMenuHandlers() {
    // Handlers are keyed by menu item name and return a bool to the menu bar. Most return true
    // after acting, while the two export items return false once the export has started.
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
    m_menuHandlers.registerHandler(QStringLiteral("SessionSendFileLineByLine"), [this] {
        m_session.sendFileLineByLine();
        returnFocusToCommandField();
        return true;
    });
    m_menuHandlers.registerHandler(QStringLiteral("SessionStopSending"), [this] {
        m_session.stopSending();
        return true;
    });
    m_menuHandlers.registerHandler(QStringLiteral("SessionPacing"), [this] {
        showPacingDialog();
        return true;
    });
    // The command field's paste goes where Ctrl+V and a middle click take it; other fields
    // paste as ever.
    m_menuHandlers.registerHandler(QStringLiteral("EditPaste"), [this] {
        // A focused widget that is not a line edit gets nothing. The command field keeps an
        // ordinary paste whenever takePaste declines the text, for example a single line.
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (field == CommandField && takePaste(QGuiApplication::clipboard()->text()))
            return true;
        if (field)
            field->paste();
        return true;
    });
    // The button pointer is copied into each lambda because the list returned by
    // sessionMenuButtons is a temporary that is gone after the loop.
    for (const auto &[name, button] : sessionMenuButtons(*this)) {
        m_menuHandlers.registerHandler(QLatin1String(name), [pressed = button] {
            pressed->click();
            return true;
        });
    }
    m_menuHandlers.registerHandler(QStringLiteral("EditCopyWithTimes"), [this] {
        SessionLogTextArea->copyWithTimes();
        return true;
    });
    m_menuHandlers.registerHandler(QStringLiteral("FileExportTerminalLogWithTimes"), [this] {
        m_session.exporter().startExport(true);
        returnFocusToCommandField();
        return false;
    });
    m_menuHandlers.registerHandler(QStringLiteral("SessionShowTimes"), [this] {
        // The flag is shared by all windows. timesPreferencesChanged applies it to each window and
        // updates the menu check.
        m_services.preferences->showTimes = !m_services.preferences->showTimes;
        timesPreferencesChanged();
        return true;
    });
    m_menuHandlers.registerHandler(QStringLiteral("SessionLogArrivalTimes"), [this] {
        m_services.preferences->logArrivalTimes = !m_services.preferences->logArrivalTimes;
        timesPreferencesChanged();
        return true;
    });
    for (const auto &[name, format] : timeFormatItems()) {
        // An init-capture copies the format, since structured bindings cannot be captured directly
        // before C++20.
        m_menuHandlers.registerHandler(QLatin1String(name), [this, chosen = format] {
            m_services.preferences->timeFormat = chosen;
            timesPreferencesChanged();
            return true;
        });
    }
}

// Applies the shared preferences to this window's session and session area. If the shown state
// changes, setTimesShown does the refresh; if it does not, only the format can have changed, and
// the area is told so.
void TerminalWindow::applyTimesPreferences() {
    const Preferences &preferences = *m_services.preferences;
    m_session.arrivalTimes().setFormat(preferences.timeFormat);
    m_session.logger().setLogArrivalTimes(preferences.logArrivalTimes);
    if (SessionLogTextArea->timesShown() != preferences.showTimes)
        SessionLogTextArea->setTimesShown(preferences.showTimes);
    else
        SessionLogTextArea->timesFormatChanged();
}

// Applies the preferences to every listed terminal window. This window is added when it is missing
// from the list (no window list, or not yet registered), so the change reaches at least the window
// that made it. The menu checks are then brought up to date.
void TerminalWindow::timesPreferencesChanged() {
    QList<QWidget *> windows =
        m_services.windows ? m_services.windows->windows() : QList<QWidget *>();
    if (!windows.contains(this))
        windows.append(this);
    for (QWidget *window : std::as_const(windows)) {
        if (auto *terminal = qobject_cast<TerminalWindow *>(window))
            terminal->applyTimesPreferences();
    }
    menuBarSelected();
}

// Maps the phase to its page. A value outside the three phases falls back to the port page.
int TerminalWindow::currentPage() const {
    switch (m_session.phase()) {
    case TerminalSession::Phase::ChoosingPort:
        return kPortPage;
    case TerminalSession::Phase::Connecting:
        return kConnectingPage;
    case TerminalSession::Phase::InSession:
        return kSessionPage;
    }
    return kPortPage;
}

void TerminalWindow::Session_PhaseChanged(TerminalSession::Phase phase) {
    PagePanel1->setCurrentIndex(currentPage());
    // Port change notices are wanted only while a port is being chosen. Leaving that page stops
    // the timer and drops the notifier.
    watchPorts(phase == TerminalSession::Phase::ChoosingPort);
    // The File menu's session items follow the page of the front window.
    if (isActiveWindow())
        m_services.menuBar->refresh();
}

// ---- Opening and closing

void TerminalWindow::Opening() {
    try {
        GeneralModule::addMessageToDebugLog(QStringLiteral("a new window is opening"));
        // The title goes through the session, whose titleChanged sets both the Qt title and the
        // Window menu entry.
        setWindowTitle(kOpeningTitle);
        repositionControls();
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Sorry, but an error occurred at TerminalWindow.Open."));
    }
}

void TerminalWindow::Closing() {
    try {
        // The session is closed before the window leaves the window list.
        m_session.close();
        if (m_services.windows)
            m_services.windows->remove(this);
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QStringLiteral("Exception at TerminalWindow.Close"));
    }
}

void TerminalWindow::closeEvent(QCloseEvent *event) {
    // Once the window has closed, another close is accepted at once, without asking the session
    // again or emitting closed a second time.
    if (m_closed) {
        event->accept();
        return;
    }
    // When the session keeps the window open, the close is ignored. In a session, the focus goes
    // back to the command field that the close left.
    if (Event_CancelClosing(m_appQuitting)) {
        event->ignore();
        if (m_session.phase() == TerminalSession::Phase::InSession)
            returnFocusToCommandField();
        return;
    }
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
        // With Continue hidden or disabled, Return beeps and reports only in a session whose
        // connection is lost. Otherwise the key is swallowed.
        if (ContinueButton->isVisibleTo(this) && ContinueButton->isEnabled())
            ContinueButton->click();
        else if (m_session.phase() == TerminalSession::Phase::InSession &&
                 m_session.connectionIsLost())
            reportNothingSent();
        return;
    case Qt::Key_Escape:
        // Nothing is typed in the session area: Escape there goes back to the command field,
        // and only from elsewhere presses Close.
        if (SessionLogTextArea->hasFocus()) {
            CommandField->setFocus(Qt::OtherFocusReason);
            return;
        }
        // Choose Manually is tried before Cancel, so on the connecting page Escape picks the
        // manual rate choice rather than closing the window.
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
    // Replaces the title of QWidget rather than setting it. The session stores the title and
    // passes it back through Session_TitleChanged.
    m_session.setTitle(title);
}

void TerminalWindow::Session_TitleChanged(const QString &title) {
    QWidget::setWindowTitle(title);
    // The Window menu's entry for this window is renamed along with the title bar.
    if (m_services.windows)
        m_services.windows->setTitle(this, title);
}

qint64 TerminalWindow::getAssociatedWindowMenuItemNumber() {
    try {
        // Without a window list the result is -1. If the lookup throws, it is 0 after the debug
        // message.
        return m_services.windows ? m_services.windows->entryPosition(this) : -1;
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Exception at TerminalWindow.getAssociatedWindowMenuItemNumber"));
        return 0;
    }
}

void TerminalWindow::setWindowMenuChecks() {
    if (m_services.windows)
        m_services.windows->checkOnly(this);
}

// Sets the shared items first. The session-only items are changed only in the session phase, so on
// the other pages they keep whatever state they had.
void TerminalWindow::menuBarSelected() {
    try {
        MenuBar &bar = *m_services.menuBar;
        bar.item(QStringLiteral("FileNewTerminalWindow"))->setEnabled(true);
        setWindowMenuChecks();
        bar.item(QStringLiteral("SessionBeginLogging"))->setText(SaveLogButton->text());
        const Preferences &preferences = *m_services.preferences;
        bar.item(QStringLiteral("SessionShowTimes"))->setChecked(preferences.showTimes);
        bar.item(QStringLiteral("SessionLogArrivalTimes"))->setChecked(preferences.logArrivalTimes);
        for (const auto &[name, format] : timeFormatItems())
            bar.item(QLatin1String(name))->setChecked(format == preferences.timeFormat);
        if (m_session.phase() == TerminalSession::Phase::InSession) {
            for (const auto &[name, button] : sessionMenuButtons(*this))
                bar.item(QLatin1String(name))->setEnabled(button->isEnabled());
            bar.item(QStringLiteral("FileExportTerminalLog"))->setEnabled(true);
            bar.item(QStringLiteral("FileExportTerminalLogWithTimes"))->setEnabled(true);
            bar.item(QStringLiteral("EditCopyWithTimes"))->setEnabled(true);
            bar.item(QStringLiteral("FilePageSetup"))->setEnabled(true);
            bar.item(QStringLiteral("FilePrint"))->setEnabled(true);
            for (const char *name : {"EditFind", "EditFindNext", "EditFindPrevious"})
                bar.item(QLatin1String(name))->setEnabled(true);
            // Line-by-line sending needs an open connection that is not marked lost, and no send
            // already under way. Stopping needs a send in progress.
            const bool connected = m_session.connection().isOpen() && !m_session.connectionIsLost();
            bar.item(QStringLiteral("SessionSendFileLineByLine"))
                ->setEnabled(connected && !m_session.isSending());
            bar.item(QStringLiteral("SessionStopSending"))->setEnabled(m_session.isSending());
            bar.item(QStringLiteral("SessionPacing"))->setEnabled(true);
        }
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Exception at TerminalWindow.EnableMenuItems"));
    }
}

void TerminalWindow::repositionControls() {
    // Only records that positioning has run once. No control is moved here.
    controlsHaveBeenRepositionedAtLeastOnce = true;
}

// ---- Painting

void TerminalWindow::CautionIconCanvas_Paint(QPainter &painter) {
    StripPainter::paintCautionIcon(painter, CautionIconCanvas);
}

void TerminalWindow::ButtonStripCanvas_Paint(QPainter &painter) {
    StripPainter::paintButtonStrip(painter, ButtonStripCanvas);
}

void TerminalWindow::IntroTextCanvas_Paint(QPainter &painter) {
    StripPainter::paintIntroStrip(painter, IntroTextCanvas);
}

// ---- Page flow

void TerminalWindow::ContinueButton_Pressed() {
    switch (m_session.phase()) {
    case TerminalSession::Phase::ChoosingPort:
        // Disabled first. Session_Started turns it back on, and a failed port leaves it off until
        // a port is chosen again.
        ContinueButton->setEnabled(false);
        // A connection that opens in the background has its device name added to the remembered
        // network ports, so it is listed in later windows.
        if (m_session.connection().opensInBackground())
            m_services.preferences->networkPorts().add(m_session.connection().device().name);
        m_session.startConnecting();
        // A port that did not open is no session, and its name would title the log and export
        // files offered later.
        if (m_session.phase() != TerminalSession::Phase::ChoosingPort)
            setWindowTitle(m_services.applicationName + QStringLiteral(": ") +
                           SerialDevicePopUpMenu->currentText() + QStringLiteral(" Session"));
        break;
    case TerminalSession::Phase::Connecting:
        // On the connecting page, Continue ends the rate search and moves on to the session.
        m_session.advanceToTerminalSession();
        break;
    case TerminalSession::Phase::InSession:
        // In the session, Continue is the Send button. The command goes out with the checkbox's
        // state, and the field is emptied for the next command.
        m_session.sendCommand(CommandField->text(), CarriageReturnCheckbox->isChecked());
        CommandField->clear();
        returnFocusToCommandField();
        break;
    }
}

void TerminalWindow::CancelButton_Pressed() {
    close();
}

void TerminalWindow::Session_Started(TerminalSession::SessionStart how) {
    // The connecting controls give way to the session controls. Continue becomes Send and Cancel
    // becomes Close.
    ConnectingProgressWheel->hide();
    ContinueButton->setEnabled(true);
    ContinueButton->setText(QStringLiteral("Send"));
    CancelButton->setEnabled(true);
    CancelButton->setText(QStringLiteral("Close"));
    CommandField->setFocus();
    for (QPushButton *button : {SendFileButton, ClearLogButton, SendETXCommandButton,
                                SendLFCommandButton, SendCRCommandButton, SaveLogButton})
        button->show();
    if (how == TerminalSession::SessionStart::RateSetByServer) {
        // The rate is the server's to set: the pop-up says so, and offers none.
        const QSignalBlocker blocker(BaudRatePopUpMenu);
        BaudRatePopUpMenu->clear();
        BaudRatePopUpMenu->addItem(QStringLiteral("Set by the server"));
        BaudRatePopUpMenu->setEnabled(false);
    }
    // Only a session that started without a connection turns off sending and clearing. The other
    // starts keep the buttons as enabled above.
    if (how != TerminalSession::SessionStart::NotConnected)
        return;
    setSendingEnabled(false);
    ClearLogButton->setEnabled(false);
}

// ---- Port selection

void TerminalWindow::SerialDevicePopUpMenu_Opening() {
    try {
        m_ports = listedPorts();
        {
            // Rows are added silently: the selection is made by the rules below,
            // each change raising the selection handler once.
            const QSignalBlocker blocker(SerialDevicePopUpMenu);
            for (const SerialPortEntry &port : std::as_const(m_ports))
                SerialDevicePopUpMenu->addItem(port.name);
            SerialDevicePopUpMenu->addItem(kNetworkPortRow);
            // Reset to -1 so that the setCurrentIndex below is a real change and reaches the
            // handler, even when the chosen row is 0.
            SerialDevicePopUpMenu->setCurrentIndex(-1);
        }
        const QString preferred = m_services.preferences->SerialDeviceName;
        int chosen = -1;
        // Every row is compared without case and the loop does not stop, so among rows that differ
        // only in case the last one wins.
        for (int row = 0; row < m_ports.size(); ++row) {
            if (SerialDevicePopUpMenu->itemText(row).compare(preferred, Qt::CaseInsensitive) == 0)
                chosen = row;
        }
        // If nothing matches, an empty preference starts at the first adapter, while a preference
        // naming a port that is now absent starts at row 0.
        if (chosen < 0 && !m_ports.isEmpty())
            chosen = preferred.isEmpty() ? firstStartRow() : 0;
        // The first row from there that no other window is using, wrapping at the end. It is -1
        // when every port is in use, which leaves nothing selected.
        chosen = firstFreeRowFrom(chosen);
        if (chosen >= 0)
            SerialDevicePopUpMenu->setCurrentIndex(chosen);
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QStringLiteral(
            "Sorry, but an error occurred at TerminalWindow.SerialDevicePopUpMenu.open."));
    }
}

int TerminalWindow::firstStartRow() const {
    // The first ports listed are usually the board's UARTs, which rarely have the device.
    const auto adapter = std::find_if(m_ports.cbegin(), m_ports.cend(),
                                      [](const SerialPortEntry &port) { return port.isAdapter; });
    // The row of the first port marked as an adapter, or 0 when no port is marked.
    return adapter == m_ports.cend() ? 0 : int(adapter - m_ports.cbegin());
}

int TerminalWindow::firstFreeRowFrom(int row) const {
    // A negative row, or no window list to check against, is returned unchanged.
    if (row < 0 || !m_services.windows)
        return row;
    const QList<QWidget *> windows = m_services.windows->windows();
    const auto usedElsewhere = [&](const SerialPortEntry &port) {
        return std::any_of(windows.cbegin(), windows.cend(), [&](QWidget *widget) {
            const auto *window = qobject_cast<TerminalWindow *>(widget);
            return window && window != this && window->usesPort(port);
        });
    };
    // Each port is tried once, starting at row and wrapping. For example, with 4 ports and row 2,
    // the rows tried are 2, 3, 0 and 1.
    for (qsizetype step = 0; step < m_ports.size(); ++step) {
        const qsizetype candidate = (row + step) % m_ports.size();
        if (!usedElsewhere(m_ports.at(candidate)))
            return int(candidate);
    }
    return -1;
}

bool TerminalWindow::usesPort(const SerialPortEntry &port) const {
    const SerialConnection &connection = m_session.connection();
    // A window keeps its port while the connection is open and also while it is lost, so a dropped
    // device stays reserved for the window that was using it.
    if (!connection.isOpen() && !m_session.connectionIsLost())
        return false;
    // A link in /dev/serial/by-id and the device it leads to are one port.
    return PortLock::devicePath(connection.device().location) ==
           PortLock::devicePath(port.location);
}

void TerminalWindow::SerialDevicePopUpMenu_SelectionChanged(int row) {
    // The row just past the ports is the Network Port row. Choosing it opens the dialog instead of
    // choosing a port.
    if (row == m_ports.size()) {
        openNetworkPortDialog();
        return;
    }
    if (row < 0 || row >= m_ports.size())
        return;
    m_session.choosePort(m_ports.at(row));
    // The row's text becomes the preferred name, which the next window's pop-up looks for.
    m_services.preferences->SerialDeviceName = SerialDevicePopUpMenu->itemText(row);
    ContinueButton->setEnabled(true);
    // Why the port chosen before failed says nothing about this one.
    clearFailedPortReason();
}

void TerminalWindow::SerialDevicePopUpMenu_Activated(int row) {
    // Choosing the port that failed once more (its device is back, its owner let it go) is a
    // choice too, though the row stays the same.
    if (row >= 0 && row < m_ports.size() && !ContinueButton->isEnabled()) {
        ContinueButton->setEnabled(true);
        clearFailedPortReason();
    }
}

void TerminalWindow::SerialDevicePopUpMenu_AboutToShowPopup() {
    // Adapters come and go while the window is open: the menu lists what is present now. The
    // selected port stays selected, silently, while it is there; when it has gone, the first
    // row is selected as at opening.
    const int keptRow = refillPortRows(listedPorts());
    if (keptRow >= 0)
        m_session.choosePort(m_ports.at(keptRow));
    else if (!m_ports.isEmpty())
        SerialDevicePopUpMenu->setCurrentIndex(0);
}

// Rebuilds the rows from a fresh list with signals blocked, so the caller decides what follows.
// The old selection is found again by name, the first match winning, and the result is -1 when
// that port has gone or nothing was selected.
int TerminalWindow::refillPortRows(const QList<SerialPortEntry> &ports) {
    const int selectedRow = SerialDevicePopUpMenu->currentIndex();
    // Read before m_ports is replaced, because the row indexes the old list.
    const QString selected = selectedRow >= 0 ? m_ports.at(selectedRow).name : QString();
    m_ports = ports;
    int keptRow = -1;
    const QSignalBlocker blocker(SerialDevicePopUpMenu);
    SerialDevicePopUpMenu->clear();
    for (int row = 0; row < m_ports.size(); ++row) {
        SerialDevicePopUpMenu->addItem(m_ports.at(row).name);
        if (keptRow < 0 && selectedRow >= 0 && m_ports.at(row).name == selected)
            keptRow = row;
    }
    SerialDevicePopUpMenu->addItem(kNetworkPortRow);
    SerialDevicePopUpMenu->setCurrentIndex(keptRow);
    return keptRow;
}

QList<SerialPortEntry> TerminalWindow::listedPorts() const {
    QList<SerialPortEntry> ports = m_services.serial->ports();
    // Network ports are listed after the service's ports, with the name serving as the location.
    QStringList network = m_services.preferences->networkPorts().names();
    // A network port named in the preferences file is listed even when it was never used here.
    const std::optional<NetworkPortName> preferred =
        NetworkPortName::parse(m_services.preferences->SerialDeviceName);
    // The preferred name is added only when NetworkPortName::parse accepts it, and it is compared
    // in its toString form, so the same port is not listed twice.
    if (preferred && !network.contains(preferred->toString()))
        network.append(preferred->toString());
    for (const QString &name : std::as_const(network))
        ports.append({name, name});
    return ports;
}

void TerminalWindow::openNetworkPortDialog() {
    // The row stays on the port chosen until the dialog names another.
    {
        // Signals are blocked so that moving the row off Network Port does not open the dialog
        // again or choose a port. With no matching name, the row becomes -1, and when names
        // repeat, the last match is used.
        const QSignalBlocker blocker(SerialDevicePopUpMenu);
        const QString chosen = m_session.connection().device().name;
        int row = -1;
        for (int candidate = 0; candidate < m_ports.size(); ++candidate) {
            if (m_ports.at(candidate).name == chosen)
                row = candidate;
        }
        SerialDevicePopUpMenu->setCurrentIndex(row);
    }
    auto *dialog = new NetworkPortDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &NetworkPortDialog::portChosen, this,
            &TerminalWindow::NetworkPortDialog_PortChosen);
    // open() shows the dialog window-modal and returns at once. The answer arrives through
    // portChosen, and the dialog deletes itself when closed.
    dialog->open();
}

void TerminalWindow::NetworkPortDialog_PortChosen(const QString &name) {
    // An answer that arrives after the window has left the port page is ignored.
    if (m_session.phase() != TerminalSession::Phase::ChoosingPort)
        return;
    // Remembered before the rebuild, so that listedPorts includes the new name and its row can be
    // selected. Selecting it raises the selection handler, which chooses the port.
    m_services.preferences->networkPorts().add(name);
    refillPortRows(listedPorts());
    for (int row = 0; row < m_ports.size(); ++row) {
        if (m_ports.at(row).name == name) {
            SerialDevicePopUpMenu->setCurrentIndex(row);
            break;
        }
    }
    // The dialog's button says Connect: it goes on as Continue does.
    if (ContinueButton->isEnabled())
        ContinueButton_Pressed();
}

void TerminalWindow::watchPorts(bool watch) {
    // Only the port page shows the ports, and only while it shows does the window pay for
    // being told of their changes.
    if (!watch) {
        m_portLookTimer->stop();
        m_portChanges.reset();
        return;
    }
    // A second call while already watching keeps the existing notifier and its connection.
    if (m_portChanges)
        return;
    m_portChanges = m_services.serial->createChangeNotifier();
    connect(m_portChanges.get(), &PortChangeNotifier::changed, this, [this] {
        // The first change of a burst sets the look; the rest of the burst does not put it off.
        if (!m_portLookTimer->isActive())
            m_portLookTimer->start(PortReturnWatch::kSettleMilliseconds);
    });
}

void TerminalWindow::PortLookTimer_Action() {
    // The chosen port can be continued while it is present: gone, Continue waits for it (the
    // choice and any reason stay on show); back, it is offered again. Another port is never
    // chosen behind the user's back.
    const QList<SerialPortEntry> ports = listedPorts();
    const int selectedRow = SerialDevicePopUpMenu->currentIndex();
    // While the selected port is missing, the rows are left as they are, so its name stays on show
    // with Continue off.
    if (selectedRow >= 0 && !PortReturnWatch::findReturned(m_ports.at(selectedRow), ports)) {
        ContinueButton->setEnabled(false);
        return;
    }
    // Rebuilt when the chosen port is present or nothing is selected. With no selection, keptRow
    // is -1 and no port is chosen.
    const int keptRow = refillPortRows(ports);
    if (keptRow < 0)
        return;
    m_session.choosePort(m_ports.at(keptRow));
    ContinueButton->setEnabled(true);
}

void TerminalWindow::clearFailedPortReason() {
    InvalidSerialPortText->clear();
    CautionIconCanvas->hide();
}

void TerminalWindow::InvalidSerialPortText_Opening() {
    InvalidSerialPortText->clear();
}

void TerminalWindow::Session_FailedPort() {
    QString explanation = QStringLiteral(
        "The selected serial port failed to connect. Please select a different serial port.");
    // The connection's own error text, when there is any, goes under the general explanation.
    const QString reason = m_session.connection().errorString();
    if (!reason.isEmpty())
        explanation += QLatin1Char('\n') + reason;
    InvalidSerialPortText->setText(explanation);
    CautionIconCanvas->show();
    ConnectingProgressWheel->hide();
    ContinueButton->setEnabled(false);
    ContinueButton->setText(QStringLiteral("Continue"));
    // Undoes the session title that Continue may have set before the failure arrived.
    setWindowTitle(kOpeningTitle);
}

// ---- Baud-rate detection

void TerminalWindow::Session_ManualChoiceOffered(TerminalSession::ManualChoice why) {
    // Asked means the user pressed Choose Manually; any other reason gets the "necessary" wording.
    Panel1TopText->setText(
        why == TerminalSession::ManualChoice::Asked
            ? QStringLiteral("Please specify the baud rate of the attached device.")
            : QStringLiteral("It is necessary to specify the baud rate manually."));
    ConnectingProgressWheel->hide();
    moveLeftEdge(Panel1TopText, kManualPanel1TopTextLeft);
    ChooseManuallyButton->hide();
    BaudRateText->show();
    BaudRatePopUpMenu->show();
    ContinueButton->setEnabled(true);
    // Only a failed detection relabels Continue. On request it keeps its text.
    if (why == TerminalSession::ManualChoice::DetectionFailed)
        ContinueButton->setText(QStringLiteral("Continue"));
}

void TerminalWindow::Session_PromptRecognized(qint64 rate) {
    // The row of the rate under trial; its selection handling applies that rate again.
    BaudRatePopUpMenu->setCurrentIndex(BaudRateTable::offeredRowOfRate(rate));
}

void TerminalWindow::DisclosureTriangle1_Pressed() {
    const bool open = DisclosureTriangle1->isChecked();
    // The label and the connection log follow the triangle's new checked state.
    ShowHideDetailsText->setText(open ? QStringLiteral("Hide Details")
                                      : QStringLiteral("Show Details"));
    ConnectionLogTextArea->setVisible(open);
}

void TerminalWindow::BaudRatePopUpMenu_Opening() {
    try {
        const int preferredRow = BaudRateTable::offeredRowOfRate(m_services.preferences->baudRate);
        // A negative row from the lookup, meaning the preferred rate is not offered, becomes row
        // 0, the first offered rate.
        BaudRatePopUpMenu->setCurrentIndex(std::max(preferredRow, 0));
    } catch (...) {
        UtilitiesModule::displayDebugMessage(QStringLiteral(
            "Sorry, but an error occurred at TerminalWindow.BaudRatePopUpMenu.open."));
    }
}

void TerminalWindow::BaudRatePopUpMenu_SelectionChanged(int row) {
    // Row -1, meaning a cleared pop-up, applies no rate.
    if (row >= 0)
        m_session.setSerialBaud(BaudRateTable::offeredRates().at(row));
}

void TerminalWindow::ChooseManuallyButton_Pressed() {
    m_session.chooseManually();
}

// ---- Connection lost

void TerminalWindow::Session_ConnectionLost() {
    // The session area marks where the connection dropped and, on restoring, where it came back.
    SessionLogTextArea->showConnectionMarks(m_session.connectionMarks());
    // Nothing that writes to the port pretends to work; what works on the received text stays.
    setSendingEnabled(false);
}

void TerminalWindow::Session_ConnectionRestored() {
    SessionLogTextArea->showConnectionMarks(m_session.connectionMarks());
    setSendingEnabled(true);
}

// Continue is the Send button in the session, so it goes off with the other buttons that write.
// Clear and Save are left as they are.
void TerminalWindow::setSendingEnabled(bool enabled) {
    for (QPushButton *button : {ContinueButton, SendETXCommandButton, SendLFCommandButton,
                                SendCRCommandButton, SendFileButton})
        button->setEnabled(enabled);
}

void TerminalWindow::reportNothingSent() {
    // Return in the command field is the one way left to try; the command stays for the user to
    // copy, and a modal box on every press would only be in the way.
    QApplication::beep();
    // The session records the unsent attempt itself, while the window only beeps.
    m_session.reportNothingSent();
}

// ---- Session commands

void TerminalWindow::returnFocusToCommandField() {
    // A click leaves the focus on the button, and a dialog gives it back to where it was; the
    // next command typed would go nowhere, and Return would send a bare CR through the default
    // button. Set while a dialog's window still has the focus, it is given when the terminal
    // window becomes active again.
    CommandField->setFocus(Qt::OtherFocusReason);
}

void TerminalWindow::SendETXCommandButton_Pressed() {
    // Each control button sends its single character and then puts the focus back in the command
    // field.
    m_session.sendControlCharacter(kEndOfText);
    returnFocusToCommandField();
}

void TerminalWindow::SendLFCommandButton_Pressed() {
    m_session.sendControlCharacter(kLineFeed);
    returnFocusToCommandField();
}

void TerminalWindow::SendCRCommandButton_Pressed() {
    m_session.sendControlCharacter(kCarriageReturn);
    returnFocusToCommandField();
}

void TerminalWindow::ClearLogButton_Pressed() {
    // Clearing also cancels a running search through sessionTextCleared, whose cancelled handler
    // empties the find status.
    m_session.clearSessionText();
    returnFocusToCommandField();
}

// ---- Sending files

void TerminalWindow::Session_SendProgressChanged() {
    // Progress that arrives after sending has stopped does not show the strip again.
    if (m_session.isSending())
        SessionSendStrip->showProgress(m_session.sendProgress());
}

void TerminalWindow::Session_SendEnded(const QString &summary, const QString &lineText) {
    SessionSendStrip->hideStrip();
    // The top line says how it ended; the line it stopped at is told where there is room.
    IntroText->setToolTip(lineText.isEmpty() ? QString()
                                             : summary + QStringLiteral("\nThe line: ") + lineText);
    if (isActiveWindow())
        m_services.menuBar->refresh();
}

void TerminalWindow::showPacingDialog() {
    // A child with this object name counts as the open dialog and is raised instead of making
    // another one.
    if (auto *open = findChild<PacingDialog *>(QStringLiteral("PacingDialog"))) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto *dialog = new PacingDialog(m_services.preferences->pacing, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The pacing is stored only when the dialog is accepted. finished comes on both accept and
    // reject, so the focus returns either way.
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { m_services.preferences->pacing = dialog->pacing(); });
    connect(dialog, &QDialog::finished, this, [this] { returnFocusToCommandField(); });
    dialog->open();
}

// Holds a paste of two or more lines for the send strip, but only while the connection is open and
// nothing is being sent. In every other case it returns false, so the paste goes ahead normally.
bool TerminalWindow::takePaste(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    const qsizetype count = PacedLines::splitLines(bytes).size();
    if (count < 2 || m_session.isSending() || !m_session.connection().isOpen())
        return false;
    m_pastedLines = bytes;
    // The held bytes wait for the strip's answer: sending them or dismissing them clears them.
    SessionSendStrip->offerPastedLines(int(count));
    return true;
}

bool TerminalWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched != CommandField)
        return QMainWindow::eventFilter(watched, event);
    // Returning takePaste's result consumes the event only when the lines were taken. Otherwise
    // the field pastes as usual.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
        return takePaste(QGuiApplication::clipboard()->text());
    // A middle click pastes the selection as the button comes up.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton &&
        QGuiApplication::clipboard()->supportsSelection())
        return takePaste(QGuiApplication::clipboard()->text(QClipboard::Selection));
    return QMainWindow::eventFilter(watched, event);
}

// ---- Finding text in the session

void TerminalWindow::findInSession(SessionSearch::Direction direction) {
    const QString text = SessionFindBar->text();
    // With the bar hidden or empty, the request only shows the bar, and no search starts.
    if (SessionFindBar->isHidden() || text.isEmpty()) {
        SessionFindBar->showBar();
        return;
    }
    // From the selection (a match found before, or the user's): Next looks beyond its start,
    // Previous before it. Without one, Next finds the first match and Previous the last.
    const auto [from, to] = SessionLogTextArea->selection();
    const bool forward = direction == SessionSearch::Direction::Forward;
    qint64 start = forward ? 0 : m_session.sessionText().size();
    // For example, with 10 to 15 selected, Next starts at 11, so the match at 10 is not found
    // again, and Previous starts at 10.
    if (from != to)
        start = forward ? from + 1 : from;
    // Kept for the found handler, which words the wrap message by direction.
    m_searchDirection = direction;
    SessionFindBar->setStatus(QStringLiteral("Searching..."));
    // The search runs on the session's bytes, so the text is turned into UTF-8 to match them.
    m_session.search().start(text.toUtf8(), SessionFindBar->matchCase(), direction, start);
}

// ---- Session records

void TerminalWindow::SaveLogButton_Pressed() {
    // The button's caption changes through the session's captionChanged, not here.
    m_session.logger().toggleLogging();
    returnFocusToCommandField();
}

bool TerminalWindow::isLogging() const {
    return m_session.logger().isLogging();
}

bool TerminalWindow::textHasArrivedSinceLoggingEnded() const {
    return m_session.logger().textHasArrivedSinceLoggingEnded();
}

void TerminalWindow::SendFileButton_Pressed() {
    m_session.sendFile();
    returnFocusToCommandField();
}

bool TerminalWindow::exportTerminalLog() {
    return m_session.exporter().exportTerminalLog();
}

bool TerminalWindow::Event_CancelClosing(bool appQuitting) {
    // The session decides whether the close is cancelled. True keeps the window open, and
    // closeEvent then ignores the close.
    return m_session.Event_CancelClosing(appQuitting);
}

bool TerminalWindow::_FileExportTerminalLog_Action() {
    // Starts the export and reports false to the menu bar, as the export-with-times item does.
    m_session.exporter().startExport();
    returnFocusToCommandField();
    return false;
}

bool TerminalWindow::_FilePageSetup_Action() {
    // The focus returns to the command field whatever the page setup dialog answered, and that
    // answer is passed on.
    const bool handled = m_printer->_FilePageSetup_Action();
    returnFocusToCommandField();
    return handled;
}

bool TerminalWindow::_FilePrint_Action() {
    // As with page setup, the printer's answer is passed on after the focus returns to the command
    // field.
    const bool handled = m_printer->_FilePrint_Action();
    returnFocusToCommandField();
    return handled;
}
