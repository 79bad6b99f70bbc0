#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class SessionBuffer;

// Where the characters of a session's text lie in its bytes. The text is the one
// SessionBuffer::Excerpt::text shows (a line break is one "\n", a character beyond the basic
// plane two UTF-16 units), counted in UTF-16 units as accessibility tools count it. Positions
// are kept every so many bytes and brought up to date with what arrived since the last
// question, so a question about a session of a hundred megabytes decodes a small stretch of
// it, never the whole.
class SessionTextOffsets {
public:
    static constexpr qint64 kDefaultSpacing = 64 * 1024;

    explicit SessionTextOffsets(const SessionBuffer &buffer, qint64 spacing = kDefaultSpacing);

    qint64 characterCount();
    // The byte where the character at position starts: for the second half of a surrogate
    // pair, where the pair starts; the buffer's size at or past the end.
    qint64 byteOfCharacter(qint64 position);
    // The position of the first character shown for the unit that holds the byte.
    qint64 characterOfByte(qint64 byte);
    // The characters [from, to) of the text.
    QString text(qint64 from, qint64 to);

private:
    struct Place {
        qint64 byte = 0;
        qint64 character = 0;
    };
    // One unit of the text as the decoding reads it: a run of printable ASCII, a line break
    // (CR LF is one, and the LF of a pair whose CR came earlier shows nothing) or a character.
    Place unitAt(qint64 byte) const;
    // Counts the units that more bytes cannot change: all but a trailing start of a UTF-8
    // sequence that may yet be completed.
    void catchUp();
    // The last place at or before the unit holding the character (byCharacter) or the byte.
    Place startOfUnit(qint64 target, bool byCharacter);

    const SessionBuffer &m_buffer;
    const qint64 m_spacing;
    qint64 m_clears = 0;
    // Unit boundaries, at least m_spacing bytes apart, from byte 0 on.
    std::vector<Place> m_marks;
    Place m_settled;
};
