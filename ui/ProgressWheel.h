#pragma once

#include <QTimer>
#include <QWidget>

// An indeterminate spinner. It turns only while it is visible, so a hidden
// wheel costs no timer wake-ups.
class ProgressWheel : public QWidget {
    Q_OBJECT

public:
    explicit ProgressWheel(QWidget *parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void Timer_Action();

    QTimer m_timer;
    int m_step = 0;
};
