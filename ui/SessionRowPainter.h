#pragma once

#include "core/session/SessionRowLayout.h"
#include "ui/CharacterGlyphs.h"
#include "ui/MarkTiles.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <QRawFont>
#include <QTimer>

#include <array>

class ArrivalTimes;
class QPainter;
class QPalette;
class QPointF;
class QRect;
class QRectF;

// Paints the view rows of a SessionRowLayout on a grid of cells of a monospaced font, a margin
// around them: printable ASCII as the font's glyphs on their cells, other characters centred
// in theirs, every other byte as a mark tile, a connection mark as a rule with its label.
class SessionRowPainter : public QObject {
    Q_OBJECT

public:
    // The pixels between the rows and the edges of what they are painted on.
    static constexpr int kMargin = 4;

    explicit SessionRowPainter(const SessionRowLayout &layout, QObject *parent = nullptr);
    ~SessionRowPainter() override;

    void setFont(const QFont &font);
    // The colours from now on; the selection's background is the palette's Highlight made
    // readable under its text.
    void setPalette(const QPalette &palette);

    // The arrival times shown in a gutter on the left of the rows; none without them.
    void setArrivalTimes(const ArrivalTimes *times);
    // The pixels the gutter takes, 0 while no times are shown.
    int gutterWidth() const;
    // Where the rows' first cell begins.
    int left() const { return gutterWidth() + kMargin; }

    qreal cellWidth() const { return m_cellWidth; }
    int lineHeight() const { return m_lineHeight; }
    // The columns that fit a width in pixels, and the whole rows a height shows.
    qint64 columnsIn(int width) const;
    int rowsIn(int height) const;
    // The view row (counted from the top one shown) and the column, with the fraction of a
    // cell, at a point.
    qint64 rowAt(int y) const;
    double columnAt(int x) const;
    // The top pixel of a view row, counted from the top one shown.
    int rowTop(qint64 row) const { return kMargin + int(row) * m_lineHeight; }

    // Paints what the exposed part of a surface width pixels wide shows when its top row is
    // the view row top, with the bytes [selectedFrom, selectedTo) selected.
    void paint(QPainter &painter, const QRect &exposed, int width, qint64 top, qint64 selectedFrom,
               qint64 selectedTo);

Q_SIGNALS:
    // A paint left some characters for the next one.
    void paintAgain();

private:
    void paintRow(QPainter &painter, const SessionRowLayout::ViewRow &row, int y,
                  qint64 selectedFrom, qint64 selectedTo);
    void paintTimes(QPainter &painter, const SessionRowLayout::ViewRow &row, int y);
    void paintConnectionMark(QPainter &painter, const ConnectionMark &mark, int y, int width);
    // Draws printable ASCII on consecutive cells from position, the baseline's left end.
    void paintAscii(QPainter &painter, const QPointF &position, const QString &text) const;
    void paintCharacter(QPainter &painter, const QRectF &cells, char32_t shown);

    const SessionRowLayout &m_layout;
    QFont m_font;
    QColor m_text;
    QColor m_highlightedText;
    QColor m_base;
    QColor m_muted;
    QColor m_selectionBackground;
    QColor m_timesGround;
    QColor m_timesInk;
    const ArrivalTimes *m_times = nullptr;
    // The font's glyph for each printable ASCII character, when it has all of them: such text
    // is put on its cells directly rather than shaped as a sentence.
    QRawFont m_asciiFont;
    std::array<quint32, 0x7F - 0x20> m_asciiGlyphs{};
    qreal m_cellWidth = 1;
    int m_lineHeight = 1;
    int m_ascent = 0;
    MarkTiles m_markTiles;
    // The characters shown lately, other than printable ASCII, as the font draws them.
    CharacterGlyphs m_characterGlyphs;
    QElapsedTimer m_sincePaintBegan;
    // Whether this paint has drawn the first character of a script.
    bool m_newScriptDrawn = false;
    QTimer m_newScriptsTimer;
};
