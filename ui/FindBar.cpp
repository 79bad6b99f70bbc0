/*
 * Lays out a one-row find bar and turns its buttons and keys into findNext, findPrevious and
 * closed signals; it does no searching itself. Its owner reads text() and matchCase(), searches,
 * and reports the answer through setStatus(), which is cleared whenever the text or the match-case
 * box changes. showBar() and hideBar() work as a pair: showing takes height from the control given
 * by setCoveredControl(), and hiding gives back the same amount, which is kept in m_taken.
 */
#include "ui/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

FindBar::FindBar(QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("Find:"), this);
    label->setTextFormat(Qt::PlainText);
    FindField = new QLineEdit(this);
    FindField->setObjectName(QStringLiteral("FindField"));
    // Ties the label to the field, so accessibility tools name the field by it.
    label->setBuddy(FindField);
    FindPreviousButton = new QPushButton(QStringLiteral("Previous"), this);
    FindPreviousButton->setObjectName(QStringLiteral("FindPreviousButton"));
    FindNextButton = new QPushButton(QStringLiteral("Next"), this);
    FindNextButton->setObjectName(QStringLiteral("FindNextButton"));
    MatchCaseCheckbox = new QCheckBox(QStringLiteral("Match case"), this);
    MatchCaseCheckbox->setObjectName(QStringLiteral("MatchCaseCheckbox"));
    FindStatusText = new QLabel(this);
    FindStatusText->setObjectName(QStringLiteral("FindStatusText"));
    FindStatusText->setTextFormat(Qt::PlainText);
    CloseFindButton = new QPushButton(QStringLiteral("Close"), this);
    CloseFindButton->setObjectName(QStringLiteral("CloseFindButton"));
    // "Close" is also the window's button; a screen reader tells the two apart by this.
    CloseFindButton->setAccessibleDescription(QStringLiteral("Closes the find bar."));
    FindField->setAccessibleDescription(
        QStringLiteral("Return finds the next match, Shift+Return the previous one."));
    // An auto-default button in a dialog takes Return while it has focus; turning that off leaves
    // Return to keyPressEvent below.
    for (QPushButton *button : {FindNextButton, FindPreviousButton, CloseFindButton})
        button->setAutoDefault(false);

    layout->addWidget(label);
    // Stretch factors share out the spare width: the field gets three parts and the status text
    // two, and the buttons keep their natural width.
    layout->addWidget(FindField, 3);
    layout->addWidget(FindPreviousButton);
    layout->addWidget(FindNextButton);
    layout->addWidget(MatchCaseCheckbox);
    layout->addWidget(FindStatusText, 2);
    layout->addWidget(CloseFindButton);

    // Each click re-emits the bar's own signal, so a click and Return reach the owner the same
    // way.
    connect(FindNextButton, &QPushButton::clicked, this, &FindBar::findNext);
    connect(FindPreviousButton, &QPushButton::clicked, this, &FindBar::findPrevious);
    // Closing goes through hideBar so the height is given back and closed() is emitted.
    connect(CloseFindButton, &QPushButton::clicked, this, &FindBar::hideBar);
    // Another text, or another way of matching it, makes the last answer stale.
    connect(FindField, &QLineEdit::textChanged, this, [this] { setStatus(QString()); });
    connect(MatchCaseCheckbox, &QCheckBox::toggled, this, [this] { setStatus(QString()); });
}

void FindBar::showBar() {
    // Only a hidden bar takes height; calling showBar again while it shows only refocuses the
    // field, so height is never taken twice.
    if (isHidden()) {
        if (m_covered) {
            // The covered control must end kGap pixels above the bar. For example, with the bar at
            // y 400, bottom is 394; a control at y 100 with height 320 ends at 420, so 26 pixels
            // are taken and its height becomes 294.
            const int bottom = y() - kGap;
            const QRect covered = m_covered->geometry();
            // A control that already ends above that line is not made taller.
            m_taken = std::max(0, covered.y() + covered.height() - bottom);
            m_covered->setGeometry(covered.adjusted(0, 0, 0, -m_taken));
        }
        show();
    }
    FindField->setFocus(Qt::ShortcutFocusReason);
    // Selecting explicitly also covers a field that already had focus, where no focus change
    // happens.
    FindField->selectAll();
}

void FindBar::hideBar() {
    // Returning early keeps a hidden bar from giving height back twice or emitting closed() again.
    if (isHidden())
        return;
    hide();
    if (m_covered)
        m_covered->setGeometry(m_covered->geometry().adjusted(0, 0, 0, m_taken));
    m_taken = 0;
    Q_EMIT closed();
}

QString FindBar::text() const {
    return FindField->text();
}

bool FindBar::matchCase() const {
    return MatchCaseCheckbox->isChecked();
}

void FindBar::setStatus(const QString &status) {
    FindStatusText->setText(status);
}

QString FindBar::status() const {
    return FindStatusText->text();
}

// Handles the keys that reach the bar itself, such as Return and Escape, which the field passes
// on.
void FindBar::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() & Qt::ShiftModifier)
            Q_EMIT findPrevious();
        else
            Q_EMIT findNext();
        break;
    case Qt::Key_Escape:
        hideBar();
        break;
    default:
        QWidget::keyPressEvent(event);
        // Returns without accepting, so the base class decides and unhandled keys go on to the
        // parent.
        return;
    }
    event->accept();
}
