#pragma once

#include <QColor>

class QPalette;

// The colours of what is drawn as paper (the window's strips, the About box): white with black
// ink under a light palette, as the window has always looked, and the palette's Base and Text
// under a dark one, so a dark desktop theme never leaves dark text on a dark ground.
namespace PaperColours {

// A palette is dark when its window is darker than the text on it.
bool isDark(const QPalette &palette);
QColor paper(const QPalette &palette);
QColor ink(const QPalette &palette);
// Between ink and Base, still readable as text (at least 4.5:1 against Base) yet set back from
// what the device sent.
QColor muted(const QPalette &palette);
// The palette's Highlight, made darker (or lighter, under dark HighlightedText) where needed
// for its HighlightedText to stand out 4.5:1: the usual blue highlights hold white text at
// less than 4:1.
QColor readableHighlight(const QPalette &palette);

// The ground of the arrival times beside the session text: Base with a little of the text
// colour in it, so the times never pass for what the device sent.
QColor timesGround(const QPalette &palette);
// The times' text on that ground: muted, and at least 4.5:1 against it.
QColor timesInk(const QPalette &palette);

} // namespace PaperColours
