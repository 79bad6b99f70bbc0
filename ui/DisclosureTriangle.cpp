/*
 * Paints a checkable button as the style's arrow indicator, pointing right when unchecked and down
 * when checked. The arrow is centred in the widget and at most 12 pixels square.
 */
#include "ui/DisclosureTriangle.h"

#include <QPainter>
#include <QStyleOption>

namespace {
constexpr int kArrowSize = 12;
}

DisclosureTriangle::DisclosureTriangle(QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    // Reached by Tab, so the details open from the keyboard (Space), but a click leaves the
    // focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

QSize DisclosureTriangle::sizeHint() const {
    return QSize(18, 20);
}

void DisclosureTriangle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // The square shrinks to the widget's smaller side. At the 18×20 size hint it is 12; in a
    // widget 10 pixels high it is 10.
    const int side = qMin(kArrowSize, qMin(width(), height()));
    option.rect = QRect(0, 0, side, side);
    option.rect.moveCenter(rect().center());
    // While the mouse holds the button down, it is drawn sunken.
    if (isDown())
        option.state |= QStyle::State_Sunken;
    // The focus frame covers the whole widget and is drawn first, so the arrow lies on top of it.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    style()->drawPrimitive(isChecked() ? QStyle::PE_IndicatorArrowDown
                                       : QStyle::PE_IndicatorArrowRight,
                           &option, &painter, this);
}
