#pragma once

#include "core/Clock.h"

#include <QList>
#include <QPointer>

// Time stands still until advance() moves it; timers and deferred calls that
// fall due on the way run in time order, each with the clock set to its moment.
class ManualClock : public Clock {
public:
    qint64 microseconds() const override { return m_now; }
    QDateTime currentDateTime() const override;
    std::unique_ptr<ClockTimer> createTimer(std::function<void()> action) override;
    void callLater(int milliseconds, QObject *context, std::function<void()> call) override;

    void setDateTime(const QDateTime &wallClockAtZero) { m_wallClockAtZero = wallClockAtZero; }
    void advance(qint64 microseconds);
    void advanceMs(qint64 milliseconds) { advance(milliseconds * 1000); }
    // Runs what is due now without moving time.
    void runDue() { advance(0); }
    // The event loop is held up (a long call on its thread): time passes and nothing runs.
    // What fell due meanwhile runs late, at the next advance or runDue.
    void holdUp(qint64 milliseconds) { m_now += milliseconds * 1000; }
    int pendingCount() const { return int(m_entries.size()); }
    bool timerArmed(const ClockTimer *timer) const;

private:
    friend class ManualClockTimer;
    struct Entry {
        qint64 due;
        quint64 sequence;
        const void *timer; // the arming timer, or null for a deferred call
        bool hasContext;
        QPointer<QObject> context;
        std::function<void()> call;
    };
    void schedule(Entry entry);
    void cancel(const void *timer);

    qint64 m_now = 0;
    quint64 m_sequence = 0;
    QList<Entry> m_entries;
    QDateTime m_wallClockAtZero = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53));
};
