#pragma once

#include <QObject>

// Tells when the list of ports may have changed: a device, or a link to one, came or went. A
// notifier that never tells (the default) leaves whoever waits to its slow looks.
class PortChangeNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};
