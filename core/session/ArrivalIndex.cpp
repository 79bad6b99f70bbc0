/*
 * Keeps read stamps as a stream of variable-length differences, with a full stamp at every
 * kStampsPerCheckpoint-th one, and keeps events in a plain vector. addRead appends and holds in
 * m_last the stamp exactly as walk will decode it, which the next difference is taken from. The
 * lookups find a checkpoint by binary search and then decode forward from it with walk.
 * lastEventAtOrBefore's binary search relies on events being added in order of monotonic time.
 */
#include "core/session/ArrivalIndex.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The monotonic time is taken as the wall clock's difference while the two agree to this:
// both are read to the millisecond, so they part by one now and then without either moving.
constexpr qint64 kClocksAgreeMs = 1;

// Maps signed to unsigned so that small values of either sign stay short in the variable-length
// encoding: 0 gives 0, -1 gives 1, 1 gives 2, -2 gives 3.
quint64 zigzag(qint64 value) {
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

// The inverse of zigzag: 3 gives 1 ^ -1, which is -2.
qint64 unzigzag(quint64 value) {
    return qint64(value >> 1) ^ -qint64(value & 1);
}

// What a deque of count elements of the size takes: libstdc++ keeps them in blocks of 512
// bytes, one more than it needs, and a map of pointers to the blocks.
qint64 dequeBytes(qint64 count, qint64 size) {
    // For one-byte elements 512 fit in a block, and larger elements get at least one per block.
    // For example, 1000 bytes need 1000/512+1 = 2 blocks of 512 bytes, plus a map of max(8, 4) = 8
    // pointers.
    const qint64 perBlock = std::max<qint64>(1, 512 / size);
    const qint64 blocks = count / perBlock + 1;
    return blocks * perBlock * size + std::max<qint64>(8, blocks + 2) * qint64(sizeof(void *));
}

} // namespace

bool ArrivalIndex::addRead(qint64 offset, const Moment &moment) {
    // A read that is not past the last kept offset, or that came in the same wall-clock
    // millisecond, is refused; the first read is always kept.
    if (m_stampCount > 0 && (offset <= m_last.offset || moment.utcMs == m_last.moment.utcMs))
        return false;
    // Every kStampsPerCheckpoint-th kept stamp, counting from the first, is stored whole as a
    // checkpoint holding where the following differences start, and it adds no difference bytes.
    if (m_stampCount % kStampsPerCheckpoint == 0) {
        m_checkpoints.push_back({{offset, moment}, qint64(m_differences.size())});
        m_last = {offset, moment};
        ++m_stampCount;
        return true;
    }
    const qint64 utcDifference = moment.utcMs - m_last.moment.utcMs;
    // The monotonic time is predicted as the last kept one plus the wall clock's step, and only a
    // miss of more than kClocksAgreeMs is stored.
    const qint64 predicted = m_last.moment.monotonicMs + utcDifference;
    const qint64 correction = moment.monotonicMs - predicted;
    const bool corrected = std::abs(correction) > kClocksAgreeMs;
    putNumber(quint64(offset - m_last.offset));
    // The low bit says whether a correction follows. For example, an offset step of 40 with 10 ms
    // on both clocks stores 40, then zigzag(10)<<1 = 40: two bytes in all.
    putNumber(zigzag(utcDifference) << 1 | (corrected ? 1 : 0));
    if (corrected)
        putNumber(zigzag(correction));
    // When there is no correction, the predicted time is kept, which is exactly what walk decodes,
    // so later predictions start from the decoded value and the errors do not add up.
    m_last = {offset, {moment.utcMs, corrected ? moment.monotonicMs : predicted}};
    ++m_stampCount;
    return true;
}

void ArrivalIndex::addEvent(EventKind kind, qint64 offset, const Moment &moment) {
    m_events.push_back({kind, offset, moment});
}

void ArrivalIndex::clear() {
    // Swapped with empty ones: a deque's clear keeps a block and its map.
    std::deque<Checkpoint>().swap(m_checkpoints);
    std::deque<quint8>().swap(m_differences);
    std::vector<Event>().swap(m_events);
    // After clear, the next read starts a new checkpoint, since the count is zero again.
    m_stampCount = 0;
    m_last = {};
}

void ArrivalIndex::putNumber(quint64 value) {
    // Seven bits per byte, lowest first, with the high bit set on every byte except the last: 300
    // becomes 0xAC 0x02.
    while (value >= 0x80) {
        m_differences.push_back(quint8(value | 0x80));
        value >>= 7;
    }
    m_differences.push_back(quint8(value));
}

quint64 ArrivalIndex::takeNumber(qint64 &position) const {
    quint64 value = 0;
    for (int shift = 0;; shift += 7) {
        // There is no bounds check, so position must point at the start of a number written by
        // putNumber.
        const quint8 byte = m_differences[size_t(position++)];
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

template <typename Visit> void ArrivalIndex::walk(size_t checkpoint, Visit visit) const {
    for (; checkpoint < m_checkpoints.size(); ++checkpoint) {
        Stamp stamp = m_checkpoints[checkpoint].stamp;
        if (!visit(stamp))
            return;
        qint64 position = m_checkpoints[checkpoint].position;
        // A checkpoint's differences run up to the next checkpoint's position, or to the end of
        // the stream for the last checkpoint.
        const qint64 end = checkpoint + 1 < m_checkpoints.size()
                               ? m_checkpoints[checkpoint + 1].position
                               : qint64(m_differences.size());
        while (position < end) {
            stamp.offset += qint64(takeNumber(position));
            const quint64 time = takeNumber(position);
            // Adds the wall clock's step to both times and then any correction to the monotonic
            // time, mirroring addRead.
            const qint64 utcDifference = unzigzag(time >> 1);
            stamp.moment.utcMs += utcDifference;
            stamp.moment.monotonicMs += utcDifference;
            if (time & 1)
                stamp.moment.monotonicMs += unzigzag(takeNumber(position));
            if (!visit(stamp))
                return;
        }
    }
}

size_t ArrivalIndex::checkpointOf(qint64 offset) const {
    const auto after = std::upper_bound(
        m_checkpoints.begin(), m_checkpoints.end(), offset,
        [](qint64 at, const Checkpoint &point) { return at < point.stamp.offset; });
    // The last checkpoint at or before offset; an offset before the first checkpoint gives the
    // first one.
    return after == m_checkpoints.begin() ? 0 : size_t(after - m_checkpoints.begin() - 1);
}

ArrivalIndex::Stamp ArrivalIndex::stampAt(qint64 offset) const {
    // stampsFrom with from and to equal returns at most the covering stamp, which is the first
    // stamp when offset lies before every stamp.
    const std::vector<Stamp> covering = stampsFrom(offset, offset);
    return covering.empty() ? Stamp() : covering.front();
}

std::vector<ArrivalIndex::Stamp> ArrivalIndex::stampsFrom(qint64 from, qint64 to) const {
    std::vector<Stamp> stamps;
    if (isEmpty())
        return stamps;
    walk(checkpointOf(from), [&](const Stamp &stamp) {
        // The first stamp visited is always kept, and each later one not past from replaces it, so
        // front ends up as the stamp covering from. For example, with stamps at 0, 50 and 100,
        // from 60 and to 120: front becomes 50, then 100 is added.
        if (stamp.offset <= from || stamps.empty()) {
            if (stamps.empty())
                stamps.push_back(stamp);
            else if (stamp.offset <= from)
                stamps.front() = stamp;
            return true;
        }
        // Decoding stops at the first stamp at or past to.
        if (stamp.offset >= to)
            return false;
        stamps.push_back(stamp);
        return true;
    });
    return stamps;
}

const ArrivalIndex::Event *ArrivalIndex::lastEventAtOrBefore(EventKind kind,
                                                             qint64 monotonicMs) const {
    // A binary search by monotonic time, then a backward scan for the kind, which may run back to
    // the first event when that kind is rare.
    const auto after = std::upper_bound(
        m_events.begin(), m_events.end(), monotonicMs,
        [](qint64 at, const Event &event) { return at < event.moment.monotonicMs; });
    for (auto event = std::make_reverse_iterator(after); event != m_events.rend(); ++event) {
        if (event->kind == kind)
            return &*event;
    }
    return nullptr;
}

qint64 ArrivalIndex::memoryBytes() const {
    // Events are counted by the vector's capacity, and the two deques by the estimate above.
    return qint64(sizeof(*this)) + dequeBytes(qint64(m_differences.size()), 1) +
           dequeBytes(qint64(m_checkpoints.size()), qint64(sizeof(Checkpoint))) +
           qint64(m_events.capacity() * sizeof(Event));
}
