/*
 * Makes controls follow their parent's size changes. lock() finds or creates the one LockAnchors
 * that is a direct child of the parent and adds an entry for the control. That object filters the
 * parent's events, and on each resize it works out how much the parent grew and moves or stretches
 * every entry by its edges.
 */
#include "ui/LockAnchors.h"

#include <QEvent>
#include <QWidget>

// The parent's current size becomes the reference that the first growth is measured from.
LockAnchors::LockAnchors(QWidget *parent)
    : QObject(parent), m_parent(parent), m_parentSize(parent->size()) {
    parent->installEventFilter(this);
}

void LockAnchors::lock(QWidget *control, Qt::Edges edges) {
    QWidget *parent = control->parentWidget();
    Q_ASSERT(parent);
    // Direct children only, so a grandchild's anchors are never reused and each parent has exactly
    // one filter.
    auto *anchors = parent->findChild<LockAnchors *>(QString(), Qt::FindDirectChildrenOnly);
    if (!anchors)
        anchors = new LockAnchors(parent);
    anchors->m_entries.append({control, edges, control->geometry(), control->geometry()});
}

bool LockAnchors::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_parent && event->type() == QEvent::Resize)
        Parent_Resized();
    // Returning false lets the resize still reach the parent.
    return false;
}

// The growth is measured against the size last seen rather than taken from the
// resize event: a hidden parent gets one deferred event without an old size
// for all the resizes it missed.
void LockAnchors::Parent_Resized() {
    const QSize size = m_parent->size();
    const QSize growth = size - m_parentSize;
    m_parentSize = size;
    if (growth.isNull())
        return;
    for (Entry &entry : m_entries) {
        // The QPointer becomes null once the control is deleted, and that entry is then skipped.
        if (!entry.control)
            continue;
        if (entry.control->geometry() != entry.applied)
            entry.placed = entry.control->geometry();
        entry.placed = follow(entry.placed, entry.edges, growth);
        // Only the widget's size is clamped at zero; placed keeps the rule's own result. For
        // example, a width of 20 shrunk by 30 gives placed -10 and a shown width of 0, and growing
        // by 30 brings it back to 20.
        entry.control->setGeometry(
            QRect(entry.placed.topLeft(), entry.placed.size().expandedTo(QSize(0, 0))));
        entry.applied = entry.control->geometry();
    }
}

QRect LockAnchors::follow(QRect rect, Qt::Edges edges, QSize growth) {
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    // When only the near edge is locked, or no edge is, this axis is left as it is.
    if (left && right)
        rect.setWidth(rect.width() + growth.width());
    else if (right)
        rect.translate(growth.width(), 0);

    const bool top = edges & Qt::TopEdge;
    const bool bottom = edges & Qt::BottomEdge;
    if (top && bottom)
        rect.setHeight(rect.height() + growth.height());
    else if (bottom)
        rect.translate(0, growth.height());
    return rect;
}
