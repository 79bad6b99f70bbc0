#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMenu;
class WindowMenuItem;

// The open terminal windows, one entry each in the Window menu, in the order they were listed.
// It is the one record of which windows are open: their number, their entries and which of
// them came to the front last.
class TerminalWindowList {
public:
    explicit TerminalWindowList(QMenu *windowMenu);
    ~TerminalWindowList();

    TerminalWindowList(const TerminalWindowList &) = delete;
    TerminalWindowList &operator=(const TerminalWindowList &) = delete;

    // Appends the window's entry, showing its title at this moment.
    void add(QWidget *window);
    // Takes the window's entry out of the Window menu.
    void remove(const QWidget *window);

    qint64 count() const;
    // The listed windows, in Window-menu order.
    QList<QWidget *> windows() const;
    // Where the window's entry is in the Window menu, or -1.
    qint64 entryPosition(const QWidget *window) const;
    void setTitle(const QWidget *window, QString title);
    // Checks the entry of window and unchecks every other.
    void checkOnly(const QWidget *window);

    // The window came to the front.
    void bringToFront(QWidget *window);
    // The visible listed window that came to the front last, or null.
    QWidget *frontmost() const;

private:
    WindowMenuItem *entryOf(const QWidget *window) const;

    QPointer<QMenu> m_windowMenu;
    QList<QPointer<QWidget>> m_windows;
    // Least recently at the front first.
    QList<QPointer<QWidget>> m_stackingOrder;
};
