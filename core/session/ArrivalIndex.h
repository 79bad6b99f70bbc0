#pragma once

#include <QtGlobal>

#include <deque>
#include <vector>

// When each of a session's bytes arrived, kept beside the bytes for the whole session: a stamp
// (the offset of the first byte a read brought, and the moment it left the kernel) for every
// read, and a record of every command sent and every loss and return of the connection.
//
// A day at 115200 baud brings millions of reads, so the stamps are kept as differences from
// the stamp before, a few bytes each, with a full stamp every kStampsPerCheckpoint to find
// one without reading from the start. The monotonic time is kept as the wall clock's
// difference unless the two clocks part by more than a millisecond, which leaves a time
// between two stamps at most a millisecond off.
class ArrivalIndex {
public:
    struct Moment {
        // The wall clock, UTC, in milliseconds since the epoch.
        qint64 utcMs = 0;
        // Milliseconds on a clock that only goes forward; only differences mean anything.
        qint64 monotonicMs = 0;
    };
    struct Stamp {
        qint64 offset = 0;
        Moment moment;
    };
    enum class EventKind { Sent, Lost, Restored };
    struct Event {
        EventKind kind = EventKind::Sent;
        // The session bytes received before it.
        qint64 offset = 0;
        Moment moment;
    };

    static constexpr int kStampsPerCheckpoint = 128;

    // The bytes from offset on were read at moment. Offsets must not go back. A read in the
    // same millisecond as the one before adds nothing, since no time shown could tell them
    // apart: false then.
    bool addRead(qint64 offset, const Moment &moment);
    void addEvent(EventKind kind, qint64 offset, const Moment &moment);
    void clear();

    qint64 stampCount() const { return m_stampCount; }
    bool isEmpty() const { return m_stampCount == 0; }
    // The stamp of the read that brought the byte at offset; the first stamp for an offset
    // before it. The index must not be empty.
    Stamp stampAt(qint64 offset) const;
    // The stamp that covers from, then every later one that starts before to.
    std::vector<Stamp> stampsFrom(qint64 from, qint64 to) const;
    const std::vector<Event> &events() const { return m_events; }
    // The newest event of the kind at or before the monotonic time; null when there is none.
    const Event *lastEventAtOrBefore(EventKind kind, qint64 monotonicMs) const;

    // What the index takes in memory, its containers' own bookkeeping included.
    qint64 memoryBytes() const;

private:
    struct Checkpoint {
        Stamp stamp;
        // Where the differences of the stamps after it begin.
        qint64 position = 0;
    };
    // Decodes the stamps of the checkpoint at index in turn, calling visit(stamp) until it
    // returns false.
    template <typename Visit> void walk(size_t checkpoint, Visit visit) const;
    size_t checkpointOf(qint64 offset) const;
    void putNumber(quint64 value);
    quint64 takeNumber(qint64 &position) const;

    std::deque<Checkpoint> m_checkpoints;
    std::deque<quint8> m_differences;
    qint64 m_stampCount = 0;
    Stamp m_last;
    std::vector<Event> m_events;
};
