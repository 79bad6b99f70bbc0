#pragma once

class QPainter;
class QWidget;

// The drawing of the terminal window's two strips and its caution icon, called from the
// window's canvas paint handlers with the canvas's painter. The strips are paper (white under
// a light palette) and their rules ink, read from the canvas's palette at each paint, so a
// change of palette shows with the next one.
namespace StripPainter {

// Paper, with a one-point rule in ink on the last row (y = H - 1).
void paintIntroStrip(QPainter &painter, const QWidget *canvas);
// Paper, with a one-point rule in ink on the first row.
void paintButtonStrip(QPainter &painter, const QWidget *canvas);
// The style's standard warning icon, 32 by 32, at the canvas's top-left corner.
void paintCautionIcon(QPainter &painter, const QWidget *canvas);

} // namespace StripPainter
