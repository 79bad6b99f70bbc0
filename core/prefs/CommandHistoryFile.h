#pragma once

#include "core/records/CheckedFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The command histories of all ports in one text file beside the preferences file. After a
// first line for people, each line is a port's name, a tab and one command, oldest first, in
// UTF-8. A backslash is written as two, and every control character (tabs, line ends and DEL
// included) as \xHH, so any command reads back exactly and each takes one line.
namespace CommandHistoryFile {

// "<application name> Command History.txt" in the folder, which is the preferences file's.
QString filePathIn(const QString &folder);

// The port's commands, oldest first, at most CommandHistory::kLimit. None when the file is
// missing or cannot be read; lines that are not port, tab and command are skipped.
QStringList read(const QString &path, const QString &port);

// Adds a sent command for the port, unless it repeats the port's newest, dropping the port's
// oldest beyond CommandHistory::kLimit; written with CheckedFile::replace. A file that exists
// and cannot be read is left alone.
CheckedFile::Result add(const QString &path, const QString &port, const QString &command);

QByteArray escaped(const QString &text);
// None when the text holds a backslash that starts no escape.
std::optional<QString> unescaped(const QByteArray &text);

} // namespace CommandHistoryFile
