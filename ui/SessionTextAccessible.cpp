/*
 * Answers a screen reader's questions about a SessionTextArea in character positions, turning them
 * into byte offsets of the area's buffer and back through a SessionTextOffsets made for that
 * buffer. Selection and caret requests become calls to the area's selectAndShow, and text
 * questions decode only the range asked for through offsets().text. stretchAt finds the line,
 * word, sentence or character around a position, and textAtOffset, textBeforeOffset and
 * textAfterOffset are all built on it. The offsets are made again whenever the area shows a
 * different buffer object.
 */
#include "ui/SessionTextAccessible.h"

#include "core/session/SessionBuffer.h"
#include "ui/SessionTextArea.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {

// The text interface counts in int, so a position past INT_MAX is reported as INT_MAX:
// 3,000,000,000 becomes 2,147,483,647.
int clampedPosition(qint64 position) {
    return int(std::min<qint64>(position, INT_MAX));
}

// stretchAt answers lines, paragraphs and no boundary before asking the finder, so the grapheme
// fallback serves characters at the text's end and any other type.
QTextBoundaryFinder::BoundaryType finderType(QAccessible::TextBoundaryType boundaryType) {
    switch (boundaryType) {
    case QAccessible::WordBoundary:
        return QTextBoundaryFinder::Word;
    case QAccessible::SentenceBoundary:
        return QTextBoundaryFinder::Sentence;
    default:
        return QTextBoundaryFinder::Grapheme;
    }
}

} // namespace

SessionTextAccessible::SessionTextAccessible(SessionTextArea *area)
    : QAccessibleWidget(area, QAccessible::Terminal) {}

// Any other class gets null, which leaves its widgets to the other factories Qt tries.
QAccessibleInterface *SessionTextAccessible::create(const QString &className, QObject *object) {
    if (className != QLatin1String("SessionTextArea"))
        return nullptr;
    auto *area = qobject_cast<SessionTextArea *>(object);
    return area ? new SessionTextAccessible(area) : nullptr;
}

// The only constructor takes a SessionTextArea, so the cast holds.
SessionTextArea *SessionTextAccessible::area() const {
    return static_cast<SessionTextArea *>(widget());
}

// Buffers are compared by address: while the area keeps the same buffer object the offsets made
// for it are kept; a different one gets new offsets.
SessionTextOffsets &SessionTextAccessible::offsets() const {
    const SessionBuffer *buffer = &area()->buffer();
    if (buffer != m_buffer) {
        m_buffer = buffer;
        m_offsets = std::make_unique<SessionTextOffsets>(*buffer);
    }
    return *m_offsets;
}

// The text questions are answered by this object itself, as it also derives from
// QAccessibleTextInterface.
void *SessionTextAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State SessionTextAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

int SessionTextAccessible::characterOfByte(qint64 offset) const {
    return clampedPosition(offsets().characterOfByte(offset));
}

// There is at most one selection; any other index, or an empty selection, is reported as 0 to 0.
void SessionTextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const {
    const auto [from, to] = area()->selection();
    if (selectionIndex != 0 || from == to) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = characterOfByte(from);
    *endOffset = characterOfByte(to);
}

int SessionTextAccessible::selectionCount() const {
    return area()->hasSelection() ? 1 : 0;
}

void SessionTextAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

// The caret is the selection's end, so setting it there collapses the selection onto its end.
void SessionTextAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0 && area()->hasSelection())
        setCursorPosition(cursorPosition());
}

// Negative positions count as 0; selectAndShow clamps the bytes to the buffer and scrolls the
// start into view.
void SessionTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0)
        return;
    area()->selectAndShow(offsets().byteOfCharacter(std::max(0, startOffset)),
                          offsets().byteOfCharacter(std::max(0, endOffset)));
}

// With nothing selected the caret sits at the text's end, where the newest line is.
int SessionTextAccessible::cursorPosition() const {
    const auto [from, to] = area()->selection();
    return from == to ? characterCount() : characterOfByte(to);
}

// An empty selection at the byte is the caret, and the view scrolls to it.
void SessionTextAccessible::setCursorPosition(int position) {
    const qint64 byte = offsets().byteOfCharacter(std::max(0, position));
    area()->selectAndShow(byte, byte);
}

QString SessionTextAccessible::text(int startOffset, int endOffset) const {
    return offsets().text(std::max(0, startOffset), std::max(0, endOffset));
}

int SessionTextAccessible::characterCount() const {
    return clampedPosition(offsets().characterCount());
}

// Example: the line "ab cd\n" at positions 0 to 6, asked for the word at 4: the finder on that
// line is not at a boundary between c and d, the previous boundary is 3, the next 5, so the answer
// is {3, 5}, "cd".
std::pair<int, int>
SessionTextAccessible::stretchAt(int position, QAccessible::TextBoundaryType boundaryType) const {
    const int count = characterCount();
    if (boundaryType == QAccessible::NoBoundary)
        return {0, count};
    // A position past the text lands on its last line rather than failing.
    position = std::clamp(position, 0, count);
    const SessionBuffer &buffer = area()->buffer();
    const qint64 line = buffer.lineAt(offsets().byteOfCharacter(position));
    const int lineStart = characterOfByte(buffer.lineStart(line));
    // A line's break belongs to it: the next line starts after it.
    const int lineEnd =
        line + 1 < buffer.lineCount() ? characterOfByte(buffer.lineStart(line + 1)) : count;
    if (boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary)
        return {lineStart, lineEnd};
    // A high surrogate starts a pair, so the character spans two positions; at the text's end the
    // finder is asked instead.
    if (boundaryType == QAccessible::CharBoundary && position < count)
        return {position,
                position + (text(position, position + 1).at(0).isHighSurrogate() ? 2 : 1)};
    // Words and sentences never run past a line's end in device output.
    const QString lineText = text(lineStart, lineEnd);
    QTextBoundaryFinder finder(finderType(boundaryType), lineText);
    finder.setPosition(position - lineStart);
    // The finder returns -1 when there is no boundary before, so the stretch then starts at the
    // line's start.
    int start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    if (start < 0)
        start = 0;
    finder.setPosition(start);
    // No boundary after means the stretch runs to the line's end.
    int end = finder.toNextBoundary();
    if (end < 0)
        end = int(lineText.size());
    return {lineStart + start, lineStart + end};
}

QString SessionTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const {
    const auto [start, end] = stretchAt(offset, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return text(start, end);
}

// The stretch before is the one holding the position just before this one's start; there is none
// at the text's start, nor for no boundary, which is the whole text. Both are reported as -1 to
// -1.
QString SessionTextAccessible::textBeforeOffset(int offset,
                                                QAccessible::TextBoundaryType boundaryType,
                                                int *startOffset, int *endOffset) const {
    const int start = stretchAt(offset, boundaryType).first;
    if (start <= 0 || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

// The stretch after starts where this one ends; at the text's end there is none.
QString SessionTextAccessible::textAfterOffset(int offset,
                                               QAccessible::TextBoundaryType boundaryType,
                                               int *startOffset, int *endOffset) const {
    const int end = stretchAt(offset, boundaryType).second;
    if (end >= characterCount() || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

// byteRect is in the viewport's coordinates; the interface wants the screen's.
QRect SessionTextAccessible::characterRect(int offset) const {
    const QRect rect = area()->byteRect(offsets().byteOfCharacter(std::max(0, offset)));
    QWidget *viewport = area()->viewport();
    return QRect(viewport->mapToGlobal(rect.topLeft()), rect.size());
}

// A point outside the viewport holds no character and is answered with -1.
int SessionTextAccessible::offsetAtPoint(const QPoint &point) const {
    QWidget *viewport = area()->viewport();
    const QPoint local = viewport->mapFromGlobal(point);
    if (!viewport->rect().contains(local))
        return -1;
    return characterOfByte(area()->byteAt(local));
}

// Only the start is brought into view; the end is not used.
void SessionTextAccessible::scrollToSubstring(int startIndex, int) {
    area()->showByte(offsets().byteOfCharacter(std::max(0, startIndex)));
}

QString SessionTextAccessible::attributes(int offset, int *startOffset, int *endOffset) const {
    // The text has no runs of its own: one run without attributes.
    Q_UNUSED(offset)
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
