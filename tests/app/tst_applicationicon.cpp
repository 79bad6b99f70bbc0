/*
 * Checks the icon that ApplicationIcon installs: which sizes it carries, and that a terminal
 * window, the about box and a message box all show it. initTestCase installs the icon once, before
 * any test runs. cleanup closes the about box and runs pending deletions so that no window carries
 * over into the next test. Icons are compared by rendering each one at 48 by 48 in one pixel
 * format, so two icons count as equal when they draw the same pixels.
 */
#include "TerminalWindowFixture.h"

#include "about/AboutBox.h"
#include "app/ApplicationIcon.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// The product's icon and the windows that show it.
class ApplicationIconTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void eachSizeIsDrawnAtThatSize_data();
    void eachSizeIsDrawnAtThatSize();
    void everyKindOfWindowShowsIt();
};

namespace {

// Converting to ARGB32 puts both images in the same format, so the equality checks compare pixels
// rather than failing on format alone.
QImage imageOf(const QIcon &icon) {
    return icon.pixmap(QSize(48, 48)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

void ApplicationIconTest::initTestCase() {
    ApplicationIcon::install();
}

void ApplicationIconTest::cleanup() {
    AboutBox::closeAboutBox();
    // Runs deferred deletions now, because no event loop runs between test functions to deliver
    // them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ApplicationIconTest::eachSizeIsDrawnAtThatSize_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("menu and task bar") << 48;
    QTest::newRow("launcher") << 128;
    QTest::newRow("large launcher") << 256;
}

// A desktop takes the size it asks for as it is; a picture drawn at another size would show
// scaled, blurred or cut.
void ApplicationIconTest::eachSizeIsDrawnAtThatSize() {
    QFETCH(int, size);
    const QIcon icon = ApplicationIcon::icon();
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage drawn = icon.pixmap(QSize(size, size)).toImage();
    QCOMPARE(drawn.size(), QSize(size, size));
    QVERIFY(drawn.hasAlphaChannel());
    // Transparent corners around an opaque middle: a drawing, not an empty or filled square.
    QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0);
    // For size 48, the corners checked are (0,0) and (47,47), and the middle is (24,24).
    QCOMPARE(qAlpha(drawn.pixel(size - 1, size - 1)), 0);
    QCOMPARE(qAlpha(drawn.pixel(size / 2, size / 2)), 255);
}

void ApplicationIconTest::everyKindOfWindowShowsIt() {
    const QImage expected = imageOf(ApplicationIcon::icon());

    TerminalWindowFixture fixture;
    std::unique_ptr<TerminalWindow> terminal = fixture.makeWindow();
    terminal->show();
    QCOMPARE(imageOf(terminal->windowIcon()), expected);

    AboutBox::showAboutBox(fixture.menuBar, fixture.windowServices.applicationName);
    QCOMPARE(imageOf(AboutBox::instance(fixture.menuBar, fixture.windowServices.applicationName)
                         ->windowIcon()),
             expected);

    QImage messageBoxIcon;
    // The timer fires once the box's modal loop is running. It reads the box's icon and accepts
    // the box so that showMessageBox returns. If no modal box is active, it does nothing,
    // messageBoxIcon stays a null image and the comparison below fails.
    QTimer::singleShot(0, this, [&messageBoxIcon] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        messageBoxIcon = imageOf(box->windowIcon());
        box->accept();
    });
    QtDialogs dialogs(fixture.windowServices.applicationName);
    dialogs.showMessageBox(QStringLiteral("A message"));
    QCOMPARE(messageBoxIcon, expected);
}

QTEST_MAIN(ApplicationIconTest)
#include "tst_applicationicon.moc"
