/*
 * Maps UTF-16 positions of the text to bytes by walking the buffer one unit at a time. catchUp
 * extends m_settled over the units that later bytes cannot change, and leaves a Place in m_marks
 * every m_spacing bytes. Each query runs catchUp first, then walks forward from the last mark at
 * or before its target, so it decodes about a spacing of bytes plus the unsettled tail.
 */
#include "core/session/SessionTextOffsets.h"

#include "core/session/SessionBuffer.h"

#include <QChar>

#include <algorithm>

namespace {

// The bytes of the longest UTF-8 sequence.
constexpr qint64 kLongestUnit = 4;

} // namespace

SessionTextOffsets::SessionTextOffsets(const SessionBuffer &buffer, qint64 spacing)
    : m_buffer(buffer), m_spacing(std::max<qint64>(1, spacing)), m_marks{Place{}} {}

SessionTextOffsets::Place SessionTextOffsets::unitAt(qint64 byte) const {
    const QByteArrayView piece = m_buffer.piece(byte);
    const qint64 run = SessionBuffer::printableRun(piece.data(), piece.size());
    if (run > 0)
        return {run, run};
    const qint64 end = m_buffer.size();
    if (piece[0] == '\n')
        return {1, byte > 0 && m_buffer.at(byte - 1) == '\r' ? 0 : 1};
    if (piece[0] == '\r')
        return {byte + 1 < end && m_buffer.at(byte + 1) == '\n' ? 2 : 1, 1};
    char32_t shown = 0;
    const int length = m_buffer.unitAt(byte, end, &shown);
    return {length, QChar::requiresSurrogates(shown) ? 2 : 1};
}

void SessionTextOffsets::catchUp() {
    // After a clear, or with a buffer smaller than what was settled, the counted places are wrong,
    // so counting starts again from byte 0.
    if (m_buffer.clears() != m_clears || m_buffer.size() < m_settled.byte) {
        m_clears = m_buffer.clears();
        m_marks = {Place{}};
        m_settled = {};
    }
    const qint64 end = m_buffer.size();
    while (m_settled.byte < end) {
        // A byte above 0x7F within 4 bytes of the end may begin a sequence that later bytes
        // complete and lengthen, so it stays unsettled.
        if (static_cast<unsigned char>(m_buffer.at(m_settled.byte)) >= 0x80 &&
            end - m_settled.byte < kLongestUnit)
            break;
        const Place unit = unitAt(m_settled.byte);
        m_settled.byte += unit.byte;
        m_settled.character += unit.character;
        if (m_settled.byte - m_marks.back().byte >= m_spacing)
            m_marks.push_back(m_settled);
    }
}

qint64 SessionTextOffsets::characterCount() {
    catchUp();
    Place place = m_settled;
    while (place.byte < m_buffer.size()) {
        const Place unit = unitAt(place.byte);
        place.byte += unit.byte;
        place.character += unit.character;
    }
    return place.character;
}

SessionTextOffsets::Place SessionTextOffsets::startOfUnit(qint64 target, bool byCharacter) {
    catchUp();
    const auto after = std::upper_bound(
        m_marks.cbegin(), m_marks.cend(), target, [byCharacter](qint64 value, const Place &mark) {
            return value < (byCharacter ? mark.character : mark.byte);
        });
    Place place = *(after - 1);
    while (place.byte < m_buffer.size()) {
        Place unit = unitAt(place.byte);
        // A run is split where it holds the target: one byte is one character there.
        if (unit.byte == unit.character && unit.byte > 1) {
            const qint64 inside = target - (byCharacter ? place.character : place.byte);
            if (inside < unit.byte) {
                place.byte += inside;
                place.character += inside;
                return place;
            }
        }
        if ((byCharacter ? place.character + unit.character : place.byte + unit.byte) > target) {
            // The LF of a pair whose CR came in an earlier piece belongs to the CR's break.
            if (unit.character == 0)
                return {place.byte - 1, place.character - 1};
            return place;
        }
        place.byte += unit.byte;
        place.character += unit.character;
    }
    return place;
}

qint64 SessionTextOffsets::byteOfCharacter(qint64 position) {
    return startOfUnit(position, true).byte;
}

qint64 SessionTextOffsets::characterOfByte(qint64 byte) {
    return startOfUnit(byte, false).character;
}

QString SessionTextOffsets::text(qint64 from, qint64 to) {
    if (to <= from)
        return {};
    const Place first = startOfUnit(from, true);
    Place last = startOfUnit(to, true);
    // When to falls on the second half of a surrogate pair, last is the pair's start, so the
    // pair's bytes are added. mid then skips a first half that lies before from.
    if (last.character < to && last.byte < m_buffer.size())
        last.byte += unitAt(last.byte).byte;
    return m_buffer.decode(first.byte, last.byte).mid(from - first.character, to - from);
}
