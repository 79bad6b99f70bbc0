/*
 * Filters key presses on one line edit, turning unmodified Up and Down into steps through the
 * history and writing any recalled command into the field.
 */
#include "ui/CommandRecall.h"

#include "core/prefs/CommandHistory.h"

#include <QKeyEvent>
#include <QLineEdit>

CommandRecall::CommandRecall(QLineEdit *field, CommandHistory &history)
    : QObject(field), m_field(field), m_history(history) {
    field->installEventFilter(this);
}

bool CommandRecall::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad modifier is masked out so the keypad's arrows work too; Shift, Control and other
    // modifiers pass the key through.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    std::optional<QString> recalled;
    // older gets the field's current text so the history can give it back after the newest entry.
    if (key->key() == Qt::Key_Up)
        recalled = m_history.older(m_field->text());
    else if (key->key() == Qt::Key_Down)
        recalled = m_history.newer();
    else
        return false;
    if (recalled)
        m_field->setText(*recalled);
    // The key is consumed even when nothing is recalled.
    return true;
}
