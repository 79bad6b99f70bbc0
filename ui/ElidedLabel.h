#pragma once

#include <QLabel>

// A one-line label that shows a text too long for it with its middle left
// out, and the whole text as its tooltip while it does. The middle goes
// because both ends of a status line carry the news: what happened, and on
// which port at what rate.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // What is drawn: text() itself, or text() with "…" for its middle.
    QString shownText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
