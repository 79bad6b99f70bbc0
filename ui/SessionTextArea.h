#pragma once

#include "core/session/ConnectionMark.h"
#include "ui/CharacterGlyphs.h"
#include "ui/MarkTiles.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QTimer>

#include <array>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

class QPainter;
class SessionBuffer;

// A read-only view of a SessionBuffer that lays out only what is visible, so a
// day of device output stays cheap. CR LF, a lone CR and a lone LF each break
// the line; valid UTF-8 is decoded. Text sits on a grid of cells: a character
// takes one cell, or two when it is wide; a tab advances to the next multiple
// of 8 cells; every other control byte and every byte that is not UTF-8 is
// drawn as a mark of its own, its value in hex in a thin box two cells wide.
// Long lines wrap at the area's width. The buffer belongs to whoever fills it;
// the area is told when it grows or is emptied.
class SessionTextArea : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit SessionTextArea(QWidget *parent = nullptr);
    ~SessionTextArea() override;

    // The buffer shown from now on; it must outlive the area. Until set, the area shows an
    // empty buffer.
    void setBuffer(const SessionBuffer &buffer);

    const SessionBuffer &buffer() const { return *m_buffer; }
    // Exactly the bytes of the buffer.
    QByteArray bytes() const;
    qsizetype byteCount() const;
    // The text as shown, lines joined by "\n".
    QString displayText() const;
    // True when the bytes are empty after removing leading and trailing white space.
    bool isBlank() const;
    // True while the rows of some lines a flood scrolled past are estimated, the scroll bar's
    // range with them; they are counted once the flood pauses, or before one is shown.
    bool hasEstimatedRows() const { return !m_estimatedLines.empty(); }

    bool hasSelection() const;
    QString selectedText() const;
    // The selected bytes [from, to); from == to when nothing is selected.
    std::pair<qint64, qint64> selection() const { return selectionRange(); }
    // Selects the bytes [from, to) and scrolls them into view, to the middle when they were
    // out of it. The selection shows also while another control has the focus, as a found
    // match must, until the user selects with the mouse.
    void selectAndShow(qint64 from, qint64 to);
    // Scrolls the byte at offset into view, to the middle when it was out of it.
    void showByte(qint64 offset);
    // Where the unit holding the byte at offset is drawn, in the viewport's coordinates.
    QRect byteRect(qint64 offset) const;
    // The byte boundary nearest a point of the viewport.
    qint64 byteAt(const QPoint &point) const { return offsetAt(point); }

    // Where the connection was lost and came back, in order of their offsets: each is drawn as
    // a row of its own after the row that holds the byte before it. They are forgotten when
    // the buffer is emptied.
    void showConnectionMarks(const QList<ConnectionMark> &marks);

    // Whether Tab moves the focus on (true) or is taken by the area; Ctrl+Tab
    // and Shift+Ctrl+Tab always move it.
    void setTabChangesFocus(bool changes);

public Q_SLOTS:
    // The buffer has grown at its end: shows the new bytes and scrolls to the end.
    void showAppended();
    // The buffer has been emptied.
    void showCleared();
    void selectAll();
    void copy();
    void scrollToEnd();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void repaintNow();
    void copyTo(QClipboard::Mode mode);
    // Brings the pixels up to date with the rows now shown and the rows changed
    // since the last time.
    void updateChangedRows();
    void repaintAll();
    void updateMetrics();
    void relayout();
    // Counts the rows of the blocks whose lines are all measured, after a resize.
    void countMeasuredBlocks();
    void extendLayout();
    void updateScrollBar();
    // After rows were added or counted anew: the end stays shown when it was, otherwise the
    // view row given comes to the top; then everything is painted again.
    void showRowsAgain(bool atEnd, qint64 topViewRow);
    qint64 topRow() const;
    int visibleRows() const;
    qint64 columnsForWidth() const;
    qint64 rowsOfLine(qint64 line) const;
    // rowsOfLine, taken from m_openBlockRows where the line is counted there.
    qint64 countedRowsOfLine(qint64 line) const;
    qint64 rowsBeforeLine(qint64 line) const;
    // The line shown at a visual row, and which of its wrapped rows that is.
    std::pair<qint64, qint64> lineOfRow(qint64 row) const;
    qint64 rowOfOffset(qint64 offset) const;
    qint64 rowStart(qint64 line, qint64 rowInLine) const;
    qint64 rowEnd(qint64 line, qint64 rowInLine) const;
    qint64 offsetAt(const QPoint &point) const;
    std::pair<qint64, qint64> selectionRange() const;
    void paintRow(QPainter &painter, qint64 line, qint64 rowInLine, int y) const;
    void paintConnectionMark(QPainter &painter, const ConnectionMark &mark, int y) const;
    // The rows the scroll bar, the painting and the mouse count (view rows) are the rows of the
    // bytes with a row for each connection mark; everything else counts the rows of the bytes.
    // For each mark, the row of the bytes it is drawn after (-1 before the first).
    const std::vector<qint64> &markAnchors() const;
    qint64 viewRowOfRow(const std::vector<qint64> &anchors, qint64 row) const;
    qint64 viewRowOfRow(qint64 row) const;
    // The row of the bytes shown at a view row or, for a mark's row, the one after it; mark
    // tells which mark's row it is (-1 for none).
    qint64 rowOfViewRow(const std::vector<qint64> &anchors, qint64 viewRow,
                        qsizetype *mark = nullptr) const;
    qint64 rowOfViewRow(qint64 viewRow) const;
    qint64 viewRowCount() const;
    // Draws printable ASCII on consecutive cells from position, the baseline's left end.
    void paintAscii(QPainter &painter, const QPointF &position, const QString &text) const;
    void paintCharacter(QPainter &painter, const QRectF &cells, char32_t shown) const;
    // The unit at offset (reading no further than limit) and the cells it
    // takes when it starts at column.
    int unitAt(qint64 offset, qint64 limit, qint64 column, char32_t *shown, qint64 *cells) const;
    // Lays out the bytes [from, end) of a line on rows of the width, the first row starting at
    // from, and calls rowStarted(offset) where each further row starts: before the first unit
    // that does not fit the row before it. Stops where rowStarted returns false.
    template <typename RowStarted>
    void wrapRows(qint64 from, qint64 end, RowStarted rowStarted) const;
    // The cells a unit of length bytes showing shown takes at column.
    qint64 cellsOf(int length, char32_t shown, qint64 column) const;
    // The cells a line takes when it is not wrapped, at most kLongLineCells, and the rows it
    // takes at m_columns (meaningless for a line of kLongLineCells).
    quint16 unwrappedCells(qint64 line, qint64 *rows) const;
    // The rows a line whose rows are not counted yet is taken to have: one per m_columns bytes.
    qint64 estimatedRows(qint64 line) const;
    // The rows that many one-cell units take at m_columns; an empty line takes one.
    qint64 rowsOfCells(qint64 cells) const;
    // Whether a line whose rows are estimated would be drawn at the view's place.
    bool showsEstimatedLines() const;
    // Counts the estimated lines, oldest first, for about budgetMs (all of them when negative),
    // keeping the view on the lines it shows.
    void countEstimatedLines(qint64 budgetMs);
    // One slice of the count after a flood has paused; the next follows on the next pass of the
    // event loop.
    void countLater();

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

    const SessionBuffer *m_buffer;
    QList<ConnectionMark> m_connectionMarks;
    // markAnchors, kept while the rows before the marks stay as they are: bytes appended after
    // the line of the last mark change none of them, a new width or counted rows may.
    mutable std::vector<qint64> m_markAnchors;
    mutable bool m_markAnchorsValid = false;
    // Laid-out lines that are not plain ASCII, at m_columns; forgotten all at
    // once when there are too many.
    mutable QHash<qint64, Wrap> m_wraps;
    mutable MarkTiles m_markTiles;
    // The palette's Highlight made readable under its text, worked out once a palette.
    QColor m_selectionBackground;
    // The font's glyph for each printable ASCII character, when it has all of them: such text
    // is put on its cells directly rather than shaped as a sentence.
    QRawFont m_asciiFont;
    std::array<quint32, 0x7F - 0x20> m_asciiGlyphs{};
    qreal m_cellWidth = 1;
    int m_lineHeight = 1;
    int m_ascent = 0;
    qint64 m_columns = 1;
    // unwrappedCells of every line that has ended and is not plain ASCII (0 for the plain
    // ones, kEstimatedCells while its rows are estimated): such a line that fits the width
    // takes one row, so a resize re-wraps a session without laying those lines out again.
    std::deque<quint16> m_lineCells;
    // Rows up to the end of each block of lines whose lengths are final, at m_columns.
    QList<qint64> m_blockRowEnds;
    // The rows of the ended lines after the last block whose rows are final: a flood of long
    // rich lines would otherwise wrap each of them again for every append until its block is.
    std::vector<qint64> m_openBlockRows;
    // Ended lines that are not plain ASCII whose rows are estimatedRows, as ranges [first, end)
    // in order. A flood has only the lines a screen can show counted as they arrive; the others
    // are counted once it pauses, or before any of them is shown.
    std::deque<std::pair<qint64, qint64>> m_estimatedLines;
    QTimer m_countTimer;
    qint64 m_totalRows = 1;
    qint64 m_selectionAnchor = 0;
    qint64 m_selectionEnd = 0;
    bool m_selecting = false;
    bool m_selectionShownWithoutFocus = false;
    bool m_tabChangesFocus = false;
    bool m_appending = false;
    // The top row the pixels on screen were drawn from, and the first row
    // whose content has changed since.
    qint64 m_paintedTop = 0;
    // The bytes of the buffer the rows were last laid out for.
    qint64 m_shownSize = 0;
    qint64 m_staleFromRow = LLONG_MAX;
    QTimer m_repaintTimer;
    // Paints again the characters a paint left for later.
    mutable QTimer m_newScriptsTimer;
    // Whether this paint has drawn the first character of a script.
    mutable bool m_newScriptDrawn = false;
    // The characters shown lately, other than printable ASCII, as the font draws them.
    mutable CharacterGlyphs m_characterGlyphs;
    QElapsedTimer m_sinceRepaint;
};
