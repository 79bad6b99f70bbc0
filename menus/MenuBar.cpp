/*
 * Builds one shared set of menus from two static tables and routes each choice to whoever takes
 * it. build turns menuTable into QMenus, building a submenu from submenuTable for each Submenu
 * item, and gives every action its item name as object name; item, allItems and choose all work by
 * that name. refresh first sets each action back to its table's autoEnable flag, then lets the
 * application callback and the front window enable more. It runs when a menu opens, when the focus
 * window changes and before a key with a modifier or F3 is matched to a shortcut. choose tries the
 * front window's handlers, then the application's, then Quit and the focused text control's
 * editing commands.
 */
#include "menus/MenuBar.h"

#include "menus/MenuBarClient.h"
#include "ui/SessionTextArea.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

namespace {

enum class ItemKind {
    Plain,
    // Carries a check mark that each choice turns on or off.
    Check,
    // One of the checked items of its submenu, the only one checked.
    Choice,
    // Opens the submenu of its name, from submenuTable().
    Submenu,
};

struct ItemEntry {
    // Becomes the action's object name, by which the item is found and dispatched.
    const char *name;
    // "-" makes the item a separator; an ampersand marks the mnemonic letter.
    const char *text;
    const char *shortcut;
    // The enabled state refresh restores before the handler levels adjust it; false items are
    // disabled unless the application or the front window enables them.
    bool autoEnable;
    // A second key for the same item, as F3 is for Find Next.
    const char *alternateShortcut = "";
    ItemKind kind = ItemKind::Plain;
};

struct MenuEntry {
    const char *name;
    const char *text;
    QList<ItemEntry> items;
};

// "Cmd" in the shortcuts below is the platform's primary modifier: Ctrl here.
const QList<MenuEntry> &menuTable() {
    // A function-local static, built once on first use and shared by every call.
    static const QList<MenuEntry> table{
        {"FileMenu",
         "&File",
         {{"FileNewTerminalWindow", "New Terminal Window", "Ctrl+N", true},
          {"FileClose", "Close", "Ctrl+W", true},
          {"UntitledSeparator", "-", "", true},
          {"FileExportTerminalLog", "Export Session Log...", "", false},
          {"FileExportTerminalLogWithTimes", "Export Session Log with Times...", "", false},
          {"UntitledSeparator0", "-", "", true},
          {"FilePageSetup", "Page Setup...", "Ctrl+Shift+P", false},
          {"FilePrint", "Print...", "Ctrl+P", false},
          {"FileQuit", "&Quit", "Ctrl+Q", true}}},
        {"EditMenu",
         "&Edit",
         {{"EditUndo", "&Undo", "Ctrl+Z", true},
          {"UntitledMenu1", "-", "", true},
          {"EditCut", "Cu&t", "Ctrl+X", true},
          {"EditCopy", "&Copy", "Ctrl+C", true},
          {"EditCopyWithTimes", "Copy with Ti&mes", "", false},
          {"EditPaste", "&Paste", "Ctrl+V", true},
          {"EditClear", "&Delete", "", true},
          {"UntitledMenu0", "-", "", true},
          {"EditSelectAll", "Select &All", "Ctrl+A", true},
          {"UntitledMenu2", "-", "", true},
          {"EditFind", "&Find...", "Ctrl+F", false},
          {"EditFindNext", "Find &Next", "Ctrl+G", false, "F3"},
          {"EditFindPrevious", "Find Pre&vious", "Ctrl+Shift+G", false, "Shift+F3"}}},
        // Shift goes with each key: Ctrl+C stays Copy, and typing in the command field never
        // sends a character by a slip. Ctrl+Shift+C is left alone as terminal emulators copy
        // with it, and Ctrl+Shift+E as input methods take it. Ctrl+Shift+U is Send File Line
        // by Line although input methods such as IBus take it for typing a character by its
        // code: there the menu still has it. Stop Sending needs no Shift, as Ctrl+. types
        // nothing.
        {"SessionMenu",
         "&Session",
         {{"SessionBeginLogging", "Begin Logging...", "Ctrl+Shift+L", false},
          {"SessionSendFile", "Send &File...", "Ctrl+Shift+O", false},
          {"SessionSendFileLineByLine", "Send File Line by L&ine...", "Ctrl+Shift+U", false},
          {"SessionStopSending", "S&top Sending", "Ctrl+.", false},
          {"SessionPacing", "&Pacing...", "", false},
          {"SessionClearAllText", "&Clear All Text", "Ctrl+Shift+K", false},
          {"UntitledMenu3", "-", "", true},
          {"SessionSendETX", "Send &ETX", "Ctrl+Shift+X", false},
          {"SessionSendLF", "Send &LF", "Ctrl+Shift+J", false},
          {"SessionSendCR", "Send C&R", "Ctrl+Shift+M", false},
          {"UntitledMenu4", "-", "", true},
          {"SessionShowTimes", "Show &Times", "Ctrl+Shift+T", true, "", ItemKind::Check},
          {"SessionTimeFormat", "Time F&ormat", "", true, "", ItemKind::Submenu},
          {"SessionLogArrivalTimes", "Log &Arrival Times", "", true, "", ItemKind::Check}}},
        {"WindowMenu", "Window", {}},
        {"HelpMenu", "Help", {{"AppleAbout", "About", "", true}}},
    };
    return table;
}

// The submenus, each opened by the item of its name.
const QList<MenuEntry> &submenuTable() {
    // Entries are matched by name to a Submenu item of menuTable; one no item names is never
    // built.
    static const QList<MenuEntry> table{
        {"SessionTimeFormat",
         "Time F&ormat",
         {{"SessionTimeFormatTimeOfDay", "Time of &Day", "", true, "", ItemKind::Choice},
          {"SessionTimeFormatDateAndTime", "Date &and Time", "", true, "", ItemKind::Choice},
          {"SessionTimeFormatSinceConnected", "Since &Connected", "", true, "", ItemKind::Choice},
          {"SessionTimeFormatSincePreviousLine", "Since &Previous Line", "", true, "",
           ItemKind::Choice},
          {"SessionTimeFormatSinceLastCommand", "Since Last Command &Sent", "", true, "",
           ItemKind::Choice}}},
    };
    return table;
}

// Stored on each table-built action; an action without it, such as a Window-menu entry added
// later, is left alone by refresh.
const char *const kAutoEnableProperty = "autoEnable";

// Null when no window is active or the active one is not a MenuBarClient.
MenuBarClient *frontClient() {
    return dynamic_cast<MenuBarClient *>(QApplication::activeWindow());
}

// The platform's editing commands, on the text control that has the focus.
void performEditCommand(const QString &itemName) {
    QWidget *focus = QApplication::focusWidget();
    // On a line field Delete acts only with a selection, since del() with none removes the
    // character after the cursor.
    if (auto *field = qobject_cast<QLineEdit *>(focus)) {
        if (itemName == QLatin1String("EditUndo"))
            field->undo();
        else if (itemName == QLatin1String("EditCut"))
            field->cut();
        else if (itemName == QLatin1String("EditCopy"))
            field->copy();
        else if (itemName == QLatin1String("EditPaste"))
            field->paste();
        else if (itemName == QLatin1String("EditClear") && field->hasSelectedText())
            field->del();
        else if (itemName == QLatin1String("EditSelectAll"))
            field->selectAll();
    } else if (auto *area = qobject_cast<SessionTextArea *>(focus)) {
        // The session text only copies and selects all; other editing items do nothing there.
        if (itemName == QLatin1String("EditCopy"))
            area->copy();
        else if (itemName == QLatin1String("EditSelectAll"))
            area->selectAll();
    }
}

// Keeps the enabled states current before a shortcut is looked up: Qt skips a
// disabled action's shortcut, and the items that depend on the front window
// start disabled.
class ShortcutRefresher : public QObject {
public:
    explicit ShortcutRefresher(MenuBar *bar) : QObject(bar), m_bar(bar) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Every table shortcut has Ctrl except F3 and Shift+F3, whose key is still F3, so
            // plain typing never pays for a refresh.
            if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
                key->key() == Qt::Key_F3)
                m_bar->refresh();
        }
        // The base filter returns false, so the event goes on to normal shortcut handling.
        return QObject::eventFilter(watched, event);
    }

private:
    MenuBar *m_bar;
};

} // namespace

MenuBar::MenuBar(QObject *parent) : QObject(parent) {
    setObjectName(QStringLiteral("MenuBar1"));
    build();
    // Without an application object the bar neither follows the focus nor refreshes before
    // shortcuts.
    if (qApp) {
        // The filter is parented to the bar and goes away with it.
        qApp->installEventFilter(new ShortcutRefresher(this));
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &MenuBar::refresh);
    }
}

// The menus belong to no window: every window's bar only shows them.
MenuBar::~MenuBar() {
    // Submenus are listed apart because adding a menu to another does not make it its owner.
    qDeleteAll(m_menus);
    qDeleteAll(m_submenus);
}

void MenuBar::build() {
    // Held in a std::function so the lambda can call itself for a submenu; it captures itself by
    // reference and so lives only during build.
    std::function<QMenu *(const MenuEntry &)> buildMenu;
    buildMenu = [this, &buildMenu](const MenuEntry &menuEntry) {
        auto *menu = new QMenu;
        menu->setObjectName(QLatin1String(menuEntry.name));
        menu->setTitle(QLatin1String(menuEntry.text));
        connect(menu, &QMenu::aboutToShow, this, &MenuBar::refresh);
        // One group per menu, made on its first Choice item, so the choices of a menu exclude each
        // other.
        QActionGroup *choices = nullptr;
        for (const ItemEntry &itemEntry : menuEntry.items) {
            const QString name = QLatin1String(itemEntry.name);
            if (itemEntry.kind == ItemKind::Submenu) {
                // An item whose name matches no entry is left out of the menu; each matching entry
                // is added.
                for (const MenuEntry &submenuEntry : submenuTable()) {
                    if (QLatin1String(submenuEntry.name) != name)
                        continue;
                    QMenu *submenu = buildMenu(submenuEntry);
                    // A submenu's item is its menu's own action.
                    submenu->menuAction()->setObjectName(name);
                    submenu->menuAction()->setProperty(kAutoEnableProperty, itemEntry.autoEnable);
                    menu->addMenu(submenu);
                    m_submenus.append(submenu);
                }
                continue;
            }
            // Separators are actions too, named and auto-enabled; allItems leaves them out.
            auto *item = new QAction(menu);
            item->setObjectName(name);
            item->setProperty(kAutoEnableProperty, itemEntry.autoEnable);
            item->setCheckable(itemEntry.kind == ItemKind::Check ||
                               itemEntry.kind == ItemKind::Choice);
            if (itemEntry.kind == ItemKind::Choice) {
                if (!choices)
                    choices = new QActionGroup(menu);
                choices->addAction(item);
            }
            if (QLatin1String(itemEntry.text) == QLatin1String("-")) {
                item->setSeparator(true);
            } else {
                item->setText(QLatin1String(itemEntry.text));
                // An empty shortcut string gives an empty key sequence, so the item has no key.
                QList<QKeySequence> shortcuts{QKeySequence(QLatin1String(itemEntry.shortcut))};
                if (*itemEntry.alternateShortcut)
                    shortcuts.append(QKeySequence(QLatin1String(itemEntry.alternateShortcut)));
                item->setShortcuts(shortcuts);
                // A window shortcut works only in a window that holds the action, which is why a
                // window without its own bar adds allItems.
                item->setShortcutContext(Qt::WindowShortcut);
                connect(item, &QAction::triggered, this, [this, name] { choose(name); });
            }
            menu->addAction(item);
        }
        return menu;
    };
    for (const MenuEntry &menuEntry : menuTable())
        m_menus.append(buildMenu(menuEntry));
}

QList<QMenu *> MenuBar::allMenus() const {
    // Top-level menus come first, so item() finds a name there before in a submenu.
    return m_menus + m_submenus;
}

QMenu *MenuBar::menu(const QString &name) const {
    // Only top-level menus; a submenu is reached through item() by its name.
    for (QMenu *menu : m_menus) {
        if (menu->objectName() == name)
            return menu;
    }
    return nullptr;
}

QMenu *MenuBar::windowMenu() const {
    return menu(QStringLiteral("WindowMenu"));
}

// A menu's own name gives its menu action: item("EditMenu") returns the action that opens Edit.
QAction *MenuBar::item(const QString &name) const {
    for (QMenu *menu : allMenus()) {
        if (menu->objectName() == name)
            return menu->menuAction();
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            if (action->objectName() == name)
                return action;
        }
    }
    return nullptr;
}

QList<QAction *> MenuBar::allItems() const {
    QList<QAction *> items;
    for (QMenu *menu : allMenus()) {
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            // Unnamed actions and separators are skipped; a submenu's action is kept as it carries
            // the item's name.
            if (!action->objectName().isEmpty() && !action->isSeparator())
                items.append(action);
        }
    }
    return items;
}

QMenuBar *MenuBar::createMenuBarFor(QWidget *window) {
    // The window owns the new bar; the shared menus stay owned by this object.
    auto *bar = new QMenuBar(window);
    for (QMenu *menu : std::as_const(m_menus))
        bar->addMenu(menu);
    return bar;
}

// Resetting before the clients run means items enabled for a window that has left the front go
// back to their table state; Find stays disabled unless the front window enables it.
void MenuBar::refresh() {
    for (QMenu *menu : allMenus()) {
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            const QVariant autoEnable = action->property(kAutoEnableProperty);
            if (autoEnable.isValid())
                action->setEnabled(autoEnable.toBool());
        }
    }
    // The application runs before the front window, so the window's setting stands where both
    // touch an item.
    if (applicationMenuBarSelected)
        applicationMenuBarSelected();
    if (MenuBarClient *front = frontClient())
        front->menuBarSelected();
}

void MenuBar::choose(const QString &itemName) {
    // Once the front window has a handler for the name, its answer is not checked and the choice
    // goes no further.
    if (MenuBarClient *front = frontClient(); front && front->menuHandlers().handles(itemName)) {
        front->menuHandlers().dispatch(itemName);
        return;
    }
    if (m_applicationHandlers.handles(itemName)) {
        m_applicationHandlers.dispatch(itemName);
        return;
    }
    // Any other name goes to the focused text control, which ignores names it does not know.
    if (itemName == QLatin1String("FileQuit"))
        Q_EMIT quitRequested();
    else
        performEditCommand(itemName);
}
