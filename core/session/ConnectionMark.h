#pragma once

#include <QDateTime>

// A moment the session's connection was lost or came back, and where the session's bytes
// stood then. It is not part of the bytes: a view shows it between their rows, and nothing
// copies, exports, finds or prints it.
struct ConnectionMark {
    enum class Kind { Lost, Restored };

    Kind kind = Kind::Lost;
    // The number of session bytes received before it.
    qint64 offset = 0;
    QDateTime when;
};
