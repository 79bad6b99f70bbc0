#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The file types that the save dialogs offer. The set has one member, Text,
// made on first use; nothing needs registering before a dialog opens.
namespace TerminalFileTypes {

struct FileType {
    QString name;
    // Each with its leading point, separated by semicolons.
    QString extensions;
    QString fileTypeCode;
    QString creatorCode;
    QString mimeType;
    QString conformsTo;
    bool imported = false;

    QStringList extensionList() const;
    // A Qt name filter: the type's name, then its extensions as "*.ext" patterns.
    QString nameFilter() const;
};

const FileType &Text();
const QList<FileType> &all();

} // namespace TerminalFileTypes
