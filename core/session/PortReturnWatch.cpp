/*
 * Waits for a lost serial port to come back and reopens it. Changes from a port notifier start a
 * short settle timer, and the fallback timer looks anyway; look() finds the port by name or USB
 * identity, and reopen() tries to open it, retrying the held port on a short timer and looking
 * again every few retries. One timer carries every step, so isWaiting() is whether it runs.
 */
#include "core/session/PortReturnWatch.h"

#include "core/Clock.h"
#include "core/serial/PortChangeNotifier.h"

PortReturnWatch::PortReturnWatch(Clock &clock, const SerialService &service,
                                 SerialConnection &connection, std::function<void()> reopened,
                                 std::function<void(const QString &reason)> notOpened)
    : m_service(service), m_connection(connection), m_reopened(std::move(reopened)),
      m_notOpened(std::move(notOpened)), m_timer(clock.createTimer([this] { lookOrRetry(); })) {}

PortReturnWatch::~PortReturnWatch() = default;

void PortReturnWatch::start(const SerialPortEntry &lost) {
    m_lost = lost;
    m_found.reset();
    m_lookNext = true;
    m_changes = m_service.createChangeNotifier();
    // The notifier is the connection's context, so the link goes when stop() or the next start()
    // drops it.
    QObject::connect(m_changes.get(), &PortChangeNotifier::changed, m_changes.get(),
                     [this] { portsChanged(); });
    m_timer->start(kFallbackMilliseconds);
}

void PortReturnWatch::stop() {
    m_timer->stop();
    m_changes.reset();
}

bool PortReturnWatch::isWaiting() const {
    return m_timer->isActive();
}

std::optional<SerialPortEntry> PortReturnWatch::findReturned(const SerialPortEntry &lost,
                                                             const QList<SerialPortEntry> &ports) {
    for (const SerialPortEntry &port : ports) {
        // The same name wins first; USB identity finds a device that came back under another name,
        // and only when the lost entry has one.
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

void PortReturnWatch::portsChanged() {
    // The first change of a burst sets the look; the rest of the burst does not put it off.
    if (m_lookNext && m_timer->isActive() && m_settling)
        return;
    m_lookNext = true;
    m_settling = true;
    m_timer->start(kSettleMilliseconds);
}

void PortReturnWatch::lookOrRetry() {
    m_settling = false;
    // A held port is retried until a look is due.
    if (m_lookNext || !m_found)
        look();
    else
        reopen(*m_found);
}

void PortReturnWatch::look() {
    m_heldRetries = 0;
    m_found = findReturned(m_lost, m_service.ports());
    if (m_found) {
        reopen(*m_found);
        return;
    }
    m_lookNext = true;
    m_timer->start(kFallbackMilliseconds);
}

bool PortReturnWatch::reopen(const SerialPortEntry &port) {
    m_connection.setDevice(port);
    if (m_connection.Connect()) {
        stop();
        m_reopened();
        return true;
    }
    // With N as kFallbackMilliseconds over kHeldRetryMilliseconds, every Nth failed retry of the
    // held port looks at the port list again.
    m_lookNext = ++m_heldRetries % (kFallbackMilliseconds / kHeldRetryMilliseconds) == 0;
    m_timer->start(kHeldRetryMilliseconds);
    m_notOpened(m_connection.errorString());
    return false;
}
