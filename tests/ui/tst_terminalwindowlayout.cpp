/*
 * Checks the terminal window's controls as buildTerminalWindowControls lays them out on a bare
 * content widget. It covers where each control sits and how it follows resizes, the painted
 * strips, initial texts, visibility and tooltips, fonts and colours, whether captions fit, list
 * contents, focus and tab order, and the triangle and wheel behaviour. Each slot builds its own
 * Built fixture, so only the application font is shared between slots, and
 * captionsFitTheirControls restores it. Qt Test calls each _data slot first to produce the rows
 * for the slot of the same name. geometryInContent switches PagePanel1 to a control's page before
 * measuring, which is how page controls get laid out.
 */
#include "ui/Canvas.h"
#include "ui/DisclosureTriangle.h"
#include "ui/FindBar.h"
#include "ui/LockAnchors.h"
#include "ui/ProgressWheel.h"
#include "ui/SessionTextArea.h"
#include "ui/StripPainter.h"
#include "ui/TerminalWindowControls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QToolTip>

#include <memory>
#include <vector>

namespace {

// Geometry rows are written at this size, and every test measures growth from it, so at this size
// the expected rects equal the design rects.
constexpr QSize kDesignSize(860, 584);
// Shrinks the content by dw = 750 - 860 = -110 and dh = 458 - 584 = -126.
constexpr QSize kMinimumSize(750, 458);
// Grows the content by dw = 374 and dh = 193 over the design size.
constexpr QSize kLargerSize(1234, 777);

// The controls built on a plain content widget, as the window builds them.
struct Built {
    // findChild searches under this widget, and geometryInContent maps every control's origin into
    // its coordinates.
    QWidget content;
    TerminalWindowControls c;

    // The widget is shown so that later resizes deliver resize events and isVisible-dependent
    // behaviour can be tested.
    Built() {
        buildTerminalWindowControls(c, &content);
        content.show();
    }

    // Pairs each member's object name with its pointer. initialState uses it to check that a
    // lookup by object name finds the same widget as the struct member, and fontsAndColours walks
    // it to compare fonts.
    std::vector<std::pair<const char *, QWidget *>> members() const {
        return {{"PagePanel1", c.PagePanel1},
                {"SerialDevicePopUpMenu", c.SerialDevicePopUpMenu},
                {"SerialPortText", c.SerialPortText},
                {"ConnectionLogTextArea", c.ConnectionLogTextArea},
                {"Panel1TopText", c.Panel1TopText},
                {"ConnectingProgressWheel", c.ConnectingProgressWheel},
                {"ShowHideDetailsText", c.ShowHideDetailsText},
                {"DisclosureTriangle1", c.DisclosureTriangle1},
                {"BaudRatePopUpMenu", c.BaudRatePopUpMenu},
                {"BaudRateText", c.BaudRateText},
                {"ChooseManuallyButton", c.ChooseManuallyButton},
                {"SessionLogTextArea", c.SessionLogTextArea},
                {"CommandField", c.CommandField},
                {"InvalidSerialPortText", c.InvalidSerialPortText},
                {"CautionIconCanvas", c.CautionIconCanvas},
                {"CarriageReturnCheckbox", c.CarriageReturnCheckbox},
                {"ButtonStripCanvas", c.ButtonStripCanvas},
                {"ContinueButton", c.ContinueButton},
                {"CancelButton", c.CancelButton},
                {"SendFileButton", c.SendFileButton},
                {"SaveLogButton", c.SaveLogButton},
                {"SendETXCommandButton", c.SendETXCommandButton},
                {"ClearLogButton", c.ClearLogButton},
                {"SendLFCommandButton", c.SendLFCommandButton},
                {"SendCRCommandButton", c.SendCRCommandButton},
                {"IntroTextCanvas", c.IntroTextCanvas},
                {"IntroText", c.IntroText}};
    }

    // Searches recursively by objectName and returns null when nothing matches, which callers
    // catch with QVERIFY.
    QWidget *control(const QString &name) const { return content.findChild<QWidget *>(name); }

    // A page's controls are laid out while their page is shown.
    QRect geometryInContent(QWidget *control) const {
        // Only a control whose parent is one of PagePanel1's pages changes the current page. This
        // side effect stays in place after the call, and controls elsewhere are measured as they
        // are.
        QWidget *parent = control->parentWidget();
        if (parent->parentWidget() == c.PagePanel1)
            c.PagePanel1->setCurrentWidget(parent);
        // Mapping the origin through every ancestor gives content coordinates for controls nested
        // in pages or in the button strip.
        return QRect(control->mapTo(&content, QPoint(0, 0)), control->size());
    }

    // Hooks each canvas's Paint signal to its StripPainter routine. Only strips and
    // cautionIconOnlyWhileVisible call this, and the canvas is the context object, so each
    // connection ends with its canvas.
    void connectPainting() {
        QObject::connect(c.IntroTextCanvas, &Canvas::Paint, c.IntroTextCanvas, [this](QPainter &p) {
            StripPainter::paintIntroStrip(p, c.IntroTextCanvas);
        });
        QObject::connect(
            c.ButtonStripCanvas, &Canvas::Paint, c.ButtonStripCanvas,
            [this](QPainter &p) { StripPainter::paintButtonStrip(p, c.ButtonStripCanvas); });
        QObject::connect(
            c.CautionIconCanvas, &Canvas::Paint, c.CautionIconCanvas,
            [this](QPainter &p) { StripPainter::paintCautionIcon(p, c.CautionIconCanvas); });
    }
};

// Walks the focus chain to the next widget whose policy includes Tab focus, without regard to
// visibility, so controls on hidden pages count. If no other widget qualifies, the loop stops back
// at from and returns it.
QWidget *nextTabStop(QWidget *from) {
    QWidget *next = from->nextInFocusChain();
    while (next != from && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

} // namespace

// QTEST_MAIN runs these private slots in declaration order, and each *_data slot feeds rows to its
// namesake.
class TerminalWindowLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometry_data();
    void geometry();
    void minimumSizeFacts();
    void pageChangedWhileHiddenCatchesUp();
    void controlMovedByCodeKeepsItsNewPlace();
    void findBarTakesItsHeightFromTheSessionArea();
    void stretchedControlSurvivesParentSmallerThanIt();

    void strips_data();
    void strips();
    void cautionIconOnlyWhileVisible();

    void initialState_data();
    void initialState();
    void labelsArePlainTextAndOnlyOneWraps();
    void longTextsShowOnOneLineWithTheirMiddleLeftOut();
    void fontsAndColours();
    void captionsFitTheirControls_data();
    void captionsFitTheirControls();
    void lists();
    void focusPolicies();
    void tabOrder_data();
    void tabOrder();
    void tabKeyInTextAreas_data();
    void tabKeyInTextAreas();
    void disclosureTriangleOpensOnClick();
    void wheelTurnsOnlyWhileItsPageIsShown();
};

// Each control's place in content coordinates at the design size, and how its
// left, top, width and height follow the content's growth (dw, dh).
void TerminalWindowLayoutTest::geometry_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("expected");

    // A design rect plus four multipliers. Each expected edge is the design value plus its
    // multiplier times dw or dh.
    struct Row {
        const char *name;
        QRect design;
        int left, top, width, height; // multiples of the growth
    };
    // For example, ContinueButton {753, 547, 88, 20} with 1, 1, 0, 0 at the minimum size gives
    // left 753 - 110 = 643 and top 547 - 126 = 421, which is what minimumSizeFacts expects.
    const Row rows[] = {
        {"PagePanel1", {0, 52, 860, 481}, 0, 0, 1, 1},
        {"SerialDevicePopUpMenu", {104, 75, 189, 20}, 0, 0, 0, 0},
        {"SerialPortText", {24, 75, 75, 20}, 0, 0, 0, 0},
        {"ConnectionLogTextArea", {20, 159, 820, 354}, 0, 0, 1, 1},
        {"Panel1TopText", {46, 74, 460, 20}, 0, 0, 0, 0},
        {"ConnectingProgressWheel", {20, 76, 16, 16}, 0, 0, 0, 0},
        {"ShowHideDetailsText", {40, 136, 84, 20}, 0, 0, 0, 0},
        {"DisclosureTriangle1", {16, 136, 18, 20}, 0, 0, 0, 0},
        {"BaudRatePopUpMenu", {94, 106, 122, 20}, 0, 0, 0, 0},
        {"BaudRateText", {20, 104, 79, 20}, 0, 0, 0, 0},
        {"ChooseManuallyButton", {20, 104, 201, 20}, 0, 0, 0, 0},
        {"SessionLogTextArea", {20, 69, 820, 389}, 0, 0, 1, 1},
        {"CommandField", {20, 471, 820, 22}, 0, 1, 1, 0},
        {"InvalidSerialPortText", {66, 110, 424, 164}, 0, 0, 0, 0},
        {"CautionIconCanvas", {24, 108, 32, 32}, 0, 0, 0, 0},
        {"CarriageReturnCheckbox", {20, 504, 293, 20}, 0, 1, 0, 0},
        {"ButtonStripCanvas", {0, 533, 860, 51}, 0, 1, 1, 0},
        {"ContinueButton", {753, 547, 88, 20}, 1, 1, 0, 0},
        {"CancelButton", {675, 547, 66, 20}, 1, 1, 0, 0},
        {"SendFileButton", {200, 547, 90, 20}, 0, 1, 0, 0},
        {"SaveLogButton", {300, 547, 120, 20}, 0, 1, 0, 0},
        {"SendETXCommandButton", {20, 547, 50, 20}, 0, 1, 0, 0},
        {"ClearLogButton", {430, 547, 110, 20}, 0, 1, 0, 0},
        {"SendLFCommandButton", {80, 547, 50, 20}, 0, 1, 0, 0},
        {"SendCRCommandButton", {140, 547, 50, 20}, 0, 1, 0, 0},
        {"IntroTextCanvas", {0, 0, 860, 48}, 0, 0, 1, 0},
        {"IntroText", {20, 16, 820, 24}, 0, 0, 1, 0},
    };
    // Every size produces one row per control. At the design size dw and dh are both zero.
    for (const QSize size : {kDesignSize, kMinimumSize, kLargerSize}) {
        const int dw = size.width() - kDesignSize.width();
        const int dh = size.height() - kDesignSize.height();
        for (const Row &row : rows) {
            // For example, CommandField at the larger size expects top 471 + 193 = 664 and width
            // 820 + 374 = 1194, with left and height unchanged.
            const QRect expected(row.design.left() + row.left * dw, row.design.top() + row.top * dh,
                                 row.design.width() + row.width * dw,
                                 row.design.height() + row.height * dh);
            // Row tags read like "750x458 CommandField", so a failure names both the size and the
            // control.
            QTest::addRow("%dx%d %s", size.width(), size.height(), row.name)
                << size << QString::fromLatin1(row.name) << expected;
        }
    }
}

// A fresh fixture per row means a control's place comes from a single resize away from the design
// size.
void TerminalWindowLayoutTest::geometry() {
    QFETCH(QSize, size);
    QFETCH(QString, name);
    QFETCH(QRect, expected);

    Built built;
    built.content.resize(size);
    QWidget *control = built.control(name);
    QVERIFY(control);
    QCOMPARE(built.geometryInContent(control), expected);
}

// Spot values that follow from the table at the minimum size. PagePanel1 is 481 - 126 = 355 high,
// the buttons' top is 547 - 126 = 421, and ClearLogButton ends at 430 + 110 = 540 because only its
// top moves.
void TerminalWindowLayoutTest::minimumSizeFacts() {
    Built built;
    built.content.resize(kMinimumSize);
    const TerminalWindowControls &c = built.c;
    QCOMPARE(built.geometryInContent(c.PagePanel1).size(), QSize(750, 355));
    QCOMPARE(built.geometryInContent(c.ButtonStripCanvas).top(), 407);
    for (QPushButton *button : {c.ContinueButton, c.CancelButton, c.ClearLogButton})
        QCOMPARE(built.geometryInContent(button).top(), 421);
    QCOMPARE(built.geometryInContent(c.ContinueButton).left(), 643);
    QCOMPARE(built.geometryInContent(c.CancelButton).left(), 565);
    QCOMPARE(built.geometryInContent(c.ClearLogButton).right() + 1, 540);
    // 820 - 110 = 710 wide and 389 - 126 = 263 high.
    QCOMPARE(built.geometryInContent(c.SessionLogTextArea).size(), QSize(710, 263));
    QCOMPARE(built.geometryInContent(c.CommandField).top(), 345);
    QCOMPARE(built.geometryInContent(c.CarriageReturnCheckbox).top(), 378);
    QCOMPARE(built.geometryInContent(c.ConnectionLogTextArea).size(), QSize(710, 228));
    // Measuring PagePanel1 does not switch pages, because its parent is the content, not a page.
    // The calls inside the loop switch to page 2.
    const QRect pageArea = built.geometryInContent(c.PagePanel1);
    for (QWidget *control :
         {static_cast<QWidget *>(c.SessionLogTextArea), static_cast<QWidget *>(c.CommandField),
          static_cast<QWidget *>(c.CarriageReturnCheckbox)})
        QVERIFY(pageArea.contains(built.geometryInContent(control)));
}

// Pages that are not shown miss the panel's resizes; they catch up when shown,
// also over several resizes in a row.
void TerminalWindowLayoutTest::pageChangedWhileHiddenCatchesUp() {
    // Two resizes while page 0 is current, so page 2 misses both. Selecting it afterwards must
    // still give the area its minimum size.
    Built built;
    built.content.resize(kLargerSize);
    built.content.resize(kMinimumSize);
    built.c.PagePanel1->setCurrentIndex(2);
    QCOMPARE(built.c.SessionLogTextArea->size(), QSize(710, 263));
    // The resize happens while the content is hidden. After showing it, CommandField must sit at
    // 471 + 193 = 664.
    built.content.hide();
    built.content.resize(kLargerSize);
    built.content.show();
    QCOMPARE(built.c.CommandField->mapTo(&built.content, QPoint(0, 0)).y(),
             471 + kLargerSize.height() - kDesignSize.height());
}

// Panel1TopText is designed at left 46 and is moved to 20 here. After two resizes it must still be
// at 20, so anchoring keeps the place set by code rather than snapping back to the design rect.
void TerminalWindowLayoutTest::controlMovedByCodeKeepsItsNewPlace() {
    Built built;
    built.c.PagePanel1->setCurrentIndex(1);
    built.c.Panel1TopText->move(20, built.c.Panel1TopText->y());
    built.content.resize(kLargerSize);
    built.content.resize(kMinimumSize);
    QCOMPARE(built.geometryInContent(built.c.Panel1TopText), QRect(20, 74, 460, 20));
}

// The bar starts hidden and the area has its full design rect.
void TerminalWindowLayoutTest::findBarTakesItsHeightFromTheSessionArea() {
    Built built;
    FindBar *bar = built.c.SessionFindBar;
    QWidget *area = built.c.SessionLogTextArea;
    QVERIFY(bar->isHidden());
    QCOMPARE(built.geometryInContent(area), QRect(20, 69, 820, 389));

    // Showing the bar takes 24 pixels from the area (389 to 365). The bar sits at 440, and
    // CommandField does not move.
    bar->showBar();
    QCOMPARE(built.geometryInContent(bar), QRect(20, 440, 820, 24));
    QCOMPARE(built.geometryInContent(area), QRect(20, 69, 820, 365));
    QCOMPARE(built.geometryInContent(built.c.CommandField), QRect(20, 471, 820, 22));
    // A second showBar must not take the height again.
    bar->showBar();
    QCOMPARE(built.geometryInContent(area), QRect(20, 69, 820, 365));

    // Resized while the bar shows: all three follow the window, and closing the bar gives the
    // area the height it would have had without it.
    built.content.resize(kLargerSize);
    // Equals kDesignSize, so growth is (374, 193).
    const QSize growth = kLargerSize - QSize(860, 584);
    QCOMPARE(built.geometryInContent(bar),
             QRect(20, 440 + growth.height(), 820 + growth.width(), 24));
    // Hiding the bar must restore the area's full height at the current size, not the height it
    // had before the resize.
    bar->hideBar();
    QCOMPARE(built.geometryInContent(area),
             QRect(20, 69, 820 + growth.width(), 389 + growth.height()));
    // Shrinking back to the design size must land on the design rect exactly, with no drift left
    // by the show, resize and hide sequence.
    built.content.resize(QSize(860, 584));
    QCOMPARE(built.geometryInContent(area), QRect(20, 69, 820, 389));
}

// All four edges are locked, so the margins captured at lock time are right 100 - 40 = 60 and
// bottom 60.
void TerminalWindowLayoutTest::stretchedControlSurvivesParentSmallerThanIt() {
    QWidget parent;
    parent.resize(100, 100);
    auto *stretched = new QWidget(&parent);
    stretched->setGeometry(10, 10, 30, 30);
    LockAnchors::lock(stretched, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    parent.show();
    // At 50x50 the width would be 50 - 10 - 60 = -20, which must clamp to 0 rather than go
    // negative.
    parent.resize(50, 50);
    QCOMPARE(stretched->size(), QSize(0, 0));
    // Growing to 120x110 gives 120 - 10 - 60 = 50 wide and 110 - 10 - 60 = 40 high. The original
    // margins survive the clamp.
    parent.resize(120, 110);
    QCOMPARE(stretched->geometry(), QRect(10, 10, 50, 40));
}

void TerminalWindowLayoutTest::strips_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("design") << kDesignSize;
    QTest::newRow("minimum") << kMinimumSize;
    QTest::newRow("larger") << kLargerSize;
}

// Each size is reached by shrinking from 1300x900, so the strips must repaint correctly after a
// shrink.
void TerminalWindowLayoutTest::strips() {
    QFETCH(QSize, size);
    Built built;
    built.connectPainting();
    built.content.resize(QSize(1300, 900));
    built.content.resize(size);
    // grab renders the whole content, children included. RGB32 makes the pixel comparisons exact.
    const QImage image = built.content.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), size);

    const QRgb white = qRgb(255, 255, 255);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb window = built.content.palette().color(QPalette::Window).rgb();
    // The background must differ from the strip colours, or the checks could not tell the strips
    // from the gaps.
    QVERIFY(window != white && window != black);
    const int w = size.width();
    // ButtonStripCanvas is 51 high at the bottom, so at the design size its top row is 584 - 51 =
    // 533.
    const int stripTop = size.height() - 51;
    auto rowIs = [&](int y, QRgb colour) {
        for (int x = 0; x < w; ++x)
            if (image.pixel(x, y) != colour)
                return false;
        return true;
    };
    // Left of every control and right of the last one only the strips show.
    const int margins[] = {0, 5, 15, w - 16, w - 6, w - 1};

    // Row 47 is the intro canvas's last row (height 48), and it must be black all across, as must
    // the button strip's top row.
    QVERIFY(rowIs(47, black));
    QVERIFY(rowIs(stripTop, black));
    for (int x : margins) {
        // Above row 47 the intro strip is white. Rows 48 to 51 fall between the intro canvas and
        // PagePanel1's top at 52, so they show the window colour.
        for (int y = 0; y < 47; ++y)
            QCOMPARE(image.pixel(x, y), white);
        for (int y = 48; y < 52; ++y)
            QCOMPARE(image.pixel(x, y), window);
        for (int y = stripTop + 1; y < size.height(); ++y)
            QCOMPARE(image.pixel(x, y), white);
    }
    QVERIFY(rowIs(48, window));
    QVERIFY(rowIs(51, window));
}

// CautionIconCanvas starts hidden on page 0, which is the current page, so its rect first shows
// only window colour. After show() and with painting connected, at least 101 of its 1024 pixels
// must differ.
void TerminalWindowLayoutTest::cautionIconOnlyWhileVisible() {
    Built built;
    built.connectPainting();
    const QRect icon(24, 108, 32, 32);
    const QRgb window = built.content.palette().color(QPalette::Window).rgb();
    auto iconPixels = [&] {
        const QImage image =
            built.content.grab(icon).toImage().convertToFormat(QImage::Format_RGB32);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += image.pixel(x, y) != window;
        return drawn;
    };
    QCOMPARE(iconPixels(), 0);
    built.c.CautionIconCanvas->show();
    QVERIFY(iconPixels() > 100);
}

// The parent column holds "content", "page N" for an index in PagePanel1, or otherwise the
// parent's objectName, matching how initialState names the real parent.
void TerminalWindowLayoutTest::initialState_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    // A null QString. QString equality treats it as equal to the empty string that a missing text
    // property converts to.
    const QString none;
    auto row = [](const char *name, const char *parent, bool shown, const QString &text,
                  const QString &toolTip) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << shown
                            << text << toolTip;
    };
    row("PagePanel1", "content", true, none, none);
    row("SerialDevicePopUpMenu", "page 0", true, none, none);
    row("SerialPortText", "page 0", true, "Serial Port:", none);
    row("ConnectionLogTextArea", "page 1", false, none, none);
    row("Panel1TopText", "page 1", true,
        "Connecting... Please wait while the baud rate is determined.", none);
    row("ConnectingProgressWheel", "page 1", true, none, none);
    row("ShowHideDetailsText", "page 1", true, "Show Details", none);
    row("DisclosureTriangle1", "page 1", true, none, none);
    row("BaudRatePopUpMenu", "page 1", false, none, none);
    row("BaudRateText", "page 1", false, "Baud Rate:", none);
    row("ChooseManuallyButton", "page 1", true, "Select Baud Rate Manually", none);
    row("SessionLogTextArea", "page 2", true, none, none);
    row("CommandField", "page 2", true, none, none);
    row("InvalidSerialPortText", "page 0", true, none, none);
    row("CautionIconCanvas", "page 0", false, none, none);
    row("CarriageReturnCheckbox", "page 2", true, "Issue Carriage Return (CR) After Command", none);
    row("ButtonStripCanvas", "content", true, none, none);
    row("ContinueButton", "ButtonStripCanvas", true, "Continue", none);
    row("CancelButton", "ButtonStripCanvas", true, "Cancel", none);
    row("SendFileButton", "ButtonStripCanvas", false, "Send File...",
        "Send a text file to the device. This can be used for installing NVRELAY on a NV30.");
    row("SaveLogButton", "ButtonStripCanvas", false, "Begin Logging...",
        "Log the serial port output to a text file.");
    row("SendETXCommandButton", "ButtonStripCanvas", false, "ETX",
        "Send the End of Text (ETX) character. This is ASCII character 3, and it is used to "
        "return to the main menu of the NV30 and other devices.");
    row("ClearLogButton", "ButtonStripCanvas", false, "Clear All Text",
        "Clear the window text. (This does not affect the log file).");
    row("SendLFCommandButton", "ButtonStripCanvas", false, "LF",
        "Send the Line Feed (LF) character. This is ASCII character 10, and it starts a new "
        "line on the NV30 and other devices.");
    row("SendCRCommandButton", "ButtonStripCanvas", false, "CR",
        "Send the Carriage Return (CR) character. This is ASCII character 13, and it is used to "
        "complete and send a commad to the NV30 and other devices.");
    row("IntroTextCanvas", "content", true, none, none);
    row("IntroText", "IntroTextCanvas", true,
        "Welcome to TALMOREN TERMINAL. Please select a serial port and click Continue.", none);
}

// Per control, checks that the lookup by name agrees with the struct member, and checks the
// parent, explicit visibility, enabled state, text and tooltip.
void TerminalWindowLayoutTest::initialState() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    Built built;
    QWidget *control = built.control(name);
    QVERIFY(control);
    const auto members = built.members();
    const auto member = std::find_if(members.begin(), members.end(),
                                     [&](const auto &m) { return name == QLatin1String(m.first); });
    QVERIFY(member != members.end());
    QCOMPARE(member->second, control);

    QWidget *parentWidget = control->parentWidget();
    const int page = built.c.PagePanel1->indexOf(parentWidget);
    const QString actualParent = parentWidget == &built.content ? QStringLiteral("content")
                                 : page >= 0 ? QStringLiteral("page %1").arg(page)
                                             : parentWidget->objectName();
    QCOMPARE(actualParent, parent);
    // isHidden is used rather than isVisible because controls on pages that are not current are
    // invisible without being hidden.
    QCOMPARE(!control->isHidden(), shown);
    QVERIFY(control->isEnabled());
    QCOMPARE(control->property("text").toString(), text);
    QCOMPARE(control->toolTip(), toolTip);
}

void TerminalWindowLayoutTest::labelsArePlainTextAndOnlyOneWraps() {
    Built built;
    const QList<QLabel *> labels = built.content.findChildren<QLabel *>();
    // Six of the window's own, the find bar's two and the send strip's one.
    QCOMPARE(labels.size(), 9);
    for (QLabel *label : labels) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->wordWrap(), label == built.c.InvalidSerialPortText);
        QVERIFY(!(label->textInteractionFlags() & Qt::TextSelectableByMouse));
    }
    // Markup text must leave the format PlainText, so tags show literally instead of being
    // rendered.
    built.c.IntroText->setText(QStringLiteral("<b>NV40&gt;</b>"));
    QCOMPARE(built.c.IntroText->textFormat(), Qt::PlainText);
}

namespace {

// Hovering long enough for a tooltip.
void askForToolTip(QWidget *control) {
    // The centre point goes in as the local position and, mapped, as the global position, where a
    // tooltip would appear.
    const QPoint inside(control->width() / 2, control->height() / 2);
    QHelpEvent help(QEvent::ToolTip, inside, control->mapToGlobal(inside));
    // sendEvent delivers the event synchronously. The tooltip itself may appear later, which is
    // why callers use QTRY_COMPARE.
    QApplication::sendEvent(control, &help);
}

// The rows of image that hold a dark pixel.
QList<int> inkedRows(const QImage &image) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Gray below 128 counts as ink. The break records each row at most once.
            if (qGray(image.pixel(x, y)) < 128) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

} // namespace

void TerminalWindowLayoutTest::longTextsShowOnOneLineWithTheirMiddleLeftOut() {
    Built built;
    // Grabbing and tooltips need an exposed window.
    QVERIFY(QTest::qWaitForWindowExposed(&built.content));
    // 150 filler characters make the path far wider than any control, forcing elision.
    const QString port = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_") +
                         QString(150, QLatin1Char('x')) + QStringLiteral("-if00-port0");
    const QString status =
        QStringLiteral("Connection Active on serial ") + port + QStringLiteral(" at 115200 baud");

    ElidedLabel *intro = built.c.IntroText;
    intro->setText(status);
    // text() keeps the full string, while shownText() drops the middle with U+2026 and fits the
    // label's width.
    QCOMPARE(intro->text(), status);
    QVERIFY(intro->shownText().startsWith(QStringLiteral("Connection Active on serial /dev/")));
    QVERIFY(intro->shownText().endsWith(QStringLiteral("-if00-port0 at 115200 baud")));
    QVERIFY(intro->shownText().contains(QChar(0x2026)));
    QVERIFY(intro->fontMetrics().horizontalAdvance(intro->shownText()) <= intro->width());
    const QList<int> rows = inkedRows(intro->grab().toImage());
    QVERIFY(!rows.isEmpty());
    // The inked rows must span less than one line height, proving the label never wraps onto a
    // second line.
    QVERIFY2(rows.last() - rows.first() < intro->fontMetrics().height(),
             qPrintable(QString::number(rows.last() - rows.first())));
    askForToolTip(intro);
    // When the text is elided, the full text is shown as a tooltip, yet the toolTip property stays
    // empty, so the tip is produced in answer to the event rather than stored.
    QTRY_COMPARE(QToolTip::text(), status);
    QCOMPARE(intro->toolTip(), QString());

    // A device's text with a line break stays on one line too.
    intro->setText(QStringLiteral("Connection lost: first\nsecond"));
    // The line break is replaced by a single space.
    QCOMPARE(intro->shownText(), QStringLiteral("Connection lost: first second"));

    intro->setText(QStringLiteral("Serial Device Connection"));
    QCOMPARE(intro->shownText(), intro->text());
    askForToolTip(intro);
    // Unelided text gives no tooltip at all.
    QTRY_COMPARE(QToolTip::text(), QString());

    ElidedPopUpMenu *menu = built.c.SerialDevicePopUpMenu;
    menu->addItem(QStringLiteral("ttyS0"));
    menu->addItem(port);
    // Each item keeps its full text in ToolTipRole, so the dropdown list can show it while its
    // view elides in the middle.
    QCOMPARE(menu->itemData(1, Qt::ToolTipRole).toString(), port);
    QCOMPARE(menu->view()->textElideMode(), Qt::ElideMiddle);
    QCOMPARE(menu->shownText(), QStringLiteral("ttyS0"));
    askForToolTip(menu);
    // The short current item is shown whole, so hovering the closed menu yields no tooltip.
    QTRY_COMPARE(QToolTip::text(), QString());
    menu->setCurrentIndex(1);
    QCOMPARE(menu->currentText(), port);
    QVERIFY(menu->shownText().startsWith(QStringLiteral("/dev/")));
    QVERIFY(menu->shownText().endsWith(QStringLiteral("-port0")));
    QVERIFY(menu->fontMetrics().horizontalAdvance(menu->shownText()) < menu->width());
    askForToolTip(menu);
    // Once the long item is current and elided, hovering the closed menu shows the full path.
    QTRY_COMPARE(QToolTip::text(), port);
}

void TerminalWindowLayoutTest::fontsAndColours() {
    Built built;
    const TerminalWindowControls &c = built.c;
    // Both log areas use an 11 point fixed-pitch font, black on white, with no horizontal scroll
    // bar.
    for (SessionTextArea *area : {c.ConnectionLogTextArea, c.SessionLogTextArea}) {
        QCOMPARE(area->font().pointSize(), 11);
        QVERIFY(QFontInfo(area->font()).fixedPitch());
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(area->palette().color(QPalette::Text), QColor(Qt::black));
    }
    // ShowHideDetailsText is sized in pixels rather than points and must fit both of its captions.
    QCOMPARE(c.ShowHideDetailsText->font().pixelSize(), 11);
    for (const char *caption : {"Show Details", "Hide Details"}) {
        QVERIFY(c.ShowHideDetailsText->fontMetrics().horizontalAdvance(QLatin1String(caption)) <=
                c.ShowHideDetailsText->width());
    }
    QCOMPARE(c.ShowHideDetailsText->font().family(), QApplication::font().family());
    // The application font is not fixed pitch, so the areas' fixed pitch must come from their own
    // font.
    QVERIFY(!QFontInfo(QApplication::font()).fixedPitch());

    // The platform's family, sized in the layout's pixels.
    const QList<QWidget *> ownFonts = {c.ConnectionLogTextArea, c.SessionLogTextArea,
                                       c.ShowHideDetailsText};
    const QFont interface = built.content.font();
    QCOMPARE(interface.family(), QApplication::font().family());
    // Every other member must share the content's font, which uses the platform family at 9 to 13
    // pixels.
    QVERIFY(interface.pixelSize() >= 9 && interface.pixelSize() <= 13);
    for (const auto &[name, control] : built.members()) {
        if (!ownFonts.contains(control))
            QVERIFY2(control->font() == interface, name);
    }

    QCOMPARE(c.CommandField->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(c.CommandField->palette().color(QPalette::Text), QColor(Qt::black));
    // An editable command field with no placeholder and black on white colours.
    QVERIFY(c.CommandField->placeholderText().isEmpty());
    QVERIFY(!c.CommandField->isReadOnly());
    for (QLabel *label : built.content.findChildren<QLabel *>())
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
}

// Four application fonts, including large and bold ones, to check the fixed layout against fonts
// the platform might supply.
void TerminalWindowLayoutTest::captionsFitTheirControls_data() {
    QTest::addColumn<QFont>("platformFont");
    QTest::newRow("platform default") << QApplication::font();
    QTest::newRow("16 point") << QFont(QApplication::font().family(), 16);
    QTest::newRow("14 point bold serif") << QFont(QStringLiteral("DejaVu Serif"), 14, QFont::Bold);
    QFont pixels(QApplication::font().family());
    pixels.setPixelSize(22);
    QTest::newRow("22 pixels") << pixels;
}

// Every caption a control shows in the window's life fits inside what the
// style leaves for text, whatever font the platform gives the application.
void TerminalWindowLayoutTest::captionsFitTheirControls() {
    QFETCH(QFont, platformFont);
    // The application font is global. The guard restores it even when a QVERIFY returns early, so
    // later slots are not affected.
    const QFont before = QApplication::font();
    QApplication::setFont(platformFont);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    // Built after setFont, so the controls take the new font as they are made.
    Built built;
    const TerminalWindowControls &c = built.c;

    // Width is checked against the room the style leaves for text, and height against the
    // control's whole height. Failures log both sizes before returning false.
    auto fits = [](QWidget *control, int room, const QString &caption) {
        const int advance = control->fontMetrics().horizontalAdvance(caption);
        const bool fitsWidth = advance <= room;
        const bool fitsHeight = control->fontMetrics().height() <= control->height();
        if (!fitsWidth || !fitsHeight)
            qWarning("%s: \"%s\" needs %d x %d, has %d x %d", qPrintable(control->objectName()),
                     qPrintable(caption), advance, control->fontMetrics().height(), room,
                     control->height());
        return fitsWidth && fitsHeight;
    };
    // Every caption a button can carry is listed, so the widest one decides.
    const QList<std::pair<QPushButton *, QStringList>> buttons = {
        {c.ChooseManuallyButton, {"Select Baud Rate Manually"}},
        {c.ContinueButton, {"Continue", "Send"}},
        {c.CancelButton, {"Cancel", "Close"}},
        {c.SendFileButton, {"Send File..."}},
        {c.SaveLogButton, {"Begin Logging...", "Stop Logging", "Resume Logging..."}},
        {c.SendETXCommandButton, {"ETX"}},
        {c.ClearLogButton, {"Clear All Text"}},
        {c.SendLFCommandButton, {"LF"}},
        {c.SendCRCommandButton, {"CR"}}};
    for (const auto &[button, captions] : buttons) {
        for (const QString &caption : captions) {
            button->setText(caption);
            // SE_PushButtonContents is the style's text area inside the bevel and margins,
            // computed with this caption set in the option.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = caption;
            const QRect text =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QVERIFY(fits(button, text.width(), caption));
        }
    }

    // The checkbox contents rect excludes the indicator.
    QStyleOptionButton boxOption;
    boxOption.initFrom(c.CarriageReturnCheckbox);
    const QRect boxText = c.CarriageReturnCheckbox->style()->subElementRect(
        QStyle::SE_CheckBoxContents, &boxOption, c.CarriageReturnCheckbox);
    QVERIFY(fits(c.CarriageReturnCheckbox, boxText.width(), c.CarriageReturnCheckbox->text()));

    // The combo box edit field excludes the drop arrow. "115200" is the longest rate.
    QStyleOptionComboBox menuOption;
    menuOption.initFrom(c.BaudRatePopUpMenu);
    const QRect menuText = c.BaudRatePopUpMenu->style()->subControlRect(
        QStyle::CC_ComboBox, &menuOption, QStyle::SC_ComboBoxEditField, c.BaudRatePopUpMenu);
    QVERIFY(fits(c.BaudRatePopUpMenu, menuText.width(), QStringLiteral("115200")));

    const QList<std::pair<QLabel *, QStringList>> labels = {
        {c.SerialPortText, {"Serial Port:"}},
        {c.Panel1TopText,
         {"Connecting... Please wait while the baud rate is determined.",
          "It is necessary to specify the baud rate manually.",
          "Please specify the baud rate of the attached device."}},
        {c.ShowHideDetailsText, {"Show Details", "Hide Details"}},
        {c.BaudRateText, {"Baud Rate:"}}};
    for (const auto &[label, captions] : labels) {
        for (const QString &caption : captions)
            QVERIFY(fits(label, label->contentsRect().width(), caption));
    }
}

// Checks the eight baud rates in order with the first selected, an empty device list, the checkbox
// on, the triangle closed, and three pages with page 0 current.
void TerminalWindowLayoutTest::lists() {
    Built built;
    const QStringList rates = {"300", "600", "1200", "2400", "4800", "9600", "19200", "115200"};
    QStringList rows;
    for (int i = 0; i < built.c.BaudRatePopUpMenu->count(); ++i)
        rows << built.c.BaudRatePopUpMenu->itemText(i);
    QCOMPARE(rows, rates);
    QCOMPARE(built.c.BaudRatePopUpMenu->currentIndex(), 0);
    QCOMPARE(built.c.SerialDevicePopUpMenu->count(), 0);
    QVERIFY(built.c.CarriageReturnCheckbox->isChecked());
    QVERIFY(!built.c.DisclosureTriangle1->isOpen());
    QCOMPARE(built.c.PagePanel1->count(), 3);
    QCOMPARE(built.c.PagePanel1->currentIndex(), 0);
}

void TerminalWindowLayoutTest::focusPolicies() {
    Built built;
    const TerminalWindowControls &c = built.c;
    // Canvases and the wheel take no focus, so Tab never stops on them.
    for (QWidget *control :
         {static_cast<QWidget *>(c.IntroTextCanvas), static_cast<QWidget *>(c.ButtonStripCanvas),
          static_cast<QWidget *>(c.CautionIconCanvas),
          static_cast<QWidget *>(c.ConnectingProgressWheel)})
        QCOMPARE(control->focusPolicy(), Qt::NoFocus);
    // Tab reaches the triangle; a click does not take the focus from where it was.
    QCOMPARE(c.DisclosureTriangle1->focusPolicy(), Qt::TabFocus);
}

void TerminalWindowLayoutTest::tabOrder_data() {
    QTest::addColumn<QStringList>("order");
    // The list ends where it starts, so the check covers the wrap from ContinueButton back to the
    // first control. It includes the find bar and send-strip controls, even when hidden.
    QTest::newRow("page 0, page 1, page 2, then the strip") << QStringList{"SerialDevicePopUpMenu",
                                                                           "ChooseManuallyButton",
                                                                           "BaudRatePopUpMenu",
                                                                           "DisclosureTriangle1",
                                                                           "ConnectionLogTextArea",
                                                                           "SessionLogTextArea",
                                                                           "FindField",
                                                                           "FindPreviousButton",
                                                                           "FindNextButton",
                                                                           "MatchCaseCheckbox",
                                                                           "CloseFindButton",
                                                                           "RetryLineButton",
                                                                           "SkipLineButton",
                                                                           "ResumeSendingButton",
                                                                           "SendPastedLinesButton",
                                                                           "StopSendingButton",
                                                                           "CommandField",
                                                                           "CarriageReturnCheckbox",
                                                                           "SendETXCommandButton",
                                                                           "SendLFCommandButton",
                                                                           "SendCRCommandButton",
                                                                           "SendFileButton",
                                                                           "SaveLogButton",
                                                                           "ClearLogButton",
                                                                           "CancelButton",
                                                                           "ContinueButton",
                                                                           "SerialDevicePopUpMenu"};
}

void TerminalWindowLayoutTest::tabOrder() {
    QFETCH(QStringList, order);
    Built built;
    // Checks each consecutive pair, giving one check fewer than the list has names. A name that
    // matches no child fails QVERIFY.
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget *from = built.control(order[i]);
        QVERIFY(from);
        QCOMPARE(nextTabStop(from)->objectName(), order[i + 1]);
    }
}

// Tab in a log area moves focus to the next control that is shown, instead of being taken by the
// area.
void TerminalWindowLayoutTest::tabKeyInTextAreas_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("focusAfterTab");
    QTest::newRow("connection details pass it on") << 1 << "ConnectionLogTextArea"
                                                   << "CancelButton";
    QTest::newRow("session passes it on") << 2 << "SessionLogTextArea"
                                          << "CommandField";
}

void TerminalWindowLayoutTest::tabKeyInTextAreas() {
    QFETCH(int, page);
    QFETCH(QString, area);
    QFETCH(QString, focusAfterTab);
    Built built;
    // ConnectionLogTextArea starts hidden, so it is shown in order to take focus on page 1.
    built.c.PagePanel1->setCurrentIndex(page);
    built.c.ConnectionLogTextArea->show();
    built.content.activateWindow();
    // Focus and key events need the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(&built.content));
    QWidget *control = built.control(area);
    control->setFocus();
    QCOMPARE(QApplication::focusWidget(), control);
    QTest::keyClick(control, Qt::Key_Tab);
    // On page 1, Tab skips page 2's invisible controls and the hidden strip buttons, landing on
    // CancelButton. On page 2 it skips the hidden find bar and send strip, landing on
    // CommandField.
    QCOMPARE(QApplication::focusWidget()->objectName(), focusAfterTab);
}

void TerminalWindowLayoutTest::disclosureTriangleOpensOnClick() {
    Built built;
    built.c.PagePanel1->setCurrentIndex(1);
    DisclosureTriangle *triangle = built.c.DisclosureTriangle1;
    QSignalSpy clicked(triangle, &QAbstractButton::clicked);
    // One click emits clicked once and opens the triangle. The next click closes it.
    QTest::mouseClick(triangle, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    QVERIFY(triangle->isOpen());
    QTest::mouseClick(triangle, Qt::LeftButton);
    QVERIFY(!triangle->isOpen());
}

// The wheel is on page 1. It animates only while that page is current and the wheel itself is not
// hidden. It is shown again before page 2 is selected, so the last check depends on the page
// change alone.
void TerminalWindowLayoutTest::wheelTurnsOnlyWhileItsPageIsShown() {
    Built built;
    ProgressWheel *wheel = built.c.ConnectingProgressWheel;
    QVERIFY(!wheel->isAnimating());
    built.c.PagePanel1->setCurrentIndex(1);
    QVERIFY(wheel->isAnimating());
    wheel->hide();
    QVERIFY(!wheel->isAnimating());
    wheel->show();
    built.c.PagePanel1->setCurrentIndex(2);
    QVERIFY(!wheel->isAnimating());
}

// Creates the QApplication and runs every slot. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TerminalWindowLayoutTest)
#include "tst_terminalwindowlayout.moc"
