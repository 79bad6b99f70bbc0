/*
 * Writes the times file that lies beside a live log. begin() writes the heading when one is needed
 * and the first entries in a single whole-file write. It records the path only if that write
 * succeeds. add() sends later lines through the held-open LiveLogFile, and end() closes it and
 * then appends the stop line with a separate write. Once the path is empty, add and end do
 * nothing.
 */
#include "core/records/ArrivalTimesFile.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

const char *eventName(ArrivalTimesFile::Event event) {
    switch (event) {
    case ArrivalTimesFile::Event::Rx:
        return "rx";
    case ArrivalTimesFile::Event::Tx:
        return "tx";
    case ArrivalTimesFile::Event::Lost:
        return "lost";
    case ArrivalTimesFile::Event::Restored:
        return "restored";
    case ArrivalTimesFile::Event::Start:
        return "start";
    case ArrivalTimesFile::Event::Stop:
        return "stop";
    }
    // Reached only by a value outside the enumerators; the line then has an empty event field.
    return "";
}

} // namespace

QString ArrivalTimesFile::pathFor(const QString &logPath) {
    return logPath + QStringLiteral(".times");
}

QByteArray ArrivalTimesFile::heading() {
    return QByteArrayLiteral("offset\ttime (UTC)\tevent\n");
}

QByteArray ArrivalTimesFile::line(const Entry &entry) {
    // Each line holds the offset, the UTC time to the millisecond with a trailing Z, and the event
    // name, separated by tabs.
    return QByteArray::number(entry.offset) + '\t' +
           QDateTime::fromMSecsSinceEpoch(entry.utcMs, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"))
               .toLatin1() +
           '\t' + eventName(entry.event) + '\n';
}

QByteArray ArrivalTimesFile::lines(const QList<Entry> &entries) {
    QByteArray text;
    for (const Entry &entry : entries)
        text += line(entry);
    return text;
}

CheckedFile::Result ArrivalTimesFile::begin(const QString &logPath, bool append,
                                            const QList<Entry> &entries) {
    // Any file still being written is let go first, so a failed begin leaves nothing being
    // written.
    m_live.abandon();
    m_path.clear();
    const QString path = pathFor(logPath);
    // A missing file has size 0, so appending to a file that is absent or empty still writes the
    // heading.
    const bool headed = append && QFileInfo(path).size() > 0;
    QList<QByteArray> pieces;
    if (!headed)
        pieces.append(heading());
    pieces.append(lines(entries));
    const CheckedFile::Result written =
        append ? CheckedFile::append(path, pieces) : CheckedFile::replace(path, pieces);
    // The path is recorded only on success, so add and end do nothing after a failed begin.
    if (written.ok)
        m_path = path;
    return written;
}

CheckedFile::Result ArrivalTimesFile::add(const QList<Entry> &entries) {
    // Returns a default Result, which CheckedFile treats as success.
    if (m_path.isEmpty() || entries.isEmpty())
        return {};
    return m_live.append(m_path, lines(entries));
}

CheckedFile::Result ArrivalTimesFile::end(const Entry &entry) {
    if (m_path.isEmpty())
        return {};
    // The live file is closed before the stop line is appended, so that line comes after every
    // live line.
    CheckedFile::Result written = m_live.close();
    if (written.ok)
        written = CheckedFile::append(m_path, {line(entry)});
    // On failure the path stays, so isWriting stays true until abandon is called.
    if (written.ok)
        m_path.clear();
    return written;
}

void ArrivalTimesFile::abandon() {
    m_live.abandon();
    m_path.clear();
}
