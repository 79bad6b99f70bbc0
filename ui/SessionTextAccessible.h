#pragma once

#include "core/session/SessionTextOffsets.h"

#include <QAccessibleWidget>

#include <memory>

class SessionTextArea;

// What a screen reader is told of a session area: the text as shown, the selection, and a
// caret at the selection's end (at the text's end when nothing is selected: the area is read
// from its newest line back). Positions are characters of that text; each question decodes
// only the stretch it asks about, so the whole of a big session is read only when asked for.
class SessionTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SessionTextAccessible(SessionTextArea *area);

    // Gives this interface to every SessionTextArea; installed once, by the first area made.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // The position of the character shown for the byte at offset.
    int characterOfByte(qint64 offset) const;

private:
    SessionTextArea *area() const;
    // The offsets of the buffer the area shows now.
    SessionTextOffsets &offsets() const;
    // The line (a paragraph or a line boundary), word, sentence or character holding the
    // position, as [start, end) positions.
    std::pair<int, int> stretchAt(int position, QAccessible::TextBoundaryType boundaryType) const;

    // Questions change nothing a reader sees: they only bring the offsets up to date.
    mutable const SessionBuffer *m_buffer = nullptr;
    mutable std::unique_ptr<SessionTextOffsets> m_offsets;
};
