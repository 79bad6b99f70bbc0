#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The command histories of all ports in one text file beside the preferences file. After a
// first line for people, each line is a port's name, a tab and one command, oldest first, in
// UTF-8. A backslash is written as two, and every control character (tabs, line ends and DEL
// included) as \xHH, so any command reads back exactly and each takes one line. Commands are
// added at the end; a port's newest lines are its history, so older lines of a port may stay
// in the file until it is compacted.
namespace CommandHistoryFile {

// A history of many ports of long commands stays far below this.
constexpr qint64 kReadLimit = qint64(64) << 20;
// Compaction keeps this much of the newest commands: a few hundred ports' full histories.
constexpr qint64 kKeptBytes = qint64(16) << 20;

// The file's first line, for people.
QByteArray heading(const QString &applicationName);
// The line that keeps one command of the port.
QByteArray line(const QString &port, const QString &command);

// The port's commands in the content, oldest first, at most CommandHistory::kLimit. Lines that
// are not port, tab and command, as this program writes them, are skipped.
QStringList commandsIn(const QByteArray &content, const QString &port);

// The content as the file keeps it for good: the heading, then of the lines that are entries
// each port's newest CommandHistory::kLimit, and of those the newest kKeptBytes, in their order.
QByteArray compacted(const QByteArray &content, const QByteArray &heading);
// The content's entries of the ports that are not held, then the held ports' commands, oldest
// first, compacted: the held histories replace what the content has of their ports.
QByteArray merged(const QByteArray &content, const QList<std::pair<QString, QStringList>> &held,
                  const QByteArray &heading);

QByteArray escaped(const QString &text);
// None when the text holds a backslash that starts no escape.
std::optional<QString> unescaped(const QByteArray &text);

} // namespace CommandHistoryFile
