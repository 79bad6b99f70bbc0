/*
 * A TerminalWindow is built under the busy pointer, placed a cascade step from the front window,
 * shown and listed. Any exception on the way becomes a debug message and a null result.
 */
#include "app/CreateNewTerminalWindow.h"

#include "app/App.h"
#include "app/WindowCascade.h"
#include "core/modules/GeneralModule.h"
#include "core/modules/UtilitiesModule.h"
#include "menus/TerminalWindowList.h"
#include "terminal/TerminalWindow.h"

#include <QScreen>

namespace GeneralModule {

namespace {

void placeNewWindow(TerminalWindow *window, const TerminalWindowList &windows) {
    QWidget *front = windows.frontmost();
    // With no front window, the new window keeps the position it was built with.
    if (!front)
        return;
    // The new window is not shown yet, so its frame is taken to be the front one's.
    const QSize frame = front->frameGeometry().size() - front->geometry().size();
    // The frame is the front window's outer size minus its inner size. For example, an 802×628
    // frame around 800×600 gives 2×28, which is added to the new window's size.
    window->move(WindowCascade::nextPosition(front->frameGeometry(), window->size() + frame,
                                             front->screen()->availableGeometry()));
}

} // namespace

TerminalWindow *CreateNewTerminalWindow(const WindowServices &services) {
    try {
        BusyPointer::set();
        auto *window = new TerminalWindow(services);
        window->setAttribute(Qt::WA_DeleteOnClose);
        placeNewWindow(window, *services.windows);
        window->show();
        // The window is listed only after it has been placed, so frontmost above was still the
        // previous front window.
        services.windows->add(window);
        BusyPointer::clear();
        return window;
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Exception at GeneralModule.CreateNewTerminalWindow"));
        return nullptr;
    }
}

} // namespace GeneralModule
