/*
 * Picks a pixel size for the window's controls by trying sizes from kLargestPixelSize downwards
 * until every caption fits its control. A caption fits when the font's line height is no taller
 * than the control and its width is within captionRoom(), which asks the widget's style for the
 * text area of that kind of control.
 */
#include "ui/InterfaceFont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>

namespace InterfaceFont {

namespace {

// Keeps a caption off the frame the style draws around it.
constexpr int kCaptionPadding = 2;

// An empty caption list fits at any size, so fitting() then returns the largest size.
bool fits(const QFont &font, const Captions &captions) {
    const QFontMetrics metrics(font);
    for (const auto &[control, texts] : captions) {
        if (metrics.height() > control->height())
            return false;
        const int room = captionRoom(control);
        for (const QString &text : texts) {
            if (metrics.horizontalAdvance(text) > room)
                return false;
        }
    }
    return true;
}

} // namespace

// Builds the same style options the widget paints with, because a default or auto-default button
// can get a different frame and so a different text area.
int captionRoom(const QWidget *control) {
    const QStyle *style = control->style();
    if (const auto *button = qobject_cast<const QPushButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        if (button->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (button->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
               2 * kCaptionPadding;
    }
    if (const auto *box = qobject_cast<const QCheckBox *>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        // A check box's contents rect starts after its indicator, and the padding is taken from it
        // only once.
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width() -
               kCaptionPadding;
    }
    if (const auto *menu = qobject_cast<const QComboBox *>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(menu);
        return style
                   ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                    menu)
                   .width() -
               2 * kCaptionPadding;
    }
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->contentsRect().width() - 2 * label->margin();
    // Any other widget gets its whole width, with no padding taken off.
    return control->width();
}

QFont fitting(const QFont &base, const Captions &captions) {
    QFont font = base;
    // Tries 13, 12, 11 and 10; 9 is never tested, so it is returned even when some caption is
    // still too wide.
    for (int size = kLargestPixelSize; size > kSmallestPixelSize; --size) {
        font.setPixelSize(size);
        if (fits(font, captions))
            return font;
    }
    font.setPixelSize(kSmallestPixelSize);
    return font;
}

} // namespace InterfaceFont
