#include "menus/WindowMenuItem.h"

#include <QWidget>

WindowMenuItem::WindowMenuItem(QWidget *window, QObject *parent)
    : QAction(parent), associatedWindow(window) {
    setCheckable(true);
    connect(this, &QAction::triggered, this, [this] { MenuItemSelected(); });
}

bool WindowMenuItem::MenuItemSelected() {
    if (associatedWindow) {
        associatedWindow->showNormal();
        associatedWindow->raise();
        associatedWindow->activateWindow();
    }
    return false;
}
