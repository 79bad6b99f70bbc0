#pragma once

#include <QByteArray>

// Device text as the benchmarks feed it: lines numbered from 1 in eight digits, each followed by
// the same tail (which ends the line), cut at exactly size bytes.
inline QByteArray numberedLines(qint64 size, const QByteArray &tail) {
    QByteArray text;
    text.reserve(size + tail.size() + 8);
    for (qint64 line = 1; text.size() < size; ++line) {
        text += QByteArray::number(line).rightJustified(8, '0');
        text += tail;
    }
    text.truncate(size);
    return text;
}
