#include "ui/SessionTextArea.h"

#include "core/session/SessionBuffer.h"
#include "ui/CellWidth.h"
#include "ui/CharacterGlyphs.h"
#include "ui/MarkTiles.h"
#include "ui/PaperColours.h"
#include "ui/SessionMimeData.h"
#include "ui/SessionScrollBar.h"
#include "ui/SessionTextAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVarLengthArray>
#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMargin = 4;
constexpr int kFontPointSize = 11;
constexpr qint64 kBlockLines = 64;
// Fewer blocks than this are counted again faster than a thread starts.
constexpr qint64 kSharedCountBlocks = 16;
// A flood arrives in thousands of pieces a second; repainting for each would
// cost far more than keeping the bytes. Showing at most this often still looks
// continuous.
constexpr int kRepaintIntervalMs = 20;
constexpr qint64 kTabStop = 8;
// Two hex digits side by side stay readable at the area's size; squeezed into
// one cell they would not.
constexpr qint64 kMarkCells = 2;
// Laid-out lines kept at most: a screenful and the lines a scroll or a flood
// touches, without keeping a day's worth of them.
constexpr qsizetype kMaxWrappedLines = 4096;
constexpr int kFillBandHeight = 64;
// The bytes of the longest UTF-8 sequence.
constexpr qint64 kLongestUnit = 4;
// Wider than any window: a line this wide is laid out row by row.
constexpr quint16 kLongLineCells = 0xFFFF;
// In m_lineCells, a line whose rows are estimated; a line this wide counts as long.
constexpr quint16 kEstimatedCells = 0xFFFE;
// Ended lines holding this many bytes in one append are a flood's: counting the rows of every
// one of them slowed a flood of random bytes by a quarter, and all but the last screenful are
// scrolled away at once.
constexpr qint64 kEstimatedAppendBytes = 32 * 1024;
// Lines beyond the rows a view shows that are counted with them: a partial row at the bottom
// and the row above the top, whose glyphs may reach in.
constexpr qint64 kShownMarginLines = 2;
// The estimated lines are counted once a flood has paused this long, a slice at a time.
constexpr int kCountPauseMs = 50;
constexpr qint64 kCountSliceMs = 5;
// The cells before a connection mark's label, so the rule shows on both sides of it.
constexpr qint64 kMarkLabelIndent = 4;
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

// A paint that has drawn the first character of a script this long after it began leaves
// the characters of further new scripts for the next paint: the first character of a script
// may make Qt load a fallback font, which takes tens of milliseconds, and a flood of random
// bytes brings dozens of scripts within its first second.
constexpr qint64 kNewScriptsForMs = 8;

// The scripts whose characters have been drawn in this process; fonts are shared by all areas.
std::bitset<QChar::ScriptCount> &scriptsDrawn() {
    static std::bitset<QChar::ScriptCount> drawn;
    return drawn;
}

const SessionBuffer &emptyBuffer() {
    static const SessionBuffer empty;
    return empty;
}

bool isPrintableAscii(char32_t shown) {
    return shown >= 0x20 && shown < 0x7F;
}

// How many of the count bytes from bytes[0] on are printable ASCII in a row.
qint64 printableRunIn(const char *bytes, qint64 count) {
    constexpr quint64 kOnes = 0x0101010101010101;
    constexpr quint64 kTops = 0x8080808080808080;
    qint64 run = 0;
    for (; run + 8 <= count; run += 8) {
        // Eight bytes at a time, the first in the lowest bits: a byte below 0x20 borrows and one
        // above 0x7E carries into its top bit, and only such a byte passes a borrow or a carry
        // on, to the bytes after it, so the lowest top bit set marks the first of them.
        const auto word = qFromLittleEndian<quint64>(bytes + run);
        const quint64 outside = ((word - 0x20 * kOnes) | (word + kOnes) | word) & kTops;
        if (outside != 0)
            return run + qCountTrailingZeroBits(outside) / 8;
    }
    while (run < count && isPrintableAscii(static_cast<unsigned char>(bytes[run])))
        ++run;
    return run;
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

SessionTextArea::SessionTextArea(QWidget *parent)
    : QAbstractScrollArea(parent), m_buffer(&emptyBuffer()) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(kFontPointSize);
    setFont(fixed);
    m_selectionBackground = PaperColours::readableHighlight(palette());
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that comes and goes would change the wrap width and
    // re-wrap everything each time it did.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBar(new SessionScrollBar);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Every paint fills what it covers; an opaque viewport lets Qt move its
    // pixels when the view follows a stream.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, &SessionTextArea::repaintNow);
    m_countTimer.setSingleShot(true);
    connect(&m_countTimer, &QTimer::timeout, this, &SessionTextArea::countLater);
    m_newScriptsTimer.setSingleShot(true);
    // Screen readers ask every area made for its text through this.
    static const bool accessible =
        (QAccessible::installFactory(&SessionTextAccessible::create), true);
    Q_UNUSED(accessible)
    m_newScriptsTimer.setInterval(0);
    connect(&m_newScriptsTimer, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    updateMetrics();
    relayout();
    updateScrollBar();
}

SessionTextArea::~SessionTextArea() = default;

void SessionTextArea::setBuffer(const SessionBuffer &buffer) {
    m_buffer = &buffer;
    showCleared();
}

void SessionTextArea::showAppended() {
    const qint64 since = m_sinceRepaint.isValid() ? m_sinceRepaint.elapsed() : kRepaintIntervalMs;
    const bool showNow = !m_repaintTimer.isActive() && since >= kRepaintIntervalMs;
    // Rows before the one holding the last few bytes keep their pixels: only
    // a UTF-8 sequence cut short by the previous append can change what an
    // earlier byte shows.
    if (m_buffer->size() != m_shownSize) {
        // Bytes that go on the line of a mark may still change how the bytes before it are
        // laid out: a character cut short at the mark is whole now.
        if (!m_connectionMarks.isEmpty() && m_connectionMarks.constLast().offset >=
                                                m_buffer->lineStart(m_buffer->lineAt(m_shownSize)))
            m_markAnchorsValid = false;
        const qint64 changedFrom = std::max(m_buffer->lineStart(m_buffer->lineAt(m_shownSize)),
                                            m_shownSize - kLongestUnit);
        m_staleFromRow = std::min(m_staleFromRow, viewRowOfRow(rowOfOffset(changedFrom)));
        m_shownSize = m_buffer->size();
    }
    m_appending = true;
    extendLayout();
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

void SessionTextArea::repaintNow() {
    m_repaintTimer.stop();
    updateChangedRows();
}

void SessionTextArea::repaintAll() {
    m_paintedTop = topRow();
    m_staleFromRow = LLONG_MAX;
    viewport()->update();
}

void SessionTextArea::updateChangedRows() {
    // The pixels of rows that have not changed are moved rather than drawn
    // again, so following a stream costs the new rows, not the whole view.
    const qint64 top = topRow();
    const qint64 shift = top - m_paintedTop;
    const QRect view = viewport()->rect();
    if (shift < 0 || shift * m_lineHeight >= view.height()) {
        repaintAll();
        return;
    }
    if (shift > 0) {
        viewport()->scroll(0, -int(shift * m_lineHeight));
        // The top margin now holds the bottom of the row above the view.
        viewport()->update(QRect(0, 0, view.width(), kMargin));
    }
    // A glyph may reach into the row above its own, so that row is drawn
    // again with the changed one.
    const qint64 staleRow = std::max<qint64>(m_staleFromRow - 1, top) - top;
    if (staleRow <= visibleRows())
        viewport()->update(
            QRect(0, kMargin + int(staleRow) * m_lineHeight, view.width(), view.height()));
    m_paintedTop = top;
    m_staleFromRow = LLONG_MAX;
}

void SessionTextArea::showCleared() {
    m_shownSize = m_buffer->size();
    m_connectionMarks.clear();
    m_lineCells.clear();
    m_estimatedLines.clear();
    m_countTimer.stop();
    m_selectionAnchor = 0;
    m_selectionEnd = 0;
    m_selecting = false;
    m_selectionShownWithoutFocus = false;
    relayout();
    updateScrollBar();
    scrollToEnd();
    repaintAll();
}

QByteArray SessionTextArea::bytes() const {
    return m_buffer->bytes();
}

qsizetype SessionTextArea::byteCount() const {
    return m_buffer->size();
}

QString SessionTextArea::displayText() const {
    return m_buffer->displayText();
}

bool SessionTextArea::isBlank() const {
    return m_buffer->isBlank();
}

bool SessionTextArea::hasSelection() const {
    const auto [from, to] = selectionRange();
    return from != to;
}

QString SessionTextArea::selectedText() const {
    const auto [from, to] = selectionRange();
    return m_buffer->decode(from, to);
}

void SessionTextArea::setTabChangesFocus(bool changes) {
    m_tabChangesFocus = changes;
}

void SessionTextArea::selectAll() {
    m_selectionAnchor = 0;
    m_selectionEnd = m_buffer->size();
    viewport()->update();
}

void SessionTextArea::selectAndShow(qint64 from, qint64 to) {
    const qint64 size = m_buffer->size();
    m_selectionAnchor = std::clamp<qint64>(from, 0, size);
    m_selectionEnd = std::clamp<qint64>(to, 0, size);
    m_selectionShownWithoutFocus = true;
    showByte(m_selectionAnchor);
    viewport()->update();
}

void SessionTextArea::showByte(qint64 offset) {
    // The rows before the byte decide where it is shown.
    countEstimatedLines(-1);
    const qint64 row = viewRowOfRow(rowOfOffset(std::clamp<qint64>(offset, 0, m_buffer->size())));
    const int page = visibleRows();
    if (row < topRow() || row >= topRow() + page)
        verticalScrollBar()->setValue(int(std::clamp<qint64>(row - page / 2, 0, INT_MAX)));
}

QRect SessionTextArea::byteRect(qint64 offset) const {
    offset = std::clamp<qint64>(offset, 0, m_buffer->size());
    const qint64 row = rowOfOffset(offset);
    const auto [line, rowInLine] = lineOfRow(row);
    const qint64 lineEnd = m_buffer->lineEnd(line);
    qint64 column = 0;
    qint64 cells = 1;
    for (qint64 at = rowStart(line, rowInLine); at < lineEnd;) {
        char32_t shown = 0;
        const int length = unitAt(at, lineEnd, column, &shown, &cells);
        if (at + length > offset)
            break;
        column += cells;
        cells = 1;
        at += length;
    }
    const int y = kMargin + int(viewRowOfRow(row) - topRow()) * m_lineHeight;
    return QRectF(kMargin + column * m_cellWidth, y, cells * m_cellWidth, m_lineHeight)
        .toAlignedRect();
}

void SessionTextArea::copy() {
    if (hasSelection())
        copyTo(QClipboard::Clipboard);
}

void SessionTextArea::copyTo(QClipboard::Mode mode) {
    const auto [from, to] = selectionRange();
    QGuiApplication::clipboard()->setMimeData(new SessionMimeData(m_buffer->excerpt(from, to)),
                                              mode);
}

void SessionTextArea::scrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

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
        if (tab && !m_tabChangesFocus && !(modifiers & Qt::AltModifier)) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void SessionTextArea::paintEvent(QPaintEvent *event) {
    m_sinceRepaint.start();
    m_newScriptDrawn = false;
    const QRect area = event->rect();
    QPainter painter(viewport());
    // Qt hands a fill of many pixel rows to a thread pool and waits for it,
    // which costs more than the fill; bands this high are filled here.
    const QColor base = palette().color(QPalette::Base);
    for (int y = area.top(); y <= area.bottom(); y += kFillBandHeight)
        painter.fillRect(
            QRect(area.left(), y, area.width(), std::min(kFillBandHeight, area.bottom() + 1 - y)),
            base);
    painter.setFont(font());
    // Rows are drawn from m_paintedTop, the row the pixels outside this paint
    // were drawn from (the view may have moved since; the move is shown with
    // the next batch of rows), with one row more on each side whose glyphs may
    // reach in.
    const qint64 first = std::max<qint64>(0, (area.top() - kMargin) / m_lineHeight - 1);
    const qint64 last = (area.bottom() - kMargin) / m_lineHeight + 1;
    const std::vector<qint64> &anchors = markAnchors();
    qsizetype mark = -1;
    qint64 nextRow = rowOfViewRow(anchors, m_paintedTop + first, &mark);
    if (mark < 0)
        mark = std::lower_bound(anchors.cbegin(), anchors.cend(), nextRow) - anchors.cbegin();
    const qint64 lines = m_buffer->lineCount();
    // Past the last row of the bytes only marks are left.
    auto [line, rowInLine] =
        nextRow < m_totalRows ? lineOfRow(nextRow) : std::pair{lines, qint64(0)};
    for (qint64 row = first; row <= last; ++row) {
        const int y = kMargin + int(row) * m_lineHeight;
        if (mark < qsizetype(anchors.size()) && anchors[size_t(mark)] < nextRow) {
            paintConnectionMark(painter, m_connectionMarks.at(mark), y);
            ++mark;
            continue;
        }
        if (line >= lines)
            break;
        paintRow(painter, line, rowInLine, y);
        ++nextRow;
        if (++rowInLine >= rowsOfLine(line)) {
            ++line;
            rowInLine = 0;
        }
    }
}

void SessionTextArea::paintConnectionMark(QPainter &painter, const ConnectionMark &mark,
                                          int y) const {
    const QColor muted = PaperColours::muted(palette());
    const QString label =
        (mark.kind == ConnectionMark::Kind::Lost ? QStringLiteral("Connection lost ")
                                                 : QStringLiteral("Connection restored ")) +
        mark.when.toString(QStringLiteral("HH:mm:ss"));
    const qreal labelLeft = kMargin + kMarkLabelIndent * m_cellWidth;
    const qreal labelRight = labelLeft + label.size() * m_cellWidth;
    const qreal middle = y + m_lineHeight / 2.0;
    const qreal right = viewport()->width() - kMargin;
    painter.setPen(QPen(muted, 1));
    painter.drawLine(QLineF(kMargin, middle, labelLeft - m_cellWidth / 2, middle));
    if (labelRight + m_cellWidth / 2 < right)
        painter.drawLine(QLineF(labelRight + m_cellWidth / 2, middle, right, middle));
    paintAscii(painter, QPointF(labelLeft, y + m_ascent), label);
}

const std::vector<qint64> &SessionTextArea::markAnchors() const {
    if (m_markAnchorsValid)
        return m_markAnchors;
    m_markAnchors.clear();
    const qint64 size = m_buffer->size();
    for (const ConnectionMark &mark : m_connectionMarks) {
        const qint64 offset = std::min(mark.offset, size);
        m_markAnchors.push_back(offset > 0 ? rowOfOffset(offset - 1) : -1);
    }
    m_markAnchorsValid = true;
    return m_markAnchors;
}

qint64 SessionTextArea::viewRowOfRow(const std::vector<qint64> &anchors, qint64 row) const {
    return row + (std::lower_bound(anchors.cbegin(), anchors.cend(), row) - anchors.cbegin());
}

qint64 SessionTextArea::viewRowOfRow(qint64 row) const {
    return m_connectionMarks.isEmpty() ? row : viewRowOfRow(markAnchors(), row);
}

qint64 SessionTextArea::rowOfViewRow(const std::vector<qint64> &anchors, qint64 viewRow,
                                     qsizetype *mark) const {
    if (mark)
        *mark = -1;
    qint64 row = viewRow;
    for (size_t index = 0; index < anchors.size(); ++index) {
        const qint64 markRow = anchors[index] + 1 + qint64(index);
        if (markRow == viewRow) {
            if (mark)
                *mark = qsizetype(index);
            return anchors[index] + 1;
        }
        if (markRow > viewRow)
            break;
        --row;
    }
    return row;
}

qint64 SessionTextArea::rowOfViewRow(qint64 viewRow) const {
    return m_connectionMarks.isEmpty() ? viewRow : rowOfViewRow(markAnchors(), viewRow);
}

qint64 SessionTextArea::viewRowCount() const {
    return m_totalRows + m_connectionMarks.size();
}

void SessionTextArea::showConnectionMarks(const QList<ConnectionMark> &marks) {
    const QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const qint64 topRowOfBytes = rowOfViewRow(topRow());
    m_connectionMarks = marks;
    m_markAnchorsValid = false;
    showRowsAgain(atEnd, viewRowOfRow(topRowOfBytes));
}

void SessionTextArea::paintRow(QPainter &painter, qint64 line, qint64 rowInLine, int y) const {
    const qint64 lineEnd = m_buffer->lineEnd(line);
    const qint64 end = rowEnd(line, rowInLine);
    const auto [selectionFrom, selectionTo] = selectionRange();
    const bool showSelection =
        selectionFrom != selectionTo && (hasFocus() || m_selectionShownWithoutFocus);
    auto selected = [&](qint64 offset) {
        return showSelection && offset >= selectionFrom && offset < selectionTo;
    };
    const QColor &highlight = m_selectionBackground;
    const QColor text = palette().color(QPalette::Text);
    const QColor highlightedText = palette().color(QPalette::HighlightedText);
    const QColor base = palette().color(QPalette::Base);

    // Printable ASCII is drawn in runs, one call for many cells; anything else
    // is drawn on its own in the cells the layout gave it.
    QString run;
    qint64 runStart = 0;
    bool runSelected = false;
    auto flush = [&](qint64 next) {
        if (!run.isEmpty()) {
            const qreal x = kMargin + runStart * m_cellWidth;
            if (runSelected)
                painter.fillRect(QRectF(x, y, run.size() * m_cellWidth, m_lineHeight), highlight);
            painter.setPen(runSelected ? highlightedText : text);
            paintAscii(painter, QPointF(x, y + m_ascent), run);
            run.clear();
        }
        runStart = next;
    };
    qint64 column = 0;
    for (qint64 at = rowStart(line, rowInLine); at < end;) {
        char32_t shown = 0;
        qint64 cells = 0;
        const int length = unitAt(at, lineEnd, column, &shown, &cells);
        const bool unitSelected = selected(at);
        const bool inRun = length == 1 && isPrintableAscii(shown);
        if (unitSelected != runSelected || !inRun)
            flush(column);
        runSelected = unitSelected;
        if (inRun) {
            run.append(QLatin1Char(char(shown)));
        } else {
            const QRectF place(kMargin + column * m_cellWidth, y, cells * m_cellWidth,
                               m_lineHeight);
            if (unitSelected)
                painter.fillRect(place, highlight);
            if (length > 1) {
                painter.setPen(unitSelected ? highlightedText : text);
                paintCharacter(painter, place, shown);
            } else if (shown != '\t') {
                m_markTiles.paint(painter, place, static_cast<unsigned char>(m_buffer->at(at)),
                                  unitSelected ? highlightedText : text,
                                  unitSelected ? highlight : base);
            }
            runStart = column + cells;
        }
        column += cells;
        at += length;
    }
    flush(column);

    const bool lastRowOfLine = rowInLine + 1 >= rowsOfLine(line);
    if (lastRowOfLine && line + 1 < m_buffer->lineCount() && selected(lineEnd))
        painter.fillRect(QRectF(kMargin + column * m_cellWidth, y, m_cellWidth / 2, m_lineHeight),
                         highlight);
}

void SessionTextArea::paintAscii(QPainter &painter, const QPointF &position,
                                 const QString &text) const {
    if (!m_asciiFont.isValid()) {
        painter.drawText(position, text);
        return;
    }
    // Shaping a row of a monospaced font as text costs more than drawing it, and gives each
    // character the cell it has anyway.
    QVarLengthArray<quint32, 256> glyphs(text.size());
    QVarLengthArray<QPointF, 256> places(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        glyphs[index] = m_asciiGlyphs[size_t(text.at(index).unicode() - 0x20)];
        places[index] = QPointF(index * m_cellWidth, 0);
    }
    QGlyphRun run;
    run.setRawFont(m_asciiFont);
    run.setRawData(glyphs.constData(), places.constData(), int(text.size()));
    painter.drawGlyphRun(position, run);
}

void SessionTextArea::paintCharacter(QPainter &painter, const QRectF &cells, char32_t shown) const {
    const auto script = size_t(QChar::script(shown));
    if (!scriptsDrawn().test(script)) {
        if (m_newScriptDrawn && m_sinceRepaint.elapsed() >= kNewScriptsForMs) {
            // Its cells stay blank until the next paint, which comes as soon as the event loop
            // has seen to what waits.
            m_newScriptsTimer.start();
            return;
        }
        scriptsDrawn().set(script);
        m_newScriptDrawn = true;
    }
    const CharacterGlyphs::Character &character = m_characterGlyphs.of(shown);
    const qreal advance = character.advance;
    const qreal baseline = cells.top() + m_ascent;
    if (advance <= cells.width()) {
        CharacterGlyphs::draw(
            painter, QPointF(cells.left() + (cells.width() - advance) / 2, baseline), character);
        return;
    }
    // A fallback font's glyph may be wider than its cells; narrowed to them it
    // never covers the next character.
    painter.save();
    painter.translate(cells.left(), 0);
    painter.scale(cells.width() / advance, 1);
    CharacterGlyphs::draw(painter, QPointF(0, baseline), character);
    painter.restore();
}

int SessionTextArea::unitAt(qint64 offset, qint64 limit, qint64 column, char32_t *shown,
                            qint64 *cells) const {
    const int length = m_buffer->unitAt(offset, limit, shown);
    *cells = cellsOf(length, *shown, column);
    return length;
}

qint64 SessionTextArea::cellsOf(int length, char32_t shown, qint64 column) const {
    if (length > 1)
        return CellWidth::of(shown);
    if (shown == '\t')
        return std::max<qint64>(1, std::min(kTabStop - column % kTabStop, m_columns - column));
    return isPrintableAscii(shown) ? 1 : kMarkCells;
}

void SessionTextArea::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    if (columnsForWidth() == m_columns) {
        updateScrollBar();
        return;
    }
    const QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const auto [line, rowInLine] = lineOfRow(rowOfViewRow(topRow()));
    const qint64 topOffset = rowStart(line, rowInLine);
    relayout();
    updateScrollBar();
    if (atEnd)
        scrollToEnd();
    else
        verticalScrollBar()->setValue(
            int(std::min<qint64>(viewRowOfRow(rowOfOffset(topOffset)), INT_MAX)));
    repaintAll();
}

void SessionTextArea::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        relayout();
        updateScrollBar();
        repaintAll();
    } else if (event->type() == QEvent::PaletteChange) {
        m_selectionBackground = PaperColours::readableHighlight(palette());
    }
}

void SessionTextArea::scrollContentsBy(int, int) {
    if (m_appending)
        return;
    if (showsEstimatedLines())
        countEstimatedLines(-1);
    updateChangedRows();
}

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

void SessionTextArea::mouseMoveEvent(QMouseEvent *event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    QScrollBar *bar = verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - 1 + point.y() / m_lineHeight);
    else if (point.y() > viewport()->height())
        bar->setValue(bar->value() + 1 + (point.y() - viewport()->height()) / m_lineHeight);
    m_selectionEnd = offsetAt(point);
    viewport()->update();
}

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

void SessionTextArea::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void SessionTextArea::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void SessionTextArea::updateMetrics() {
    const QFontMetricsF metrics(font());
    m_cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_characterGlyphs.setFont(font());
    m_asciiFont = QRawFont::fromFont(font());
    for (char32_t shown = 0x20; shown < 0x7F && m_asciiFont.isValid(); ++shown) {
        quint32 &glyph = m_asciiGlyphs[size_t(shown - 0x20)];
        int count = 1;
        const QChar character(shown);
        if (!m_asciiFont.glyphIndexesForChars(&character, 1, &glyph, &count) || glyph == 0)
            m_asciiFont = QRawFont();
    }
    // The largest size at which two digits fit inside a mark's frame.
    QFont markFont = font();
    for (int pixels = std::max(6, m_lineHeight - 4); pixels >= 6; --pixels) {
        markFont.setPixelSize(pixels);
        const QFontMetricsF mark(markFont);
        if (mark.horizontalAdvance(QStringLiteral("0D")) <= kMarkCells * m_cellWidth - 5 &&
            mark.height() <= m_lineHeight - 3)
            break;
    }
    m_markTiles.setMetrics(markFont, QSizeF(kMarkCells * m_cellWidth, m_lineHeight));
}

qint64 SessionTextArea::columnsForWidth() const {
    return std::max<qint64>(1, qint64((viewport()->width() - 2 * kMargin) / m_cellWidth));
}

void SessionTextArea::relayout() {
    m_markAnchorsValid = false;
    // Every row is counted again: estimated lines get their cells first, as measured lines have.
    for (const auto &[from, end] : m_estimatedLines) {
        for (qint64 line = from; line < end; ++line) {
            qint64 rows = 0;
            m_lineCells[size_t(line)] = unwrappedCells(line, &rows);
        }
    }
    m_estimatedLines.clear();
    m_countTimer.stop();
    m_columns = columnsForWidth();
    m_wraps.clear();
    m_blockRowEnds.clear();
    m_openBlockRows.clear();
    countMeasuredBlocks();
    extendLayout();
}

void SessionTextArea::countMeasuredBlocks() {
    // A resize counts the rows of every line again, and a session of lines that are not plain
    // text decodes each one. The rows of a line follow from the line alone, so a second thread
    // counts half of the blocks. A long line is laid out through the kept wraps, which only this
    // thread touches: such lines are left for the end.
    const qint64 blocks = std::min((m_buffer->lineCount() - 1) / kBlockLines,
                                   qint64(m_lineCells.size()) / kBlockLines);
    if (blocks < kSharedCountBlocks)
        return;
    std::vector<qint64> blockRows(size_t(blocks), 0);
    const auto count = [this, &blockRows](qint64 from, qint64 to, std::vector<qint64> &longLines) {
        for (qint64 block = from; block < to; ++block) {
            qint64 rows = 0;
            for (qint64 line = block * kBlockLines; line < (block + 1) * kBlockLines; ++line) {
                if (m_lineCells[size_t(line)] == kLongLineCells)
                    longLines.push_back(line);
                else
                    rows += rowsOfLine(line);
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

void SessionTextArea::extendLayout() {
    // A block is final once a line follows its last line: a line's length
    // never changes after its terminator has arrived.
    const qint64 lines = m_buffer->lineCount();
    qint64 total = m_blockRowEnds.isEmpty() ? 0 : m_blockRowEnds.last();
    // The view follows the end, so of a flood's lines only the last screenful is counted now.
    const qint64 measured = qint64(m_lineCells.size());
    const bool flood =
        measured < lines - 1 &&
        m_buffer->lineStart(lines - 1) - m_buffer->lineStart(measured) >= kEstimatedAppendBytes;
    const qint64 countedFrom = flood ? lines - 1 - visibleRows() - kShownMarginLines : 0;
    // Every line that has ended and is not counted yet. Those that ended since the last time are
    // measured here, their rows found with their widths; 0 where rowsOfLine is as cheap (a
    // plain line) or must lay the line out (a long one).
    for (qint64 line = m_blockRowEnds.size() * kBlockLines + qint64(m_openBlockRows.size());
         line < lines - 1; ++line) {
        qint64 rows = 0;
        if (line == qint64(m_lineCells.size())) {
            if (m_buffer->isPlainLine(line)) {
                m_lineCells.push_back(0);
            } else if (line < countedFrom) {
                m_lineCells.push_back(kEstimatedCells);
                if (!m_estimatedLines.empty() && m_estimatedLines.back().second == line)
                    ++m_estimatedLines.back().second;
                else
                    m_estimatedLines.emplace_back(line, line + 1);
            } else {
                m_lineCells.push_back(unwrappedCells(line, &rows));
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

qint64 SessionTextArea::estimatedRows(qint64 line) const {
    return rowsOfCells(m_buffer->lineEnd(line) - m_buffer->lineStart(line));
}

qint64 SessionTextArea::rowsOfCells(qint64 cells) const {
    return cells <= 0 ? 1 : (cells + m_columns - 1) / m_columns;
}

bool SessionTextArea::showsEstimatedLines() const {
    if (m_estimatedLines.empty())
        return false;
    const qint64 first = lineOfRow(rowOfViewRow(std::max<qint64>(0, topRow() - 1))).first;
    const qint64 last = lineOfRow(rowOfViewRow(topRow() + visibleRows() + 1)).first;
    const auto after = std::upper_bound(
        m_estimatedLines.cbegin(), m_estimatedLines.cend(), first,
        [](qint64 line, const std::pair<qint64, qint64> &range) { return line < range.second; });
    return after != m_estimatedLines.cend() && after->first <= last;
}

void SessionTextArea::countLater() {
    countEstimatedLines(kCountSliceMs);
    if (!m_estimatedLines.empty())
        m_countTimer.start(0);
}

void SessionTextArea::countEstimatedLines(qint64 budgetMs) {
    if (m_estimatedLines.empty())
        return;
    const QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const auto [topLine, rowInTop] = lineOfRow(rowOfViewRow(topRow()));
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
            const qint64 estimate = estimatedRows(from);
            qint64 rows = 0;
            m_lineCells[size_t(from)] = unwrappedCells(from, &rows);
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
    m_markAnchorsValid = false;
    if (change == 0)
        return;
    // The lines shown stay where they are; the rows before them are what changed.
    showRowsAgain(atEnd, viewRowOfRow(rowsBeforeLine(topLine) +
                                      std::min(rowInTop, countedRowsOfLine(topLine) - 1)));
}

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

void SessionTextArea::updateScrollBar() {
    const int page = visibleRows();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setRange(0, int(std::clamp<qint64>(viewRowCount() - page, 0, INT_MAX)));
}

qint64 SessionTextArea::topRow() const {
    return verticalScrollBar()->value();
}

int SessionTextArea::visibleRows() const {
    return std::max(1, (viewport()->height() - kMargin) / m_lineHeight);
}

qint64 SessionTextArea::rowsOfLine(qint64 line) const {
    if (!m_buffer->isPlainLine(line)) {
        if (line >= qint64(m_lineCells.size()) || m_lineCells[size_t(line)] == kLongLineCells)
            return wrapOf(line).rows;
        if (m_lineCells[size_t(line)] == kEstimatedCells)
            return estimatedRows(line);
        if (m_lineCells[size_t(line)] <= m_columns)
            return 1;
        // Counted afresh rather than kept: a resize counts the rows of every line, and
        // keeping the rows of each would cost more than finding them again for the few
        // lines shown.
        qint64 rows = 1;
        wrapRows(m_buffer->lineStart(line), m_buffer->lineEnd(line), [&rows](qint64) {
            ++rows;
            return true;
        });
        return rows;
    }
    const qint64 start = m_buffer->lineStart(line);
    if (line + 1 >= m_buffer->lineCount())
        return rowsOfCells(m_buffer->size() - start);
    // The terminator takes one or two bytes; reading the buffer to tell which
    // is needed only where that changes the row count, so re-wrapping a day of
    // text after a resize rarely touches the text itself.
    const qint64 span = m_buffer->lineStart(line + 1) - start;
    const qint64 rows = rowsOfCells(span - 1);
    if (rows == rowsOfCells(span - 2))
        return rows;
    return rowsOfCells(m_buffer->lineEnd(line) - start);
}

qint64 SessionTextArea::countedRowsOfLine(qint64 line) const {
    const qint64 open = line - m_blockRowEnds.size() * kBlockLines;
    return open >= 0 && open < qint64(m_openBlockRows.size()) ? m_openBlockRows[size_t(open)]
                                                              : rowsOfLine(line);
}

qint64 SessionTextArea::rowsBeforeLine(qint64 line) const {
    const qint64 block = std::min<qint64>(line / kBlockLines, m_blockRowEnds.size());
    qint64 rows = block > 0 ? m_blockRowEnds.at(block - 1) : 0;
    for (qint64 earlier = block * kBlockLines; earlier < line; ++earlier)
        rows += countedRowsOfLine(earlier);
    return rows;
}

std::pair<qint64, qint64> SessionTextArea::lineOfRow(qint64 row) const {
    const auto after = std::upper_bound(m_blockRowEnds.cbegin(), m_blockRowEnds.cend(), row);
    const qint64 block = after - m_blockRowEnds.cbegin();
    qint64 rowsBefore = block > 0 ? m_blockRowEnds.at(block - 1) : 0;
    const qint64 lastLine = m_buffer->lineCount() - 1;
    for (qint64 line = block * kBlockLines; line < lastLine; ++line) {
        const qint64 rows = countedRowsOfLine(line);
        if (row < rowsBefore + rows)
            return {line, row - rowsBefore};
        rowsBefore += rows;
    }
    return {lastLine, std::clamp<qint64>(row - rowsBefore, 0, rowsOfLine(lastLine) - 1)};
}

qint64 SessionTextArea::rowOfOffset(qint64 offset) const {
    const qint64 line = m_buffer->lineAt(offset);
    const qint64 start = m_buffer->lineStart(line);
    const qint64 at = std::min(offset, m_buffer->lineEnd(line));
    if (!m_buffer->isPlainLine(line)) {
        const Wrap &wrap = wrapOf(line);
        const auto after = std::upper_bound(wrap.marks.cbegin(), wrap.marks.cend(), at);
        const qint64 mark = std::max<qint64>(0, after - wrap.marks.cbegin() - 1);
        qint64 row = mark * kRowsPerMark;
        wrapRows(wrap.marks.at(mark), wrap.end, [&row, at](qint64 start) {
            if (start > at)
                return false;
            ++row;
            return true;
        });
        return rowsBeforeLine(line) + row;
    }
    return rowsBeforeLine(line) + std::min((at - start) / m_columns, rowsOfLine(line) - 1);
}

qint64 SessionTextArea::rowStart(qint64 line, qint64 rowInLine) const {
    // A plain line takes one cell a byte, so its rows follow from its length
    // alone and a day of device text re-wraps without being read.
    if (m_buffer->isPlainLine(line))
        return std::min(m_buffer->lineEnd(line), m_buffer->lineStart(line) + rowInLine * m_columns);
    const Wrap &wrap = wrapOf(line);
    if (rowInLine >= wrap.rows)
        return m_buffer->lineEnd(line);
    qint64 start = wrap.marks.at(rowInLine / kRowsPerMark);
    qint64 rowsLeft = rowInLine % kRowsPerMark;
    if (rowsLeft > 0) {
        wrapRows(start, wrap.end, [&start, &rowsLeft](qint64 next) {
            start = next;
            return --rowsLeft > 0;
        });
    }
    return start;
}

qint64 SessionTextArea::rowEnd(qint64 line, qint64 rowInLine) const {
    if (rowInLine + 1 >= rowsOfLine(line))
        return m_buffer->lineEnd(line);
    return rowStart(line, rowInLine + 1);
}

template <typename RowStarted>
void SessionTextArea::wrapRows(qint64 from, qint64 end, RowStarted rowStarted) const {
    // A resize lays out a line of a hundred megabytes again: the line is read a piece of storage
    // at a time, printable ASCII is passed eight bytes at a time, and only a byte that may lead a
    // UTF-8 sequence is decoded.
    const qint64 columns = m_columns;
    qint64 column = 0;
    for (qint64 at = from; at < end;) {
        const QByteArrayView piece = m_buffer->piece(at);
        const char *bytes = piece.data();
        const qint64 count = std::min(piece.size(), end - at);
        // Where the line goes on in the next piece, a unit that starts this close to the end of
        // this one may run into it.
        const qint64 whole = at + count < end ? count - (kLongestUnit - 1) : count;
        qint64 index = 0;
        while (index < count) {
            for (qint64 run = printableRunIn(bytes + index, count - index); run > 0;) {
                if (column >= columns) {
                    if (!rowStarted(at + index))
                        return;
                    column = 0;
                }
                const qint64 taken = std::min(run, columns - column);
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
                             : m_buffer->unitAt(at + index, end, &shown);
                if (length > 1)
                    cells = CellWidth::of(shown);
            }
            // A unit that does not fit starts the next row, a full row included; a tab always
            // fits, taking the cells up to the next stop or the row's end.
            const bool tab = byte == '\t';
            if (column >= columns || (!tab && column > 0 && column + cells > columns)) {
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

quint16 SessionTextArea::unwrappedCells(qint64 line, qint64 *rows) const {
    // One pass finds both figures: a flood of rich lines would otherwise decode each line
    // twice, once for its width and once for its rows. The rows break as wrapRows breaks them.
    const qint64 end = m_buffer->lineEnd(line);
    qint64 column = 0;
    qint64 rowColumn = 0;
    qint64 rowCount = 1;
    // A local copy the compiler need not read again after each store.
    const qint64 columns = m_columns;
    // The line is read a piece of storage at a time; only a unit that may run into the next
    // piece is decoded through the buffer.
    for (qint64 at = m_buffer->lineStart(line); at < end && column < kLongLineCells;) {
        const QByteArrayView piece = m_buffer->piece(at);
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
                    if (rowColumn + units.cells <= columns) {
                        rowColumn += units.cells;
                    } else {
                        // The row ends within the block, at a unit's first byte: a second byte
                        // takes no cells and never starts a row.
                        for (int byte = 0; byte < units.bytes; ++byte) {
                            const int cells = units.cellsAt(byte);
                            if (rowColumn > 0 && rowColumn + cells > columns) {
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
                const qint64 fitting = std::min(
                    {(columns - rowColumn) / 2, count - 1 - index, kLongLineCells - column});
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
                if (rowColumn > 0 && rowColumn + cells > columns) {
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
                             : m_buffer->unitAt(at + index, end, &shown);
            }
            qint64 cells = cellsOf(length, shown, rowColumn);
            column += shown == '\t' ? kTabStop - column % kTabStop : cells;
            // A unit that does not fit starts the next row, a full row included.
            if (rowColumn > 0 && rowColumn + cells > columns) {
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

const SessionTextArea::Wrap &SessionTextArea::wrapOf(qint64 line) const {
    const qint64 end = m_buffer->lineEnd(line);
    auto found = m_wraps.find(line);
    if (found == m_wraps.end()) {
        if (m_wraps.size() >= kMaxWrappedLines)
            m_wraps.clear();
        const qint64 start = m_buffer->lineStart(line);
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
        wrapRows(wrap.marks.last(), end, [&rows, &marks = wrap.marks](qint64 start) {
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

qint64 SessionTextArea::offsetAt(const QPoint &point) const {
    const qint64 viewRow =
        topRow() + qint64(std::floor(double(point.y() - kMargin) / double(m_lineHeight)));
    if (viewRow < 0)
        return 0;
    if (viewRow >= viewRowCount())
        return m_buffer->size();
    qsizetype mark = -1;
    const qint64 row =
        m_connectionMarks.isEmpty() ? viewRow : rowOfViewRow(markAnchors(), viewRow, &mark);
    if (mark >= 0)
        return std::min(m_connectionMarks.at(mark).offset, m_buffer->size());
    const auto [line, rowInLine] = lineOfRow(row);
    const qint64 end = rowEnd(line, rowInLine);
    const qint64 lineEnd = m_buffer->lineEnd(line);
    // The boundary nearest the point: a unit is passed once the point is
    // beyond its middle.
    const qreal target = (point.x() - kMargin) / m_cellWidth;
    qint64 column = 0;
    qint64 at = rowStart(line, rowInLine);
    while (at < end) {
        char32_t shown = 0;
        qint64 cells = 0;
        const int length = unitAt(at, lineEnd, column, &shown, &cells);
        if (column + cells / 2.0 > target)
            break;
        column += cells;
        at += length;
    }
    return std::min(at, end);
}

std::pair<qint64, qint64> SessionTextArea::selectionRange() const {
    const qint64 size = m_buffer->size();
    const qint64 from = std::min(std::min(m_selectionAnchor, m_selectionEnd), size);
    const qint64 to = std::min(std::max(m_selectionAnchor, m_selectionEnd), size);
    return {from, to};
}
