#pragma once

#include "core/prefs/ArrivalTimeFormat.h"
#include "core/session/ArrivalIndex.h"

#include <QByteArray>
#include <QString>

#include <vector>

class SessionBuffer;

// The arrival times of a session's lines as they are shown: the time the first byte of each
// line arrived, in the format chosen, and the points inside a line where bytes came after the
// device had been silent a while (a prompt that waited, a burst after a pause), which get a
// time of their own.
class ArrivalTimes {
public:
    // The silence after which bytes in the middle of a line get a time of their own.
    static constexpr qint64 kSilenceMs = 500;

    // connectedAt is read when a time since the connection is shown; all three must outlive
    // this.
    ArrivalTimes(const SessionBuffer &buffer, const ArrivalIndex &index,
                 const ArrivalIndex::Moment &connectedAt);

    void setFormat(ArrivalTimeFormat format) { m_format = format; }
    ArrivalTimeFormat format() const { return m_format; }
    // The characters the format's times take at most, a relative time of up to 9999 seconds
    // included.
    int widestText() const;

    // The time of the line's first byte; empty for a line without bytes, or where no time
    // is to be shown (the first line since the previous line, a line before any command
    // since the last command).
    QString lineTime(qint64 line) const;
    // The points in [from, to) where bytes arrived in the middle of a line after kSilenceMs or
    // more without any.
    std::vector<qint64> silencesIn(qint64 from, qint64 to) const;
    // The time of a silence point: since the line began, for the format of the time since the
    // previous line.
    QString silenceTime(qint64 offset) const;

    // The bytes [from, to) with the time of each line, a space after it, before the line's
    // first byte (before from for the line from is in): what Export with Times writes.
    QByteArray timedBytes(qint64 from, qint64 to) const;
    // The same lines as text, as Copy gives them: each line's time and a space, then its text
    // as shown; lines joined by "\n".
    QString timedText(qint64 from, qint64 to) const;

private:
    QString textOf(const ArrivalIndex::Moment &moment, const ArrivalIndex::Moment *before) const;

    const SessionBuffer &m_buffer;
    const ArrivalIndex &m_index;
    const ArrivalIndex::Moment &m_connectedAt;
    ArrivalTimeFormat m_format = ArrivalTimeFormat::TimeOfDay;
};
