#pragma once

#include "core/session/ConnectionMark.h"
#include "core/session/SessionRowLayout.h"
#include "ui/SessionRowPainter.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QClipboard>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <climits>
#include <utility>

class ArrivalTimes;
class SessionBuffer;

// A read-only view of a SessionBuffer that lays out only what is visible, so a
// day of device output stays cheap. Its rows are a SessionRowLayout's at the area's width
// (CellWidth gives the characters' cells), painted by a SessionRowPainter; the area scrolls
// through them, selects and copies, and paints no more often than a stream can be followed.
// The buffer belongs to whoever fills it; the area is told when it grows or is emptied.
class SessionTextArea : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit SessionTextArea(QWidget *parent = nullptr);
    ~SessionTextArea() override;

    // The buffer shown from now on; it must outlive the area. Until set, the area shows an
    // empty buffer.
    void setBuffer(const SessionBuffer &buffer);

    const SessionBuffer &buffer() const { return m_layout.buffer(); }
    // Exactly the bytes of the buffer.
    QByteArray bytes() const;
    qsizetype byteCount() const;
    // The text as shown, lines joined by "\n".
    QString displayText() const;
    // True when the bytes are empty after removing leading and trailing white space.
    bool isBlank() const;
    // True while the rows of some lines a flood scrolled past are estimated, the scroll bar's
    // range with them; they are counted once the flood pauses, or before one is shown.
    bool hasEstimatedRows() const { return m_layout.hasEstimatedRows(); }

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

    // The arrival times of the buffer's bytes; they must outlive the area. Until set, none.
    void setArrivalTimes(const ArrivalTimes *times);
    // Shows the times in a gutter on the left of the rows, or hides it; the rows are wrapped
    // again at the width left to them.
    void setTimesShown(bool shown);
    bool timesShown() const { return m_timesShown; }
    // The times' format has changed: the gutter takes the width of the new one.
    void timesFormatChanged();
    // The selected lines, each after its time and a space.
    QString selectedTextWithTimes() const;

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
    // Copies the selected lines, each after its time and a space.
    void copyWithTimes();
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
    // Wraps the rows again at the columns the viewport now holds, keeping the view where it
    // was.
    void fitColumns();
    void updateScrollBar();
    // After rows were added or counted anew: the end stays shown when it was, otherwise the
    // view row given comes to the top; then everything is painted again.
    void showRowsAgain(bool atEnd, qint64 topViewRow);
    bool isAtEnd() const;
    qint64 topRow() const;
    int visibleRows() const;
    qint64 offsetAt(const QPoint &point) const;
    std::pair<qint64, qint64> selectionRange() const;

    SessionRowLayout m_layout;
    SessionRowPainter m_rowPainter;
    const ArrivalTimes *m_times = nullptr;
    bool m_timesShown = false;
    // Where the view was when the rows before it began to be counted: it stays there.
    bool m_atEndBeforeCount = false;
    SessionRowLayout::Place m_topBeforeCount;
    qint64 m_selectionAnchor = 0;
    qint64 m_selectionEnd = 0;
    bool m_selecting = false;
    bool m_selectionShownWithoutFocus = false;
    bool m_tabChangesFocus = false;
    bool m_appending = false;
    // The top row the pixels on screen were drawn from, and the first row
    // whose content has changed since.
    qint64 m_paintedTop = 0;
    qint64 m_staleFromRow = LLONG_MAX;
    QTimer m_repaintTimer;
    QElapsedTimer m_sinceRepaint;
};
