#include "core/session/SessionBuffer.h"
#include "core/session/SessionRowLayout.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>

class SessionRowLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void rowsBreakWhereUnitsStopFitting_data();
    void rowsBreakWhereUnitsStopFitting();
    void cellsOfUnits_data();
    void cellsOfUnits();
    void rowsHoldWholeUnits_data();
    void rowsHoldWholeUnits();
    void longLinesWrapAsTheirUnitsFit_data();
    void longLinesWrapAsTheirUnitsFit();
    void endedLinesWrapAgainAtEachWidth();
    void floodOfRichLinesTakesTheRowsANewWidthFinds();
    void manyLinesRewrapAsTheyWereMeasured();
    void floodRowsAreEstimatedThenCounted();
    void estimatesAreCountedAtOnceWhenAsked();
    void textArrivingInPiecesLaysOutAsWhenItArrivesWhole();
    void connectionMarksAreViewRowsOfTheirOwn();

private:
    void append(const QByteArray &bytes);

    std::unique_ptr<SessionBuffer> m_buffer;
    std::unique_ptr<SessionRowLayout> m_layout;
};

namespace {

// Cells as the tests' characters have them: the CJK ideographs, the full-width forms and the
// emoticons are wide, everything else narrow.
int testCells(char32_t character) {
    const bool wide = (character >= 0x4E00 && character <= 0x9FFF) ||
                      (character >= 0xFF01 && character <= 0xFF60) ||
                      (character >= 0x1F600 && character <= 0x1F64F);
    return wide ? 2 : 1;
}

// The bytes of each view row, a mark's row as "mark".
QList<QByteArray> rowBytes(const SessionRowLayout &layout, qint64 first = 0,
                           qint64 count = LLONG_MAX / 2) {
    QList<QByteArray> rows;
    const QByteArray all = layout.buffer().bytes();
    for (const SessionRowLayout::ViewRow &row : layout.viewRows(first, count))
        rows << (row.mark >= 0 ? QByteArray("mark") : all.mid(row.from, row.to - row.from));
    return rows;
}

QByteArray rowAt(const SessionRowLayout &layout, qint64 viewRow) {
    return rowBytes(layout, viewRow, 1).value(0);
}

// Fills a layout of its own with bytes in pieces of the given size.
struct Laid {
    explicit Laid(qint64 columns, qint64 shownRows = 20) {
        layout.setBuffer(buffer);
        layout.setShownRows(shownRows);
        layout.setColumns(columns);
    }
    void append(const QByteArray &bytes, qsizetype piece) {
        for (qsizetype from = 0; from < bytes.size(); from += piece) {
            buffer.append(bytes.mid(from, piece));
            layout.extend();
        }
    }
    SessionBuffer buffer;
    SessionRowLayout layout{testCells};
};

// A unit of text and the cells it takes; 0 for a tab, which takes cells up to the next stop.
struct Unit {
    QByteArray bytes;
    int cells;
};

// Where each row after the first starts in a line of units, filling rows of columns cells in
// order, a unit that does not fit (a full row included) starting the next row.
QList<qint64> rowStartsFor(const QList<Unit> &units, int columns) {
    QList<qint64> starts;
    qint64 offset = 0;
    int column = 0;
    for (const Unit &unit : units) {
        const auto cellsAt = [&](int at) {
            return unit.cells > 0 ? unit.cells : std::max(1, std::min(8 - at % 8, columns - at));
        };
        if (column >= columns || (column > 0 && column + cellsAt(column) > columns)) {
            starts << offset;
            column = 0;
        }
        column += cellsAt(column);
        offset += unit.bytes.size();
    }
    return starts;
}

// Lines of every kind of unit, which take more cells than bytes or fewer, and a few plain ones.
QByteArray richLines(int count, int seed) {
    std::mt19937 generator{quint32(seed)};
    QByteArray text;
    for (int line = 0; line < count; ++line) {
        const int length = int(generator() % 400);
        text += QByteArray(length % 131, 'a') + QByteArray(length % 23, '\x1b') + "\xe4\xb8\xad";
        text += generator() % 5 == 0 ? "\n" : "\r\n";
    }
    return text;
}

} // namespace

void SessionRowLayoutTest::init() {
    m_layout.reset();
    m_buffer = std::make_unique<SessionBuffer>();
    m_layout = std::make_unique<SessionRowLayout>(testCells);
    m_layout->setBuffer(*m_buffer);
    m_layout->setShownRows(20);
}

void SessionRowLayoutTest::append(const QByteArray &bytes) {
    m_buffer->append(bytes);
    m_layout->extend();
}

void SessionRowLayoutTest::rowsBreakWhereUnitsStopFitting_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<QByteArray>>("rows");
    using Rows = QList<QByteArray>;
    QTest::newRow("empty") << QByteArray() << 4 << Rows{""};
    QTest::newRow("exactly the width") << QByteArray("abcd") << 4 << Rows{"abcd"};
    QTest::newRow("one more than the width") << QByteArray("abcde") << 4 << Rows{"abcd", "e"};
    QTest::newRow("twice the width") << QByteArray("abcdefgh") << 4 << Rows{"abcd", "efgh"};
    QTest::newRow("wide character fits the end")
        << QByteArray("ab\xe4\xb8\xad") << 4 << Rows{"ab\xe4\xb8\xad"};
    QTest::newRow("wide character one cell short")
        << QByteArray("abc\xe4\xb8\xad") << 4 << Rows{"abc", "\xe4\xb8\xad"};
    QTest::newRow("wide characters on an odd width")
        << QByteArray("\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad") << 5
        << Rows{"\xe4\xb8\xad\xe4\xb8\xad", "\xe4\xb8\xad"};
    QTest::newRow("wide character wider than a row")
        << QByteArray("\xe4\xb8\xad\xe4\xb8\xad") << 1 << Rows{"\xe4\xb8\xad", "\xe4\xb8\xad"};
    QTest::newRow("narrow character beyond ASCII")
        << QByteArray("abc\xc3\xa9") << 4 << Rows{"abc\xc3\xa9"};
    QTest::newRow("mark one cell short") << QByteArray("abc\x1b") << 4 << Rows{"abc", "\x1b"};
    QTest::newRow("byte that is not UTF-8") << QByteArray("ab\xff") << 4 << Rows{"ab\xff"};
    QTest::newRow("sequence cut short: two marks")
        << QByteArray("a\xe4\xb8") << 4 << Rows{"a\xe4", "\xb8"};
    QTest::newRow("tab takes the rest of the row") << QByteArray("ab\tc") << 4 << Rows{"ab\t", "c"};
    QTest::newRow("tab after a full row") << QByteArray("abcd\te") << 4 << Rows{"abcd", "\t", "e"};
    QTest::newRow("tab to its stop") << QByteArray("ab\tc") << 10 << Rows{"ab\tc"};
    QTest::newRow("lines break at CR LF")
        << QByteArray("abcd\r\nefgh\r\nij") << 4 << Rows{"abcd", "efgh", "ij"};
    QTest::newRow("one more than the width before CR LF")
        << QByteArray("abcde\r\nf") << 4 << Rows{"abcd", "e", "f"};
    QTest::newRow("lines break at a lone CR and a lone LF")
        << QByteArray("abcd\refgh\nij") << 4 << Rows{"abcd", "efgh", "ij"};
    QTest::newRow("rich line ending at the width in CR LF")
        << QByteArray("a\x1b\x1b\r\nb") << 5 << Rows{"a\x1b\x1b", "b"};
    QTest::newRow("a break at the end leaves an empty line")
        << QByteArray("abcd\r\n") << 4 << Rows{"abcd", ""};
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n\n\r") << 4 << Rows{"", "", "", "", ""};
}

// A row holds the units that fit its cells; the next unit starts the next row.
void SessionRowLayoutTest::rowsBreakWhereUnitsStopFitting() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, columns);
    QFETCH(QList<QByteArray>, rows);
    // Arriving whole, arriving a byte at a time, and laid out again at the width.
    for (const qsizetype piece : {qsizetype(1), std::max<qsizetype>(1, bytes.size())}) {
        Laid laid(columns);
        laid.append(bytes, piece);
        QCOMPARE(rowBytes(laid.layout), rows);
        QCOMPARE(laid.layout.rowCount(), rows.size());
        laid.layout.setColumns(columns + 1);
        laid.layout.setColumns(columns);
        QCOMPARE(rowBytes(laid.layout), rows);
        QCOMPARE(laid.layout.rowCount(), rows.size());
    }
}

void SessionRowLayoutTest::cellsOfUnits_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("unitBefore");

    // The "X" that follows starts at column; the unit before it as text.
    QTest::newRow("tab at the start") << QByteArray("\tX") << 8 << "\t";
    QTest::newRow("tab after two") << QByteArray("ab\tX") << 8 << "\t";
    QTest::newRow("tab one before a stop") << QByteArray("abcdefg\tX") << 8 << "\t";
    QTest::newRow("tab on a stop") << QByteArray("abcdefgh\tX") << 16 << "\t";
    QTest::newRow("NUL") << QByteArray("\0X", 2) << 2 << "\u2400";
    QTest::newRow("ESC") << QByteArray("\x1bX") << 2 << "\u241B";
    QTest::newRow("DEL") << QByteArray("\x7fX") << 2 << "\u2421";
    QTest::newRow("byte that is not UTF-8") << QByteArray("\xffX") << 2 << "\uFFFD";
    QTest::newRow("UTF-8 cut short") << QByteArray("\xe4\xb8X") << 4 << "\uFFFD";
    QTest::newRow("narrow accented letter") << QByteArray("\xc3\xa9X") << 1 << "\u00E9";
    QTest::newRow("CJK ideograph") << QByteArray("\xe4\xb8\xadX") << 2 << "\u4E2D";
    QTest::newRow("full-width letter") << QByteArray("\xef\xbc\xa1X") << 2 << "\uFF21";
    QTest::newRow("half-width katakana") << QByteArray("\xef\xbd\xb1X") << 1 << "\uFF71";
    QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80X") << 2
                           << QString::fromUtf8("\xf0\x9f\x98\x80");
}

// The cells each kind of unit takes, as the boundaries nearest a column find them.
void SessionRowLayoutTest::cellsOfUnits() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, column);
    QFETCH(QString, unitBefore);
    m_layout->setColumns(80);
    append(bytes);
    const qint64 x = bytes.size() - 1;
    QCOMPARE(m_layout->offsetAt(0, column), x);
    QCOMPARE(m_layout->offsetAt(0, column + 1), x + 1);
    // A unit is passed once the point is beyond its middle.
    QCOMPARE(m_layout->offsetAt(0, column + 0.4), x);
    QCOMPARE(m_layout->offsetAt(0, column + 0.6), x + 1);
    QVERIFY(m_buffer->decode(m_layout->offsetAt(0, 0), x).endsWith(unitBefore));
    const SessionRowLayout::Unit unit = m_layout->unitFrom(x, bytes.size(), column);
    QCOMPARE(unit.cells, 1);
    QCOMPARE(int(unit.shown), int('X'));
}

void SessionRowLayoutTest::rowsHoldWholeUnits_data() {
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<int>("cells");
    QTest::newRow("CJK ideograph") << QByteArray("\xe4\xb8\xad") << 2;
    QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80") << 2;
    QTest::newRow("control byte") << QByteArray("\x01") << 2;
    QTest::newRow("byte that is not UTF-8") << QByteArray("\x80") << 2;
}

// Units two cells wide on a row an odd number of cells wide: every row holds
// as many whole units as fit and none is split across two rows.
void SessionRowLayoutTest::rowsHoldWholeUnits() {
    QFETCH(QByteArray, unit);
    QFETCH(int, cells);
    const int columns = 47;
    m_layout->setColumns(columns);
    const int count = 3 * (columns / cells) + 1;
    append("\r\n" + unit.repeated(count));
    QCOMPARE(m_layout->rowCount(), 5);
    for (int row = 1; row <= 4; ++row)
        QCOMPARE(rowAt(*m_layout, row), unit.repeated(row < 4 ? columns / cells : 1));
}

void SessionRowLayoutTest::longLinesWrapAsTheirUnitsFit_data() {
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("ended");
    // before: bytes of the line that lie in the first piece of storage.
    QTest::newRow("ended, wide row") << 1 << 71 << 40001 << true;
    QTest::newRow("ended, narrow row") << 2 << 28 << 40002 << true;
    QTest::newRow("ended, odd row") << 3 << 39 << 40003 << true;
    QTest::newRow("arriving, wide row") << 4 << 71 << 40001 << false;
    QTest::newRow("arriving, narrow row") << 5 << 28 << 40003 << false;
    QTest::newRow("ended, very narrow row") << 6 << 6 << 40000 << true;
    QTest::newRow("ended, other units") << 7 << 47 << 40000 << true;
}

// A line too long to be measured once and for all is laid out row by row whenever the width
// changes; its rows must break exactly where its units stop fitting, also where a row or a
// unit runs from one piece of storage into the next, and also at a new width.
void SessionRowLayoutTest::longLinesWrapAsTheirUnitsFit() {
    QFETCH(int, seed);
    QFETCH(int, columns);
    QFETCH(int, before);
    QFETCH(bool, ended);
    // A cut UTF-8 sequence is two units; no unit starts with a byte that could complete it.
    const QList<QList<Unit>> palette = {
        {{"a", 1}},
        {{"\t", 0}},
        {{"\x1b", 2}},
        {{"\xff", 2}},
        {{"\x7f", 2}},
        {{"\xe4\xb8\xad", 2}},
        {{"\xc3\xa9", 1}},
        {{"\xf0\x9f\x98\x80", 2}},
        {{"\xf0\x90\x80\x80", 1}},
        {{"\xe4", 2}, {"\xb8", 2}},
    };
    std::mt19937 generator{quint32(seed)};
    QList<Unit> units;
    QByteArray line;
    const auto add = [&](const Unit &unit) {
        units << unit;
        line += unit.bytes;
    };
    // Random units, but with an emoji that the boundary cuts, one to three of its bytes before.
    while (line.size() < 3 * before) {
        if (line.size() > before - 300 && line.size() < before - 3) {
            while (line.size() < before - 1 - seed % 3)
                add({"b", 1});
            add({"\xf0\x9f\x98\x80", 2});
        }
        const QList<Unit> &pick = palette.at(qsizetype(generator() % palette.size()));
        const qsizetype repeat = pick.first().bytes == "a" ? qsizetype(generator() % 120) : 1;
        for (qsizetype count = 0; count < repeat; ++count)
            std::for_each(pick.cbegin(), pick.cend(), add);
    }
    const QByteArray filler = QByteArray(SessionBuffer::kChunkSize - before - 2, 'x') + "\r\n";
    m_layout->setColumns(columns);
    append(filler);
    if (ended) {
        append(line + "\r\n");
    } else {
        for (qsizetype from = 0; from < line.size(); from += 4093)
            append(line.mid(from, 4093));
    }
    for (const int shown : {columns, columns + 11, columns}) {
        m_layout->setColumns(shown);
        const int fillerRows = int((filler.size() - 2 + shown - 1) / shown);
        QList<qint64> starts = rowStartsFor(units, shown);
        QCOMPARE(m_layout->rowCount(), fillerRows + starts.size() + 1 + (ended ? 1 : 0));
        starts.prepend(0);
        starts << line.size();
        // The rows where the line crosses into the next piece, and a few at either end.
        const auto boundary = std::upper_bound(starts.cbegin(), starts.cend(), before);
        const int crossing = int(boundary - starts.cbegin()) - 1;
        for (int row : {0, 1, 2, crossing - 1, crossing, crossing + 1, int(starts.size()) - 3,
                        int(starts.size()) - 2}) {
            const qint64 from = starts.at(row);
            const qint64 to = starts.at(row + 1);
            QCOMPARE(rowAt(*m_layout, fillerRows + row), line.mid(from, to - from));
            QCOMPARE(m_layout->rowOfOffset(filler.size() + from), fillerRows + row);
        }
    }
}

// Lines that have ended are wrapped from what is known of them; each must still take the rows
// it takes laid out on its own, as the line still arriving is, at every width.
void SessionRowLayoutTest::endedLinesWrapAgainAtEachWidth() {
    QList<QByteArray> lines;
    for (int line = 0; line < 48; ++line) {
        QByteArray bytes = QByteArray(line % 13 * 3, 'a') + (line % 2 ? "\t" : "\x1b");
        bytes += QByteArray(line % 7, 'b') + "\xe4\xb8\xad" + QByteArray(line % 5 * 4, 'c');
        if (line % 4 == 0)
            bytes += "\t\t\xc3\xa9";
        if (line % 9 == 0)
            bytes = QByteArray(line * 2, 'p');
        lines << bytes;
    }
    // The second time, after a clear, the same lines come in the other order.
    for (int fill = 0; fill < 2; ++fill) {
        m_buffer->clear();
        m_layout->clear();
        append(lines.join("\r\n") + "\r\n");
        for (const int columns : {47, 29, 71, 38, 47}) {
            m_layout->setColumns(columns);
            QList<QByteArray> expected;
            for (const QByteArray &line : lines) {
                Laid alone(columns);
                alone.append(line, line.size());
                expected += rowBytes(alone.layout);
            }
            // And the empty line after the last break.
            expected << QByteArray();
            QCOMPARE(rowBytes(*m_layout), expected);
            QCOMPARE(m_layout->rowCount(), expected.size());
        }
        std::reverse(lines.begin(), lines.end());
    }
}

// Lines that end while text streams in are measured as they arrive; a new width counts their
// rows again row by row. Both must agree, or the scroll bar and the rows drawn drift apart.
void SessionRowLayoutTest::floodOfRichLinesTakesTheRowsANewWidthFinds() {
    const QList<QByteArray> units = {"a",
                                     "a",
                                     "a",
                                     "\t",
                                     "\x1b",
                                     "\xff",
                                     "\xe4\xb8\xad",
                                     "\xc3\xa9",
                                     "\xf0\x9f\x98\x80",
                                     "\xe4\xb8",
                                     "\r\n",
                                     "\n"};
    std::mt19937 generator(7);
    QByteArray flood;
    while (flood.size() < 60000) {
        const QByteArray &unit = units.at(qsizetype(generator() % units.size()));
        flood += unit.size() == 1 && unit != "\t" && unit != "\n"
                     ? unit.repeated(qsizetype(generator() % 90))
                     : unit;
        // Random bytes: lead bytes followed by what cannot continue them, sequences cut by the
        // end of a line, controls and printable characters side by side.
        for (int random = int(generator() % 3) * 40; random > 0; --random)
            flood += char(generator() & 0xFF);
    }
    for (const int columns : {47, 38}) {
        m_layout->setColumns(columns);
        m_buffer->clear();
        m_layout->clear();
        // The flood runs across the boundary between two pieces of the buffer's storage.
        append(QByteArray(SessionBuffer::kChunkSize - flood.size() / 2, 'x') + "\r\n");
        const qint64 before = m_layout->rowCount();
        for (qsizetype from = 0; from < flood.size(); from += 4096)
            append(flood.mid(from, 4096));
        const qint64 measured = m_layout->rowCount();
        QVERIFY(measured - before > flood.size() / 100);
        const QList<QByteArray> rows = rowBytes(*m_layout, before, measured);
        m_layout->setColumns(columns + 7);
        m_layout->setColumns(columns);
        QCOMPARE(m_layout->rowCount(), measured);
        QCOMPARE(rowBytes(*m_layout, before, measured), rows);
    }
    // A wide character cut by that boundary, one to three of its bytes in the first piece, on a
    // line that fills three rows exactly: one cell more or less changes the count.
    const int columns = 47;
    m_layout->setColumns(columns);
    for (const qint64 cut : {1, 2, 3}) {
        m_buffer->clear();
        m_layout->clear();
        append(QByteArray(SessionBuffer::kChunkSize - 30 - cut, 'x') + "\r\n");
        append("\x1b" + QByteArray(27, 'a') + "\xf0\x9f\x98\x80" +
               QByteArray(3 * columns - 31, 'b') + "\r\n");
        const qint64 measured = m_layout->rowCount();
        QCOMPARE(measured, (SessionBuffer::kChunkSize - 30 - cut + columns - 1) / columns + 3 + 1);
        m_layout->setColumns(columns + 7);
        m_layout->setColumns(columns);
        QCOMPARE(m_layout->rowCount(), measured);
    }
}

// A new width counts the lines' rows on two threads, and leaves lines too long to measure for
// the end: the count must be the one the lines were measured with as they came.
void SessionRowLayoutTest::manyLinesRewrapAsTheyWereMeasured() {
    QByteArray session;
    for (int line = 0; line < 5000; ++line) {
        if (line % 3 == 0)
            session += QByteArray(line % 170, 'p');
        else
            session += QByteArray(line % 61, 'a') + "\t\x1b\xe4\xb8\xad" +
                       QByteArray(line % 97, 'b') + "\xc3\xa9\xff";
        session += "\r\n";
        // Lines wider than a line's cells are counted in, in both halves of the session.
        if (line == 1200 || line == 3700)
            session += QByteArray(40000, 'x') + QByteArray("\xe4\xb8\xad").repeated(20000) + "\r\n";
    }
    for (const int columns : {47, 38}) {
        Laid laid(columns);
        laid.append(session, 4096);
        QVERIFY(!laid.layout.hasEstimatedRows());
        const qint64 measured = laid.layout.rowCount();
        QVERIFY(measured > 5000);
        // The same text arriving at the other width.
        Laid other(columns + 7);
        other.append(session, 4096);
        laid.layout.setColumns(columns + 7);
        QCOMPARE(laid.layout.rowCount(), other.layout.rowCount());
        QVERIFY(laid.layout.rowCount() != measured);
        laid.layout.setColumns(columns);
        QCOMPARE(laid.layout.rowCount(), measured);
        // Rows around the long lines, the halves' boundary and the end.
        Laid arrived(columns);
        arrived.append(session, 4096);
        for (const qint64 line : {qint64(1200), qint64(2500), qint64(3700), qint64(5000)}) {
            const qint64 row = laid.layout.rowOfOffset(laid.buffer.lineStart(line));
            QCOMPARE(rowBytes(laid.layout, row - 3, 6), rowBytes(arrived.layout, row - 3, 6));
        }
    }
}

// A flood has only the rows a screen shows counted as it arrives; the rows it scrolls past are
// estimated, and counted once it pauses.
void SessionRowLayoutTest::floodRowsAreEstimatedThenCounted() {
    QByteArray flood;
    // Marks take more cells than bytes, a wide character fewer: an estimate from the bytes
    // is wrong for most lines.
    for (int line = 0; line < 4000; ++line)
        flood += QByteArray(line % 131, 'a') + QByteArray(line % 23, '\x1b') + "\xe4\xb8\xad\r\n";
    // The same text in pieces too small to be a flood: every row counted as it arrives.
    Laid counted(47);
    counted.append(flood, 1000);
    QVERIFY(!counted.layout.hasEstimatedRows());

    m_layout->setColumns(47);
    QSignalSpy aboutToBeCounted(m_layout.get(), &SessionRowLayout::rowsAboutToBeCounted);
    QSignalSpy rowsCounted(m_layout.get(), &SessionRowLayout::rowsCounted);
    for (qsizetype from = 0; from < flood.size(); from += 65536)
        append(flood.mid(from, 65536));
    QVERIFY(m_layout->hasEstimatedRows());
    QVERIFY(m_layout->rowCount() != counted.layout.rowCount());
    // The last screenful is counted, the rows above it are not.
    const qint64 rows = m_layout->rowCount();
    QCOMPARE(rowBytes(*m_layout, rows - 20, 20),
             rowBytes(counted.layout, counted.layout.rowCount() - 20, 20));
    QVERIFY(!m_layout->estimatesViewRows(rows - 20, rows - 1));
    QVERIFY(m_layout->estimatesViewRows(0, 20));
    const qint64 lastLine = m_buffer->lineCount() - 2;
    const SessionRowLayout::Place place =
        m_layout->placeOfViewRow(m_layout->rowOfOffset(m_buffer->lineStart(lastLine)));
    QCOMPARE(aboutToBeCounted.count(), 0);

    QVERIFY(rowsCounted.wait());
    QTRY_VERIFY(!m_layout->hasEstimatedRows());
    QVERIFY(aboutToBeCounted.count() >= rowsCounted.count());
    QCOMPARE(m_layout->rowCount(), counted.layout.rowCount());
    QCOMPARE(rowBytes(*m_layout), rowBytes(counted.layout));
    // What was shown is found where it is now.
    QCOMPARE(m_layout->offsetOfViewRow(m_layout->viewRowOfPlace(place)),
             m_buffer->lineStart(lastLine));
}

// Before a row whose count is estimated is shown, or a match is placed among them, every
// estimate is counted at once.
void SessionRowLayoutTest::estimatesAreCountedAtOnceWhenAsked() {
    const QByteArray flood = richLines(3000, 3);
    Laid counted(39);
    counted.append(flood, 1000);
    m_layout->setColumns(39);
    for (qsizetype from = 0; from < flood.size(); from += 65536)
        append(flood.mid(from, 65536));
    QVERIFY(m_layout->hasEstimatedRows());
    QSignalSpy rowsCounted(m_layout.get(), &SessionRowLayout::rowsCounted);
    m_layout->countEstimatedRows();
    QVERIFY(!m_layout->hasEstimatedRows());
    QCOMPARE(rowsCounted.count(), 1);
    QCOMPARE(m_layout->rowCount(), counted.layout.rowCount());
    const qint64 middle = m_buffer->lineStart(1500);
    QCOMPARE(m_layout->rowOfOffset(middle), counted.layout.rowOfOffset(middle));

    // A new width counts them too.
    append(flood);
    QVERIFY(m_layout->hasEstimatedRows());
    m_layout->setColumns(52);
    QVERIFY(!m_layout->hasEstimatedRows());
    Laid wider(52);
    wider.append(flood + flood, 1000);
    QCOMPARE(m_layout->rowCount(), wider.layout.rowCount());
    QCOMPARE(rowBytes(*m_layout), rowBytes(wider.layout));
}

// Pieces split UTF-8 sequences and CR LF pairs; the lines laid out while they grew, and more of
// them than the layout keeps laid out, end up as if the text had come in one piece.
void SessionRowLayoutTest::textArrivingInPiecesLaysOutAsWhenItArrivesWhole() {
    QByteArray text;
    for (int line = 0; line < 5000; ++line)
        text.append("a\tb\xe4\xb8\xad\x1b" + QByteArray::number(line) + "\r\n");
    for (int unit = 0; unit < 3000; ++unit)
        text.append(unit % 5 == 0 ? QByteArray("\t") : QByteArray("\xe4\xb8\xadx\xc3\xa9"));
    Laid whole(47);
    whole.append(text, text.size());
    whole.layout.countEstimatedRows();
    m_layout->setColumns(47);
    for (qsizetype at = 0, piece = 1; at < text.size(); at += piece, piece = piece % 7 + 1)
        append(text.mid(at, piece));
    QCOMPARE(m_layout->rowCount(), whole.layout.rowCount());
    QCOMPARE(rowBytes(*m_layout), rowBytes(whole.layout));

    // A row that was full with a UTF-8 sequence still cut short at its end: the first extension
    // tells from which view row the rows may show differently.
    const QByteArray cut = QByteArray(45, 'a') + "\xe4\xb8";
    m_buffer->clear();
    m_layout->clear();
    append("x\r\n" + cut);
    QCOMPARE(rowBytes(*m_layout), (QList<QByteArray>{"x", cut.left(46), "\xb8"}));
    m_buffer->append("\xad\r\nnext");
    QCOMPARE(m_layout->extend(), 1);
    QCOMPARE(rowBytes(*m_layout), (QList<QByteArray>{"x", cut + "\xad", "next"}));
    QCOMPARE(m_layout->extend(), LLONG_MAX);

    // The same where the line has more rows than the layout keeps the starts of, and the row
    // that held the rest of the character follows one that is kept.
    const QByteArray longCut = QByteArray(638, 'a') + "\xe4\xb8";
    Laid longWhole(10);
    longWhole.append(longCut + "\xad" + QByteArray(5, 'b'), 1000);
    m_buffer->clear();
    m_layout->setColumns(10);
    m_layout->clear();
    append(longCut);
    QCOMPARE(rowAt(*m_layout, 64), "\xb8");
    append("\xad" + QByteArray(5, 'b'));
    QCOMPARE(m_layout->rowCount(), 65);
    QCOMPARE(rowBytes(*m_layout), rowBytes(longWhole.layout));
}

void SessionRowLayoutTest::connectionMarksAreViewRowsOfTheirOwn() {
    m_layout->setColumns(4);
    append("one\r\ntwo-two\r\nthree");
    const QDateTime when = QDateTime::currentDateTime();
    const QList<ConnectionMark> marks = {{ConnectionMark::Kind::Lost, 5, when},
                                         {ConnectionMark::Kind::Restored, 5, when},
                                         {ConnectionMark::Kind::Lost, 0, when}};
    m_layout->setConnectionMarks({marks.at(2), marks.at(0), marks.at(1)});
    QCOMPARE(rowBytes(*m_layout),
             (QList<QByteArray>{"mark", "one", "mark", "mark", "two-", "two", "thre", "e"}));
    QCOMPARE(m_layout->rowCount(), 5);
    QCOMPARE(m_layout->viewRowCount(), 8);
    QCOMPARE(m_layout->viewRowOfRow(1), 4);
    QCOMPARE(m_layout->rowOfViewRow(2), 1);
    QCOMPARE(m_layout->viewRowOfOffset(6), 4);
    QCOMPARE(m_layout->offsetAt(3, 2.0), 5);
    QCOMPARE(m_layout->offsetAt(4, 2.0), 7);
    QCOMPARE(m_layout->offsetAt(-1, 2.0), 0);
    QCOMPARE(m_layout->offsetAt(8, 0.0), m_buffer->size());

    // A character cut short at a mark is whole once the bytes after the mark arrive: the mark
    // moves with the byte before it.
    m_buffer->clear();
    m_layout->clear();
    append("ab\xe4\xb8");
    m_layout->setConnectionMarks({{ConnectionMark::Kind::Lost, 4, when}});
    QCOMPARE(rowBytes(*m_layout), (QList<QByteArray>{"ab\xe4", "\xb8", "mark"}));
    append("\xad");
    QCOMPARE(rowBytes(*m_layout), (QList<QByteArray>{"ab\xe4\xb8\xad", "mark"}));
    // An empty buffer forgets them.
    m_buffer->clear();
    m_layout->clear();
    QCOMPARE(m_layout->viewRowCount(), 1);
    QVERIFY(m_layout->connectionMarks().isEmpty());
}

QTEST_GUILESS_MAIN(SessionRowLayoutTest)
#include "tst_sessionrowlayout.moc"
