#include "ui/SessionScrollBar.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>

// The session's scroll bar paints itself in bands; what it shows must be what a plain scroll
// bar shows.
class SessionScrollBarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void looksLikeAPlainScrollBar_data();
    void looksLikeAPlainScrollBar();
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

QTEST_MAIN(SessionScrollBarTest)
#include "tst_sessionscrollbar.moc"
