#include "ui/TerminalWindowControls.h"

#include "core/records/SessionLogger.h"
#include "core/serial/BaudRateTable.h"
#include "ui/Canvas.h"
#include "ui/DisclosureTriangle.h"
#include "ui/ElidedLabel.h"
#include "ui/ElidedPopUpMenu.h"
#include "ui/FindBar.h"
#include "ui/InterfaceFont.h"
#include "ui/LockAnchors.h"
#include "ui/ProgressWheel.h"
#include "ui/SendStrip.h"
#include "ui/SessionFont.h"
#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <initializer_list>

namespace {

constexpr QSize kContentSize(860, 584);
constexpr int kPageCount = 3;
// The layout's unit is the point of a 72-dpi screen; the label's 11 points
// are 11 of those units, or its text would not fit its 84-unit width here.
constexpr int kShowHideDetailsPixelSize = 11;

constexpr Qt::Edges kNoLocks;
constexpr Qt::Edges kL = Qt::LeftEdge;
constexpr Qt::Edges kLT = Qt::LeftEdge | Qt::TopEdge;
constexpr Qt::Edges kLTR = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge;
constexpr Qt::Edges kLRB = Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge;
constexpr Qt::Edges kLB = Qt::LeftEdge | Qt::BottomEdge;
constexpr Qt::Edges kR = Qt::RightEdge;
constexpr Qt::Edges kAll = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;

// Creates a control on parent, named and placed by its rectangle in content
// coordinates, and anchored to parent by locks.
template <typename Control>
Control *place(QWidget *content, QWidget *parent, const char *name, QRect inContent,
               Qt::Edges locks, bool visible = true) {
    auto *control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(inContent.translated(-parent->mapTo(content, QPoint(0, 0))));
    control->setVisible(visible);
    LockAnchors::lock(control, locks);
    return control;
}

void makeLabel(QLabel *label, const QString &text, bool wraps = false) {
    // Device and port names reach labels; they must never be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wraps);
    if (wraps)
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void makeSessionArea(SessionTextArea *area) {
    area->setFont(SessionFont::font());
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Read-only: Tab has nothing to insert, so it moves on rather than trapping the focus.
    area->setTabChangesFocus(true);
}

QPushButton *makeButton(QPushButton *button, const QString &caption,
                        const QString &toolTip = QString()) {
    button->setText(caption);
    button->setToolTip(toolTip);
    return button;
}

// Sizes the font of every control that has none of its own so that each
// caption fits, also the captions the window gives its controls later.
void applyInterfaceFont(TerminalWindowControls &c, QWidget *content) {
    auto textOf = [](const auto *control) { return QStringList{control->text()}; };
    QStringList rates;
    for (int row = 0; row < c.BaudRatePopUpMenu->count(); ++row)
        rates << c.BaudRatePopUpMenu->itemText(row);
    const InterfaceFont::Captions captions = {
        {c.SerialPortText, textOf(c.SerialPortText)},
        {c.Panel1TopText,
         {c.Panel1TopText->text(),
          QStringLiteral("It is necessary to specify the baud rate manually."),
          QStringLiteral("Please specify the baud rate of the attached device.")}},
        {c.BaudRatePopUpMenu, rates},
        {c.BaudRateText, textOf(c.BaudRateText)},
        {c.ChooseManuallyButton, textOf(c.ChooseManuallyButton)},
        {c.CarriageReturnCheckbox, textOf(c.CarriageReturnCheckbox)},
        {c.ContinueButton, {c.ContinueButton->text(), QStringLiteral("Send")}},
        {c.CancelButton, {c.CancelButton->text(), QStringLiteral("Close")}},
        {c.SendFileButton, textOf(c.SendFileButton)},
        {c.SaveLogButton,
         {QLatin1String(SessionLogger::kBeginCaption), QLatin1String(SessionLogger::kStopCaption),
          QLatin1String(SessionLogger::kResumeCaption)}},
        {c.SendETXCommandButton, textOf(c.SendETXCommandButton)},
        {c.ClearLogButton, textOf(c.ClearLogButton)},
        {c.SendLFCommandButton, textOf(c.SendLFCommandButton)},
        {c.SendCRCommandButton, textOf(c.SendCRCommandButton)},
    };
    const QFont font = InterfaceFont::fitting(QApplication::font(), captions);
    content->setFont(font);
    QFont detailsFont = font;
    detailsFont.setPixelSize(kShowHideDetailsPixelSize);
    c.ShowHideDetailsText->setFont(detailsFont);
}

// What a screen reader says for the controls that show no text of their own; buttons and
// labels are read by their captions, and a tooltip is read as the description.
void nameForScreenReaders(TerminalWindowControls &c) {
    const struct {
        QWidget *control;
        const char *name;
        const char *description;
    } names[] = {
        {c.SerialDevicePopUpMenu, "Serial Port", "The port the device is attached to."},
        {c.CautionIconCanvas, "Caution", ""},
        {c.ConnectionLogTextArea, "Connection details",
         "What was sent and received while the baud rate was being found."},
        {c.ConnectingProgressWheel, "Connecting", ""},
        {c.DisclosureTriangle1, "Details",
         "Shows or hides what was sent and received while the baud rate is found."},
        {c.BaudRatePopUpMenu, "Baud Rate", "The baud rate of the attached device."},
        {c.SessionLogTextArea, "Session text", "Everything the device has sent in this session."},
        {c.CommandField, "Command", "Return sends the command to the device."},
    };
    // On Linux a pop-up menu is read by its selected row, and named by the label beside it.
    c.SerialPortText->setBuddy(c.SerialDevicePopUpMenu);
    c.BaudRateText->setBuddy(c.BaudRatePopUpMenu);
    for (const auto &entry : names) {
        entry.control->setAccessibleName(QLatin1String(entry.name));
        entry.control->setAccessibleDescription(QLatin1String(entry.description));
    }
}

void chainTabOrder(std::initializer_list<QWidget *> order) {
    QWidget *previous = nullptr;
    for (QWidget *control : order) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace

void buildTerminalWindowControls(TerminalWindowControls &c, QWidget *content) {
    // The table's coordinates and every anchor's reference are taken at the
    // design size, whatever size the content had before.
    content->resize(kContentSize);

    c.PagePanel1 = place<QStackedWidget>(content, content, "PagePanel1", {0, 52, 860, 481}, kAll);
    QWidget *pages[kPageCount];
    for (QWidget *&page : pages) {
        page = new QWidget;
        c.PagePanel1->addWidget(page);
        // Only the shown page is laid out by the panel; the others must start
        // at the panel's size too, or their controls would be anchored to a
        // page of the wrong size.
        page->resize(c.PagePanel1->size());
    }
    c.PagePanel1->setCurrentIndex(0);

    c.SerialDevicePopUpMenu =
        place<ElidedPopUpMenu>(content, pages[0], "SerialDevicePopUpMenu", {104, 75, 189, 20}, kLT);
    c.SerialPortText = place<QLabel>(content, pages[0], "SerialPortText", {24, 75, 75, 20}, kLT);
    makeLabel(c.SerialPortText, QStringLiteral("Serial Port:"));

    c.ConnectionLogTextArea = place<SessionTextArea>(content, pages[1], "ConnectionLogTextArea",
                                                     {20, 159, 820, 354}, kAll, false);
    makeSessionArea(c.ConnectionLogTextArea);
    c.Panel1TopText = place<QLabel>(content, pages[1], "Panel1TopText", {46, 74, 460, 20}, kLT);
    makeLabel(c.Panel1TopText,
              QStringLiteral("Connecting... Please wait while the baud rate is determined."));
    c.ConnectingProgressWheel =
        place<ProgressWheel>(content, pages[1], "ConnectingProgressWheel", {20, 76, 16, 16}, kLT);
    c.ShowHideDetailsText =
        place<QLabel>(content, pages[1], "ShowHideDetailsText", {40, 136, 84, 20}, kLT);
    makeLabel(c.ShowHideDetailsText, QStringLiteral("Show Details"));
    c.DisclosureTriangle1 =
        place<DisclosureTriangle>(content, pages[1], "DisclosureTriangle1", {16, 136, 18, 20}, kLT);
    c.BaudRatePopUpMenu = place<QComboBox>(content, pages[1], "BaudRatePopUpMenu",
                                           {94, 106, 122, 20}, kNoLocks, false);
    for (qint64 rate : BaudRateTable::offeredRates())
        c.BaudRatePopUpMenu->addItem(QString::number(rate));
    c.BaudRatePopUpMenu->setCurrentIndex(0);
    c.BaudRateText =
        place<QLabel>(content, pages[1], "BaudRateText", {20, 104, 79, 20}, kNoLocks, false);
    makeLabel(c.BaudRateText, QStringLiteral("Baud Rate:"));
    c.ChooseManuallyButton = makeButton(
        place<QPushButton>(content, pages[1], "ChooseManuallyButton", {20, 104, 201, 20}, kNoLocks),
        QStringLiteral("Select Baud Rate Manually"));

    c.SessionLogTextArea =
        place<SessionTextArea>(content, pages[2], "SessionLogTextArea", {20, 69, 820, 389}, kAll);
    makeSessionArea(c.SessionLogTextArea);
    c.CommandField = place<QLineEdit>(content, pages[2], "CommandField", {20, 471, 820, 22}, kLRB);
    c.CommandField->setAttribute(Qt::WA_MacShowFocusRect, false);
    c.SessionFindBar =
        place<FindBar>(content, pages[2], "SessionFindBar", {20, 440, 820, 24}, kLRB, false);
    c.SessionFindBar->setCoveredControl(c.SessionLogTextArea);
    c.SessionSendStrip =
        place<SendStrip>(content, pages[2], "SessionSendStrip", {20, 440, 820, 24}, kLRB, false);
    c.SessionSendStrip->setCoveredControl(c.SessionLogTextArea);
    c.SessionSendStrip->setBarAbove(c.SessionFindBar);

    c.InvalidSerialPortText =
        place<QLabel>(content, pages[0], "InvalidSerialPortText", {66, 110, 424, 164}, kLT);
    makeLabel(c.InvalidSerialPortText, QString(), true);
    c.CautionIconCanvas =
        place<Canvas>(content, pages[0], "CautionIconCanvas", {24, 108, 32, 32}, kLT, false);

    c.CarriageReturnCheckbox =
        place<QCheckBox>(content, pages[2], "CarriageReturnCheckbox", {20, 504, 293, 20}, kLB);
    c.CarriageReturnCheckbox->setText(QStringLiteral("Issue Carriage Return (CR) After Command"));
    c.CarriageReturnCheckbox->setChecked(true);

    c.ButtonStripCanvas =
        place<Canvas>(content, content, "ButtonStripCanvas", {0, 533, 860, 51}, kLRB);
    QWidget *strip = c.ButtonStripCanvas;
    c.ContinueButton =
        makeButton(place<QPushButton>(content, strip, "ContinueButton", {753, 547, 88, 20}, kR),
                   QStringLiteral("Continue"));
    // Shows the default-button look; Return is routed to it by the window.
    c.ContinueButton->setDefault(true);
    c.CancelButton =
        makeButton(place<QPushButton>(content, strip, "CancelButton", {675, 547, 66, 20}, kR),
                   QStringLiteral("Cancel"));
    c.SendFileButton = makeButton(
        place<QPushButton>(content, strip, "SendFileButton", {200, 547, 90, 20}, kL, false),
        QStringLiteral("Send File..."),
        QStringLiteral("Send a text file to the device. This can be used for installing NVRELAY "
                       "on a NV30."));
    c.SaveLogButton = makeButton(
        place<QPushButton>(content, strip, "SaveLogButton", {300, 547, 120, 20}, kL, false),
        QStringLiteral("Begin Logging..."),
        QStringLiteral("Log the serial port output to a text file."));
    c.SendETXCommandButton = makeButton(
        place<QPushButton>(content, strip, "SendETXCommandButton", {20, 547, 50, 20}, kL, false),
        QStringLiteral("ETX"),
        QStringLiteral("Send the End of Text (ETX) character. This is ASCII character 3, and it "
                       "is used to return to the main menu of the NV30 and other devices."));
    c.ClearLogButton = makeButton(
        place<QPushButton>(content, strip, "ClearLogButton", {430, 547, 110, 20}, kLT, false),
        QStringLiteral("Clear All Text"),
        QStringLiteral("Clear the window text. (This does not affect the log file)."));
    c.SendLFCommandButton = makeButton(
        place<QPushButton>(content, strip, "SendLFCommandButton", {80, 547, 50, 20}, kL, false),
        QStringLiteral("LF"),
        QStringLiteral("Send the Line Feed (LF) character. This is ASCII character 10, and it "
                       "starts a new line on the NV30 and other devices."));
    c.SendCRCommandButton = makeButton(
        place<QPushButton>(content, strip, "SendCRCommandButton", {140, 547, 50, 20}, kL, false),
        QStringLiteral("CR"),
        QStringLiteral("Send the Carriage Return (CR) character. This is ASCII character 13, and "
                       "it is used to complete and send a commad to the NV30 and other devices."));

    c.IntroTextCanvas = place<Canvas>(content, content, "IntroTextCanvas", {0, 0, 860, 48}, kLTR);
    c.IntroText =
        place<ElidedLabel>(content, c.IntroTextCanvas, "IntroText", {20, 16, 820, 24}, kLTR);
    makeLabel(c.IntroText,
              QStringLiteral("Welcome to TALMOREN TERMINAL. Please select a serial port and click "
                             "Continue."));
    c.IntroText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    applyInterfaceFont(c, content);
    nameForScreenReaders(c);

    // Tab follows the layout, left to right and top to bottom: the shown page's controls, then
    // the strip's buttons. One chain serves all three pages, as Tab passes over the controls of
    // the pages not shown, the find bar's while it is hidden and the one of ChooseManuallyButton
    // and BaudRatePopUpMenu that is not shown; controls that never take the focus are left out.
    chainTabOrder({c.SerialDevicePopUpMenu,
                   c.ChooseManuallyButton,
                   c.BaudRatePopUpMenu,
                   c.DisclosureTriangle1,
                   c.ConnectionLogTextArea,
                   c.SessionLogTextArea,
                   c.SessionFindBar->FindField,
                   c.SessionFindBar->FindPreviousButton,
                   c.SessionFindBar->FindNextButton,
                   c.SessionFindBar->MatchCaseCheckbox,
                   c.SessionFindBar->CloseFindButton,
                   c.SessionSendStrip->RetryLineButton,
                   c.SessionSendStrip->SkipLineButton,
                   c.SessionSendStrip->ResumeSendingButton,
                   c.SessionSendStrip->SendPastedLinesButton,
                   c.SessionSendStrip->StopSendingButton,
                   c.CommandField,
                   c.CarriageReturnCheckbox,
                   c.SendETXCommandButton,
                   c.SendLFCommandButton,
                   c.SendCRCommandButton,
                   c.SendFileButton,
                   c.SaveLogButton,
                   c.ClearLogButton,
                   c.CancelButton,
                   c.ContinueButton});
}
