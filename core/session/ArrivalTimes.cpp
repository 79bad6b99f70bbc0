/*
 * Turns the arrival index into text beside a session's lines: each line's time in the chosen
 * format, the points inside a line where the device paused, and copies of a range with every line
 * prefixed by its time. Each time comes from the stamp of the read that brought a byte, found in
 * the index from the buffer's line starts. The buffer and index are held by reference and must
 * outlive this object.
 */
#include "core/session/ArrivalTimes.h"

#include "core/session/SessionBuffer.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>

namespace {

// +S.mmm
QString seconds(qint64 ms) {
    const QChar sign = ms < 0 ? QLatin1Char('-') : QLatin1Char('+');
    ms = std::abs(ms);
    // For example, -1234 gives "-1.234"; the milliseconds are padded to three digits.
    return sign + QString::number(ms / 1000) + QLatin1Char('.') +
           QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// +HH:MM:SS.mmm
QString clockTime(qint64 ms) {
    const QChar sign = ms < 0 ? QLatin1Char('-') : QLatin1Char('+');
    ms = std::abs(ms);
    const auto two = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    // Hours do not wrap at 24: 90061001 ms gives "+25:01:01.001".
    return sign + two(ms / 3600000) + QLatin1Char(':') + two(ms / 60000 % 60) + QLatin1Char(':') +
           two(ms / 1000 % 60) + QLatin1Char('.') +
           QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

bool endsLine(char byte) {
    return byte == '\n' || byte == '\r';
}

} // namespace

ArrivalTimes::ArrivalTimes(const SessionBuffer &buffer, const ArrivalIndex &index,
                           const ArrivalIndex::Moment &connectedAt)
    : m_buffer(buffer), m_index(index), m_connectedAt(connectedAt) {}

// Character counts of each format's text: 12 for HH:mm:ss.zzz, 23 with the date, 13 for a signed
// clock time with two hour digits, and 9 for a sign, four digits of seconds and the milliseconds.
int ArrivalTimes::widestText() const {
    switch (m_format) {
    case ArrivalTimeFormat::TimeOfDay:
        return 12;
    case ArrivalTimeFormat::DateAndTime:
        return 23;
    case ArrivalTimeFormat::SinceConnected:
        return 13;
    case ArrivalTimeFormat::SincePreviousLine:
    case ArrivalTimeFormat::SinceLastCommand:
        return 9;
    }
    return 12;
}

QString ArrivalTimes::textOf(const ArrivalIndex::Moment &moment,
                             const ArrivalIndex::Moment *before) const {
    switch (m_format) {
    case ArrivalTimeFormat::TimeOfDay:
        return QDateTime::fromMSecsSinceEpoch(moment.utcMs)
            .toString(QStringLiteral("HH:mm:ss.zzz"));
    case ArrivalTimeFormat::DateAndTime:
        return QDateTime::fromMSecsSinceEpoch(moment.utcMs)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case ArrivalTimeFormat::SinceConnected:
        // Differences are taken on the monotonic clock, so a change of the wall clock does not
        // move them.
        return clockTime(moment.monotonicMs - m_connectedAt.monotonicMs);
    case ArrivalTimeFormat::SincePreviousLine:
        return before ? seconds(moment.monotonicMs - before->monotonicMs) : QString();
    case ArrivalTimeFormat::SinceLastCommand: {
        // Timed from the newest command sent at or before this moment; the text is empty when none
        // had been sent yet.
        const ArrivalIndex::Event *sent =
            m_index.lastEventAtOrBefore(ArrivalIndex::EventKind::Sent, moment.monotonicMs);
        return sent ? seconds(moment.monotonicMs - sent->moment.monotonicMs) : QString();
    }
    }
    return QString();
}

QString ArrivalTimes::lineTime(qint64 line) const {
    // The text is empty when there is no stamp at all or the line is out of range.
    if (m_index.isEmpty() || line < 0 || line >= m_buffer.lineCount())
        return QString();
    const qint64 start = m_buffer.lineStart(line);
    // A line that starts at the buffer's end has no byte yet, so no read dates it.
    if (start >= m_buffer.size())
        return QString();
    const ArrivalIndex::Moment moment = m_index.stampAt(start).moment;
    if (m_format != ArrivalTimeFormat::SincePreviousLine || line == 0)
        return textOf(moment, nullptr);
    // Uses the previous line's first stamp, so the text is the time between the starts of the two
    // lines.
    const ArrivalIndex::Moment before = m_index.stampAt(m_buffer.lineStart(line - 1)).moment;
    return textOf(moment, &before);
}

std::vector<qint64> ArrivalTimes::silencesIn(qint64 from, qint64 to) const {
    std::vector<qint64> points;
    // From is at least 1, because the byte before a stamp's offset is read below.
    from = std::max<qint64>(from, 1);
    to = std::min(to, m_buffer.size());
    if (m_index.isEmpty() || from >= to)
        return points;
    // Starting at from - 1 puts the stamp covering the byte before from first, so the pause before
    // the first stamp inside the range can be measured.
    const std::vector<ArrivalIndex::Stamp> stamps = m_index.stampsFrom(from - 1, to);
    for (size_t index = 1; index < stamps.size(); ++index) {
        const ArrivalIndex::Stamp &stamp = stamps[index];
        // A stamp counts when it starts inside the range, came kSilenceMs or more after the read
        // before it, and the byte before it does not end a line, because the line's own time
        // already shows that pause.
        if (stamp.offset >= from &&
            stamp.moment.monotonicMs - stamps[index - 1].moment.monotonicMs >= kSilenceMs &&
            !endsLine(m_buffer.at(stamp.offset - 1)))
            points.push_back(stamp.offset);
    }
    return points;
}

QString ArrivalTimes::silenceTime(qint64 offset) const {
    if (m_index.isEmpty())
        return QString();
    const ArrivalIndex::Moment moment = m_index.stampAt(offset).moment;
    if (m_format != ArrivalTimeFormat::SincePreviousLine)
        return textOf(moment, nullptr);
    // In this format, the pause is timed from the start of its line rather than from the line
    // before.
    const ArrivalIndex::Moment lineBegan =
        m_index.stampAt(m_buffer.lineStart(m_buffer.lineAt(offset))).moment;
    return textOf(moment, &lineBegan);
}

QByteArray ArrivalTimes::timedBytes(qint64 from, qint64 to) const {
    QByteArray timed;
    to = std::min(to, m_buffer.size());
    // Goes line by line from the line that holds from; the first line may be entered partway, yet
    // it is prefixed with the time of the whole line.
    for (qint64 line = m_buffer.lineAt(from); from < to; ++line) {
        const qint64 next =
            line + 1 < m_buffer.lineCount() ? std::min(m_buffer.lineStart(line + 1), to) : to;
        timed += lineTime(line).toUtf8() + ' ';
        for (qint64 at = from; at < next;) {
            // Copies the raw bytes piece by piece, cutting each piece at the next line start or at
            // to.
            const QByteArrayView piece =
                m_buffer.piece(at).first(std::min<qint64>(next - at, m_buffer.piece(at).size()));
            timed += piece;
            at += piece.size();
        }
        from = next;
    }
    return timed;
}

QString ArrivalTimes::timedText(qint64 from, qint64 to) const {
    QString timed;
    to = std::min(to, m_buffer.size());
    for (qint64 line = m_buffer.lineAt(from); from < to; ++line) {
        // The last line is the one the range ends in, or the buffer's final line.
        const bool last = line + 1 >= m_buffer.lineCount() || m_buffer.lineStart(line + 1) >= to;
        // Each line's text stops at lineEnd; the max below keeps the decoded range from running
        // backwards when end is before from.
        const qint64 end = last ? std::min(to, m_buffer.lineEnd(line)) : m_buffer.lineEnd(line);
        timed += lineTime(line) + QLatin1Char(' ') + m_buffer.decode(from, std::max(from, end));
        if (last) {
            // The last line gets a newline only when the range goes on past its lineEnd.
            if (to > end && end >= from)
                timed += QLatin1Char('\n');
            break;
        }
        timed += QLatin1Char('\n');
        from = m_buffer.lineStart(line + 1);
    }
    return timed;
}
