#include "ui/CharacterGlyphs.h"

#include "ui/InstalledGlyphs.h"

#include <QPainter>
#include <QTextLayout>

namespace {

// The characters shown lately: a session rarely shows more, and a stream of random bytes
// would otherwise keep a layout for every character there is.
constexpr qsizetype kMostKept = 4096;

} // namespace

void CharacterGlyphs::setFont(const QFont &font) {
    m_font = font;
    m_ownGlyphsOnly = font;
    m_ownGlyphsOnly.setStyleStrategy(
        QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
    m_characters.clear();
}

const CharacterGlyphs::Character &CharacterGlyphs::of(char32_t shown) {
    const auto known = m_characters.constFind(shown);
    if (known != m_characters.constEnd())
        return *known;
    if (m_characters.size() >= kMostKept)
        m_characters.clear();
    const QString text = QString::fromUcs4(&shown, 1);
    const QFont &font = InstalledGlyphs::anyFontHas(shown) ? m_font : m_ownGlyphsOnly;
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    Character laidOut;
    // The line's own advance: asking QFontMetricsF shapes the character a second time.
    laidOut.advance = line.horizontalAdvance();
    const QPointF baseline(0, line.ascent());
    for (QGlyphRun run : layout.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF &position : positions)
            position -= baseline;
        run.setPositions(positions);
        laidOut.runs.append(run);
    }
    return *m_characters.insert(shown, laidOut);
}

void CharacterGlyphs::draw(QPainter &painter, const QPointF &origin, const Character &character) {
    for (const QGlyphRun &run : character.runs)
        painter.drawGlyphRun(origin, run);
}
