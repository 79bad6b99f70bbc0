#include "core/session/SessionBuffer.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

bool isPrintable(char byte) {
    return static_cast<unsigned char>(byte - 0x20) <= 0x5E;
}

bool isAsciiSpace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;
// The bytes of the longest UTF-8 sequence.
constexpr qint64 kLongestUnit = 4;

// The unit at offset among chunks that begin with the byte at base, reading no further than
// limit; a unit may run from one chunk into the next.
template <typename Chunks>
int unitIn(const Chunks &chunks, qint64 base, qint64 offset, qint64 limit, char32_t *shown) {
    const qint64 available = std::min(limit - offset, kLongestUnit);
    const qint64 local = offset - base;
    const qint64 inChunk = local % SessionBuffer::kChunkSize;
    const char *chunk = chunks[size_t(local / SessionBuffer::kChunkSize)]->constData();
    if (inChunk + available <= SessionBuffer::kChunkSize)
        return SessionBuffer::decodeUnit(chunk + inChunk, available, shown);
    char straddling[kLongestUnit] = {};
    for (qint64 index = 0; index < available; ++index) {
        const qint64 at = local + index;
        straddling[index] = chunks[size_t(at / SessionBuffer::kChunkSize)]
                                ->constData()[at % SessionBuffer::kChunkSize];
    }
    return SessionBuffer::decodeUnit(straddling, available, shown);
}

} // namespace

SessionBuffer::SessionBuffer() {
    m_lineStarts.push_back(0);
    m_plainLines.push_back(true);
}

void SessionBuffer::append(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return;
    const qint64 oldSize = m_size;
    const char *data = bytes.constData();
    const qint64 count = bytes.size();

    // The line opened after a trailing CR is empty, so moving its start past
    // the LF that completes the pair keeps every other line as it was.
    qint64 index = 0;
    if (oldSize > 0 && at(oldSize - 1) == '\r' && data[0] == '\n') {
        m_lineStarts.back() = oldSize + 1;
        index = 1;
    }
    // Device text is mostly printable runs, passed many bytes at a time. Once a line is known
    // not to be plain, only its end matters, which memchr finds without looking at each byte.
    qint64 nextCr = -1;
    qint64 nextLf = -1;
    const auto find = [data, count](qint64 from, char byte) {
        const void *found = std::memchr(data + from, byte, size_t(count - from));
        return found ? static_cast<const char *>(found) - data : count;
    };
    const auto nextBreak = [&](qint64 from) {
        if (nextCr < from)
            nextCr = find(from, '\r');
        if (nextLf < from)
            nextLf = find(from, '\n');
        return std::min(nextCr, nextLf);
    };
    while (index < count) {
        index += printableRun(data + index, count - index);
        if (index >= count)
            break;
        const char byte = data[index];
        if (byte != '\r' && byte != '\n') {
            m_plainLines.back() = false;
            index = nextBreak(index);
            continue;
        }
        if (byte == '\r' && index + 1 < count && data[index + 1] == '\n')
            ++index;
        ++index;
        m_lineStarts.push_back(oldSize + index);
        m_plainLines.push_back(true);
    }

    for (qint64 copied = 0; copied < count;) {
        if (m_chunks.empty() || m_chunks.back()->isFull())
            m_chunks.push_back(SessionChunk::make(!m_chunks.empty()));
        copied += m_chunks.back()->append(data + copied, count - copied);
    }
    m_size += count;
}

void SessionBuffer::clear() {
    m_chunks = {};
    m_size = 0;
    ++m_clears;
    m_lineStarts = std::deque<qint64>{0};
    m_plainLines = std::deque<bool>{true};
}

QByteArray SessionBuffer::bytes() const {
    QByteArray whole;
    whole.reserve(m_size);
    for (const auto &chunk : m_chunks)
        whole.append(chunk->view());
    return whole;
}

bool SessionBuffer::isBlank() const {
    return std::all_of(m_chunks.cbegin(), m_chunks.cend(), [](const auto &chunk) {
        const QByteArrayView bytes = chunk->view();
        return std::all_of(bytes.cbegin(), bytes.cend(), isAsciiSpace);
    });
}

qint64 SessionBuffer::lineEnd(qint64 line) const {
    if (line + 1 >= lineCount())
        return m_size;
    const qint64 next = lineStart(line + 1);
    if (next - 2 >= lineStart(line) && at(next - 1) == '\n' && at(next - 2) == '\r')
        return next - 2;
    return next - 1;
}

qint64 SessionBuffer::lineAt(qint64 offset) const {
    const auto after = std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), offset);
    return std::max<qint64>(0, qint64(after - m_lineStarts.cbegin()) - 1);
}

SessionBuffer::Excerpt SessionBuffer::excerpt(qint64 from, qint64 to) const {
    Excerpt excerpt;
    excerpt.m_from = std::clamp<qint64>(from, 0, m_size);
    excerpt.m_to = std::clamp<qint64>(to, excerpt.m_from, m_size);
    excerpt.m_end = std::min(excerpt.m_to + kLongestUnit - 1, m_size);
    // The byte before the excerpt tells whether a leading LF ends a CR LF pair.
    const qint64 first = std::max<qint64>(0, excerpt.m_from - 1) / kChunkSize;
    const qint64 last = (std::max<qint64>(1, excerpt.m_end) - 1) / kChunkSize;
    if (m_size > 0)
        excerpt.m_chunks.assign(m_chunks.cbegin() + first, m_chunks.cbegin() + last + 1);
    excerpt.m_base = first * kChunkSize;
    return excerpt;
}

QList<QByteArrayView> SessionBuffer::Excerpt::pieces() const {
    QList<QByteArrayView> pieces;
    for (qint64 offset = m_from; offset < m_to;) {
        const qint64 local = offset - m_base;
        const qint64 inChunk = local % kChunkSize;
        const qint64 length = std::min(kChunkSize - inChunk, m_to - offset);
        pieces.append(
            QByteArrayView(m_chunks[size_t(local / kChunkSize)]->constData() + inChunk, length));
        offset += length;
    }
    return pieces;
}

QString SessionBuffer::decode(qint64 from, qint64 to) const {
    return excerpt(from, to).text();
}

namespace {

// Every unit takes at least one byte and gives at most two UTF-16 code units, and only a
// character that runs past the end gives two for fewer than four bytes: the text is never
// longer than the bytes plus one.
class Utf16Output {
public:
    explicit Utf16Output(qint64 bytes) : m_text(bytes + 1, Qt::Uninitialized) {
        m_at = reinterpret_cast<char16_t *>(m_text.data());
    }
    void unchanged(const char *bytes, qint64 count) {
        for (qint64 index = 0; index < count; ++index)
            m_at[index] = static_cast<unsigned char>(bytes[index]);
        m_at += count;
    }
    void unit(char32_t shown) {
        if (QChar::requiresSurrogates(shown)) {
            *m_at++ = QChar::highSurrogate(shown);
            *m_at++ = QChar::lowSurrogate(shown);
        } else {
            *m_at++ = char16_t(shown);
        }
    }
    QString take() {
        m_text.truncate(m_at - reinterpret_cast<const char16_t *>(m_text.constData()));
        return std::move(m_text);
    }

private:
    QString m_text;
    char16_t *m_at = nullptr;
};

// Starts with room for text a quarter longer than the bytes, as device text with a few
// characters beyond ASCII makes, so that such a copy is not moved while it is made; the
// memory a shorter text leaves unwritten is never touched.
class Utf8Output {
public:
    explicit Utf8Output(qint64 bytes)
        : m_text(bytes + bytes / 4 + kLongestUnit, Qt::Uninitialized) {}
    void unchanged(const char *bytes, qint64 count) {
        reserve(count);
        std::copy_n(bytes, count, m_text.data() + m_size);
        m_size += count;
    }
    void unit(char32_t shown) {
        reserve(kLongestUnit);
        char *at = m_text.data() + m_size;
        if (shown < 0x80) {
            *at++ = char(shown);
        } else if (shown < 0x800) {
            *at++ = char(0xC0 | (shown >> 6));
            *at++ = char(0x80 | (shown & 0x3F));
        } else if (shown < 0x10000) {
            *at++ = char(0xE0 | (shown >> 12));
            *at++ = char(0x80 | ((shown >> 6) & 0x3F));
            *at++ = char(0x80 | (shown & 0x3F));
        } else {
            *at++ = char(0xF0 | (shown >> 18));
            *at++ = char(0x80 | ((shown >> 12) & 0x3F));
            *at++ = char(0x80 | ((shown >> 6) & 0x3F));
            *at++ = char(0x80 | (shown & 0x3F));
        }
        m_size = at - m_text.constData();
    }
    QByteArray take() {
        m_text.truncate(m_size);
        return std::move(m_text);
    }

private:
    void reserve(qint64 count) {
        if (m_size + count > m_text.size())
            m_text.resize(std::max(m_size + count, m_text.size() + m_text.size() / 2));
    }

    QByteArray m_text;
    qint64 m_size = 0;
};

} // namespace

template <typename Output> void SessionBuffer::Excerpt::convert(Output &output) const {
    qint64 offset = m_from;
    if (offset < m_to && offset > 0 && at(offset) == '\n' && at(offset - 1) == '\r')
        ++offset;
    while (offset < m_to) {
        // Device text is mostly bytes shown as themselves: whole runs of them at a time.
        const qint64 local = offset - m_base;
        const SessionChunk &chunk = *m_chunks[size_t(local / kChunkSize)];
        const char *bytes = chunk.constData() + local % kChunkSize;
        const qint64 limit = std::min(chunk.size() - local % kChunkSize, m_to - offset);
        const qint64 run = printableRun(bytes, limit);
        if (run > 0) {
            output.unchanged(bytes, run);
            offset += run;
            continue;
        }
        if (bytes[0] == '\r' || bytes[0] == '\n') {
            output.unit('\n');
            offset += (bytes[0] == '\r' && offset + 1 < m_end && at(offset + 1) == '\n') ? 2 : 1;
            continue;
        }
        char32_t shown = 0;
        offset += unitIn(m_chunks, m_base, offset, m_end, &shown);
        output.unit(shown);
    }
}

QString SessionBuffer::Excerpt::text() const {
    Utf16Output output(size());
    convert(output);
    return output.take();
}

QByteArray SessionBuffer::Excerpt::utf8() const {
    Utf8Output output(size());
    convert(output);
    return output.take();
}

int SessionBuffer::unitAt(qint64 offset, qint64 limit, char32_t *shown) const {
    return unitIn(m_chunks, 0, offset, limit, shown);
}

qint64 SessionBuffer::printableRun(const char *bytes, qint64 count) {
    constexpr qint64 kBlock = 32;
    constexpr quint64 kOnes = 0x0101010101010101;
    constexpr quint64 kTops = 0x8080808080808080;
    qint64 run = 0;
    // Rich text has short runs: those end before any block is read.
    while (run < count && run < 8 && isPrintable(bytes[run]))
        ++run;
    if (run < 8)
        return run;
    // A whole block at a time, in a form the compiler turns into vector compares.
    for (; run + kBlock <= count; run += kBlock) {
        unsigned char outside = 0;
        for (qint64 index = 0; index < kBlock; ++index)
            outside |= static_cast<unsigned char>(bytes[run + index] - 0x20) > 0x5E;
        if (outside)
            break;
    }
    for (; run + 8 <= count; run += 8) {
        // Eight bytes at a time, the first in the lowest bits: a byte below 0x20 borrows and one
        // above 0x7E carries into its top bit, and only such a byte passes a borrow or a carry
        // on, to the bytes after it, so the lowest top bit set marks the first of them.
        const auto word = qFromLittleEndian<quint64>(bytes + run);
        const quint64 outside = ((word - 0x20 * kOnes) | (word + kOnes) | word) & kTops;
        if (outside != 0)
            return run + qCountTrailingZeroBits(outside) / 8;
    }
    while (run < count && isPrintable(bytes[run]))
        ++run;
    return run;
}

int SessionBuffer::decodeUnit(const char *bytes, qint64 available, char32_t *shown) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        if (lead == '\t' || (lead >= 0x20 && lead < 0x7F))
            *shown = lead;
        else if (lead == 0x7F)
            *shown = kDeletePicture;
        else
            *shown = kControlPictures + lead;
        return 1;
    }

    // Well-formed sequences only: no overlong forms, no surrogates, nothing
    // past U+10FFFF. The second byte's range depends on the lead byte.
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    if (length == 0 || available < length) {
        *shown = kReplacement;
        return 1;
    }
    for (int index = 1; index < length; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        const bool inRange = index == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
        if (!inRange) {
            *shown = kReplacement;
            return 1;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    *shown = value;
    return length;
}
