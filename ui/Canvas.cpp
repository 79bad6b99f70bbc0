/*
 * Hands each paint event to its owner as a Paint signal carrying a painter.
 */
#include "ui/Canvas.h"

#include <QPainter>

Canvas::Canvas(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void Canvas::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    Q_EMIT Paint(painter);
}
