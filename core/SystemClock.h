/*
 * Implements Clock with the system's steady clock, local wall time and Qt timers for delayed
 * calls.
 */
#pragma once

#include "core/Clock.h"

class SystemClock : public Clock {
public:
    qint64 microseconds() const override;
    QDateTime currentDateTime() const override;
    std::unique_ptr<ClockTimer> createTimer(std::function<void()> action) override;
    void callLater(int milliseconds, QObject *context, std::function<void()> call) override;
};
