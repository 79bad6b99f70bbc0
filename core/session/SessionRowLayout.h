#pragma once

#include "core/session/ConnectionMark.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <deque>
#include <utility>
#include <vector>

class SessionBuffer;

// The rows a SessionBuffer takes on a grid a number of cells wide, with a row of its own for
// each connection mark. CR LF, a lone CR and a lone LF each break the line; valid UTF-8 is
// decoded. A character takes the cells its width gives (two when it is wide); a tab advances
// to the next multiple of 8 cells; every other control byte and every byte that is not UTF-8
// is a mark of its own two cells wide. A unit that does not fit the rest of a row starts the
// next one; a line of a hundred megabytes is laid out row by row as it is shown.
//
// "Rows" are the rows of the bytes; "view rows" add a row for each connection mark, and are
// what a view scrolls through. The layout is told when the buffer grows or is emptied.
//
// A flood scrolls most of its lines out of sight at once: of the lines that end in one
// extension holding many bytes, only those a screen can show are counted; the rows of the
// others are estimated, one per columns bytes, and counted once the flood pauses (a slice at a
// time on the event loop), or at once when asked before any of them is shown.
class SessionRowLayout : public QObject {
    Q_OBJECT

public:
    // The cells a character beyond ASCII takes: 1, or 2 for a wide one. A plain function, as
    // the thread that counts the rows after a new width calls it too.
    using CharacterCells = int (*)(char32_t);
    // The cells of a mark: two hex digits side by side stay readable at a session's size;
    // squeezed into one cell they would not.
    static constexpr qint64 kMarkCells = 2;

    explicit SessionRowLayout(CharacterCells characterCells, QObject *parent = nullptr);
    ~SessionRowLayout() override;

    // The buffer laid out from now on; it must outlive the layout. Until set, an empty one.
    void setBuffer(const SessionBuffer &buffer);
    const SessionBuffer &buffer() const { return *m_measure.buffer; }
    // The buffer has been emptied: its lines and the connection marks are forgotten.
    void clear();
    // The buffer has grown at its end: lays out the new bytes. Returns the first view row
    // whose bytes may show differently, LLONG_MAX when there are no new bytes.
    qint64 extend();
    // Lays out every line again on rows of columns cells.
    void setColumns(qint64 columns);
    qint64 columns() const { return m_measure.columns; }
    // The view rows a screen shows: the lines of a flood counted as it arrives.
    void setShownRows(qint64 rows);
    // Where the connection was lost and came back, in order of their offsets: each is a view
    // row of its own after the row that holds the byte before it.
    void setConnectionMarks(const QList<ConnectionMark> &marks);
    const QList<ConnectionMark> &connectionMarks() const { return m_connectionMarks; }

    qint64 rowCount() const { return m_totalRows; }
    qint64 viewRowCount() const { return m_totalRows + m_connectionMarks.size(); }
    // The rows a line takes.
    qint64 rowsOfLine(qint64 line) const;
    qint64 rowOfOffset(qint64 offset) const;
    qint64 viewRowOfRow(qint64 row) const;
    // The row of the bytes shown at a view row or, for a mark's row, the one after it.
    qint64 rowOfViewRow(qint64 viewRow) const;
    qint64 viewRowOfOffset(qint64 offset) const { return viewRowOfRow(rowOfOffset(offset)); }
    // The first byte of the row shown at a view row (of the row after it, for a mark's row).
    qint64 offsetOfViewRow(qint64 viewRow) const;
    // The byte boundary nearest a point column cells into a view row (a fraction of a cell
    // included): a unit is passed once the point is beyond its middle. Before the first view
    // row, 0; after the last, the end; on a mark's row, the mark's offset.
    qint64 offsetAt(qint64 viewRow, double column) const;

    // A view row's place in the text: which row of which line it is, the row of the bytes
    // and its bytes [from, to), or which connection mark (mark >= 0).
    struct ViewRow {
        qsizetype mark = -1;
        qint64 line = 0;
        qint64 rowInLine = 0;
        qint64 from = 0;
        qint64 to = 0;
    };
    // The view rows [first, first + count) that exist.
    std::vector<ViewRow> viewRows(qint64 first, qint64 count) const;

    // A unit of the bytes, as a row holds it.
    struct Unit {
        // The bytes it takes, 1 to 4.
        int length = 1;
        // The character shown, as SessionBuffer::decodeUnit gives it.
        char32_t shown = 0;
        // The cells it takes at its column.
        qint64 cells = 1;
    };
    // The unit at offset, reading no further than limit, when it starts at column.
    Unit unitFrom(qint64 offset, qint64 limit, qint64 column) const;

    // True while the rows of some lines a flood scrolled past are estimated.
    bool hasEstimatedRows() const { return !m_estimatedLines.empty(); }
    // Whether a line whose rows are estimated is shown on the view rows [first, last].
    bool estimatesViewRows(qint64 first, qint64 last) const;
    // Counts the rows of every line whose rows are estimated, now.
    void countEstimatedRows();

    // A row of a line, which a view keeps on screen while the rows before it are counted.
    struct Place {
        qint64 line = 0;
        qint64 rowInLine = 0;
    };
    Place placeOfViewRow(qint64 viewRow) const;
    // The view row of a place now, the line's last row when the line has fewer rows now.
    qint64 viewRowOfPlace(const Place &place) const;

Q_SIGNALS:
    // Around a count of estimated rows, on the event loop or through countEstimatedRows:
    // rowsCounted comes only when the count changed the rows.
    void rowsAboutToBeCounted();
    void rowsCounted();

private:
    // How lines take rows at a width. It reads the buffer and changes nothing, so the thread
    // that counts rows after a new width may use it beside this one.
    struct Measure {
        const SessionBuffer *buffer = nullptr;
        CharacterCells characterCells = nullptr;
        qint64 columns = 1;

        // The cells a unit of length bytes showing shown takes at column.
        qint64 cellsOf(int length, char32_t shown, qint64 column) const;
        Unit unitFrom(qint64 offset, qint64 limit, qint64 column) const;
        // Lays out the bytes [from, end) of a line on rows of the width, the first row starting
        // at from, and calls rowStarted(offset) where each further row starts: before the first
        // unit that does not fit the row before it. Stops where rowStarted returns false.
        template <typename RowStarted>
        void wrapRows(qint64 from, qint64 end, RowStarted rowStarted) const;
        // The cells a line takes when it is not wrapped, at most kLongLineCells, and the rows
        // it takes at the width (meaningless for a line of kLongLineCells).
        quint16 unwrappedCells(qint64 line, qint64 *rows) const;
        // The rows of a line that is plain, or measured and not long, whose unwrapped cells
        // are cells.
        qint64 rowsOfMeasuredLine(qint64 line, quint16 cells) const;
        // The rows a line whose rows are not counted yet is taken to have: one per columns
        // bytes.
        qint64 estimatedRows(qint64 line) const;
        // The rows that many one-cell units take; an empty line takes one.
        qint64 rowsOfCells(qint64 cells) const;
    };

    // The rows of a line that is not plain ASCII, laid out for the bytes up to end: how many,
    // and where every kRowsPerMark-th of them starts. The rows between two marks are laid out
    // again when asked for, so a line of a hundred megabytes keeps a small list, not millions
    // of offsets that would be written afresh on every resize.
    struct Wrap {
        qint64 end = 0;
        qint64 rows = 1;
        QList<qint64> marks;
    };
    // The rows of a line that is not plain ASCII, brought up to date with its bytes; valid until
    // another line is laid out.
    const Wrap &wrapOf(qint64 line) const;
    qint64 rowStart(qint64 line, qint64 rowInLine) const;
    qint64 rowEnd(qint64 line, qint64 rowInLine) const;
    // rowsOfLine, taken from m_openBlockRows where the line is counted there.
    qint64 countedRowsOfLine(qint64 line) const;
    qint64 rowsBeforeLine(qint64 line) const;
    // The line shown at a row, and which of its wrapped rows that is.
    std::pair<qint64, qint64> lineOfRow(qint64 row) const;
    // The row of the bytes at a view row; mark tells which mark's row it is (-1 for none).
    qint64 rowOfViewRow(qint64 viewRow, qsizetype *mark) const;
    void relayout();
    // Counts the rows of the blocks whose lines are all measured, after a new width.
    void countMeasuredBlocks();
    void extendLayout();
    // Where each mark is drawn: after the row of the byte before it.
    void placeMarks();
    // Counts the estimated lines, oldest first, for about budgetMs (all of them when negative).
    void countEstimatedLines(qint64 budgetMs);
    // One slice of the count after a flood has paused; the next follows on the next pass of the
    // event loop.
    void countLater();

    Measure m_measure;
    QList<ConnectionMark> m_connectionMarks;
    // For each mark, the row of the bytes it is drawn after (-1 before the first).
    std::vector<qint64> m_markAnchors;
    // Laid-out lines that are not plain ASCII, at the width; forgotten all at once when there
    // are too many. A cache of what the const queries find, touched only on the layout's own
    // thread: the counting thread is handed m_measure alone.
    mutable QHash<qint64, Wrap> m_wraps;
    // unwrappedCells of every line that has ended and is not plain ASCII (0 for the plain
    // ones, kEstimatedCells while its rows are estimated): such a line that fits the width
    // takes one row, so a new width re-wraps a session without laying those lines out again.
    std::deque<quint16> m_lineCells;
    // Rows up to the end of each block of lines whose lengths are final.
    QList<qint64> m_blockRowEnds;
    // The rows of the ended lines after the last block whose rows are final: a flood of long
    // rich lines would otherwise wrap each of them again for every extension until its block is.
    std::vector<qint64> m_openBlockRows;
    // Ended lines that are not plain ASCII whose rows are estimatedRows, as ranges [first, end)
    // in order.
    std::deque<std::pair<qint64, qint64>> m_estimatedLines;
    QTimer m_countTimer;
    qint64 m_shownRows = 1;
    qint64 m_totalRows = 1;
    // The bytes of the buffer the rows were last laid out for.
    qint64 m_laidOutSize = 0;
};
