#pragma once

#include <QHash>
#include <QString>

#include <functional>

// Menu-item handlers registered by item name on one level: the application, a
// terminal window or the About box. A handler returns whether it handled the choice.
class MenuHandlers {
public:
    using Handler = std::function<bool()>;

    void registerHandler(const QString &itemName, Handler handler);
    // For an owner that goes away before the menu bar does.
    void removeHandler(const QString &itemName);
    bool handles(const QString &itemName) const;
    // Runs the handler of itemName; false when there is none or it declined.
    bool dispatch(const QString &itemName) const;

private:
    QHash<QString, Handler> m_handlers;
};
