#include "core/session/PortReturnWatch.h"

#include "core/Clock.h"

PortReturnWatch::PortReturnWatch(Clock &clock, const SerialService &service,
                                 SerialConnection &connection, std::function<void()> reopened)
    : m_service(service), m_connection(connection), m_reopened(std::move(reopened)),
      m_timer(clock.createTimer([this] { look(); })) {}

PortReturnWatch::~PortReturnWatch() = default;

void PortReturnWatch::start(const SerialPortEntry &lost) {
    m_lost = lost;
    m_timer->start(kPollMilliseconds);
}

void PortReturnWatch::stop() {
    m_timer->stop();
}

bool PortReturnWatch::isWaiting() const {
    return m_timer->isActive();
}

std::optional<SerialPortEntry> PortReturnWatch::findReturned(const SerialPortEntry &lost,
                                                             const QList<SerialPortEntry> &ports) {
    for (const SerialPortEntry &port : ports) {
        if (port.name == lost.name)
            return port;
    }
    if (lost.usbIdentity.isEmpty())
        return std::nullopt;
    for (const SerialPortEntry &port : ports) {
        if (port.usbIdentity == lost.usbIdentity)
            return port;
    }
    return std::nullopt;
}

void PortReturnWatch::look() {
    const std::optional<SerialPortEntry> port = findReturned(m_lost, m_service.ports());
    if (port) {
        m_connection.setDevice(*port);
        if (m_connection.Connect()) {
            m_reopened();
            return;
        }
    }
    m_timer->start(kPollMilliseconds);
}
