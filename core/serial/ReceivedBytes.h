#pragma once

#include "core/serial/ReadStamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// What a connection has read and not handed on yet, with when each read came. The stamps of
// what it handed on last stay to be asked for, since a connection's reader takes the bytes
// first and their times after.
class ReceivedBytes {
public:
    // Bytes that came in one read, at when's moment (its size is taken from the bytes).
    void append(QByteArrayView bytes, const ReadStamp &when) {
        if (bytes.isEmpty())
            return;
        m_bytes += bytes;
        m_stamps.append({bytes.size(), when.utcMs, when.monotonicMs});
    }
    // Bytes with the stamps of their reads, whose sizes add up to theirs.
    void append(const QByteArray &bytes, const QList<ReadStamp> &stamps) {
        m_bytes += bytes;
        m_stamps += stamps;
    }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    void clear() {
        m_bytes.clear();
        m_stamps.clear();
    }
    QByteArray takeAll() {
        QByteArray bytes;
        bytes.swap(m_bytes);
        m_lastTakenStamps.clear();
        m_lastTakenStamps.swap(m_stamps);
        return bytes;
    }
    const QList<ReadStamp> &stampsOfLastTake() const { return m_lastTakenStamps; }

private:
    QByteArray m_bytes;
    QList<ReadStamp> m_stamps;
    QList<ReadStamp> m_lastTakenStamps;
};
