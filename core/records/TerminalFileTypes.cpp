/*
 * Builds the single Text type on first call and keeps it in a function-local static. Its
 * semicolon-separated extensions become a Qt name filter for the save dialogs, and all() lists
 * that same type.
 */
#include "core/records/TerminalFileTypes.h"

namespace TerminalFileTypes {

QStringList FileType::extensionList() const {
    // SkipEmptyParts keeps doubled or trailing semicolons from making empty patterns.
    return extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QString FileType::nameFilter() const {
    QStringList patterns;
    for (const QString &extension : extensionList())
        patterns.append(QLatin1Char('*') + extension);
    // For Text this gives "text/plain (*.asc *.ascii … *.txt)", with the patterns in the order the
    // list holds them.
    return name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

const FileType &Text() {
    static const FileType text{
        QStringLiteral("text/plain"),
        QStringLiteral(".asc;.ascii;.bas;.c;.class;.cp;.cpp;.h;.hp;.hpp;.i3;.java;.m2;.m3;.mak;"
                       ".text;.txt"),
        QStringLiteral("TEXT"),
        QStringLiteral("????"),
        QString(),
        QString(),
        true};
    return text;
}

const QList<FileType> &all() {
    static const QList<FileType> types{Text()};
    return types;
}

} // namespace TerminalFileTypes
