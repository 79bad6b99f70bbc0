#include "core/SystemClock.h"

#include <QTimer>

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

SystemClock::SystemClock() {
    m_elapsed.start();
}

qint64 SystemClock::microseconds() const {
    return m_elapsed.nsecsElapsed() / 1000;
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
