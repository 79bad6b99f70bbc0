/*
 * Turns appended session text into accessibility insert events, at most once per kIntervalMs.
 * textAppended announces at once when the interval has passed, and otherwise arms the clock timer
 * for the rest of it. While nobody listens, m_announcedTo just follows the buffer's end.
 */
#include "ui/SessionAnnouncer.h"

#include "core/Clock.h"
#include "core/session/SessionBuffer.h"
#include "ui/SessionTextAccessible.h"
#include "ui/SessionTextArea.h"

#include <QAccessible>

#include <algorithm>
#include <utility>

SessionAnnouncer::Listener SessionAnnouncer::desktopListener() {
    return {[] { return QAccessible::isActive(); },
            [](QAccessibleEvent &event) { QAccessible::updateAccessibility(&event); }};
}

SessionAnnouncer::SessionAnnouncer(SessionTextArea &area, Clock &clock, Listener listener,
                                   QObject *parent)
    : QObject(parent), m_area(area), m_clock(clock), m_listener(std::move(listener)),
      m_timer(clock.createTimer([this] { announce(); })) {}

SessionAnnouncer::~SessionAnnouncer() = default;

void SessionAnnouncer::textAppended() {
    if (!m_listener.isListening()) {
        m_announcedTo = m_area.buffer().size();
        return;
    }
    const qint64 since = (m_clock.microseconds() - m_lastAnnouncement) / 1000;
    // The first announcement never waits. Later text waits for the rest of the interval: arriving
    // 300 ms after the last announcement, it waits 700 ms.
    if (!m_announcedBefore || since >= kIntervalMs)
        announce();
    else
        m_timer->start(int(kIntervalMs - since));
}

void SessionAnnouncer::textCleared() {
    m_timer->stop();
    m_announcedTo = 0;
}

void SessionAnnouncer::announce() {
    const SessionBuffer &buffer = m_area.buffer();
    const qint64 size = buffer.size();
    qint64 from = std::min(m_announcedTo, size);
    // A flood keeps only its last kMostBytes, moved on to the next line start inside them when
    // there is one.
    if (size - from > kMostBytes) {
        from = size - kMostBytes;
        const qint64 nextLine = buffer.lineAt(from) + 1;
        if (nextLine < buffer.lineCount() && buffer.lineStart(nextLine) < size)
            from = buffer.lineStart(nextLine);
    }
    m_announcedTo = size;
    auto *accessible =
        dynamic_cast<SessionTextAccessible *>(QAccessible::queryAccessibleInterface(&m_area));
    if (!accessible)
        return;
    const int position = accessible->characterOfByte(from);
    const QString text = accessible->text(position, accessible->characterCount());
    // Whitespace alone is not told and does not start a new interval.
    if (text.trimmed().isEmpty())
        return;
    m_announcedBefore = true;
    m_lastAnnouncement = m_clock.microseconds();
    QAccessibleTextInsertEvent event(&m_area, position, text);
    m_listener.tell(event);
}
