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
    void followingTheEndRepaintsAFewTimesASecond_data();
    void followingTheEndRepaintsAFewTimesASecond();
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
    const auto onScreen = [&bar] {
        return bar.screen()
            ->grabWindow(bar.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    for (int round = 1; round <= 30; ++round) {
        {
            SessionScrollBar::Move move(bar);
            bar.setRange(0, firstMaximum + round * step);
            if (followsTheEnd)
                bar.setValue(bar.maximum());
        }
        if (round % 4 == 0) {
            // A slider that follows the end may lag behind it for a moment, no longer. The
            // screen is read first: grabbing the bar paints it.
            QTest::qWait(SessionScrollBar::kFollowingRepaintMs * 2);
            const QImage shown = onScreen();
            QCOMPARE(shown, bar.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
    }
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void SessionScrollBarTest::followingTheEndRepaintsAFewTimesASecond_data() {
    QTest::addColumn<bool>("followsTheEnd");
    QTest::addColumn<int>("mostPaints");
    // A burst of batches within one repaint interval: one paint for the first, one for where
    // the burst left the slider.
    QTest::newRow("following the end") << true << 2;
    // Reading back: every move the user makes is shown at once.
    QTest::newRow("reading back") << false << 20;
}

void SessionScrollBarTest::followingTheEndRepaintsAFewTimesASecond() {
    QFETCH(bool, followsTheEnd);
    QFETCH(int, mostPaints);
    SessionScrollBar bar;
    bar.resize(bar.sizeHint().width(), 300);
    bar.setPageStep(25);
    bar.setRange(0, 10);
    bar.setValue(followsTheEnd ? 10 : 0);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTest::qWait(SessionScrollBar::kFollowingRepaintMs * 2);
    PaintCounter counter;
    bar.installEventFilter(&counter);
    for (int round = 1; round <= 20; ++round) {
        {
            // As the session area moves it with each batch.
            SessionScrollBar::Move move(bar);
            bar.setRange(0, 10 + round * 5);
            bar.setValue(followsTheEnd ? bar.maximum() : round * 5);
        }
        QCoreApplication::processEvents();
    }
    QTest::qWait(SessionScrollBar::kFollowingRepaintMs * 3);
    QVERIFY2(counter.paints >= 1, "the bar shows where the slider went");
    QVERIFY2(counter.paints <= mostPaints, qPrintable(QString::number(counter.paints)));
}

QTEST_MAIN(SessionScrollBarTest)
#include "tst_sessionscrollbar.moc"
