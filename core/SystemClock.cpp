#include "core/SystemClock.h"

#include <QTimer>

#include <chrono>

namespace {

class QtClockTimer : public ClockTimer {
public:
    explicit QtClockTimer(std::function<void()> action) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(action));
    }
    void start(int milliseconds) override { m_timer.start(milliseconds); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

// The monotonic clock the port's reads are stamped with, so a command sent and the answer read
// are measured on one clock.
qint64 SystemClock::microseconds() const {
    using namespace std::chrono;
    return duration_cast<std::chrono::microseconds>(steady_clock::now().time_since_epoch()).count();
}

QDateTime SystemClock::currentDateTime() const {
    return QDateTime::currentDateTime();
}

std::unique_ptr<ClockTimer> SystemClock::createTimer(std::function<void()> action) {
    return std::make_unique<QtClockTimer>(std::move(action));
}

void SystemClock::callLater(int milliseconds, QObject *context, std::function<void()> call) {
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, std::move(call));
}
