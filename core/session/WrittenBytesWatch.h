#pragma once

#include "core/session/SendProgress.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;

// Follows a file written to the port in one piece as the line takes it: how much is sent,
// how fast, how long the rest will take, and when it is all out.
class WrittenBytesWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int kLookIntervalMs = 100;

    // queued tells how many written bytes the line has not sent yet.
    WrittenBytesWatch(Clock &clock, std::function<qint64()> queued, QObject *parent = nullptr);
    ~WrittenBytesWatch() override;

    // bytes of name were written; a write while one is followed adds to it.
    void follow(const QString &name, qint64 bytes);
    bool isActive() const { return m_total > 0; }
    SendProgress progress() const;
    // The user stopped it: the rest will not be sent. Call before the queue is emptied.
    void stop();
    // The connection was lost with the rest of the file.
    void connectionLost();

Q_SIGNALS:
    void progressChanged();
    // "Sent 20481 bytes in 8 s", or where it stopped.
    void ended(const QString &summary);

private:
    void look();
    void end(const QString &summary);
    qint64 sent() const;
    void endStopped(qint64 sent, const QString &why);

    Clock &m_clock;
    std::function<qint64()> m_queued;
    std::unique_ptr<ClockTimer> m_timer;
    QString m_name;
    qint64 m_total = 0;
    qint64 m_startedAt = 0;
    // As last looked at: a lost connection drops the queue before it can be asked.
    qint64 m_lastSent = 0;
};
