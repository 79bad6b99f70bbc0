#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Reading and writing the preferences file as whole texts.
namespace PreferencesFile {

// The lines of the file at path, following symbolic links; none when there is no such
// regular file or it cannot be read. LF, CR and CR LF all end a line, and the text after the
// last line end is a line only when it is not empty, except that an empty file is one empty
// line. Only the file's first 64 KiB are read, up to the last line end in them.
std::optional<QStringList> readLines(const QString &path);

// The lines of text, split as readLines splits a file.
QStringList splitLines(const QString &text);

// Replaces the file at path with content the careful way of CheckedFile::replace, creating
// the folder when missing. A file that is not a regular one, or that its owner made
// read-only, is not written. On failure errorText says why; the old file stays as it was,
// except where the folder takes no new file and a write in place fails part way.
bool replaceFileContent(const QString &path, const QByteArray &content, QString *errorText);

} // namespace PreferencesFile
