/*
 * Keeps the Window menu's entries, the listed windows and their front-to-back order in step. add
 * puts a WindowMenuItem in the menu, lists the window and brings it to the front; remove takes it
 * out of all three. Lookups by window go through the menu's actions, matching entries by window
 * pointer, never by title. count and frontmost use the QPointer lists, which turn null once a
 * window is destroyed.
 */
#include "menus/TerminalWindowList.h"

#include "menus/WindowMenuItem.h"

#include <QMenu>

#include <algorithm>

namespace {

// Doubling each ampersand shows a title such as "A&B" as written instead of taking B as a
// mnemonic.
QString menuText(QString title) {
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

TerminalWindowList::TerminalWindowList(QMenu *windowMenu) : m_windowMenu(windowMenu) {}

TerminalWindowList::~TerminalWindowList() {
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        remove(window);
}

void TerminalWindowList::add(QWidget *window) {
    auto *entry = new WindowMenuItem(window, m_windowMenu);
    entry->setText(menuText(window->windowTitle()));
    m_windowMenu->addAction(entry);
    m_windows.append(window);
    bringToFront(window);
}

void TerminalWindowList::remove(const QWidget *window) {
    if (WindowMenuItem *entry = entryOf(window)) {
        m_windowMenu->removeAction(entry);
        entry->deleteLater();
    }
    // Entries for windows already destroyed are dropped on the same pass.
    m_windows.removeIf(
        [window](const QPointer<QWidget> &listed) { return listed.isNull() || listed == window; });
    m_stackingOrder.removeIf(
        [window](const QPointer<QWidget> &listed) { return listed.isNull() || listed == window; });
}

qint64 TerminalWindowList::count() const {
    // Counts live windows only, so a destroyed window not yet removed is not counted.
    return std::count_if(m_windows.cbegin(), m_windows.cend(),
                         [](const QPointer<QWidget> &window) { return !window.isNull(); });
}

QList<QWidget *> TerminalWindowList::windows() const {
    QList<QWidget *> listed;
    // The menu pointer turns null once the menu is destroyed.
    if (!m_windowMenu)
        return listed;
    const QList<QAction *> entries = m_windowMenu->actions();
    for (QAction *action : entries) {
        // Actions that are not window entries, and entries whose window is gone, are skipped.
        if (auto *entry = qobject_cast<WindowMenuItem *>(action); entry && entry->associatedWindow)
            listed.append(entry->associatedWindow.data());
    }
    return listed;
}

WindowMenuItem *TerminalWindowList::entryOf(const QWidget *window) const {
    if (!m_windowMenu || !window)
        return nullptr;
    const QList<QAction *> entries = m_windowMenu->actions();
    for (QAction *action : entries) {
        if (auto *entry = qobject_cast<WindowMenuItem *>(action); entry && entry->IsWindow(window))
            return entry;
    }
    return nullptr;
}

qint64 TerminalWindowList::entryPosition(const QWidget *window) const {
    WindowMenuItem *entry = entryOf(window);
    // The index counts every action in the menu, so with two other actions above them the first
    // window entry is at 2.
    return entry ? m_windowMenu->actions().indexOf(entry) : -1;
}

void TerminalWindowList::setTitle(const QWidget *window, QString title) {
    if (WindowMenuItem *entry = entryOf(window))
        entry->setText(menuText(std::move(title)));
}

void TerminalWindowList::checkOnly(const QWidget *window) {
    if (!m_windowMenu)
        return;
    const QList<QAction *> entries = m_windowMenu->actions();
    for (QAction *action : entries) {
        // A null window unchecks every entry, as IsWindow is false for null.
        if (auto *entry = qobject_cast<WindowMenuItem *>(action))
            entry->setChecked(entry->IsWindow(window));
    }
}

void TerminalWindowList::bringToFront(QWidget *window) {
    // Moving the window to the end keeps it listed once and last as the newest front.
    m_stackingOrder.removeIf(
        [window](const QPointer<QWidget> &listed) { return listed.isNull() || listed == window; });
    m_stackingOrder.append(window);
}

QWidget *TerminalWindowList::frontmost() const {
    for (auto window = m_stackingOrder.crbegin(); window != m_stackingOrder.crend(); ++window) {
        if (*window && (*window)->isVisible())
            return *window;
    }
    return nullptr;
}
