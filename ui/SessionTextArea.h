#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>

#include <memory>

class SessionBuffer;

// A read-only text area that keeps exactly the bytes appended to it and lays
// out only what is visible, so a day of device output stays cheap. CR LF, a
// lone CR and a lone LF each break the line; valid UTF-8 is decoded and any
// other byte is shown visibly. Long lines wrap at the area's width.
class SessionTextArea : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit SessionTextArea(QWidget *parent = nullptr);
    ~SessionTextArea() override;

    // Appends at the end and scrolls to the end.
    void appendBytes(const QByteArray &bytes);
    void clear();

    // Exactly the bytes appended since the last clear.
    QByteArray bytes() const;
    qsizetype byteCount() const;
    // The text as shown, lines joined by "\n".
    QString displayText() const;
    // True when the bytes are empty after removing leading and trailing white space.
    bool isBlank() const;

    bool hasSelection() const;
    QString selectedText() const;

    // Whether Tab moves the focus on (true) or is taken by the area.
    void setTabChangesFocus(bool changes);

public Q_SLOTS:
    void selectAll();
    void copy();
    void scrollToEnd();
};
