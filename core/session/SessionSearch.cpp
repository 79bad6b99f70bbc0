/*
 * Runs a byte search as a chain of steps on a zero-interval single-shot timer. start sets up the
 * first leg of starts, each step searches up to stepBytes of them, and once a leg is used up
 * without a match, the leg round the end of the buffer follows, once. searchRange joins the bytes
 * a step can reach through bytesOf and runs a Boyer–Moore–Horspool search over them, reversed for
 * a backward search.
 */
#include "core/session/SessionSearch.h"

#include "core/session/SessionBuffer.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// Only a to z are folded: bytes of UTF-8 sequences and all other bytes compare as they are.
char folded(char byte) {
    return byte >= 'a' && byte <= 'z' ? char(byte - 'a' + 'A') : byte;
}

struct FoldedEqual {
    bool operator()(char a, char b) const { return folded(a) == folded(b); }
};

// The searcher needs bytes that FoldedEqual takes as equal to hash alike, so the folded byte is
// hashed.
struct FoldedHash {
    std::size_t operator()(char byte) const { return std::hash<char>()(folded(byte)); }
};

} // namespace

SessionSearch::SessionSearch(const SessionBuffer &buffer, QObject *parent, qint64 stepBytes)
    : QObject(parent), m_buffer(buffer), m_stepBytes(stepBytes) {
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &SessionSearch::step);
}

void SessionSearch::start(const QByteArray &text, bool matchCase, Direction direction,
                          qint64 from) {
    stop();
    const qint64 size = m_buffer.size();
    from = std::clamp<qint64>(from, 0, size);
    m_text = text;
    m_matchCase = matchCase;
    m_direction = direction;
    m_wrapped = false;
    m_running = true;
    // Forward walks starts upwards: [from, size), then [0, from). Backward walks them
    // downwards: [0, from) from its top, then [from, size) from its top.
    if (direction == Direction::Forward) {
        m_next = from;
        m_limit = size;
        m_wrapLimit = from;
    } else {
        m_next = from;
        m_limit = 0;
        m_wrapLimit = from;
    }
    m_stepTimer.start();
}

void SessionSearch::cancel() {
    const bool wasRunning = m_running;
    stop();
    if (wasRunning)
        Q_EMIT cancelled();
}

void SessionSearch::stop() {
    m_stepTimer.stop();
    m_running = false;
}

void SessionSearch::step() {
    if (!m_running)
        return;
    // An empty text, or a buffer shorter than the text, ends the search with notFound at once.
    if (m_text.isEmpty() || m_buffer.size() < m_text.size()) {
        finish(-1);
        return;
    }
    const qint64 size = m_buffer.size();
    qint64 match = -1;
    if (m_direction == Direction::Forward) {
        // A forward step takes the starts from m_next up to stepBytes on, clipped to the leg's
        // limit; a backward step takes as many below m_next, clipped to m_limit.
        const qint64 last = std::min(m_next + m_stepBytes, m_limit);
        match = searchRange(m_next, last);
        m_next = last;
    } else {
        const qint64 first = std::max(m_next - m_stepBytes, m_limit);
        match = searchRange(first, m_next);
        m_next = first;
    }
    if (match >= 0) {
        finish(match);
        return;
    }
    // When the first leg is used up, the second starts from the other end of the buffer and stops
    // at the original from, so no start is tried twice.
    if (m_next == m_limit) {
        if (m_wrapped) {
            finish(-1);
            return;
        }
        m_wrapped = true;
        if (m_direction == Direction::Forward) {
            m_next = 0;
            m_limit = m_wrapLimit;
        } else {
            m_next = size;
            m_limit = m_wrapLimit;
        }
    }
    m_stepTimer.start();
}

qint64 SessionSearch::searchRange(qint64 first, qint64 last) const {
    const qint64 length = m_text.size();
    // The window runs length - 1 bytes past last, so that a match starting at last - 1 fits, and
    // is clipped to the buffer. With first 0, last 4 and a 3-byte text, bytes [0, 6) are read and
    // starts 0 to 3 are tried.
    const qint64 end = std::min(last + length - 1, m_buffer.size());
    if (first >= last || end - first < length)
        return -1;
    const QByteArray window = bytesOf(first, end);
    const char *begin = window.constData();
    const char *stop = begin + window.size();
    const char *at = nullptr;
    if (m_direction == Direction::Forward) {
        at = m_matchCase
                 ? std::search(begin, stop,
                               std::boyer_moore_horspool_searcher(m_text.cbegin(), m_text.cend()))
                 : std::search(begin, stop,
                               std::boyer_moore_horspool_searcher(m_text.cbegin(), m_text.cend(),
                                                                  FoldedHash(), FoldedEqual()));
        if (at == stop)
            return -1;
    } else {
        // Searching the reversed window for the reversed text finds first the match that ends
        // latest, which is the one that starts last: in abab, ab is found at 2.
        const auto rbegin = std::make_reverse_iterator(stop);
        const auto rend = std::make_reverse_iterator(begin);
        const auto found =
            m_matchCase
                ? std::search(rbegin, rend,
                              std::boyer_moore_horspool_searcher(m_text.crbegin(), m_text.crend()))
                : std::search(rbegin, rend,
                              std::boyer_moore_horspool_searcher(m_text.crbegin(), m_text.crend(),
                                                                 FoldedHash(), FoldedEqual()));
        if (found == rend)
            return -1;
        // The reversed match ends where the match starts.
        at = found.base() - length;
    }
    return first + (at - begin);
}

QByteArray SessionSearch::bytesOf(qint64 from, qint64 to) const {
    QByteArray bytes;
    // Joined into one array because the searcher needs contiguous bytes, and a match may straddle
    // two of the buffer's pieces.
    bytes.reserve(to - from);
    while (from < to) {
        const QByteArrayView piece = m_buffer.piece(from);
        const qint64 taken = std::min<qint64>(piece.size(), to - from);
        bytes.append(piece.first(taken));
        from += taken;
    }
    return bytes;
}

void SessionSearch::finish(qint64 match) {
    // Cleared before the signal, so that a slot that starts another search keeps that search's
    // running flag.
    m_running = false;
    if (match >= 0)
        Q_EMIT found(match, match + m_text.size(), m_wrapped);
    else
        Q_EMIT notFound();
}
