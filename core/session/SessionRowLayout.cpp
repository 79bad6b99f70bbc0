#include "core/session/SessionRowLayout.h"

#include "core/session/SessionBuffer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr qint64 kBlockLines = 64;
// Fewer blocks than this are counted again faster than a thread starts.
constexpr qint64 kSharedCountBlocks = 16;
constexpr qint64 kTabStop = 8;
constexpr qint64 kMarkCells = SessionRowLayout::kMarkCells;
// Laid-out lines kept at most: a screenful and the lines a scroll or a flood
// touches, without keeping a day's worth of them.
constexpr qsizetype kMaxWrappedLines = 4096;
// The bytes of the longest UTF-8 sequence.
constexpr qint64 kLongestUnit = 4;
// Wider than any window: a line this wide is laid out row by row.
constexpr quint16 kLongLineCells = 0xFFFF;
// In m_lineCells, a line whose rows are estimated; a line this wide counts as long.
constexpr quint16 kEstimatedCells = 0xFFFE;
// Ended lines holding this many bytes in one extension are a flood's: counting the rows of
// every one of them slowed a flood of random bytes by a quarter, and all but the last
// screenful are scrolled away at once.
constexpr qint64 kEstimatedAppendBytes = 32 * 1024;
// Lines beyond the rows a view shows that are counted with them: a partial row at the bottom
// and the row above the top, whose glyphs may reach in.
constexpr qint64 kShownMarginLines = 2;
// The estimated lines are counted once a flood has paused this long, a slice at a time.
constexpr int kCountPauseMs = 50;
constexpr qint64 kCountSliceMs = 5;
// The rows of a long line between two that are kept: laying them out again to find one costs
// microseconds.
constexpr qint64 kRowsPerMark = 64;

// What a byte is when it starts a unit: the cells it takes as a unit of its own (one for
// printable ASCII, a mark's for any other byte), and whether it may lead a UTF-8 sequence. A tab,
// whose cells depend on its column, is 0.
constexpr quint8 kCellsOfKind = 0x03;
constexpr quint8 kLeadsSequence = 0x80;
constexpr std::array<quint8, 256> kByteKinds = [] {
    std::array<quint8, 256> kinds{};
    for (int byte = 0; byte < 256; ++byte) {
        if (byte >= 0x20 && byte < 0x7F)
            kinds[size_t(byte)] = 1;
        else if (byte != '\t')
            kinds[size_t(byte)] = quint8(kMarkCells);
        if (byte >= 0xC2 && byte <= 0xF4)
            kinds[size_t(byte)] |= kLeadsSequence;
    }
    return kinds;
}();

const SessionBuffer &emptyBuffer() {
    static const SessionBuffer empty;
    return empty;
}

// The units among the 16 bytes from bytes[0] on that a glance tells the cells of: a byte of its
// own (as kByteKinds gives its cells) or a two-byte UTF-8 sequence (U+0080 to U+07FF, one cell
// each, none of them wide). They run up to the first tab or longer sequence, or to a two-byte
// sequence the block cuts in two, or to the end of the line: lineBytes of the bytes from bytes[0]
// on are the line's (at most 17 counted). bytes[16] is read too: it may continue a sequence.
struct PlainUnits {
    int bytes;
    int cells;
    // Bit n set where bytes[n] is a mark, and where it is the second byte of a pair: the cells
    // of bytes[n] are one, one more for a mark, none for a second byte.
    unsigned marks;
    unsigned seconds;

    int cellsAt(int index) const {
        return 1 + int((marks >> index) & 1) * int(kMarkCells - 1) - int((seconds >> index) & 1);
    }
};
constexpr int kPlainUnitsBlock = 16;

int bitsIn(unsigned mask) {
    static constexpr std::array<quint8, 256> kBits = [] {
        std::array<quint8, 256> bits{};
        for (unsigned byte = 1; byte < 256; ++byte)
            bits[byte] = quint8(bits[byte >> 1] + (byte & 1));
        return bits;
    }();
    return kBits[mask & 0xFF] + kBits[(mask >> 8) & 0xFF];
}

PlainUnits plainUnits(const char *bytes, qint64 lineBytes) {
    // Bit n of each mask is about bytes[n].
    unsigned printable = 0;
    unsigned tabs = 0;
    unsigned shortLeads = 0;
    unsigned longLeads = 0;
    unsigned continuedNext = 0;
#if defined(__SSE2__)
    // Compared as signed bytes with their top bit flipped, which orders them as unsigned.
    const auto flipped = [](int byte) { return _mm_set1_epi8(char(byte ^ 0x80)); };
    const auto between = [&flipped](__m128i block, int first, int last) {
        return _mm_and_si128(_mm_cmpgt_epi8(block, flipped(first - 1)),
                             _mm_cmplt_epi8(block, flipped(last + 1)));
    };
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 1));
    const __m128i signedBlock = _mm_xor_si128(block, _mm_set1_epi8(char(0x80)));
    printable = unsigned(_mm_movemask_epi8(between(signedBlock, 0x20, 0x7E)));
    tabs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))));
    shortLeads = unsigned(_mm_movemask_epi8(between(signedBlock, 0xC2, 0xDF)));
    longLeads = unsigned(_mm_movemask_epi8(between(signedBlock, 0xE0, 0xF4)));
    continuedNext = unsigned(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(next, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)))));
#else
    for (int index = 0; index < kPlainUnitsBlock; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        printable |= unsigned(byte >= 0x20 && byte <= 0x7E) << index;
        tabs |= unsigned(byte == '\t') << index;
        shortLeads |= unsigned(byte >= 0xC2 && byte <= 0xDF) << index;
        longLeads |= unsigned(byte >= 0xE0 && byte <= 0xF4) << index;
        continuedNext |= unsigned((static_cast<unsigned char>(bytes[index + 1]) & 0xC0) == 0x80)
                         << index;
    }
#endif
    const auto below = [](qint64 bit) { return (1u << bit) - 1; };
    const unsigned pairs = shortLeads & continuedNext & below(lineBytes - 1);
    const unsigned lastByte = 1u << (kPlainUnitsBlock - 1);
    const unsigned stops =
        tabs | (longLeads & continuedNext) | (pairs & lastByte) | (~below(lineBytes) & 0xFFFFu);
    const unsigned seconds = (pairs << 1) & 0xFFFFu;
    const unsigned marks = ~(printable | pairs | seconds) & 0xFFFFu;
    const int count = stops == 0 ? kPlainUnitsBlock : qCountTrailingZeroBits(stops);
    const unsigned before = (1u << count) - 1;
    return {count, count + bitsIn(marks & before) * int(kMarkCells - 1) - bitsIn(seconds & before),
            marks & before, seconds & before};
}

} // namespace

template <typename RowStarted>
void SessionRowLayout::Measure::wrapRows(qint64 from, qint64 end, RowStarted rowStarted) const {
    // A resize lays out a line of a hundred megabytes again: the line is read a piece of storage
    // at a time, printable ASCII is passed eight bytes at a time, and only a byte that may lead a
    // UTF-8 sequence is decoded.
    const qint64 width = columns;
    qint64 column = 0;
    for (qint64 at = from; at < end;) {
        const QByteArrayView piece = buffer->piece(at);
        const char *bytes = piece.data();
        const qint64 count = std::min(piece.size(), end - at);
        // Where the line goes on in the next piece, a unit that starts this close to the end of
        // this one may run into it.
        const qint64 whole = at + count < end ? count - (kLongestUnit - 1) : count;
        qint64 index = 0;
        while (index < count) {
            for (qint64 run = SessionBuffer::printableRun(bytes + index, count - index); run > 0;) {
                if (column >= width) {
                    if (!rowStarted(at + index))
                        return;
                    column = 0;
                }
                const qint64 taken = std::min(run, width - column);
                column += taken;
                index += taken;
                run -= taken;
            }
            if (index >= count)
                break;
            // A control byte is a mark of its own, and so is a byte above ASCII that cannot
            // lead a UTF-8 sequence.
            const auto byte = static_cast<unsigned char>(bytes[index]);
            qint64 cells = kMarkCells;
            int length = 1;
            if (byte >= 0xC2 && byte <= 0xF4) {
                char32_t shown = 0;
                length = index < whole
                             ? SessionBuffer::decodeUnit(
                                   bytes + index, std::min(count - index, kLongestUnit), &shown)
                             : buffer->unitAt(at + index, end, &shown);
                if (length > 1)
                    cells = characterCells(shown);
            }
            // A unit that does not fit starts the next row, a full row included; a tab always
            // fits, taking the cells up to the next stop or the row's end.
            const bool tab = byte == '\t';
            if (column >= width || (!tab && column > 0 && column + cells > width)) {
                if (!rowStarted(at + index))
                    return;
                column = 0;
            }
            column += tab ? cellsOf(1, '\t', column) : cells;
            index += length;
        }
        at += index;
    }
}

quint16 SessionRowLayout::Measure::unwrappedCells(qint64 line, qint64 *rows) const {
    // One pass finds both figures: a flood of rich lines would otherwise decode each line
    // twice, once for its width and once for its rows. The rows break as wrapRows breaks them.
    const qint64 end = buffer->lineEnd(line);
    qint64 column = 0;
    qint64 rowColumn = 0;
    qint64 rowCount = 1;
    // A local copy the compiler need not read again after each store.
    const qint64 width = columns;
    // The line is read a piece of storage at a time; only a unit that may run into the next
    // piece is decoded through the buffer.
    for (qint64 at = buffer->lineStart(line); at < end && column < kLongLineCells;) {
        const QByteArrayView piece = buffer->piece(at);
        const char *bytes = piece.data();
        const qint64 count = std::min(piece.size(), end - at);
        qint64 index = 0;
        while (index < count && column < kLongLineCells) {
            // Most bytes are a unit of their own, whose cells the byte alone tells; the byte
            // after each says whether it may continue a sequence. In random bytes one kind
            // follows another at random, so these are counted without a branch on the kind.
            const auto simple = [bytes](qint64 at, quint8 *kind) {
                *kind = kByteKinds[static_cast<unsigned char>(bytes[at])];
                const unsigned leads = (*kind & kLeadsSequence) != 0;
                const unsigned continues =
                    (static_cast<unsigned char>(bytes[at + 1]) & 0xC0) == 0x80;
                // Bitwise, not logical: a branch on whether a random byte leads a sequence
                // would be mispredicted for a fifth of them.
                return (*kind != 0) & !(leads & continues);
            };
            while (index + 1 < count && column < kLongLineCells) {
                // A block at a time up to a unit that needs decoding, wherever the piece holds the
                // block and the byte after it.
                while (index < count && index + kPlainUnitsBlock + 1 <= piece.size() &&
                       column + kPlainUnitsBlock * kMarkCells < kLongLineCells) {
                    const PlainUnits units = plainUnits(
                        bytes + index, std::min<qint64>(count - index, kPlainUnitsBlock + 1));
                    column += units.cells;
                    if (rowColumn + units.cells <= width) {
                        rowColumn += units.cells;
                    } else {
                        // The row ends within the block, at a unit's first byte: a second byte
                        // takes no cells and never starts a row.
                        for (int byte = 0; byte < units.bytes; ++byte) {
                            const int cells = units.cellsAt(byte);
                            if (rowColumn > 0 && rowColumn + cells > width) {
                                ++rowCount;
                                rowColumn = 0;
                            }
                            rowColumn += cells;
                        }
                    }
                    index += units.bytes;
                    if (units.bytes < kPlainUnitsBlock)
                        break;
                }
                if (index + 1 >= count)
                    break;
                quint8 kind = 0;
                // No such unit takes more than two cells: this many of them fit the row whatever
                // they are, and are only added up.
                const qint64 fitting =
                    std::min({(width - rowColumn) / 2, count - 1 - index, kLongLineCells - column});
                if (fitting > 0) {
                    const qint64 stop = index + fitting;
                    qint64 cells = 0;
                    for (; index < stop && simple(index, &kind); ++index)
                        cells += kind & kCellsOfKind;
                    column += cells;
                    rowColumn += cells;
                    if (index < stop)
                        break;
                    continue;
                }
                if (!simple(index, &kind))
                    break;
                const qint64 cells = kind & kCellsOfKind;
                column += cells;
                if (rowColumn > 0 && rowColumn + cells > width) {
                    ++rowCount;
                    rowColumn = 0;
                }
                rowColumn += cells;
                ++index;
            }
            if (index >= count || column >= kLongLineCells)
                break;
            // A tab, a sequence, or the last byte of the piece.
            const auto byte = static_cast<unsigned char>(bytes[index]);
            char32_t shown = byte;
            int length = 1;
            if (kByteKinds[byte] & kLeadsSequence) {
                length = count - index >= kLongestUnit
                             ? SessionBuffer::decodeUnit(bytes + index, kLongestUnit, &shown)
                             : buffer->unitAt(at + index, end, &shown);
            }
            qint64 cells = cellsOf(length, shown, rowColumn);
            column += shown == '\t' ? kTabStop - column % kTabStop : cells;
            // A unit that does not fit starts the next row, a full row included.
            if (rowColumn > 0 && rowColumn + cells > width) {
                ++rowCount;
                rowColumn = 0;
                cells = cellsOf(length, shown, rowColumn);
            }
            rowColumn += cells;
            index += length;
        }
        at += index;
    }
    *rows = rowCount;
    return column >= kEstimatedCells ? kLongLineCells : quint16(column);
}

qint64 SessionRowLayout::Measure::cellsOf(int length, char32_t shown, qint64 column) const {
    if (length > 1)
        return characterCells(shown);
    if (shown == '\t')
        return std::max<qint64>(1, std::min(kTabStop - column % kTabStop, columns - column));
    return shown >= 0x20 && shown < 0x7F ? 1 : kMarkCells;
}

SessionRowLayout::Unit SessionRowLayout::Measure::unitFrom(qint64 offset, qint64 limit,
                                                           qint64 column) const {
    Unit unit;
    unit.length = buffer->unitAt(offset, limit, &unit.shown);
    unit.cells = cellsOf(unit.length, unit.shown, column);
    return unit;
}

qint64 SessionRowLayout::Measure::rowsOfMeasuredLine(qint64 line, quint16 cells) const {
    if (!buffer->isPlainLine(line)) {
        if (cells <= columns)
            return 1;
        // Counted afresh rather than kept: a new width counts the rows of every line, and
        // keeping the rows of each would cost more than finding them again for the few
        // lines shown.
        qint64 rows = 1;
        wrapRows(buffer->lineStart(line), buffer->lineEnd(line), [&rows](qint64) {
            ++rows;
            return true;
        });
        return rows;
    }
    const qint64 start = buffer->lineStart(line);
    if (line + 1 >= buffer->lineCount())
        return rowsOfCells(buffer->size() - start);
    // The terminator takes one or two bytes; reading the buffer to tell which
    // is needed only where that changes the row count, so re-wrapping a day of
    // text after a resize rarely touches the text itself.
    const qint64 span = buffer->lineStart(line + 1) - start;
    const qint64 rows = rowsOfCells(span - 1);
    if (rows == rowsOfCells(span - 2))
        return rows;
    return rowsOfCells(buffer->lineEnd(line) - start);
}

qint64 SessionRowLayout::Measure::estimatedRows(qint64 line) const {
    return rowsOfCells(buffer->lineEnd(line) - buffer->lineStart(line));
}

qint64 SessionRowLayout::Measure::rowsOfCells(qint64 cells) const {
    return cells <= 0 ? 1 : (cells + columns - 1) / columns;
}

SessionRowLayout::SessionRowLayout(CharacterCells characterCells, QObject *parent)
    : QObject(parent) {
    m_measure.buffer = &emptyBuffer();
    m_measure.characterCells = characterCells;
    m_countTimer.setSingleShot(true);
    connect(&m_countTimer, &QTimer::timeout, this, &SessionRowLayout::countLater);
}

SessionRowLayout::~SessionRowLayout() = default;

void SessionRowLayout::setBuffer(const SessionBuffer &buffer) {
    m_measure.buffer = &buffer;
    clear();
}

void SessionRowLayout::clear() {
    m_laidOutSize = m_measure.buffer->size();
    m_connectionMarks.clear();
    m_lineCells.clear();
    m_estimatedLines.clear();
    relayout();
}

qint64 SessionRowLayout::extend() {
    const SessionBuffer &buffer = *m_measure.buffer;
    qint64 changedFrom = LLONG_MAX;
    // Rows before the one holding the last few bytes stay as they were: only a UTF-8 sequence
    // cut short by the previous extension can change what an earlier byte shows.
    if (buffer.size() != m_laidOutSize) {
        const qint64 lineStart = buffer.lineStart(buffer.lineAt(m_laidOutSize));
        // Bytes that go on the line of a mark may still change how the bytes before it are
        // laid out: a character cut short at the mark is whole now.
        if (!m_connectionMarks.isEmpty() && m_connectionMarks.constLast().offset >= lineStart)
            placeMarks();
        changedFrom = viewRowOfOffset(std::max(lineStart, m_laidOutSize - kLongestUnit));
        m_laidOutSize = buffer.size();
    }
    extendLayout();
    return changedFrom;
}

void SessionRowLayout::setColumns(qint64 columns) {
    m_measure.columns = std::max<qint64>(1, columns);
    relayout();
}

void SessionRowLayout::setShownRows(qint64 rows) {
    m_shownRows = std::max<qint64>(1, rows);
}

void SessionRowLayout::setConnectionMarks(const QList<ConnectionMark> &marks) {
    m_connectionMarks = marks;
    placeMarks();
}

void SessionRowLayout::placeMarks() {
    m_markAnchors.clear();
    const qint64 size = m_measure.buffer->size();
    for (const ConnectionMark &mark : m_connectionMarks) {
        const qint64 offset = std::min(mark.offset, size);
        m_markAnchors.push_back(offset > 0 ? rowOfOffset(offset - 1) : -1);
    }
}

qint64 SessionRowLayout::viewRowOfRow(qint64 row) const {
    return row + (std::lower_bound(m_markAnchors.cbegin(), m_markAnchors.cend(), row) -
                  m_markAnchors.cbegin());
}

qint64 SessionRowLayout::rowOfViewRow(qint64 viewRow) const {
    return rowOfViewRow(viewRow, nullptr);
}

qint64 SessionRowLayout::rowOfViewRow(qint64 viewRow, qsizetype *mark) const {
    if (mark)
        *mark = -1;
    qint64 row = viewRow;
    for (size_t index = 0; index < m_markAnchors.size(); ++index) {
        const qint64 markRow = m_markAnchors[index] + 1 + qint64(index);
        if (markRow == viewRow) {
            if (mark)
                *mark = qsizetype(index);
            return m_markAnchors[index] + 1;
        }
        if (markRow > viewRow)
            break;
        --row;
    }
    return row;
}

qint64 SessionRowLayout::offsetOfViewRow(qint64 viewRow) const {
    const auto [line, rowInLine] = lineOfRow(rowOfViewRow(viewRow));
    return rowStart(line, rowInLine);
}

SessionRowLayout::Place SessionRowLayout::placeOfViewRow(qint64 viewRow) const {
    const auto [line, rowInLine] = lineOfRow(rowOfViewRow(viewRow));
    return {line, rowInLine};
}

qint64 SessionRowLayout::viewRowOfPlace(const Place &place) const {
    return viewRowOfRow(rowsBeforeLine(place.line) +
                        std::min(place.rowInLine, countedRowsOfLine(place.line) - 1));
}

std::vector<SessionRowLayout::ViewRow> SessionRowLayout::viewRows(qint64 first,
                                                                  qint64 count) const {
    std::vector<ViewRow> rows;
    qsizetype mark = -1;
    qint64 nextRow = rowOfViewRow(first, &mark);
    if (mark < 0)
        mark = std::lower_bound(m_markAnchors.cbegin(), m_markAnchors.cend(), nextRow) -
               m_markAnchors.cbegin();
    const qint64 lines = m_measure.buffer->lineCount();
    // Past the last row of the bytes only marks are left.
    auto [line, rowInLine] =
        nextRow < m_totalRows ? lineOfRow(nextRow) : std::pair{lines, qint64(0)};
    for (qint64 row = 0; row < count; ++row) {
        if (mark < qsizetype(m_markAnchors.size()) && m_markAnchors[size_t(mark)] < nextRow) {
            rows.push_back({mark, 0, 0, 0, 0});
            ++mark;
            continue;
        }
        if (line >= lines)
            break;
        rows.push_back({-1, line, rowInLine, rowStart(line, rowInLine), rowEnd(line, rowInLine)});
        ++nextRow;
        if (++rowInLine >= rowsOfLine(line)) {
            ++line;
            rowInLine = 0;
        }
    }
    return rows;
}

SessionRowLayout::Unit SessionRowLayout::unitFrom(qint64 offset, qint64 limit,
                                                  qint64 column) const {
    return m_measure.unitFrom(offset, limit, column);
}

qint64 SessionRowLayout::offsetAt(qint64 viewRow, double column) const {
    const SessionBuffer &buffer = *m_measure.buffer;
    if (viewRow < 0)
        return 0;
    if (viewRow >= viewRowCount())
        return buffer.size();
    qsizetype mark = -1;
    const qint64 row = rowOfViewRow(viewRow, &mark);
    if (mark >= 0)
        return std::min(m_connectionMarks.at(mark).offset, buffer.size());
    const auto [line, rowInLine] = lineOfRow(row);
    const qint64 end = rowEnd(line, rowInLine);
    const qint64 lineEnd = buffer.lineEnd(line);
    qint64 at = rowStart(line, rowInLine);
    for (qint64 cells = 0; at < end;) {
        const Unit unit = m_measure.unitFrom(at, lineEnd, cells);
        if (cells + unit.cells / 2.0 > column)
            break;
        cells += unit.cells;
        at += unit.length;
    }
    return std::min(at, end);
}

void SessionRowLayout::relayout() {
    // Every row is counted again: estimated lines get their cells first, as measured lines have.
    for (const auto &[from, end] : m_estimatedLines) {
        for (qint64 line = from; line < end; ++line) {
            qint64 rows = 0;
            m_lineCells[size_t(line)] = m_measure.unwrappedCells(line, &rows);
        }
    }
    m_estimatedLines.clear();
    m_countTimer.stop();
    m_wraps.clear();
    m_blockRowEnds.clear();
    m_openBlockRows.clear();
    countMeasuredBlocks();
    extendLayout();
    placeMarks();
}

void SessionRowLayout::countMeasuredBlocks() {
    // A new width counts the rows of every line again, and a session of lines that are not
    // plain text decodes each one. The rows of a line follow from the line alone, so a second
    // thread counts half of the blocks. It reads the buffer and the measured cells, which stay
    // as they are until it is joined, and writes only its own blocks' rows. A long line is laid
    // out through the kept wraps, which only this thread touches: such lines are left for the
    // end.
    const qint64 blocks = std::min((m_measure.buffer->lineCount() - 1) / kBlockLines,
                                   qint64(m_lineCells.size()) / kBlockLines);
    if (blocks < kSharedCountBlocks)
        return;
    std::vector<qint64> blockRows(size_t(blocks), 0);
    const auto count = [&measure = std::as_const(m_measure),
                        &lineCells = std::as_const(m_lineCells),
                        &blockRows](qint64 from, qint64 to, std::vector<qint64> &longLines) {
        for (qint64 block = from; block < to; ++block) {
            qint64 rows = 0;
            for (qint64 line = block * kBlockLines; line < (block + 1) * kBlockLines; ++line) {
                const quint16 cells = lineCells[size_t(line)];
                if (cells == kLongLineCells)
                    longLines.push_back(line);
                else
                    rows += measure.rowsOfMeasuredLine(line, cells);
            }
            blockRows[size_t(block)] = rows;
        }
    };
    std::vector<qint64> longLines;
    std::vector<qint64> otherLongLines;
    std::thread other;
    try {
        other = std::thread(count, blocks / 2, blocks, std::ref(otherLongLines));
    } catch (const std::system_error &) {
        // No thread to be had: this one counts them all.
        count(blocks / 2, blocks, otherLongLines);
    }
    count(0, blocks / 2, longLines);
    if (other.joinable())
        other.join();
    longLines.insert(longLines.end(), otherLongLines.cbegin(), otherLongLines.cend());
    for (const qint64 line : longLines)
        blockRows[size_t(line / kBlockLines)] += rowsOfLine(line);
    qint64 total = 0;
    m_blockRowEnds.reserve(blocks);
    for (const qint64 rows : blockRows)
        m_blockRowEnds.append(total += rows);
}

void SessionRowLayout::extendLayout() {
    // A block is final once a line follows its last line: a line's length
    // never changes after its terminator has arrived.
    const SessionBuffer &buffer = *m_measure.buffer;
    const qint64 lines = buffer.lineCount();
    qint64 total = m_blockRowEnds.isEmpty() ? 0 : m_blockRowEnds.last();
    // The view follows the end, so of a flood's lines only the last screenful is counted now.
    const qint64 measured = qint64(m_lineCells.size());
    const bool flood =
        measured < lines - 1 &&
        buffer.lineStart(lines - 1) - buffer.lineStart(measured) >= kEstimatedAppendBytes;
    const qint64 countedFrom = flood ? lines - 1 - m_shownRows - kShownMarginLines : 0;
    // Every line that has ended and is not counted yet. Those that ended since the last time are
    // measured here, their rows found with their widths; 0 where rowsOfLine is as cheap (a
    // plain line) or must lay the line out (a long one).
    for (qint64 line = m_blockRowEnds.size() * kBlockLines + qint64(m_openBlockRows.size());
         line < lines - 1; ++line) {
        qint64 rows = 0;
        if (line == qint64(m_lineCells.size())) {
            if (buffer.isPlainLine(line)) {
                m_lineCells.push_back(0);
            } else if (line < countedFrom) {
                m_lineCells.push_back(kEstimatedCells);
                if (!m_estimatedLines.empty() && m_estimatedLines.back().second == line)
                    ++m_estimatedLines.back().second;
                else
                    m_estimatedLines.emplace_back(line, line + 1);
            } else {
                m_lineCells.push_back(m_measure.unwrappedCells(line, &rows));
                if (m_lineCells.back() == kLongLineCells)
                    rows = 0;
            }
        }
        m_openBlockRows.push_back(rows > 0 ? rows : rowsOfLine(line));
        if (qint64(m_openBlockRows.size()) == kBlockLines) {
            for (const qint64 blockRows : m_openBlockRows)
                total += blockRows;
            m_blockRowEnds.append(total);
            m_openBlockRows.clear();
        }
    }
    for (const qint64 rows : m_openBlockRows)
        total += rows;
    m_totalRows = total + rowsOfLine(lines - 1);
    // Counting waits while the flood goes on.
    if (flood && !m_estimatedLines.empty())
        m_countTimer.start(kCountPauseMs);
}

bool SessionRowLayout::estimatesViewRows(qint64 first, qint64 last) const {
    if (m_estimatedLines.empty())
        return false;
    const qint64 firstLine = lineOfRow(rowOfViewRow(first)).first;
    const qint64 lastLine = lineOfRow(rowOfViewRow(last)).first;
    const auto after = std::upper_bound(
        m_estimatedLines.cbegin(), m_estimatedLines.cend(), firstLine,
        [](qint64 line, const std::pair<qint64, qint64> &range) { return line < range.second; });
    return after != m_estimatedLines.cend() && after->first <= lastLine;
}

void SessionRowLayout::countEstimatedRows() {
    countEstimatedLines(-1);
}

void SessionRowLayout::countLater() {
    countEstimatedLines(kCountSliceMs);
    if (!m_estimatedLines.empty())
        m_countTimer.start(0);
}

void SessionRowLayout::countEstimatedLines(qint64 budgetMs) {
    if (m_estimatedLines.empty())
        return;
    Q_EMIT rowsAboutToBeCounted();
    QElapsedTimer spent;
    spent.start();
    // What each line's count changes is added to its block's rows, and to every later block's
    // end in one pass at the end.
    std::vector<qint64> blockChanges(size_t(m_blockRowEnds.size()), 0);
    qint64 change = 0;
    qint64 counted = 0;
    bool outOfTime = false;
    while (!m_estimatedLines.empty() && !outOfTime) {
        auto &[from, end] = m_estimatedLines.front();
        for (; from < end; ++from) {
            if (budgetMs >= 0 && ++counted % kBlockLines == 0 && spent.elapsed() >= budgetMs) {
                outOfTime = true;
                break;
            }
            const qint64 estimate = m_measure.estimatedRows(from);
            qint64 rows = 0;
            m_lineCells[size_t(from)] = m_measure.unwrappedCells(from, &rows);
            if (m_lineCells[size_t(from)] == kLongLineCells)
                rows = rowsOfLine(from);
            const qint64 block = from / kBlockLines;
            if (block < m_blockRowEnds.size())
                blockChanges[size_t(block)] += rows - estimate;
            else
                m_openBlockRows[size_t(from - block * kBlockLines)] += rows - estimate;
            change += rows - estimate;
        }
        if (from == end)
            m_estimatedLines.pop_front();
    }
    qint64 carried = 0;
    for (qsizetype block = 0; block < m_blockRowEnds.size(); ++block) {
        carried += blockChanges[size_t(block)];
        m_blockRowEnds[block] += carried;
    }
    m_totalRows += change;
    placeMarks();
    if (change != 0)
        Q_EMIT rowsCounted();
}

qint64 SessionRowLayout::rowsOfLine(qint64 line) const {
    if (!m_measure.buffer->isPlainLine(line)) {
        if (line >= qint64(m_lineCells.size()) || m_lineCells[size_t(line)] == kLongLineCells)
            return wrapOf(line).rows;
        if (m_lineCells[size_t(line)] == kEstimatedCells)
            return m_measure.estimatedRows(line);
        return m_measure.rowsOfMeasuredLine(line, m_lineCells[size_t(line)]);
    }
    return m_measure.rowsOfMeasuredLine(line, 0);
}

qint64 SessionRowLayout::countedRowsOfLine(qint64 line) const {
    const qint64 open = line - m_blockRowEnds.size() * kBlockLines;
    return open >= 0 && open < qint64(m_openBlockRows.size()) ? m_openBlockRows[size_t(open)]
                                                              : rowsOfLine(line);
}

qint64 SessionRowLayout::rowsBeforeLine(qint64 line) const {
    const qint64 block = std::min<qint64>(line / kBlockLines, m_blockRowEnds.size());
    qint64 rows = block > 0 ? m_blockRowEnds.at(block - 1) : 0;
    for (qint64 earlier = block * kBlockLines; earlier < line; ++earlier)
        rows += countedRowsOfLine(earlier);
    return rows;
}

std::pair<qint64, qint64> SessionRowLayout::lineOfRow(qint64 row) const {
    const auto after = std::upper_bound(m_blockRowEnds.cbegin(), m_blockRowEnds.cend(), row);
    const qint64 block = after - m_blockRowEnds.cbegin();
    qint64 rowsBefore = block > 0 ? m_blockRowEnds.at(block - 1) : 0;
    const qint64 lastLine = m_measure.buffer->lineCount() - 1;
    for (qint64 line = block * kBlockLines; line < lastLine; ++line) {
        const qint64 rows = countedRowsOfLine(line);
        if (row < rowsBefore + rows)
            return {line, row - rowsBefore};
        rowsBefore += rows;
    }
    return {lastLine, std::clamp<qint64>(row - rowsBefore, 0, rowsOfLine(lastLine) - 1)};
}

qint64 SessionRowLayout::rowOfOffset(qint64 offset) const {
    const SessionBuffer &buffer = *m_measure.buffer;
    const qint64 line = buffer.lineAt(offset);
    const qint64 start = buffer.lineStart(line);
    const qint64 at = std::min(offset, buffer.lineEnd(line));
    if (!buffer.isPlainLine(line)) {
        const Wrap &wrap = wrapOf(line);
        const auto after = std::upper_bound(wrap.marks.cbegin(), wrap.marks.cend(), at);
        const qint64 mark = std::max<qint64>(0, after - wrap.marks.cbegin() - 1);
        qint64 row = mark * kRowsPerMark;
        m_measure.wrapRows(wrap.marks.at(mark), wrap.end, [&row, at](qint64 start) {
            if (start > at)
                return false;
            ++row;
            return true;
        });
        return rowsBeforeLine(line) + row;
    }
    return rowsBeforeLine(line) + std::min((at - start) / m_measure.columns, rowsOfLine(line) - 1);
}

qint64 SessionRowLayout::rowStart(qint64 line, qint64 rowInLine) const {
    // A plain line takes one cell a byte, so its rows follow from its length
    // alone and a day of device text re-wraps without being read.
    const SessionBuffer &buffer = *m_measure.buffer;
    if (buffer.isPlainLine(line))
        return std::min(buffer.lineEnd(line),
                        buffer.lineStart(line) + rowInLine * m_measure.columns);
    const Wrap &wrap = wrapOf(line);
    if (rowInLine >= wrap.rows)
        return buffer.lineEnd(line);
    qint64 start = wrap.marks.at(rowInLine / kRowsPerMark);
    qint64 rowsLeft = rowInLine % kRowsPerMark;
    if (rowsLeft > 0) {
        m_measure.wrapRows(start, wrap.end, [&start, &rowsLeft](qint64 next) {
            start = next;
            return --rowsLeft > 0;
        });
    }
    return start;
}

qint64 SessionRowLayout::rowEnd(qint64 line, qint64 rowInLine) const {
    if (rowInLine + 1 >= rowsOfLine(line))
        return m_measure.buffer->lineEnd(line);
    return rowStart(line, rowInLine + 1);
}

const SessionRowLayout::Wrap &SessionRowLayout::wrapOf(qint64 line) const {
    const qint64 end = m_measure.buffer->lineEnd(line);
    auto found = m_wraps.find(line);
    if (found == m_wraps.end()) {
        if (m_wraps.size() >= kMaxWrappedLines)
            m_wraps.clear();
        const qint64 start = m_measure.buffer->lineStart(line);
        found = m_wraps.insert(line, Wrap{start, 1, {start}});
    }
    Wrap &wrap = *found;
    if (wrap.end != end) {
        // Only the last line grows. A unit that began fewer than four bytes
        // before its old end may have been a UTF-8 sequence cut short that is
        // now complete, so the rows from a mark before it on are laid out again.
        while (wrap.marks.size() > 1 && wrap.marks.last() > wrap.end - kLongestUnit)
            wrap.marks.removeLast();
        qint64 rows = (wrap.marks.size() - 1) * kRowsPerMark + 1;
        m_measure.wrapRows(wrap.marks.last(), end, [&rows, &marks = wrap.marks](qint64 start) {
            if (rows % kRowsPerMark == 0)
                marks.append(start);
            ++rows;
            return true;
        });
        wrap.rows = rows;
        wrap.end = end;
    }
    return wrap;
}
