#pragma once

#include <QAction>
#include <QPointer>

// One Window-menu entry. Entries are told apart by the window they stand for,
// never by their text: every new window has the same title.
class WindowMenuItem : public QAction {
    Q_OBJECT

public:
    explicit WindowMenuItem(QWidget *window, QObject *parent = nullptr);

    bool IsWindow(const QWidget *window) const { return window && window == associatedWindow; }
    // Brings the window to the front; returns false.
    bool MenuItemSelected();

    const QPointer<QWidget> associatedWindow;
};
