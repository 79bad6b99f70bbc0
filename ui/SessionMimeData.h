#pragma once

#include "core/session/SessionBuffer.h"

#include <QMimeData>

// What a copy from a session area puts on the clipboard. It holds the selected bytes, shared
// with the session rather than copied, and makes the text only when a reader asks for it: a
// copy of a whole day's session takes no time, and a reader that wants UTF-8 (as other
// programs do) gets it without a UTF-16 text in between.
class SessionMimeData : public QMimeData {
    Q_OBJECT

public:
    explicit SessionMimeData(SessionBuffer::Excerpt selected);

    bool hasFormat(const QString &mimeType) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    SessionBuffer::Excerpt m_selected;
};
