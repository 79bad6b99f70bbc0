#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QSizeF>

#include <array>

class QPainter;
class QRectF;

// The marks that show a byte's value in hex in a thin box. A flood of binary data is half
// marks, and laying out two digits as text for each one costs more than the rest of a row:
// each mark is drawn once for its byte and colours, and copied to the screen from then on.
class MarkTiles {
public:
    // The font of the digits and the size of a mark's cells; forgets the marks drawn.
    void setMetrics(const QFont &font, const QSizeF &cells);
    // Draws the mark of byte on cells (of the size set) whose background is already filled
    // with background, in pen; the same pixels as paintDirect draws.
    void paint(QPainter &painter, const QRectF &cells, unsigned char byte, const QColor &pen,
               const QColor &background);
    // Draws the mark afresh with the painter's pen.
    void paintDirect(QPainter &painter, const QRectF &cells, unsigned char byte) const;

private:
    struct Tile {
        // Null until drawn; a mark whose digits reach out of its box is drawn directly.
        QImage image;
        bool direct = false;
        QRgb pen = 0;
        QRgb background = 0;
        qreal ratio = 0;
    };
    const Tile &tileFor(unsigned char byte, QRgb pen, QRgb background, qreal ratio);

    QFont m_font;
    QSizeF m_cells;
    // Two tiles a byte, as the same byte is often shown both selected and not; the one used
    // less recently is drawn again for a third pair of colours.
    std::array<std::array<Tile, 2>, 256> m_tiles;
    std::array<quint8, 256> m_lastUsed{};
};
