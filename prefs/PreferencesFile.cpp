#include "prefs/PreferencesFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace PreferencesFile {

namespace {

// Deeper chains than this are loops; the kernel gives up at 40 as well.
constexpr int kMaxSymbolicLinkHops = 40;

// The file that a write through path really lands in.
std::optional<QString> finalTarget(const QString &path) {
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    for (int hop = 0; info.isSymLink(); ++hop) {
        if (hop == kMaxSymbolicLinkHops)
            return std::nullopt;
        info = QFileInfo(info.symLinkTarget());
    }
    return info.absoluteFilePath();
}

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
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    return splitLines(decoder.decode(bytes));
}

bool replaceFileContent(const QString &path, const QByteArray &content, QString *errorText) {
    const std::optional<QString> target = finalTarget(path);
    if (!target)
        return fail(errorText, QStringLiteral("too many symbolic links at %1").arg(path));
    const QFileInfo targetInfo(*target);
    // Renaming over a folder fails anyway; renaming over a device or a pipe would replace it.
    if (targetInfo.exists() && !targetInfo.isFile())
        return fail(errorText, QStringLiteral("%1 is not a regular file").arg(*target));
    const QString folder = targetInfo.absolutePath();
    if (!QDir().mkpath(folder))
        return fail(errorText, QStringLiteral("cannot create the folder %1").arg(folder));

    QTemporaryFile temporary(folder + QLatin1Char('/') + targetInfo.fileName() +
                             QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return fail(errorText, temporary.errorString());
    if (temporary.write(content) != content.size() || !temporary.flush())
        return fail(errorText, temporary.errorString());
    // flush() only hands the bytes to the kernel; a file system that allocates late (or a
    // network one) reports a full disk on fsync, and QSaveFile in Qt 6.4 does not look.
    if (::fsync(temporary.handle()) != 0)
        return fail(errorText, QString::fromLocal8Bit(std::strerror(errno)));
    const QFileDevice::Permissions permissions =
        targetInfo.exists()
            ? targetInfo.permissions()
            : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!temporary.setPermissions(permissions))
        return fail(errorText, temporary.errorString());
    // QFile::rename and QTemporaryFile::rename refuse to replace an existing file; rename(2)
    // replaces it in one step.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(*target).constData()) != 0)
        return fail(errorText, QString::fromLocal8Bit(std::strerror(errno)));
    temporary.setAutoRemove(false);
    return true;
}

} // namespace PreferencesFile
