#include "app/App.h"
#include "app/GeneralModule.h"
#include "app/UtilitiesModule.h"
#include "app/WindowCascade.h"
#include "menus/MenuBar.h"
#include "menus/WindowMenuItem.h"
#include "terminal/TerminalWindow.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace GeneralModule {

namespace {

// The open terminal windows, the one brought to the front last at the end:
// each comes to the end when it opens and whenever it is activated.
QList<QPointer<TerminalWindow>> &stackingOrder() {
    static QList<QPointer<TerminalWindow>> windows;
    return windows;
}

void bringToFront(TerminalWindow *window) {
    QList<QPointer<TerminalWindow>> &windows = stackingOrder();
    windows.removeIf([window](const QPointer<TerminalWindow> &entry) {
        return entry.isNull() || entry == window;
    });
    windows.append(window);
}

void followActivation() {
    static bool following = false;
    if (following)
        return;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [] {
        if (auto *window = qobject_cast<TerminalWindow *>(QApplication::activeWindow()))
            bringToFront(window);
    });
    following = true;
}

TerminalWindow *frontmostTerminalWindow() {
    const QList<QPointer<TerminalWindow>> &windows = stackingOrder();
    for (auto window = windows.crbegin(); window != windows.crend(); ++window) {
        if (*window && (*window)->isVisible())
            return *window;
    }
    return nullptr;
}

void placeNewWindow(TerminalWindow *window) {
    TerminalWindow *front = frontmostTerminalWindow();
    if (!front)
        return;
    // The new window is not shown yet, so its frame is taken to be the front one's.
    const QSize frame = front->frameGeometry().size() - front->geometry().size();
    window->move(WindowCascade::nextPosition(front->frameGeometry(), window->size() + frame,
                                             front->screen()->availableGeometry()));
}

} // namespace

void CreateNewTerminalWindow() {
    try {
        BusyPointer::set();
        auto *window = new TerminalWindow(terminalWindowServices);
        window->setAttribute(Qt::WA_DeleteOnClose);
        followActivation();
        placeNewWindow(window);
        bringToFront(window);
        QObject::connect(window, &TerminalWindow::closed, [] {
            if (App *app = App::instance())
                app->terminalWindowClosed();
        });
        window->show();
        auto *entry = new WindowMenuItem(window, MenuBar::instance().windowMenu());
        entry->setText(window->windowTitle().replace(QLatin1Char('&'), QLatin1String("&&")));
        MenuBar::instance().windowMenu()->addAction(entry);
        BusyPointer::clear();
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Exception at GeneralModule.CreateNewTerminalWindow"));
    }
}

} // namespace GeneralModule
