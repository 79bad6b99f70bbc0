#pragma once

#include <QByteArray>
#include <QList>

#include <memory>

// Bytes as they were at one moment, in pieces that stay valid and unchanged as long as the
// snapshot is held, whatever becomes of where they came from, so another thread may read them
// while the source goes on growing or is cleared. A piece may be a view of storage that keeper
// holds, or own its bytes.
struct ByteSnapshot {
    QList<QByteArray> pieces;
    std::shared_ptr<const void> keeper;
};
