#pragma once

#include <QAbstractButton>

// A checkable triangle that opens and closes a section: it points right while
// closed (unchecked) and down while open (checked). A click toggles it before
// clicked is raised, so a clicked handler reads the new state.
class DisclosureTriangle : public QAbstractButton {
    Q_OBJECT

public:
    explicit DisclosureTriangle(QWidget *parent = nullptr);

    bool isOpen() const { return isChecked(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
