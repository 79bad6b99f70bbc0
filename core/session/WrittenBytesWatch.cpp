/*
 * Follows how much of one or more back-to-back writes has left the line by subtracting the bytes
 * still queued from the total followed. follow starts or extends a run and calls look, which
 * re-arms the timer every kLookIntervalMs until nothing is queued, then ends with a summary. stop
 * and connectionLost end early. end zeroes m_total, which isActive tests, so a later look, stop or
 * connectionLost does nothing.
 */
#include "core/session/WrittenBytesWatch.h"

#include "core/Clock.h"
#include "core/session/PacedLines.h"

WrittenBytesWatch::WrittenBytesWatch(Clock &clock, std::function<qint64()> queued, QObject *parent)
    : QObject(parent), m_clock(clock), m_queued(std::move(queued)),
      m_timer(clock.createTimer([this] { look(); })) {}

WrittenBytesWatch::~WrittenBytesWatch() = default;

void WrittenBytesWatch::follow(const QString &name, qint64 bytes) {
    if (bytes <= 0)
        return;
    // Only the first write of a run sets the name and the start, so the elapsed time and rate
    // cover every write added after it.
    if (!isActive()) {
        m_name = name;
        m_startedAt = m_clock.microseconds();
    }
    m_total += bytes;
    m_lastSent = 0;
    Q_EMIT progressChanged();
    look();
}

qint64 WrittenBytesWatch::sent() const {
    // Total 1000 with 300 queued gives 700; the clamp keeps the count within 0 and the total.
    return std::clamp<qint64>(m_total - m_queued(), 0, m_total);
}

void WrittenBytesWatch::look() {
    if (!isActive())
        return;
    m_lastSent = sent();
    if (m_lastSent >= m_total) {
        const qint64 elapsedMs = (m_clock.microseconds() - m_startedAt) / 1000;
        end(QStringLiteral("Sent %1 bytes in %2")
                .arg(m_total)
                .arg(PacedLines::durationText(elapsedMs)));
        return;
    }
    Q_EMIT progressChanged();
    m_timer->start(kLookIntervalMs);
}

void WrittenBytesWatch::stop() {
    if (isActive())
        endStopped(sent(), QString());
}

void WrittenBytesWatch::connectionLost() {
    if (isActive())
        endStopped(m_lastSent, QStringLiteral("the connection was lost"));
}

void WrittenBytesWatch::endStopped(qint64 sent, const QString &why) {
    QString summary = QStringLiteral("Stopped after %1 of %2 bytes").arg(sent).arg(m_total);
    if (!why.isEmpty())
        summary += QStringLiteral(": ") + why;
    end(summary);
}

void WrittenBytesWatch::end(const QString &summary) {
    m_timer->stop();
    // With the total at zero a timer tick still pending returns at once.
    m_total = 0;
    Q_EMIT ended(summary);
}

SendProgress WrittenBytesWatch::progress() const {
    SendProgress progress;
    progress.unit = SendProgress::Unit::Bytes;
    progress.name = m_name;
    progress.total = m_total;
    progress.done = isActive() ? sent() : 0;
    const qint64 active = m_clock.microseconds() - m_startedAt;
    if (progress.done > 0 && active > 0) {
        // Bytes per second: 500 done over 2,000,000 µs gives 250, so 1500 left takes 6000 ms.
        progress.rate = double(progress.done) * 1e6 / double(active);
        progress.millisecondsLeft =
            qint64(double(progress.total - progress.done) * 1000.0 / progress.rate);
    }
    return progress;
}
