#include "ui/StripPainter.h"

#include "ui/PaperColours.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace {

constexpr int kCautionIconSide = 32;

// The rule is filled as a rectangle one point high rather than stroked: a
// stroked line through y is centred on the boundary above row y and, by
// antialiasing and device pixel ratio, lands on that row, the one above or both.
void paintStripWithRule(QPainter &painter, const QWidget *canvas, int ruleY) {
    const QPalette &palette = canvas->palette();
    painter.fillRect(canvas->rect(), PaperColours::paper(palette));
    painter.fillRect(QRect(0, ruleY, canvas->width(), 1), PaperColours::ink(palette));
}

} // namespace

namespace StripPainter {

void paintIntroStrip(QPainter &painter, const QWidget *canvas) {
    paintStripWithRule(painter, canvas, canvas->height() - 1);
}

void paintButtonStrip(QPainter &painter, const QWidget *canvas) {
    paintStripWithRule(painter, canvas, 0);
}

void paintCautionIcon(QPainter &painter, const QWidget *canvas) {
    const QIcon icon = canvas->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, canvas);
    icon.paint(&painter, QRect(0, 0, kCautionIconSide, kCautionIconSide));
}

} // namespace StripPainter
