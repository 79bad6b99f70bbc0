#include "ui/SessionScrollBar.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

// The session's scroll bar paints itself in bands; what it shows must be what a plain scroll
// bar shows.
class SessionScrollBarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void looksLikeAPlainScrollBar_data();
    void looksLikeAPlainScrollBar();
    void screenFollowsAGrowingRange_data();
    void screenFollowsAGrowingRange();
};

void SessionScrollBarTest::looksLikeAPlainScrollBar_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("shorter than a band") << 50 << 100 << 50;
    QTest::newRow("tall, at the top") << 400 << 1000 << 0;
    QTest::newRow("tall, in the middle") << 400 << 1000 << 537;
    QTest::newRow("tall, following the end") << 400 << 100000 << 100000;
    QTest::newRow("height not a multiple of the band") << 333 << 20 << 7;
    QTest::newRow("nothing to scroll") << 300 << 0 << 0;
}

void SessionScrollBarTest::looksLikeAPlainScrollBar() {
    QFETCH(int, height);
    QFETCH(int, maximum);
    QFETCH(int, value);
    SessionScrollBar session;
    QScrollBar plain(Qt::Vertical);
    for (QScrollBar *bar : {static_cast<QScrollBar *>(&session), &plain}) {
        bar->resize(bar->sizeHint().width(), height);
        bar->setPageStep(25);
        bar->setRange(0, maximum);
        bar->setValue(value);
    }
    const QImage shown = session.grab().toImage();
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, plain.grab().toImage());
}

// A stream grows the range and follows the end; the bar redraws only what it thinks changed,
// so the pixels on screen must still be those of a bar drawn afresh.
void SessionScrollBarTest::screenFollowsAGrowingRange_data() {
    QTest::addColumn<int>("firstMaximum");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("followsTheEnd");
    QTest::newRow("short session, following the end") << 0 << 3 << true;
    QTest::newRow("long session, following the end") << 5000 << 40 << true;
    QTest::newRow("reading back while it grows") << 10 << 7 << false;
}

void SessionScrollBarTest::screenFollowsAGrowingRange() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window's pixels as the offscreen platform keeps them");
    QFETCH(int, firstMaximum);
    QFETCH(int, step);
    QFETCH(bool, followsTheEnd);
    SessionScrollBar bar;
    bar.resize(bar.sizeHint().width(), 300);
    bar.setPageStep(25);
    bar.setRange(0, firstMaximum);
    bar.setValue(followsTheEnd ? firstMaximum : firstMaximum / 2);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    for (int round = 1; round <= 30; ++round) {
        bar.setRange(0, firstMaximum + round * step);
        if (followsTheEnd)
            bar.setValue(bar.maximum());
        if (round % 4 == 0) {
            QCoreApplication::processEvents();
            const QImage onScreen = bar.screen()
                                        ->grabWindow(bar.winId())
                                        .toImage()
                                        .convertToFormat(QImage::Format_RGB32);
            QCOMPARE(onScreen, bar.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
    }
}

QTEST_MAIN(SessionScrollBarTest)
#include "tst_sessionscrollbar.moc"
