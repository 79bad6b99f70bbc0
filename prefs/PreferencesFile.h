#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Reading and writing the preferences file as whole texts.
namespace PreferencesFile {

// The lines of the file at path, following symbolic links; none when there is no such
// file or it cannot be read. LF, CR and CR LF all end a line, and the text after the last
// line end is a line only when it is not empty, except that an empty file is one empty line.
std::optional<QStringList> readLines(const QString &path);

// The lines of text, split as readLines splits a file.
QStringList splitLines(const QString &text);

// Replaces the file at path with content without ever leaving it damaged: the content goes
// to a temporary file beside the real file (beside a symbolic link's final target, so the
// link stays), is flushed to disk and checked, and only then renamed over the old file.
// On failure the old file stays as it was and errorText says why.
bool replaceFileContent(const QString &path, const QByteArray &content, QString *errorText);

} // namespace PreferencesFile
