#pragma once

#include <QSize>

class QPainter;
class QWidget;

// The drawing of the terminal window's two white strips and its caution icon,
// called from the window's canvas paint handlers with the canvas's painter.
namespace StripPainter {

// White, with a one-point black rule on the last row (y = H - 1).
void paintIntroStrip(QPainter &painter, QSize size);
// White, with a one-point black rule on the first row.
void paintButtonStrip(QPainter &painter, QSize size);
// The style's standard warning icon, 32 by 32, at the canvas's top-left corner.
void paintCautionIcon(QPainter &painter, const QWidget *canvas);

} // namespace StripPainter
