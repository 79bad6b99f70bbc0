#include "ui/MarkTiles.h"

#include <QPainter>
#include <QRectF>
#include <QString>

#include <cmath>

void MarkTiles::setMetrics(const QFont &font, const QSizeF &cells) {
    m_font = font;
    m_cells = cells;
    m_tiles = {};
}

void MarkTiles::paint(QPainter &painter, const QRectF &cells, unsigned char byte, const QColor &pen,
                      const QColor &background) {
    // A tile is copied pixel for pixel only where a logical pixel is a whole number of device
    // pixels, and holds what is under the mark only where that hides what is under it.
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (ratio != std::floor(ratio) || painter.transform().type() > QTransform::TxTranslate ||
        background.alpha() != 255) {
        painter.setPen(pen);
        paintDirect(painter, cells, byte);
        return;
    }
    const Tile &tile = tileFor(byte, pen.rgba(), background.rgba(), ratio);
    if (tile.direct) {
        painter.setPen(pen);
        paintDirect(painter, cells, byte);
        return;
    }
    // The tile holds the box and what is inside it, which starts a pixel into the cells.
    painter.drawImage(QPointF(std::floor(cells.left()) + 1, cells.top() + 1), tile.image);
}

void MarkTiles::paintDirect(QPainter &painter, const QRectF &cells, unsigned char byte) const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const QChar hex[] = {QLatin1Char(kDigits[byte >> 4]), QLatin1Char(kDigits[byte & 0x0F])};
    // On whole pixels plus a half, so the one-pixel frame is sharp.
    const QRectF box(std::floor(cells.left()) + 1.5, cells.top() + 1.5,
                     std::floor(cells.width()) - 3, cells.height() - 3);
    painter.drawRect(box);
    const QFont font = painter.font();
    painter.setFont(m_font);
    painter.drawText(box, Qt::AlignCenter, QString(hex, 2));
    painter.setFont(font);
}

const MarkTiles::Tile &MarkTiles::tileFor(unsigned char byte, QRgb pen, QRgb background,
                                          qreal ratio) {
    auto &pair = m_tiles[byte];
    for (quint8 slot = 0; slot < 2; ++slot) {
        const Tile &tile = pair[slot];
        if ((!tile.image.isNull() || tile.direct) && tile.pen == pen &&
            tile.background == background && tile.ratio == ratio) {
            m_lastUsed[byte] = slot;
            return tile;
        }
    }
    const quint8 slot = m_lastUsed[byte] ^ 1;
    m_lastUsed[byte] = slot;
    Tile &tile = pair[slot];
    tile = Tile{QImage(), false, pen, background, ratio};

    // Drawn on the background as it will be on the screen, so the digits' antialiased edges
    // blend with the same colour; then only the box is kept.
    const int width = int(std::floor(m_cells.width()));
    const int height = int(std::ceil(m_cells.height()));
    QImage canvas(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor::fromRgba(background));
    {
        QPainter painter(&canvas);
        painter.setPen(QColor::fromRgba(pen));
        paintDirect(painter, QRectF(QPointF(0, 0), m_cells), byte);
    }
    const QRect box(QPoint(1, 1) * ratio, QSize(width - 2, height - 2) * ratio);
    const QRgb outside = canvas.pixel(0, 0);
    for (int y = 0; y < canvas.height() && !tile.direct; ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (!box.contains(x, y) && canvas.pixel(x, y) != outside) {
                tile.direct = true;
                break;
            }
        }
    }
    if (!tile.direct) {
        tile.image = canvas.copy(box);
        tile.image.setDevicePixelRatio(ratio);
    }
    return tile;
}
