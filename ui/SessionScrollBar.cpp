#include "ui/SessionScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

SessionScrollBar::SessionScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent) {}

void SessionScrollBar::sliderChange(SliderChange change) {
    const bool moved = change == SliderRangeChange || change == SliderValueChange;
    if (moved && m_hasPainted && look() == m_painted)
        return;
    QScrollBar::sliderChange(change);
}

void SessionScrollBar::paintEvent(QPaintEvent *event) {
    m_painted = look();
    m_hasPainted = true;
    QScrollBar::paintEvent(event);
}

SessionScrollBar::Look SessionScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look seen;
    seen.slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    seen.atMinimum = value() == minimum();
    seen.atMaximum = value() == maximum();
    return seen;
}
