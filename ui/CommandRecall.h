#pragma once

#include <QObject>

class CommandHistory;
class QLineEdit;

// Up and Down in a command field walk the history: Up shows the next older command, Down the
// next newer one and, after the newest, what the field held before. Other keys, Escape
// included, pass on untouched.
class CommandRecall : public QObject {
    Q_OBJECT

public:
    // history must outlive this object; so must field, which becomes its parent.
    CommandRecall(QLineEdit *field, CommandHistory &history);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field;
    CommandHistory &m_history;
};
