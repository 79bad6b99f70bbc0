#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;
class SerialConnection;

// Connects again to a network port whose connection was lost, until it opens or the watch is
// stopped: after 1, 2, 4 and 8 seconds, then every 10 seconds. A server that restarts is back
// within a moment, and one that is down for long is not asked more than a few times a minute.
class NetworkReturnWatch {
public:
    static constexpr int kFirstDelays[] = {1000, 2000, 4000, 8000};
    static constexpr int kLaterDelayMilliseconds = 10000;

    // reopened runs once the connection is open again; the watch has stopped by then.
    // notOpened runs with the connection's reason after each try that failed.
    NetworkReturnWatch(Clock &clock, SerialConnection &connection, std::function<void()> reopened,
                       std::function<void(const QString &reason)> notOpened);
    ~NetworkReturnWatch();

    void start();
    void stop();
    // Between start() and the connection's return or stop(), a try under way included.
    bool isWaiting() const { return m_waiting; }

private:
    void tryAgain();
    void connectFinished(bool opened);
    void armNextTry();

    SerialConnection &m_connection;
    std::function<void()> m_reopened;
    std::function<void(const QString &reason)> m_notOpened;
    std::unique_ptr<ClockTimer> m_timer;
    QMetaObject::Connection m_finished;
    bool m_waiting = false;
    bool m_trying = false;
    int m_tries = 0;
};
