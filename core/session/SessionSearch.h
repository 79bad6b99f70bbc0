#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class SessionBuffer;

// Finds text in the bytes of a session, forward or backward from an offset and round the end
// once, in pieces of stepBytes with the event loop running between them, so a search through
// a gigabyte never holds up the window. The text is matched as UTF-8 bytes; without
// matchCase, the letters A to Z match either case. The buffer may grow during a search (what
// arrives later is not searched) but must not be cleared: cancel() first.
class SessionSearch : public QObject {
    Q_OBJECT

public:
    enum class Direction { Forward, Backward };

    // Bytes searched in one turn of the event loop, unless told otherwise.
    static constexpr qint64 kStepBytes = qint64(4) << 20;

    explicit SessionSearch(const SessionBuffer &buffer, QObject *parent = nullptr,
                           qint64 stepBytes = kStepBytes);

    // Looks for text: forward, the first match that starts at from or later, then from the
    // beginning; backward, the last match that starts before from, then from the end. Ends a
    // search under way without its signal. Empty text finds nothing.
    void start(const QByteArray &text, bool matchCase, Direction direction, qint64 from);
    // Ends a search under way with cancelled(), so that whoever said it was searching can take
    // that back: it will answer neither found() nor notFound().
    void cancel();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // The bytes [from, to) match; wrapped tells that the search went round the end to find
    // them.
    void found(qint64 from, qint64 to, bool wrapped);
    void notFound();
    void cancelled();

private:
    void stop();
    void step();
    // The first (forward) or last (backward) match starting in [first, last), or -1.
    qint64 searchRange(qint64 first, qint64 last) const;
    // The bytes [from, to) in one piece.
    QByteArray bytesOf(qint64 from, qint64 to) const;
    void finish(qint64 match);

    const SessionBuffer &m_buffer;
    const qint64 m_stepBytes;
    QTimer m_stepTimer;
    QByteArray m_text;
    bool m_matchCase = false;
    Direction m_direction = Direction::Forward;
    bool m_running = false;
    // Starts still to be searched, in the order of the search: [m_next, m_limit) of the
    // current leg; a second leg covers the part round the end.
    qint64 m_next = 0;
    qint64 m_limit = 0;
    qint64 m_wrapLimit = 0;
    bool m_wrapped = false;
};
