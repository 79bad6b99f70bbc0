/*
 * Checks the about box as one shared, non-modal, fixed-size window: its texts and layout, its
 * logo, that asking again returns the open box, that closing destroys it, which menu command and
 * keys close it, and how its colours follow the application palette. Every test reaches the box
 * through AboutBox::showAboutBox or AboutBox::instance with the same menu bar and application
 * name. cleanup closes any open box, runs the deferred deletes and restores the standard palette,
 * so each test starts with no box and a light palette.
 */
#include "about/AboutBox.h"
#include "core/modules/AppVersion.h"
#include "menus/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTest>

class AboutBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void versionAndRightsText();
    void windowAndControls();
    void labelTexts();
    void logoIsTheProductPicture();
    void askingTwiceGivesTheOpenBox();
    void closingDestroysItAndTheNextRequestBuildsAFreshOne();
    void fileCloseClosesTheBox();
    void closeShortcutReachesTheBox();
    void keysThatCloseTheBox_data();
    void keysThatCloseTheBox();
    void paperFollowsThePalette();

private:
    // The one menu bar every box is given; the FileClose tests read its items, so it lives for the
    // whole run.
    MenuBar m_menuBar;
};

namespace {

const QString kApplicationName = QStringLiteral("TALMOREN TERMINAL");

// Runs pending DeferredDelete events now, so a box that deleteLater scheduled on closing (it has
// WA_DeleteOnClose) is destroyed before the next check; without it a QPointer to a closed box
// would still be set.
void processDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Close first, then flush the deletes, so the next test's instance() builds a fresh box; the
// palette is restored here so a failure midway through paperFollowsThePalette cannot leave the
// dark palette behind.
void AboutBoxTest::cleanup() {
    AboutBox::closeAboutBox();
    processDeferredDeletes();
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void AboutBoxTest::versionAndRightsText() {
    // The expected year comes from the build moment; an invalid date would give year 0 and fail
    // here rather than in the text comparison.
    const int year = AppVersion::BuildDateTime().date().year();
    QVERIFY(year >= 2000);
    QCOMPARE(
        AboutBox::versionAndRightsText(),
        QStringLiteral("Version 1.2.0\r\rCopyright © %1 TALMOREN\rAll rights reserved.").arg(year));
}

void AboutBoxTest::windowAndControls() {
    // showAboutBox builds and shows the box; instance with the same arguments then returns that
    // same box.
    AboutBox::showAboutBox(m_menuBar, kApplicationName);
    AboutBox *box = AboutBox::instance(m_menuBar, kApplicationName);
    QVERIFY(QTest::qWaitForWindowExposed(box));

    QCOMPARE(box->windowTitle(), QStringLiteral("TALMOREN TERMINAL"));
    // Size, minimum and maximum are all 420 by 168, so the box cannot be resized.
    QCOMPARE(box->size(), QSize(420, 168));
    QCOMPARE(box->minimumSize(), QSize(420, 168));
    QCOMPARE(box->maximumSize(), QSize(420, 168));
    QVERIFY(!box->isModal());
    QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
    const Qt::WindowFlags flags = box->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowFullscreenButtonHint));
    QCOMPARE(box->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(box->autoFillBackground());
    // Placed before the window manager adds its frame, so centred up to the frame's width.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame's extra size bounds how far off centre the box may sit; a frame 22 pixels taller
    // than the box lets the vertical centres differ by up to 23 pixels.
    const QSize frame = box->frameGeometry().size() - box->size();
    QVERIFY(qAbs(box->geometry().center().x() - screen.center().x()) <= frame.width() + 1);
    QVERIFY(qAbs(box->geometry().center().y() - screen.center().y()) <= frame.height() + 1);

    // The expected direct child labels, in the order findChildren returns them; the logo, Canvas1,
    // is a label too.
    const struct {
        const char *name;
        QRect geometry;
    } controls[] = {
        {"StaticText1", QRect(168, 20, 232, 41)},
        {"Canvas1", QRect(20, 20, 128, 128)},
        {"StaticText2", QRect(168, 38, 239, 83)},
    };
    // Only direct children are counted, so labels nested deeper cannot change the count of 3.
    const QList<QLabel *> labels = box->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(labels.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(labels.at(i)->objectName(), QString::fromLatin1(controls[i].name));
        QCOMPARE(labels.at(i)->geometry(), controls[i].geometry);
        QVERIFY(labels.at(i)->isVisible());
        QCOMPARE(labels.at(i)->focusPolicy(), Qt::NoFocus);
    }
}

void AboutBoxTest::labelTexts() {
    // instance alone builds the box without showing it; its labels can be checked before it
    // appears.
    AboutBox *box = AboutBox::instance(m_menuBar, kApplicationName);
    auto *name = box->findChild<QLabel *>(QStringLiteral("StaticText1"));
    auto *version = box->findChild<QLabel *>(QStringLiteral("StaticText2"));
    QVERIFY(name && version);

    QCOMPARE(name->text(), QStringLiteral("TALMOREN TERMINAL"));
    // The label shows the version text with every '\r' turned into '\n'; the text's "\r\r" and
    // "\r" give the three line breaks counted below.
    QCOMPARE(version->text(),
             AboutBox::versionAndRightsText().replace(QLatin1Char('\r'), QLatin1Char('\n')));
    QCOMPARE(version->text().count(QLatin1Char('\n')), 3);
    for (QLabel *label : {name, version}) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
        QVERIFY(label->wordWrap());
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QVERIFY(label->autoFillBackground());
    }
    // The version text is 11 point; the name keeps the application font's size, neither bold,
    // italic nor underlined.
    QCOMPARE(version->font().pointSize(), 11);
    QCOMPARE(name->font().pointSize(), QApplication::font().pointSize());
    QVERIFY(!name->font().bold() && !name->font().italic() && !name->font().underline());
}

// The shown pixmap must match logoPicture pixel for pixel; both are converted to ARGB32 so a
// different stored format cannot fail the comparison.
void AboutBoxTest::logoIsTheProductPicture() {
    QCOMPARE(AboutBox::logoPicture().size(), QSize(128, 128));
    QVERIFY(!AboutBox::logoPicture().isNull());

    auto *canvas = AboutBox::instance(m_menuBar, kApplicationName)
                       ->findChild<QLabel *>(QStringLiteral("Canvas1"));
    QVERIFY(canvas);
    const QPixmap shown = canvas->pixmap();
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.size(), QSize(128, 128));
    QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32),
             AboutBox::logoPicture().convertToFormat(QImage::Format_ARGB32));
    // The canvas paints no background of its own, so the box's paper shows through any transparent
    // part of the logo.
    QVERIFY(!canvas->autoFillBackground());
}

// A second showAboutBox on an open box neither builds another nor schedules the first for
// deletion: after the deferred deletes the first still exists and is the only AboutBox among the
// top-level widgets.
void AboutBoxTest::askingTwiceGivesTheOpenBox() {
    AboutBox::showAboutBox(m_menuBar, kApplicationName);
    QPointer<AboutBox> first = AboutBox::instance(m_menuBar, kApplicationName);
    AboutBox::showAboutBox(m_menuBar, kApplicationName);
    processDeferredDeletes();
    QVERIFY(first);
    QCOMPARE(AboutBox::instance(m_menuBar, kApplicationName), first.data());
    int boxes = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        boxes += qobject_cast<AboutBox *>(window) ? 1 : 0;
    QCOMPARE(boxes, 1);
}

void AboutBoxTest::closingDestroysItAndTheNextRequestBuildsAFreshOne() {
    AboutBox::showAboutBox(m_menuBar, kApplicationName);
    QPointer<AboutBox> first = AboutBox::instance(m_menuBar, kApplicationName);
    const QString firstText = first->findChild<QLabel *>(QStringLiteral("StaticText2"))->text();

    // instance called right after close already builds a second box while the first still awaits
    // deletion, so the shared instance is dropped on closing, not on destruction.
    QVERIFY(first->close());
    AboutBox *second = AboutBox::instance(m_menuBar, kApplicationName);
    QVERIFY(second != first.data());
    processDeferredDeletes();
    QVERIFY(first.isNull());
    QCOMPARE(AboutBox::instance(m_menuBar, kApplicationName), second);
    QCOMPARE(second->findChild<QLabel *>(QStringLiteral("StaticText2"))->text(), firstText);
    QCOMPARE(second->findChild<QLabel *>(QStringLiteral("StaticText1"))->text(),
             QStringLiteral("TALMOREN TERMINAL"));
}

// FileClose is disabled first so that menuBarSelected is seen to enable it; dispatching it through
// the box's own handlers closes and destroys the box.
void AboutBoxTest::fileCloseClosesTheBox() {
    AboutBox::showAboutBox(m_menuBar, kApplicationName);
    QPointer<AboutBox> box = AboutBox::instance(m_menuBar, kApplicationName);
    QAction *close = m_menuBar.item(QStringLiteral("FileClose"));
    QVERIFY(close);
    close->setEnabled(false);
    box->menuBarSelected();
    QVERIFY(close->isEnabled());

    QVERIFY(box->menuHandlers().handles(QStringLiteral("FileClose")));
    QVERIFY(box->menuHandlers().dispatch(QStringLiteral("FileClose")));
    processDeferredDeletes();
    QVERIFY(box.isNull());
}

void AboutBoxTest::closeShortcutReachesTheBox() {
    AboutBox::showAboutBox(m_menuBar, kApplicationName);
    QPointer<AboutBox> box = AboutBox::instance(m_menuBar, kApplicationName);
    QVERIFY(QTest::qWaitForWindowActive(box));
    // The FileClose action is among the box's own actions, so its Ctrl+W shortcut reaches the box
    // while it is active.
    QVERIFY(box->actions().contains(m_menuBar.item(QStringLiteral("FileClose"))));

    QTest::keyClick(box, Qt::Key_W, Qt::ControlModifier);
    processDeferredDeletes();
    QVERIFY(box.isNull());
}

// Only a bare Escape closes the box; Escape with Shift, Return and a letter leave it open.
void AboutBoxTest::keysThatCloseTheBox_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::addRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << true;
    QTest::addRow("Shift+Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                  << false;
    QTest::addRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false;
    QTest::addRow("a letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false;
}

void AboutBoxTest::keysThatCloseTheBox() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);
    AboutBox::showAboutBox(m_menuBar, kApplicationName);
    QPointer<AboutBox> box = AboutBox::instance(m_menuBar, kApplicationName);
    QVERIFY(QTest::qWaitForWindowActive(box));

    QTest::keyClick(box, Qt::Key(key), modifiers);
    processDeferredDeletes();
    QCOMPARE(box.isNull(), closes);
    // A key that does not close the box must not hide it either.
    if (!closes)
        QVERIFY(box->isVisible());
}

// White paper with black text under a light palette; under a dark one the palette's own
// text field colours, so the texts stay light on dark; and an open box follows a change.
void AboutBoxTest::paperFollowsThePalette() {
    AboutBox::showAboutBox(m_menuBar, kApplicationName);
    AboutBox *box = AboutBox::instance(m_menuBar, kApplicationName);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    auto label = box->findChild<QLabel *>(QStringLiteral("StaticText2"));
    QVERIFY(label);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));

    // The dark palette gives Base and Text colours different from Window and WindowText, so the
    // checks below show which roles the box uses: its paper takes Base (0x2a) and the label's text
    // takes Text (0xdd).
    QPalette dark = QApplication::style()->standardPalette();
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, QColor(0xdd, 0xdd, 0xdd));
    QApplication::setPalette(dark);
    // QTRY_COMPARE waits, because the palette change reaches an open box through events rather
    // than at once.
    QTRY_COMPARE(box->palette().color(QPalette::Window), QColor(0x2a, 0x2a, 0x2a));
    QCOMPARE(label->palette().color(QPalette::Window), QColor(0x2a, 0x2a, 0x2a));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xdd, 0xdd, 0xdd));
    // A pixel grabbed near the corner shows the paper is actually painted in the Base colour, not
    // only set in the palette.
    QCOMPARE(box->grab().toImage().pixelColor(2, 2), QColor(0x2a, 0x2a, 0x2a));

    // Back under the standard palette the box returns to white paper and black text.
    QApplication::setPalette(QApplication::style()->standardPalette());
    QTRY_COMPARE(box->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
}

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot as a test.
QTEST_MAIN(AboutBoxTest)
#include "tst_aboutbox.moc"
