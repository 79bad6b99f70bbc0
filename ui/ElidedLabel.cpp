/*
 * Draws a label's text on one line, with line breaks turned to spaces and the middle elided to fit
 * the contents width. It shows the whole text as a tooltip only while the drawn text differs from
 * it.
 */
#include "ui/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString ElidedLabel::shownText() const {
    // Line breaks would make a second line; the device's texts can hold them.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideMiddle, contentsRect().width());
}

bool ElidedLabel::event(QEvent *event) {
    // The label only handles the tooltip itself when none has been set; a tooltip set explicitly
    // is shown by QLabel as usual.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // A text holding a line break always differs from what is drawn, so it always gets the
        // tooltip, even when it fits.
        if (shownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // The event is consumed in both cases, and a tip left showing is hidden once the text
        // fits.
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}
