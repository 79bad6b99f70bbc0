#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;

// A single-shot timer whose ticks come from a Clock, so tests can drive it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    // Arms the timer for one tick; arming an armed timer restarts it.
    virtual void start(int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic; only differences are meaningful.
    virtual qint64 microseconds() const = 0;
    // Local wall-clock time, for the stamps people read.
    virtual QDateTime currentDateTime() const = 0;
    virtual std::unique_ptr<ClockTimer> createTimer(std::function<void()> action) = 0;
    // Runs call on the event loop after the delay; dropped when context is destroyed first.
    virtual void callLater(int milliseconds, QObject *context, std::function<void()> call) = 0;
};
