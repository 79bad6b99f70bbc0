#include "ui/MarkTiles.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

// Marks are drawn once and copied from then on; the copies must be what drawing each mark
// afresh puts on the screen.
class MarkTilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void copiedMarksLookAsDrawnOnes_data();
    void copiedMarksLookAsDrawnOnes();
    void aMarkIsCopiedOnceDrawn();
};

namespace {

constexpr int kRowHeight = 17;
constexpr int kMarksPerRow = 32;

QFont digitsFont(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

void MarkTilesTest::copiedMarksLookAsDrawnOnes_data() {
    QTest::addColumn<qreal>("cellWidth");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QColor>("highlight");
    const QColor blue(48, 140, 198);
    QTest::newRow("whole pixels") << qreal(9) << qreal(1) << blue;
    QTest::newRow("cells of a fraction of a pixel") << qreal(8.4) << qreal(1) << blue;
    QTest::newRow("a third of a pixel, every byte at a different offset")
        << qreal(7 + 1.0 / 3) << qreal(1) << blue;
    QTest::newRow("two device pixels a pixel") << qreal(8.4) << qreal(2) << blue;
    QTest::newRow("a highlight that lets the base show through")
        << qreal(8.4) << qreal(1) << QColor(48, 140, 198, 120);
    QTest::newRow("a pixel and a quarter, drawn afresh") << qreal(8.4) << qreal(1.25) << blue;
}

void MarkTilesTest::copiedMarksLookAsDrawnOnes() {
    QFETCH(qreal, cellWidth);
    QFETCH(qreal, ratio);
    QFETCH(QColor, highlight);
    const QSizeF cells(2 * cellWidth, kRowHeight);
    MarkTiles tiles;
    tiles.setMetrics(digitsFont(kRowHeight - 5), cells);
    const QColor text = Qt::black;
    const QColor base = Qt::white;
    const QColor highlightedText = Qt::white;

    // Every byte, not selected, then selected, then not selected again (drawn from the
    // tiles kept by then), on rows of marks side by side as in a row of the session.
    const QSize size(int(std::ceil(4 + kMarksPerRow * cells.width())) + 4,
                     3 * 256 / kMarksPerRow * kRowHeight + 8);
    QImage copied(size * ratio, QImage::Format_ARGB32_Premultiplied);
    copied.setDevicePixelRatio(ratio);
    QImage drawn = copied;
    for (QImage *image : {&copied, &drawn}) {
        image->fill(base);
        QPainter painter(image);
        for (int index = 0; index < 3 * 256; ++index) {
            const auto byte = static_cast<unsigned char>(index % 256);
            const bool selected = index / 256 == 1;
            const QRectF place(4 + (index % kMarksPerRow) * cells.width(),
                               4 + (index / kMarksPerRow) * kRowHeight, cells.width(),
                               cells.height());
            if (selected)
                painter.fillRect(place, highlight);
            if (image == &copied) {
                tiles.paint(painter, place, byte, selected ? highlightedText : text,
                            selected ? highlight : base);
            } else {
                painter.setPen(selected ? highlightedText : text);
                tiles.paintDirect(painter, place, byte);
            }
        }
    }
    QCOMPARE(copied, drawn);
}

// A mark is drawn for the background it is told of and copied as it is from then on, even onto
// another background: the second one is not drawn again.
void MarkTilesTest::aMarkIsCopiedOnceDrawn() {
    const QSizeF cells(18, kRowHeight);
    MarkTiles tiles;
    tiles.setMetrics(digitsFont(kRowHeight - 5), cells);
    QImage image(QSize(60, 30), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    tiles.paint(painter, QRectF(QPointF(2, 2), cells), 0x1b, Qt::black, Qt::white);
    painter.fillRect(QRect(30, 0, 30, 30), Qt::red);
    tiles.paint(painter, QRectF(QPointF(32, 2), cells), 0x1b, Qt::black, Qt::white);
    painter.end();
    // The box starts a pixel into the cells; the frame's colour is inside it.
    QCOMPARE(image.copy(33, 3, 16, kRowHeight - 2), image.copy(3, 3, 16, kRowHeight - 2));
    QCOMPARE(image.pixelColor(33, 3), QColor(Qt::black));
}

QTEST_MAIN(MarkTilesTest)
#include "tst_marktiles.moc"
