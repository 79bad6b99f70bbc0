/*
 * Draws an indeterminate spinner of twelve spokes around the widget's centre and moves it on one
 * spoke every 80 ms. The timer runs only between showEvent and hideEvent. Each tick advances
 * m_step and asks for a repaint, in which the spoke at m_step is fully opaque and the older ones
 * fade.
 */
#include "ui/ProgressWheel.h"

#include <QPainter>

namespace {
constexpr int kSpokeCount = 12;
constexpr int kStepMilliseconds = 80;
} // namespace

ProgressWheel::ProgressWheel(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    m_timer.setInterval(kStepMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &ProgressWheel::Timer_Action);
}

QSize ProgressWheel::sizeHint() const {
    return QSize(16, 16);
}

void ProgressWheel::Timer_Action() {
    // Wraps after the last spoke, so m_step stays in 0..11.
    m_step = (m_step + 1) % kSpokeCount;
    update();
}

void ProgressWheel::showEvent(QShowEvent *) {
    m_timer.start();
}

void ProgressWheel::hideEvent(QHideEvent *) {
    m_timer.stop();
}

void ProgressWheel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen;
    pen.setWidthF(qMax(1.0, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    QColor colour = palette().color(QPalette::WindowText);
    for (int i = 0; i < kSpokeCount; ++i) {
        // The spoke at the current step is darkest; those behind it fade out.
        const int age = (m_step - i + kSpokeCount) % kSpokeCount;
        // Age 0 gives alpha 1.0 and age 11 gives 0.2, so no spoke ever vanishes; age 5 gives 1 -
        // 0.8 * 5 / 11, about 0.64.
        colour.setAlphaF(1.0 - 0.8 * age / (kSpokeCount - 1));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokeCount);
        // The outer end is pulled in by half the pen width so the round cap stays inside the
        // widget.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.restore();
    }
}
