#include "ui/SessionRowPainter.h"

#include "core/session/ArrivalTimes.h"
#include "core/session/SessionBuffer.h"
#include "ui/PaperColours.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPalette>
#include <QVarLengthArray>

#include <algorithm>
#include <bitset>
#include <cmath>

namespace {

constexpr int kFillBandHeight = 64;
constexpr qint64 kMarkCells = SessionRowLayout::kMarkCells;
// The cells before a connection mark's label, so the rule shows on both sides of it.
constexpr qint64 kMarkLabelIndent = 4;
// The gutter of the times: a cell on either side of the widest time, one of them for the mark
// of a silence.
constexpr int kGutterCells = 2;

// A paint that has drawn the first character of a script this long after it began leaves
// the characters of further new scripts for the next paint: the first character of a script
// may make Qt load a fallback font, which takes tens of milliseconds, and a flood of random
// bytes brings dozens of scripts within its first second.
constexpr qint64 kNewScriptsForMs = 8;

// The scripts whose characters have been drawn in this process; fonts are shared by all areas.
std::bitset<QChar::ScriptCount> &scriptsDrawn() {
    static std::bitset<QChar::ScriptCount> drawn;
    return drawn;
}

bool isPrintableAscii(char32_t shown) {
    return shown >= 0x20 && shown < 0x7F;
}

} // namespace

SessionRowPainter::SessionRowPainter(const SessionRowLayout &layout, QObject *parent)
    : QObject(parent), m_layout(layout) {
    m_newScriptsTimer.setSingleShot(true);
    m_newScriptsTimer.setInterval(0);
    connect(&m_newScriptsTimer, &QTimer::timeout, this, &SessionRowPainter::paintAgain);
}

SessionRowPainter::~SessionRowPainter() = default;

void SessionRowPainter::setFont(const QFont &font) {
    m_font = font;
    const QFontMetricsF metrics(font);
    m_cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_characterGlyphs.setFont(font);
    m_asciiFont = QRawFont::fromFont(font);
    for (char32_t shown = 0x20; shown < 0x7F && m_asciiFont.isValid(); ++shown) {
        quint32 &glyph = m_asciiGlyphs[size_t(shown - 0x20)];
        int count = 1;
        const QChar character(shown);
        if (!m_asciiFont.glyphIndexesForChars(&character, 1, &glyph, &count) || glyph == 0)
            m_asciiFont = QRawFont();
    }
    // The largest size at which two digits fit inside a mark's frame.
    QFont markFont = font;
    for (int pixels = std::max(6, m_lineHeight - 4); pixels >= 6; --pixels) {
        markFont.setPixelSize(pixels);
        const QFontMetricsF mark(markFont);
        if (mark.horizontalAdvance(QStringLiteral("0D")) <= kMarkCells * m_cellWidth - 5 &&
            mark.height() <= m_lineHeight - 3)
            break;
    }
    m_markTiles.setMetrics(markFont, QSizeF(kMarkCells * m_cellWidth, m_lineHeight));
}

void SessionRowPainter::setPalette(const QPalette &palette) {
    m_text = palette.color(QPalette::Text);
    m_highlightedText = palette.color(QPalette::HighlightedText);
    m_base = palette.color(QPalette::Base);
    m_muted = PaperColours::muted(palette);
    m_selectionBackground = PaperColours::readableHighlight(palette);
    m_timesGround = PaperColours::timesGround(palette);
    m_timesInk = PaperColours::timesInk(palette);
}

void SessionRowPainter::setArrivalTimes(const ArrivalTimes *times) {
    m_times = times;
}

int SessionRowPainter::gutterWidth() const {
    if (!m_times)
        return 0;
    return kMargin + int(std::ceil((m_times->widestText() + kGutterCells) * m_cellWidth));
}

qint64 SessionRowPainter::columnsIn(int width) const {
    return std::max<qint64>(1, qint64((width - left() - kMargin) / m_cellWidth));
}

int SessionRowPainter::rowsIn(int height) const {
    return std::max(1, (height - kMargin) / m_lineHeight);
}

qint64 SessionRowPainter::rowAt(int y) const {
    return qint64(std::floor(double(y - kMargin) / double(m_lineHeight)));
}

double SessionRowPainter::columnAt(int x) const {
    return (x - left()) / m_cellWidth;
}

void SessionRowPainter::paint(QPainter &painter, const QRect &exposed, int width, qint64 top,
                              qint64 selectedFrom, qint64 selectedTo) {
    m_sincePaintBegan.start();
    m_newScriptDrawn = false;
    // Qt hands a fill of many pixel rows to a thread pool and waits for it,
    // which costs more than the fill; bands this high are filled here.
    for (int y = exposed.top(); y <= exposed.bottom(); y += kFillBandHeight)
        painter.fillRect(QRect(exposed.left(), y, exposed.width(),
                               std::min(kFillBandHeight, exposed.bottom() + 1 - y)),
                         m_base);
    const int gutter = gutterWidth();
    if (gutter > 0 && exposed.left() < gutter) {
        painter.fillRect(QRect(0, exposed.top(), gutter, exposed.height()), m_timesGround);
        painter.setPen(QPen(m_timesInk, 1));
        painter.drawLine(QLineF(gutter - 0.5, exposed.top(), gutter - 0.5, exposed.bottom() + 1));
    }
    painter.setFont(m_font);
    // With one row more on each side whose glyphs may reach in.
    const qint64 first = std::max<qint64>(0, (exposed.top() - kMargin) / m_lineHeight - 1);
    const qint64 last = (exposed.bottom() - kMargin) / m_lineHeight + 1;
    const std::vector<SessionRowLayout::ViewRow> rows =
        m_layout.viewRows(top + first, last - first + 1);
    for (size_t index = 0; index < rows.size(); ++index) {
        const int y = rowTop(first + qint64(index));
        if (rows[index].mark >= 0) {
            paintConnectionMark(painter, m_layout.connectionMarks().at(rows[index].mark), y, width);
        } else {
            paintRow(painter, rows[index], y, selectedFrom, selectedTo);
            if (gutter > 0)
                paintTimes(painter, rows[index], y);
        }
    }
}

void SessionRowPainter::paintTimes(QPainter &painter, const SessionRowLayout::ViewRow &row, int y) {
    // The time a line began, on its first row; a point where bytes came after a silence gets
    // a mark, and its own time on a row the line continues on.
    const std::vector<qint64> silences = m_times->silencesIn(row.from, row.to);
    const QString time = row.rowInLine == 0 ? m_times->lineTime(row.line)
                         : silences.empty() ? QString()
                                            : m_times->silenceTime(silences.front());
    painter.setPen(m_timesInk);
    if (!time.isEmpty())
        paintAscii(painter, QPointF(kMargin, y + m_ascent), time);
    if (silences.empty())
        return;
    const qreal right = gutterWidth() - kMargin / 2.0 - 1;
    const qreal size = std::min<qreal>(m_cellWidth * 0.6, m_lineHeight * 0.4);
    const qreal middle = y + m_lineHeight / 2.0;
    const QPointF triangle[] = {QPointF(right - size, middle - size / 2), QPointF(right, middle),
                                QPointF(right - size, middle + size / 2)};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_timesInk);
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(triangle, 3);
    painter.restore();
}

void SessionRowPainter::paintConnectionMark(QPainter &painter, const ConnectionMark &mark, int y,
                                            int width) {
    const QString label =
        (mark.kind == ConnectionMark::Kind::Lost ? QStringLiteral("Connection lost ")
                                                 : QStringLiteral("Connection restored ")) +
        mark.when.toString(QStringLiteral("HH:mm:ss"));
    const qreal labelLeft = left() + kMarkLabelIndent * m_cellWidth;
    const qreal labelRight = labelLeft + label.size() * m_cellWidth;
    const qreal middle = y + m_lineHeight / 2.0;
    const qreal right = width - kMargin;
    painter.setPen(QPen(m_muted, 1));
    painter.drawLine(QLineF(left(), middle, labelLeft - m_cellWidth / 2, middle));
    if (labelRight + m_cellWidth / 2 < right)
        painter.drawLine(QLineF(labelRight + m_cellWidth / 2, middle, right, middle));
    paintAscii(painter, QPointF(labelLeft, y + m_ascent), label);
}

void SessionRowPainter::paintRow(QPainter &painter, const SessionRowLayout::ViewRow &row, int y,
                                 qint64 selectedFrom, qint64 selectedTo) {
    const SessionBuffer &buffer = m_layout.buffer();
    const qint64 lineEnd = buffer.lineEnd(row.line);
    auto selected = [&](qint64 offset) { return offset >= selectedFrom && offset < selectedTo; };

    // Printable ASCII is drawn in runs, one call for many cells; anything else
    // is drawn on its own in the cells the layout gave it.
    QString run;
    qint64 runStart = 0;
    bool runSelected = false;
    auto flush = [&](qint64 next) {
        if (!run.isEmpty()) {
            const qreal x = left() + runStart * m_cellWidth;
            if (runSelected)
                painter.fillRect(QRectF(x, y, run.size() * m_cellWidth, m_lineHeight),
                                 m_selectionBackground);
            painter.setPen(runSelected ? m_highlightedText : m_text);
            paintAscii(painter, QPointF(x, y + m_ascent), run);
            run.clear();
        }
        runStart = next;
    };
    qint64 column = 0;
    for (qint64 at = row.from; at < row.to;) {
        const SessionRowLayout::Unit unit = m_layout.unitFrom(at, lineEnd, column);
        const bool unitSelected = selected(at);
        const bool inRun = unit.length == 1 && isPrintableAscii(unit.shown);
        if (unitSelected != runSelected || !inRun)
            flush(column);
        runSelected = unitSelected;
        if (inRun) {
            run.append(QLatin1Char(char(unit.shown)));
        } else {
            const QRectF place(left() + column * m_cellWidth, y, unit.cells * m_cellWidth,
                               m_lineHeight);
            if (unitSelected)
                painter.fillRect(place, m_selectionBackground);
            if (unit.length > 1) {
                painter.setPen(unitSelected ? m_highlightedText : m_text);
                paintCharacter(painter, place, unit.shown);
            } else if (unit.shown != '\t') {
                m_markTiles.paint(painter, place, static_cast<unsigned char>(buffer.at(at)),
                                  unitSelected ? m_highlightedText : m_text,
                                  unitSelected ? m_selectionBackground : m_base);
            }
            runStart = column + unit.cells;
        }
        column += unit.cells;
        at += unit.length;
    }
    flush(column);

    const bool lastRowOfLine = row.rowInLine + 1 >= m_layout.rowsOfLine(row.line);
    if (lastRowOfLine && row.line + 1 < buffer.lineCount() && selected(lineEnd))
        painter.fillRect(QRectF(left() + column * m_cellWidth, y, m_cellWidth / 2, m_lineHeight),
                         m_selectionBackground);
}

void SessionRowPainter::paintAscii(QPainter &painter, const QPointF &position,
                                   const QString &text) const {
    if (!m_asciiFont.isValid()) {
        painter.drawText(position, text);
        return;
    }
    // Shaping a row of a monospaced font as text costs more than drawing it, and gives each
    // character the cell it has anyway.
    QVarLengthArray<quint32, 256> glyphs(text.size());
    QVarLengthArray<QPointF, 256> places(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        glyphs[index] = m_asciiGlyphs[size_t(text.at(index).unicode() - 0x20)];
        places[index] = QPointF(index * m_cellWidth, 0);
    }
    QGlyphRun run;
    run.setRawFont(m_asciiFont);
    run.setRawData(glyphs.constData(), places.constData(), int(text.size()));
    painter.drawGlyphRun(position, run);
}

void SessionRowPainter::paintCharacter(QPainter &painter, const QRectF &cells, char32_t shown) {
    const auto script = size_t(QChar::script(shown));
    if (!scriptsDrawn().test(script)) {
        if (m_newScriptDrawn && m_sincePaintBegan.elapsed() >= kNewScriptsForMs) {
            // Its cells stay blank until the next paint, which comes as soon as the event loop
            // has seen to what waits.
            m_newScriptsTimer.start();
            return;
        }
        scriptsDrawn().set(script);
        m_newScriptDrawn = true;
    }
    const CharacterGlyphs::Character &character = m_characterGlyphs.of(shown);
    const qreal advance = character.advance;
    const qreal baseline = cells.top() + m_ascent;
    if (advance <= cells.width()) {
        CharacterGlyphs::draw(
            painter, QPointF(cells.left() + (cells.width() - advance) / 2, baseline), character);
        return;
    }
    // A fallback font's glyph may be wider than its cells; narrowed to them it
    // never covers the next character.
    painter.save();
    painter.translate(cells.left(), 0);
    painter.scale(cells.width() / advance, 1);
    CharacterGlyphs::draw(painter, QPointF(0, baseline), character);
    painter.restore();
}
