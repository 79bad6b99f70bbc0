/*
 * Extends a combo box so the closed label is elided in the middle to the width of the style's edit
 * field, while the list elides rows in its view. Each row's full text is set as its tooltip when
 * the row is inserted. showPopup raises aboutToShowPopup before opening, so listeners can update
 * the rows first.
 */
#include "ui/ElidedPopUpMenu.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

ElidedPopUpMenu::ElidedPopUpMenu(QWidget *parent) : QComboBox(parent) {
    view()->setTextElideMode(Qt::ElideMiddle);
    // Reacting to rowsInserted covers rows added by any means after construction, one call per
    // inserted range.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row)
                    setItemData(row, itemText(row), Qt::ToolTipRole);
            });
}

int ElidedPopUpMenu::textWidth() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The edit field is the space the style leaves for the label beside the arrow, so eliding to
    // its width keeps the text clear of the arrow.
    return style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
        .width();
}

QString ElidedPopUpMenu::shownText() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, textWidth());
}

void ElidedPopUpMenu::showPopup() {
    Q_EMIT aboutToShowPopup();
    QComboBox::showPopup();
}

bool ElidedPopUpMenu::event(QEvent *event) {
    // This mirrors ElidedLabel: an explicit tooltip wins; otherwise the full current text shows
    // only while it is elided.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (shownText() != currentText())
            QToolTip::showText(help->globalPos(), currentText(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QComboBox::event(event);
}

void ElidedPopUpMenu::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The frame and arrow are drawn from the unchanged option. Only the label pass below gets the
    // shortened text.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
