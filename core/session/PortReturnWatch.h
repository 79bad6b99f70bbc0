#pragma once

#include "core/serial/SerialService.h"

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class PortChangeNotifier;

// Waits for a lost port to come back and opens the connection on it again, at the rate the
// connection has. The port is known again by its name or, for a USB adapter that comes back
// under another name, by its vendor, product and serial number. Listing the ports walks every
// tty the system has, so the ports are listed when the service tells of a change, and only
// every kFallbackMilliseconds otherwise. A port that is there but does not open (another
// program took it) is tried again every kHeldRetryMilliseconds without listing.
class PortReturnWatch {
public:
    // A device's node comes a moment before its links and its permissions: one look after a
    // burst of changes sees them all.
    static constexpr int kSettleMilliseconds = 100;
    static constexpr int kFallbackMilliseconds = 5000;
    static constexpr int kHeldRetryMilliseconds = 1000;

    // reopened runs once the connection is open again; the watch has stopped by then.
    // notOpened runs with the connection's reason each time the port is there and does not open.
    PortReturnWatch(Clock &clock, const SerialService &service, SerialConnection &connection,
                    std::function<void()> reopened,
                    std::function<void(const QString &reason)> notOpened);
    ~PortReturnWatch();

    void start(const SerialPortEntry &lost);
    void stop();
    bool isWaiting() const;

    // The port in ports that is the lost one come back, if any.
    static std::optional<SerialPortEntry> findReturned(const SerialPortEntry &lost,
                                                       const QList<SerialPortEntry> &ports);

private:
    void lookOrRetry();
    void portsChanged();
    void look();
    // Opens the connection on the port; false, with the next try armed, when it does not open.
    bool reopen(const SerialPortEntry &port);

    const SerialService &m_service;
    SerialConnection &m_connection;
    std::function<void()> m_reopened;
    std::function<void(const QString &reason)> m_notOpened;
    std::unique_ptr<ClockTimer> m_timer;
    // While waiting only: the watches cost the system nothing the rest of the time.
    std::unique_ptr<PortChangeNotifier> m_changes;
    SerialPortEntry m_lost;
    // The next tick lists the ports; false while a listed port is tried again as it is.
    bool m_lookNext = true;
    // The armed tick is the look after a change.
    bool m_settling = false;
    // Tries of a found port since it was listed: every so many, the ports are listed again, in
    // case it went and came back under another name.
    int m_heldRetries = 0;
    std::optional<SerialPortEntry> m_found;
};
