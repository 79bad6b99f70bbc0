#pragma once

#include "core/session/SessionChunk.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

// Every byte received in a session, kept exactly, with an index of where each
// logical line starts. The bytes are kept in fixed chunks and the index in a
// deque, so that growing to a gigabyte never moves what is already held: a
// reallocation of that size would stall the user interface. CR LF, a lone CR and a lone LF each end
// a line, also a CR LF whose two bytes arrive in different appends. The last line has no terminator
// (it is empty right after a line break).
class SessionBuffer {
public:
    SessionBuffer();

    void append(const QByteArray &bytes);
    void clear();
    // How many times the buffer was emptied: what was worked out from its bytes before holds
    // while this stays.
    qint64 clears() const { return m_clears; }

    // A copy in one piece.
    QByteArray bytes() const;
    qint64 size() const { return m_size; }
    char at(qint64 offset) const {
        return m_chunks[size_t(offset / kChunkSize)]->constData()[offset % kChunkSize];
    }
    // The bytes from offset to the end of the piece of storage that holds it: read these in
    // turn to go through the session without copying it.
    QByteArrayView piece(qint64 offset) const {
        return m_chunks[size_t(offset / kChunkSize)]->view().sliced(offset % kChunkSize);
    }
    // True when every byte is ASCII white space (space, tab, CR, LF, VT, FF).
    bool isBlank() const;

    qint64 lineCount() const { return qint64(m_lineStarts.size()); }
    qint64 lineStart(qint64 line) const { return m_lineStarts[size_t(line)]; }
    // Where the line's content ends, before its terminator.
    qint64 lineEnd(qint64 line) const;
    // The line holding the byte at offset; the last line for offsets at or past the end.
    qint64 lineAt(qint64 offset) const;
    // True when every byte before the line's terminator is printable ASCII
    // (0x20-0x7E): a view then lays the line out one byte to a cell without
    // reading it.
    bool isPlainLine(qint64 line) const { return m_plainLines[size_t(line)]; }

    // The bytes [from, to) as they are now, to be shown as text later. An excerpt shares the
    // buffer's storage instead of copying it, so taking one of a whole session costs nothing,
    // and it keeps its bytes when the buffer grows or is cleared afterwards.
    class Excerpt {
    public:
        // The text shown for the bytes: line breaks become "\n", the rest as decodeUnit shows
        // it. A character that starts inside and ends beyond the excerpt is shown whole; an
        // excerpt starting between the CR and LF of a pair does not show that LF as a second
        // break.
        QString text() const;
        // The same text in UTF-8.
        QByteArray utf8() const;
        qint64 size() const { return m_to - m_from; }
        // The bytes as stored, in the pieces of storage that hold them, in order. They stay
        // valid and unchanged while the excerpt lives, for any thread to read.
        QList<QByteArrayView> pieces() const;

    private:
        friend class SessionBuffer;
        char at(qint64 offset) const {
            const qint64 local = offset - m_base;
            return m_chunks[size_t(local / kChunkSize)]->constData()[local % kChunkSize];
        }
        template <typename Output> void convert(Output &output) const;

        std::vector<std::shared_ptr<const SessionChunk>> m_chunks;
        // Offsets are the buffer's: m_chunks begins with the byte at m_base.
        qint64 m_base = 0;
        qint64 m_from = 0;
        qint64 m_to = 0;
        // The last byte a character that starts before m_to may take.
        qint64 m_end = 0;
    };
    Excerpt excerpt(qint64 from, qint64 to) const;
    // excerpt(from, to).text().
    QString decode(qint64 from, qint64 to) const;
    QString displayText() const { return decode(0, size()); }

    // Decodes the display unit that starts at bytes[0] (available > 0, no line
    // break inside) and returns how many bytes it takes, 1 to 4. A complete,
    // well-formed UTF-8 sequence is one unit; any other byte is a unit of its
    // own, shown as U+FFFD (0x80-0xFF), a control picture (C0 controls and
    // DEL) or itself (printable ASCII and tab).
    static int decodeUnit(const char *bytes, qint64 available, char32_t *shown);
    // How many of the count bytes from bytes[0] on are printable ASCII (0x20-0x7E) in a row:
    // the units that take one byte and one cell.
    static qint64 printableRun(const char *bytes, qint64 count);
    // decodeUnit for the unit at offset, reading no further than limit.
    int unitAt(qint64 offset, qint64 limit, char32_t *shown) const;

    static constexpr qint64 kChunkSize = SessionChunk::kSize;

private:
    std::vector<std::shared_ptr<SessionChunk>> m_chunks;
    qint64 m_size = 0;
    qint64 m_clears = 0;
    std::deque<qint64> m_lineStarts;
    std::deque<bool> m_plainLines;
};
