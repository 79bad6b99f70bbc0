#include "app/App.h"
#include "app/GeneralModule.h"
#include "app/UtilitiesModule.h"
#include "menus/MenuBar.h"
#include "menus/WindowMenuItem.h"
#include "terminal/TerminalWindow.h"

#include <QMenu>
#include <QPointer>

namespace GeneralModule {

namespace {
constexpr int kCascadeOffset = 22;
QPointer<TerminalWindow> lastOpenedWindow;
} // namespace

void CreateNewTerminalWindow() {
    try {
        BusyPointer::set();
        auto *window = new TerminalWindow(terminalWindowServices);
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (lastOpenedWindow)
            window->move(lastOpenedWindow->pos() + QPoint(kCascadeOffset, kCascadeOffset));
        lastOpenedWindow = window;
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
