#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>

class QPainter;
class QPointF;

// The glyphs a font draws for single characters, each laid out once. Drawing a character as
// text shapes it afresh every time, which costs a screen of varied characters (a stream of
// random bytes) tens of milliseconds a paint; its glyphs are the same each time.
class CharacterGlyphs {
public:
    struct Character {
        // Of the character laid out on its own, in the font it is drawn with: what QFontMetricsF
        // gives, but for a soft hyphen and U+009C, which it counts as nothing though the line
        // shows a glyph for them.
        qreal advance = 0;
        // Placed for a baseline at y 0 and a start at x 0, from whichever fonts supply them.
        QList<QGlyphRun> runs;
    };

    void setFont(const QFont &font);
    const Character &of(char32_t shown);
    // Draws the character as drawText would draw it at origin.
    static void draw(QPainter &painter, const QPointF &origin, const Character &character);

private:
    QFont m_font;
    // The same font without fallbacks: a character no installed font has is drawn as this
    // font's own mark for a missing glyph, found without a search through every font.
    QFont m_ownGlyphsOnly;
    QHash<char32_t, Character> m_characters;
};
