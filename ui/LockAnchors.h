#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

// Keeps controls in place against their parent by their lock flags whenever
// the parent changes size. Per axis: both edges locked, the control stretches
// with the parent; only the near (left or top) edge, it keeps its size and its
// distance to that edge; only the far edge, it keeps its size and its distance
// to the far edge; neither, it stays where it is.
class LockAnchors : public QObject {
    Q_OBJECT

public:
    // From now on control follows its parent's size by edges. Its current
    // geometry and its parent's current size are the reference, so place the
    // control and size the parent first.
    static void lock(QWidget *control, Qt::Edges edges);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit LockAnchors(QWidget *parent);
    static QRect follow(QRect rect, Qt::Edges edges, QSize growth);
    void Parent_Resized();

    struct Entry {
        QPointer<QWidget> control;
        Qt::Edges edges;
        // Where the rule puts the control, also when that is smaller than
        // nothing and the widget had to be clamped.
        QRect placed;
        // What was last given to the widget: a different geometry means the
        // window's code moved the control, and the rule goes on from there.
        QRect applied;
    };

    QWidget *m_parent;
    QSize m_parentSize;
    QList<Entry> m_entries;
};
