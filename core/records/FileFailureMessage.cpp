/*
 * Joins the situation, the file's path in native separators and the system's reason into one
 * message box text.
 */
#include "core/records/FileFailureMessage.h"

#include <QDir>

QString fileFailureMessage(const QString &situation, const QString &path, const QString &reason) {
    return situation + QStringLiteral("\n\nFile: ") + QDir::toNativeSeparators(path) +
           QStringLiteral("\nReason: ") + reason;
}
