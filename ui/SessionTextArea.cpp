/*
 * Shows a SessionBuffer as a scrollable, read-only area: a SessionRowLayout wraps its bytes into
 * view rows to the viewport's column count, a SessionRowPainter draws them, and the vertical
 * scroll bar's value is the top view row. Appended bytes come through showAppended, which extends
 * the layout, keeps the view at the end and repaints changed rows at most every
 * kRepaintIntervalMs, moving pixels already drawn rather than drawing them again. m_paintedTop,
 * the row the viewport's pixels were drawn from, and m_staleFromRow, the first row changed since,
 * are kept by every repaint path. The selection is an anchor and an end byte offset, set by mouse,
 * keys or the accessibility interface, and copied as SessionMimeData or as text with arrival
 * times.
 */
#include "ui/SessionTextArea.h"

#include "core/session/ArrivalTimes.h"
#include "core/session/SessionBuffer.h"
#include "ui/CellWidth.h"
#include "ui/SessionMimeData.h"
#include "ui/SessionScrollBar.h"
#include "ui/SessionTextAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {

constexpr int kFontPointSize = 11;
// A flood arrives in thousands of pieces a second; repainting for each would
// cost far more than keeping the bytes. Showing at most this often still looks
// continuous.
constexpr int kRepaintIntervalMs = 20;

} // namespace

SessionTextArea::SessionTextArea(QWidget *parent)
    : QAbstractScrollArea(parent), m_layout(CellWidth::of), m_rowPainter(m_layout) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(kFontPointSize);
    setFont(fixed);
    m_rowPainter.setPalette(palette());
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that comes and goes would change the wrap width and
    // re-wrap everything each time it did.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // showAppended and showRowsAgain cast verticalScrollBar() to SessionScrollBar, which holds
    // only because this bar is installed here.
    setVerticalScrollBar(new SessionScrollBar);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Every paint fills what it covers; an opaque viewport lets Qt move its
    // pixels when the view follows a stream.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, &SessionTextArea::repaintNow);
    // A paint that left characters for later asks for the whole viewport to be painted again.
    connect(&m_rowPainter, &SessionRowPainter::paintAgain, viewport(),
            qOverload<>(&QWidget::update));
    // The lines shown stay where they are while the rows before them are counted.
    connect(&m_layout, &SessionRowLayout::rowsAboutToBeCounted, this, [this] {
        m_atEndBeforeCount = isAtEnd();
        m_topBeforeCount = m_layout.placeOfViewRow(topRow());
    });
    connect(&m_layout, &SessionRowLayout::rowsCounted, this, [this] {
        showRowsAgain(m_atEndBeforeCount, m_layout.viewRowOfPlace(m_topBeforeCount));
    });
    // Screen readers ask every area made for its text through this.
    static const bool accessible =
        (QAccessible::installFactory(&SessionTextAccessible::create), true);
    // The static above installs the factory once, while the first area is made; the comma
    // expression gives it a value after the call.
    Q_UNUSED(accessible)
    updateMetrics();
    // The layout needs a column count before the scroll bar's range can be worked out from its
    // rows.
    m_layout.setColumns(m_rowPainter.columnsIn(viewport()->width()));
    updateScrollBar();
}

SessionTextArea::~SessionTextArea() = default;

// A new buffer starts with no selection and the view at its end.
void SessionTextArea::setBuffer(const SessionBuffer &buffer) {
    m_layout.setBuffer(buffer);
    showCleared();
}

// An invalid timer means nothing has been painted yet, which counts as a whole interval gone. A
// paint is made now only with no timer pending and the interval passed; otherwise one timer waits
// for the rest: painted 8 ms ago, it fires in 12 ms. m_appending keeps scrollContentsBy from
// painting for each value change, and the Move shows the range and value changes to the bar as
// one.
void SessionTextArea::showAppended() {
    const qint64 since = m_sinceRepaint.isValid() ? m_sinceRepaint.elapsed() : kRepaintIntervalMs;
    const bool showNow = !m_repaintTimer.isActive() && since >= kRepaintIntervalMs;
    m_staleFromRow = std::min(m_staleFromRow, m_layout.extend());
    m_appending = true;
    {
        SessionScrollBar::Move move(*static_cast<SessionScrollBar *>(verticalScrollBar()));
        updateScrollBar();
        scrollToEnd();
    }
    m_appending = false;
    if (showNow)
        repaintNow();
    else if (!m_repaintTimer.isActive())
        m_repaintTimer.start(int(kRepaintIntervalMs - since));
}

// Stopping the timer keeps a pending one from repainting the same rows again.
void SessionTextArea::repaintNow() {
    m_repaintTimer.stop();
    updateChangedRows();
}

// Everything is drawn from the current top, so nothing is left stale or to be moved.
void SessionTextArea::repaintAll() {
    m_paintedTop = topRow();
    m_staleFromRow = LLONG_MAX;
    viewport()->update();
}

// Example: line height 16, view 480 pixels high, top moved down 3 rows: the pixels move up 48 and
// only the top margin and the changed rows are drawn. A move up, or one of a whole view or more,
// is drawn in full.
void SessionTextArea::updateChangedRows() {
    // The pixels of rows that have not changed are moved rather than drawn
    // again, so following a stream costs the new rows, not the whole view.
    const qint64 top = topRow();
    const qint64 shift = top - m_paintedTop;
    const QRect view = viewport()->rect();
    const int lineHeight = m_rowPainter.lineHeight();
    if (shift < 0 || shift * lineHeight >= view.height()) {
        repaintAll();
        return;
    }
    if (shift > 0) {
        viewport()->scroll(0, -int(shift * lineHeight));
        // The top margin now holds the bottom of the row above the view.
        viewport()->update(QRect(0, 0, view.width(), SessionRowPainter::kMargin));
    }
    // A glyph may reach into the row above its own, so that row is drawn
    // again with the changed one.
    const qint64 staleRow = std::max<qint64>(m_staleFromRow - 1, top) - top;
    // staleRow counts from the top row; with nothing stale (LLONG_MAX) it lies far past the view
    // and nothing is added. Example: top 100, first changed row 105: row 104, the fourth from the
    // top, and all below it are drawn again.
    if (staleRow <= visibleRows())
        viewport()->update(QRect(0, m_rowPainter.rowTop(staleRow), view.width(), view.height()));
    m_paintedTop = top;
    m_staleFromRow = LLONG_MAX;
}

// The cleared layout has no rows, so the old offsets of the selection would point past it.
void SessionTextArea::showCleared() {
    m_layout.clear();
    m_selectionAnchor = 0;
    m_selectionEnd = 0;
    m_selecting = false;
    m_selectionShownWithoutFocus = false;
    updateScrollBar();
    scrollToEnd();
    repaintAll();
}

QByteArray SessionTextArea::bytes() const {
    return m_layout.buffer().bytes();
}

qsizetype SessionTextArea::byteCount() const {
    return m_layout.buffer().size();
}

QString SessionTextArea::displayText() const {
    return m_layout.buffer().displayText();
}

bool SessionTextArea::isBlank() const {
    return m_layout.buffer().isBlank();
}

// Anchor and end in either order; an empty range is no selection.
bool SessionTextArea::hasSelection() const {
    const auto [from, to] = selectionRange();
    return from != to;
}

QString SessionTextArea::selectedText() const {
    const auto [from, to] = selectionRange();
    return m_layout.buffer().decode(from, to);
}

// Applying the current shown state again hands the new times to the painter when they are shown.
void SessionTextArea::setArrivalTimes(const ArrivalTimes *times) {
    m_times = times;
    setTimesShown(m_timesShown);
}

// The gutter changes width, so the columns that fit change too.
void SessionTextArea::setTimesShown(bool shown) {
    m_timesShown = shown;
    m_rowPainter.setArrivalTimes(shown ? m_times : nullptr);
    fitColumns();
}

void SessionTextArea::timesFormatChanged() {
    if (m_timesShown)
        fitColumns();
}

// Without arrival times the text is the same as a plain copy.
QString SessionTextArea::selectedTextWithTimes() const {
    const auto [from, to] = selectionRange();
    return m_times ? m_times->timedText(from, to) : m_layout.buffer().decode(from, to);
}

void SessionTextArea::copyWithTimes() {
    if (!hasSelection())
        return;
    // The clipboard takes ownership of the data.
    auto *data = new QMimeData;
    data->setText(selectedTextWithTimes());
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void SessionTextArea::setTabChangesFocus(bool changes) {
    m_tabChangesFocus = changes;
}

void SessionTextArea::selectAll() {
    m_selectionAnchor = 0;
    m_selectionEnd = m_layout.buffer().size();
    viewport()->update();
}
// Set from outside a click (by a screen reader), the selection is shown even without focus, and
// the view scrolls to its anchor.
void SessionTextArea::selectAndShow(qint64 from, qint64 to) {
    const qint64 size = m_layout.buffer().size();
    m_selectionAnchor = std::clamp<qint64>(from, 0, size);
    m_selectionEnd = std::clamp<qint64>(to, 0, size);
    m_selectionShownWithoutFocus = true;
    showByte(m_selectionAnchor);
    viewport()->update();
}

// Example: byte on row 500 with 40 rows shown and the view elsewhere: the value becomes 480,
// putting it in the middle; a row shown already leaves the view where it is.
void SessionTextArea::showByte(qint64 offset) {
    // The rows before the byte decide where it is shown.
    m_layout.countEstimatedRows();
    const qint64 row =
        m_layout.viewRowOfOffset(std::clamp<qint64>(offset, 0, m_layout.buffer().size()));
    const int page = visibleRows();
    if (row < topRow() || row >= topRow() + page)
        verticalScrollBar()->setValue(int(std::clamp<qint64>(row - page / 2, 0, INT_MAX)));
}

// Walks the units of the byte's view row, adding their cells, until the unit holding the byte; its
// cells give the width. A byte past the row's last unit gets one cell at the row's end. The
// rectangle is in the viewport's coordinates, relative to the top row shown.
QRect SessionTextArea::byteRect(qint64 offset) const {
    const SessionBuffer &buffer = m_layout.buffer();
    offset = std::clamp<qint64>(offset, 0, buffer.size());
    const qint64 viewRow = m_layout.viewRowOfOffset(offset);
    qint64 column = 0;
    qint64 cells = 1;
    for (const SessionRowLayout::ViewRow &row : m_layout.viewRows(viewRow, 1)) {
        const qint64 lineEnd = buffer.lineEnd(row.line);
        for (qint64 at = row.from; at < row.to;) {
            const SessionRowLayout::Unit unit = m_layout.unitFrom(at, lineEnd, column);
            if (at + unit.length > offset) {
                cells = unit.cells;
                break;
            }
            column += unit.cells;
            at += unit.length;
        }
    }
    const qreal cellWidth = m_rowPainter.cellWidth();
    return QRectF(m_rowPainter.left() + column * cellWidth, m_rowPainter.rowTop(viewRow - topRow()),
                  cells * cellWidth, m_rowPainter.lineHeight())
        .toAlignedRect();
}

void SessionTextArea::copy() {
    if (hasSelection())
        copyTo(QClipboard::Clipboard);
}

// The excerpt is taken from the buffer as bytes, so the copy keeps what the view shows as marks.
void SessionTextArea::copyTo(QClipboard::Mode mode) {
    const auto [from, to] = selectionRange();
    QGuiApplication::clipboard()->setMimeData(
        new SessionMimeData(m_layout.buffer().excerpt(from, to)), mode);
}

void SessionTextArea::scrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// QWidget::event moves focus on Tab before keyPressEvent sees it, so Tab is decided here.
bool SessionTextArea::event(QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        // Where the area takes Tab, Ctrl+Tab is the way out, as in Qt's own
        // text areas; QWidget leaves Ctrl+Tab alone, so it is done here.
        if (tab && (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) {
            const bool backwards = key->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
            focusNextPrevChild(!backwards);
            key->accept();
            return true;
        }
        // Tab without Alt is swallowed when the area keeps Tab; with Alt it goes on as usual.
        if (tab && !m_tabChangesFocus && !(modifiers & Qt::AltModifier)) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}
// m_sinceRepaint times the interval showAppended waits. Without focus the selection is hidden
// unless selectAndShow set it; 0 to 0 draws none.
void SessionTextArea::paintEvent(QPaintEvent *event) {
    m_sinceRepaint.start();
    QPainter painter(viewport());
    const auto [from, to] = selectionRange();
    const bool showSelection = hasFocus() || m_selectionShownWithoutFocus;
    // Rows are drawn from m_paintedTop, the row the pixels outside this paint were drawn from:
    // the view may have moved since, and the move is shown with the next batch of rows.
    m_rowPainter.paint(painter, event->rect(), viewport()->width(), m_paintedTop,
                       showSelection ? from : 0, showSelection ? to : 0);
}

// Marks add or remove view rows, so the top is kept as a row of bytes and found again after they
// are set.
void SessionTextArea::showConnectionMarks(const QList<ConnectionMark> &marks) {
    const bool atEnd = isAtEnd();
    const qint64 topRowOfBytes = m_layout.rowOfViewRow(topRow());
    m_layout.setConnectionMarks(marks);
    showRowsAgain(atEnd, m_layout.viewRowOfRow(topRowOfBytes));
}

// The rows shown change with the height, and the columns with the width.
void SessionTextArea::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    m_layout.setShownRows(visibleRows());
    fitColumns();
}

// With the same columns the height or the gutter may still have changed, so the range and the
// picture are made again. Otherwise the byte at the top stays at the top across the new wrap, and
// a view at the end stays there.
void SessionTextArea::fitColumns() {
    const qint64 columns = m_rowPainter.columnsIn(viewport()->width());
    if (columns == m_layout.columns()) {
        updateScrollBar();
        repaintAll();
        return;
    }
    const bool atEnd = isAtEnd();
    const qint64 topOffset = m_layout.offsetOfViewRow(topRow());
    m_layout.setColumns(columns);
    updateScrollBar();
    if (atEnd)
        scrollToEnd();
    else
        verticalScrollBar()->setValue(
            int(std::min<qint64>(m_layout.viewRowOfOffset(topOffset), INT_MAX)));
    repaintAll();
}

// A new font changes the cell size, and so the columns and the rows shown.
void SessionTextArea::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        m_layout.setColumns(m_rowPainter.columnsIn(viewport()->width()));
        updateScrollBar();
        repaintAll();
    } else if (event->type() == QEvent::PaletteChange) {
        m_rowPainter.setPalette(palette());
    }
}

// The moves are given by the scroll bar's value, so the pixel amounts are not used. While
// m_appending the caller paints once after its changes. Rows shown, and one on each side, are
// counted exactly before they are drawn.
void SessionTextArea::scrollContentsBy(int, int) {
    if (m_appending)
        return;
    if (m_layout.estimatesViewRows(std::max<qint64>(0, topRow() - 1), topRow() + visibleRows() + 1))
        m_layout.countEstimatedRows();
    updateChangedRows();
}

// Keys not taken here, such as Page Up, go to the scroll area, which moves the scroll bar.
void SessionTextArea::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->setValue(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        scrollToEnd();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Shift keeps the anchor, so a click extends the selection to the new point.
void SessionTextArea::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qint64 offset = offsetAt(event->position().toPoint());
    m_selectionShownWithoutFocus = false;
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_selectionAnchor = offset;
    m_selectionEnd = offset;
    m_selecting = true;
    viewport()->update();
}

// A drag beyond the view scrolls one row plus a row for each line height beyond it: at y = -40
// with a line height of 16, -40 / 16 is -2, so the view moves up 3 rows.
void SessionTextArea::mouseMoveEvent(QMouseEvent *event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    QScrollBar *bar = verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - 1 + point.y() / m_rowPainter.lineHeight());
    else if (point.y() > viewport()->height())
        bar->setValue(bar->value() + 1 +
                      (point.y() - viewport()->height()) / m_rowPainter.lineHeight());
    m_selectionEnd = offsetAt(point);
    viewport()->update();
}

// The selection is offered as the primary selection on platforms that have one.
void SessionTextArea::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    m_selectionEnd = offsetAt(event->position().toPoint());
    viewport()->update();
    if (hasSelection() && QGuiApplication::clipboard()->supportsSelection())
        copyTo(QClipboard::Selection);
}

void SessionTextArea::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("Copy"), this, &SessionTextArea::copy);
    copyAction->setEnabled(hasSelection());
    menu.addAction(tr("Select All"), this, &SessionTextArea::selectAll);
    menu.exec(event->globalPos());
}

// Focus decides whether the selection is shown, so the rows are drawn again.
void SessionTextArea::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void SessionTextArea::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
// The painter's font decides the line height, and so the rows shown.
void SessionTextArea::updateMetrics() {
    m_rowPainter.setFont(font());
    m_layout.setShownRows(visibleRows());
}

// m_appending and the Move show the range and value changes as one, and the whole view is drawn
// once after them.
void SessionTextArea::showRowsAgain(bool atEnd, qint64 topViewRow) {
    m_appending = true;
    {
        SessionScrollBar::Move move(*static_cast<SessionScrollBar *>(verticalScrollBar()));
        updateScrollBar();
        if (atEnd)
            scrollToEnd();
        else
            verticalScrollBar()->setValue(int(std::min<qint64>(topViewRow, INT_MAX)));
    }
    m_appending = false;
    repaintAll();
}

// Example: 1000 view rows with 40 shown give the range 0 to 960; fewer rows than a page give 0 to
// 0.
void SessionTextArea::updateScrollBar() {
    const int page = visibleRows();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setRange(0, int(std::clamp<qint64>(m_layout.viewRowCount() - page, 0, INT_MAX)));
}

// An empty or short session has a maximum of 0 and is always at its end.
bool SessionTextArea::isAtEnd() const {
    const QScrollBar *bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

qint64 SessionTextArea::topRow() const {
    return verticalScrollBar()->value();
}

int SessionTextArea::visibleRows() const {
    return m_rowPainter.rowsIn(viewport()->height());
}

// rowAt counts from the top row shown, so topRow is added to reach the layout's view row.
qint64 SessionTextArea::offsetAt(const QPoint &point) const {
    return m_layout.offsetAt(topRow() + m_rowPainter.rowAt(point.y()),
                             m_rowPainter.columnAt(point.x()));
}

// Both ends are cut to the buffer's size, so a buffer that shrank leaves no offset past its end.
std::pair<qint64, qint64> SessionTextArea::selectionRange() const {
    const qint64 size = m_layout.buffer().size();
    const qint64 from = std::min(std::min(m_selectionAnchor, m_selectionEnd), size);
    const qint64 to = std::min(std::max(m_selectionAnchor, m_selectionEnd), size);
    return {from, to};
}
