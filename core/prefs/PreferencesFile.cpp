#include "core/prefs/PreferencesFile.h"

#include "core/records/CheckedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace PreferencesFile {

namespace {

// The file holds three short lines; a device name is at most a path. Reading stops here, so
// a huge file costs no time or memory at start.
constexpr qint64 kReadLimit = 64 * 1024;

bool fail(QString *errorText, const QString &text) {
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

QStringList splitLines(const QString &text) {
    QStringList lines;
    qsizetype position = 0;
    do {
        qsizetype end = position;
        while (end < text.size() && text.at(end) != QLatin1Char('\n') &&
               text.at(end) != QLatin1Char('\r'))
            ++end;
        lines.append(text.mid(position, end - position));
        position = end;
        if (position < text.size()) {
            const bool carriageReturn = text.at(position) == QLatin1Char('\r');
            ++position;
            if (carriageReturn && position < text.size() && text.at(position) == QLatin1Char('\n'))
                ++position;
        }
    } while (position < text.size());
    return lines;
}

std::optional<QStringList> readLines(const QString &path) {
    CheckedFile::ReadResult file = CheckedFile::read(path, kReadLimit);
    if (!file.ok)
        return std::nullopt;
    // A line cut at the limit could carry a wrong value ("96" of "9600"); it is left out.
    if (!file.complete) {
        const qsizetype lastLineEnd =
            std::max(file.bytes.lastIndexOf('\n'), file.bytes.lastIndexOf('\r'));
        file.bytes.truncate(lastLineEnd + 1);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    return splitLines(decoder.decode(file.bytes));
}

bool replaceFileContent(const QString &path, const QByteArray &content, QString *errorText) {
    const QFileInfo info(path);
    // A device or a pipe in the preferences file's place is someone else's; it is not written.
    if (info.exists() && !info.isFile())
        return fail(errorText, QStringLiteral("%1 is not a regular file").arg(path));
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return fail(errorText, QStringLiteral("cannot create the folder %1").arg(folder));
    const CheckedFile::Result written = CheckedFile::replace(path, {content});
    return written.ok || fail(errorText, written.error);
}

} // namespace PreferencesFile
