/*
 * Checks that the window's texts keep a contrast of at least 4.5:1 under the style's standard
 * palette and under a dark one, and that a shown window repaints when the application palette
 * changes. Each data row pairs a palette with a Page; reach() drives the fixture to that page and
 * the window is grabbed to an image. inkContrast() then measures each listed widget's region,
 * taking its most common colour as the ground. luminance() and contrast() are the WCAG relative
 * luminance and contrast ratio.
 */
#include "TerminalWindowFixture.h"

#include "ui/Canvas.h"
#include "ui/ElidedLabel.h"
#include "ui/FindBar.h"
#include "ui/PaperColours.h"
#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <cmath>

namespace {

enum class Page {
    // Port page after Continue failed on an unopenable port, so InvalidSerialPortText holds a
    // reason.
    PortWithReason,
    // Continue pressed with the device simulated, but the clock not advanced.
    Connecting,
    SessionText,
    SessionMarks,
    SessionFound,
    SessionLost
};

// A dark palette as desktops give one: light text on near-black, a saturated highlight.
QPalette darkPalette() {
    QPalette dark;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    const QColor text(0xee, 0xee, 0xee);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    dark.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
    dark.setColor(QPalette::Dark, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Shadow, Qt::black);
    return dark;
}

// Relative luminance of an sRGB pixel. Each channel is linearised, dividing by 12.92 at or below
// 0.04045 and using the 2.4 power curve above it, then weighted 0.2126, 0.7152, 0.0722. White
// gives 1 and black 0; alpha is ignored.
double luminance(QRgb pixel) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
           0.0722 * channel(qBlue(pixel));
}

// The lighter luminance plus 0.05 over the darker plus 0.05, in either argument order: 1 for equal
// colours, 21 for black on white (1.05 / 0.05).
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of what is drawn in region against its ground, the colour most of its pixels
// have: the pixel that stands out most from the ground is the core of a glyph or a rule.
double inkContrast(const QImage &image, const QRect &region) {
    QHash<QRgb, int> counts;
    // Clipped to the image, so a region past its edge reads no pixel outside it.
    const QRect inside = region & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Strict comparison, so on a tie the colour met first in the hash's arbitrary order
        // becomes the ground.
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    // Starts at 1, the ground against itself, so a single-coloured or empty region reports 1 and
    // fails the 4.5 threshold.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(it.key(), ground));
    return best;
}

// The smallest rectangle of region's pixels that have colour, empty when none has.
QRect boundsOf(const QImage &image, const QRect &region, const QColor &colour) {
    // Uniting an empty rectangle with another gives the other, so the first matching pixel seeds
    // the bounds.
    QRect bounds;
    const QRect inside = region & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if ((image.pixel(x, y) | 0xff000000u) == (colour.rgb() | 0xff000000u))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

// Lets Page be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Page)

// Every text the window draws or labels stays readable, at 4.5:1 or more against what is
// behind it, under a light and a dark palette, and a window follows a change of palette.
class TerminalWindowPaletteTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void textsAreReadable_data();
    void textsAreReadable();
    void shownWindowFollowsAPaletteChange();

private:
    void reach(Page page);
    // The widget's rectangle in the window's coordinates, where it appears in a grab of the whole
    // window.
    QRect regionOf(const QWidget *widget) const;

    std::unique_ptr<TerminalWindowFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
};

void TerminalWindowPaletteTest::init() {
    m_fixture = std::make_unique<TerminalWindowFixture>();
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

void TerminalWindowPaletteTest::cleanup() {
    m_window.reset();
    m_fixture.reset();
    // Restores the standard palette, since both test functions replace the application's.
    QApplication::setPalette(QApplication::style()->standardPalette());
}

// PortWithReason makes ttyUSB0 unopenable instead of simulating a device, so Continue fails and
// the port page shows a reason. Every other page starts the device at 115200; Connecting stops
// right after Continue, and the later pages advance the clock 100 ms to reach the session.
void TerminalWindowPaletteTest::reach(Page page) {
    if (page == Page::PortWithReason)
        m_fixture->serial.unopenable.insert(QStringLiteral("ttyUSB0"));
    else
        m_fixture->simulateDevice(115200);
    m_window = m_fixture->makeWindow();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->ContinueButton->click();
    if (page == Page::PortWithReason) {
        // An empty reason would leave its region without ink and fail for the wrong cause.
        QVERIFY(!m_window->InvalidSerialPortText->text().isEmpty());
        return;
    }
    if (page == Page::Connecting)
        return;
    m_fixture->clock.advanceMs(100);
    QCOMPARE(m_window->currentPage(), int(TerminalWindow::kSessionPage));
    SessionTextArea *area = m_window->SessionLogTextArea;
    if (page == Page::SessionMarks) {
        // Bytes that show as boxes, and nothing else, so the boxes alone are measured.
        m_fixture->serial.lastConnection()->receive(QByteArray("\x01\x02\x1b\x7f", 4));
        m_fixture->clock.advanceMs(20);
        return;
    }
    if (page == Page::SessionLost) {
        // Nothing received, so the area shows the connection mark's muted rule and label alone.
        m_fixture->serial.lastConnection()->fail(QStringLiteral("Input/output error"));
        QVERIFY(m_window->IntroText->text().startsWith(QStringLiteral("Connection lost")));
        return;
    }
    // The find for "beta" must select "Beta", so a match across case is expected.
    m_fixture->serial.lastConnection()->receive("list\r\nalpha\r\nBeta\r\ngamma\r\n");
    m_fixture->clock.advanceMs(20);
    if (page == Page::SessionFound) {
        m_window->SessionFindBar->showBar();
        QTest::keyClicks(m_window->SessionFindBar->FindField, "beta");
        QTest::keyClick(m_window->SessionFindBar->FindField, Qt::Key_Return);
        QTRY_COMPARE(area->selectedText(), QStringLiteral("Beta"));
    }
}

QRect TerminalWindowPaletteTest::regionOf(const QWidget *widget) const {
    return QRect(widget->mapTo(m_window.get(), QPoint(0, 0)), widget->size());
}

// Every page under each palette, 2 × 6 = 12 rows, tagged like "dark, session found".
void TerminalWindowPaletteTest::textsAreReadable_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<Page>("page");
    const std::pair<const char *, QPalette> palettes[] = {
        {"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
    const std::pair<const char *, Page> pages[] = {
        {"port page with a reason", Page::PortWithReason},
        {"connecting", Page::Connecting},
        {"session text", Page::SessionText},
        {"session boxes", Page::SessionMarks},
        {"session found", Page::SessionFound},
        {"session, connection lost", Page::SessionLost}};
    for (const auto &[paletteName, palette] : palettes)
        for (const auto &[pageName, page] : pages)
            QTest::addRow("%s, %s", paletteName, pageName) << palette << page;
}

void TerminalWindowPaletteTest::textsAreReadable() {
    QFETCH(QPalette, palette);
    QFETCH(Page, page);
    // Set before reach() makes the window, so the window is built under this palette.
    QApplication::setPalette(palette);
    reach(page);
    // A failed check inside reach() returns only from reach(), so it is caught here before
    // anything is measured.
    if (QTest::currentTestFailed())
        return;

    // IntroText is measured on every page, alongside the texts each page adds.
    std::vector<std::pair<QString, QRect>> texts = {
        {QStringLiteral("IntroText"), regionOf(m_window->IntroText)}};
    switch (page) {
    case Page::PortWithReason:
        texts.emplace_back(QStringLiteral("SerialPortText"), regionOf(m_window->SerialPortText));
        texts.emplace_back(QStringLiteral("InvalidSerialPortText"),
                           regionOf(m_window->InvalidSerialPortText));
        break;
    case Page::Connecting:
        texts.emplace_back(QStringLiteral("Panel1TopText"), regionOf(m_window->Panel1TopText));
        break;
    // Session pages measure the session area's viewport, where its text is drawn.
    default:
        texts.emplace_back(QStringLiteral("SessionLogTextArea"),
                           regionOf(m_window->SessionLogTextArea->viewport()));
        break;
    }
    const QImage image = m_window->grab().toImage();
    // The match is located by the exact colour PaperColours::readableHighlight gives for the
    // area's palette, and its bounds are measured as a text of their own, so the selected letters
    // must stand out from the highlight.
    if (page == Page::SessionFound) {
        const QRect found =
            boundsOf(image, regionOf(m_window->SessionLogTextArea->viewport()),
                     PaperColours::readableHighlight(m_window->SessionLogTextArea->palette()));
        QVERIFY(!found.isEmpty());
        texts.emplace_back(QStringLiteral("the match found"), found);
    }
    for (const auto &[text, region] : texts) {
        const double measured = inkContrast(image, region);
        if (measured < 4.5) {
            // The grab is kept to show what was unreadable.
            const QString path = QDir::temp().filePath(
                QStringLiteral("palette-%1.png")
                    .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
            image.save(path);
            // For example "IntroText: 3.20:1, see" followed by the saved path.
            QFAIL(qPrintable(
                QStringLiteral("%1: %2:1, see %3").arg(text).arg(measured, 0, 'f', 2).arg(path)));
        }
    }
}

// Switches a shown window from the light palette to the dark one and back, reading its pixels from
// the screen each time. The strip's paper and the session area's Base must follow each change, and
// under the dark palette the match and the texts must stay readable.
void TerminalWindowPaletteTest::shownWindowFollowsAPaletteChange() {
    const QPalette light = QApplication::style()->standardPalette();
    QApplication::setPalette(light);
    reach(Page::SessionFound);
    QWidget *viewport = m_window->SessionLogTextArea->viewport();
    // What is on the screen, not a fresh rendering: a view that kept pixels it drew under the
    // old palette shows them here.
    auto shown = [this] { return m_window->screen()->grabWindow(m_window->winId()).toImage(); };
    auto pixelAt = [this, shown](const QWidget *widget, QPoint at) {
        return shown().pixelColor(widget->mapTo(m_window.get(), at));
    };
    // The strip's paper is white and the session area's is the palette's Base.
    QCOMPARE(pixelAt(m_window->IntroTextCanvas, QPoint(2, 2)), QColor(Qt::white));
    // QTRY_ repeats the screen grab until the colour shows or the timeout passes.
    QTRY_COMPARE(pixelAt(viewport, QPoint(1, 1)), light.color(QPalette::Base));

    const QPalette dark = darkPalette();
    QApplication::setPalette(dark);
    // Under the dark palette the strip's paper is no longer white but the palette's Base.
    QTRY_COMPARE(pixelAt(m_window->IntroTextCanvas, QPoint(2, 2)), dark.color(QPalette::Base));
    QTRY_COMPARE(pixelAt(viewport, QPoint(1, 1)), dark.color(QPalette::Base));
    // The match found is shown in the new palette's highlight, made readable.
    QTRY_VERIFY(
        !boundsOf(shown(), regionOf(viewport), PaperColours::readableHighlight(dark)).isEmpty());
    const QImage image = shown();
    // The same 4.5:1 threshold as textsAreReadable, here measured on the screen after the change.
    QVERIFY(inkContrast(image, regionOf(m_window->IntroText)) >= 4.5);
    QVERIFY(inkContrast(image, regionOf(viewport)) >= 4.5);

    // Going back to light must bring back the white paper and the light Base.
    QApplication::setPalette(light);
    QTRY_COMPARE(pixelAt(m_window->IntroTextCanvas, QPoint(2, 2)), QColor(Qt::white));
    QTRY_COMPARE(pixelAt(viewport, QPoint(1, 1)), light.color(QPalette::Base));
}

QTEST_MAIN(TerminalWindowPaletteTest)
#include "tst_terminalwindowpalette.moc"
