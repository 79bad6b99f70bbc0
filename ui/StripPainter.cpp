#include "ui/StripPainter.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace {

constexpr int kCautionIconSide = 32;

// The rule is filled as a rectangle one point high rather than stroked: a
// stroked line through y is centred on the boundary above row y and, by
// antialiasing and device pixel ratio, lands on that row, the one above or both.
void paintStripWithRule(QPainter &painter, QSize size, int ruleY) {
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    painter.fillRect(QRect(0, ruleY, size.width(), 1), Qt::black);
}

} // namespace

namespace StripPainter {

void paintIntroStrip(QPainter &painter, QSize size) {
    paintStripWithRule(painter, size, size.height() - 1);
}

void paintButtonStrip(QPainter &painter, QSize size) {
    paintStripWithRule(painter, size, 0);
}

void paintCautionIcon(QPainter &painter, const QWidget *canvas) {
    const QIcon icon = canvas->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, canvas);
    icon.paint(&painter, QRect(0, 0, kCautionIconSide, kCautionIconSide));
}

} // namespace StripPainter
