/*
 * Keeps simulated time as a list of pending entries, each with a due time in microseconds and a
 * sequence number; timers and callLater add entries, and advance runs them in due order. Timers
 * are identified by their address, and start cancels before scheduling, so one timer holds at most
 * one entry.
 */
#include "ManualClock.h"

#include <algorithm>

class ManualClockTimer : public ClockTimer {
public:
    ManualClockTimer(ManualClock &clock, std::function<void()> action)
        : m_clock(clock), m_action(std::move(action)) {}
    ~ManualClockTimer() override { m_clock.cancel(this); }

    void start(int milliseconds) override {
        m_clock.cancel(this);
        m_clock.schedule(
            {m_clock.m_now + qint64(milliseconds) * 1000, 0, this, false, nullptr, m_action});
    }
    void stop() override { m_clock.cancel(this); }
    bool isActive() const override { return m_clock.timerArmed(this); }

private:
    ManualClock &m_clock;
    std::function<void()> m_action;
};

QDateTime ManualClock::currentDateTime() const {
    return m_wallClockAtZero.addMSecs(m_now / 1000);
}

std::unique_ptr<ClockTimer> ManualClock::createTimer(std::function<void()> action) {
    return std::make_unique<ManualClockTimer>(*this, std::move(action));
}

void ManualClock::callLater(int milliseconds, QObject *context, std::function<void()> call) {
    // hasContext records that a context was given, so the call is dropped once its QPointer turns
    // null.
    schedule({m_now + qint64(milliseconds) * 1000, 0, nullptr, context != nullptr, context,
              std::move(call)});
}

void ManualClock::schedule(Entry entry) {
    entry.sequence = m_sequence++;
    m_entries.append(std::move(entry));
}

void ManualClock::cancel(const void *timer) {
    m_entries.removeIf([timer](const Entry &entry) { return entry.timer == timer; });
}

bool ManualClock::timerArmed(const ClockTimer *timer) const {
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [timer](const Entry &entry) { return entry.timer == timer; });
}

void ManualClock::advance(qint64 microseconds) {
    const qint64 target = m_now + microseconds;
    for (;;) {
        // Ties on due time go to the earlier scheduled entry; the search restarts each round
        // because a call may schedule or cancel entries.
        auto next = std::min_element(
            m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
        if (next == m_entries.end() || next->due > target)
            break;
        Entry entry = std::move(*next);
        m_entries.erase(next);
        // max keeps time from going back when holdUp already moved m_now past an entry's due time.
        m_now = std::max(m_now, entry.due);
        if (entry.hasContext && !entry.context)
            continue;
        entry.call();
    }
    m_now = target;
}
