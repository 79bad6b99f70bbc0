#include "menus/WindowMenuItem.h"

#include <QWidget>

WindowMenuItem::WindowMenuItem(QWidget *window, QObject *parent)
    : QAction(parent), associatedWindow(window) {
    setCheckable(true);
    connect(this, &QAction::triggered, this, [this] { MenuItemSelected(); });
}

bool WindowMenuItem::MenuItemSelected() {
    if (associatedWindow) {
        // Only a minimised window changes state: a maximised or full-screen
        // one stays so, and one minimised from maximised comes back maximised.
        if (associatedWindow->isMinimized())
            associatedWindow->setWindowState(associatedWindow->windowState() &
                                             ~Qt::WindowMinimized);
        associatedWindow->show();
        associatedWindow->raise();
        associatedWindow->activateWindow();
    }
    return false;
}
