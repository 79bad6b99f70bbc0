/*
 * Maps each item name to one handler; registering a name again replaces its handler, and dispatch
 * returns that handler's answer, or false when there is none.
 */
#include "menus/MenuHandlers.h"

void MenuHandlers::registerHandler(const QString &itemName, Handler handler) {
    m_handlers.insert(itemName, std::move(handler));
}

void MenuHandlers::removeHandler(const QString &itemName) {
    m_handlers.remove(itemName);
}

bool MenuHandlers::handles(const QString &itemName) const {
    return m_handlers.contains(itemName);
}

bool MenuHandlers::dispatch(const QString &itemName) const {
    const auto handler = m_handlers.constFind(itemName);
    return handler != m_handlers.cend() && (*handler)();
}
