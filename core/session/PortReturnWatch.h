#pragma once

#include "core/serial/SerialService.h"

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;

// Waits for a lost port to come back and opens the connection on it again, at the rate the
// connection has. The port is known again by its name or, for a USB adapter that comes back
// under another name, by its vendor, product and serial number. The ports are listed every
// kPollMilliseconds; a port that is there but does not open (another program took it) is
// tried again at the next look.
class PortReturnWatch {
public:
    static constexpr int kPollMilliseconds = 500;

    // reopened runs once the connection is open again; the watch has stopped by then.
    PortReturnWatch(Clock &clock, const SerialService &service, SerialConnection &connection,
                    std::function<void()> reopened);
    ~PortReturnWatch();

    void start(const SerialPortEntry &lost);
    void stop();
    bool isWaiting() const;

    // The port in ports that is the lost one come back, if any.
    static std::optional<SerialPortEntry> findReturned(const SerialPortEntry &lost,
                                                       const QList<SerialPortEntry> &ports);

private:
    void look();

    const SerialService &m_service;
    SerialConnection &m_connection;
    std::function<void()> m_reopened;
    std::unique_ptr<ClockTimer> m_timer;
    SerialPortEntry m_lost;
};
