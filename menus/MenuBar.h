#pragma once

#include "menus/MenuHandlers.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The one menu bar, shared by the application and every window: each window's
// QMenuBar shows the same QMenu objects, so an item's text, enabling and the
// Window menu's entries are the same everywhere. The application context holds it
// and hands it to the windows in their services.
class MenuBar : public QObject {
    Q_OBJECT

public:
    // MenuBar1. Under an application object it follows the focus and the shortcuts.
    explicit MenuBar(QObject *parent = nullptr);
    ~MenuBar() override;

    MenuBar(const MenuBar &) = delete;
    MenuBar &operator=(const MenuBar &) = delete;

    // A menu or item by name, anywhere in the bar; null when there is none.
    QAction *item(const QString &name) const;
    QMenu *menu(const QString &name) const;
    QMenu *windowMenu() const;
    // Every named item, so a window without a menu bar of its own still takes the shortcuts.
    QList<QAction *> allItems() const;

    // A menu bar for window showing the shared menus.
    QMenuBar *createMenuBarFor(QWidget *window);

    MenuHandlers &applicationHandlers() { return m_applicationHandlers; }
    std::function<void()> applicationMenuBarSelected;

    // Runs the enabling rules against the front window.
    void refresh();

Q_SIGNALS:
    // Quit was chosen; the application runs its quit sequence.
    void quitRequested();

private:
    void build();
    QList<QMenu *> allMenus() const;
    void choose(const QString &itemName);

    QList<QMenu *> m_menus;
    // The menus opened from an item of another menu; they are not on the bar.
    QList<QMenu *> m_submenus;
    MenuHandlers m_applicationHandlers;
};
