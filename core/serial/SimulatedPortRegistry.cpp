/*
 * Finds simulated devices as symbolic links in one folder under the runtime folder. A link is kept
 * only when it leads to a character device and its name has no control characters.
 */
#include "core/serial/SimulatedPortRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>

namespace SimulatedPortRegistry {

QString folderPath() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    // The folder is not created here; a folder that does not exist lists no entries.
    return runtime + QStringLiteral("/talmoren-terminal/ports");
}

QList<SerialPortEntry> ports() {
    return portsIn(folderPath());
}

QList<SerialPortEntry> portsIn(const QString &folder) {
    QList<SerialPortEntry> entries;
    if (folder.isEmpty())
        return entries;
    const QDir dir(folder);
    // Hidden and system entries are included so that every link in the folder is looked at, and
    // QDir::Name sorts them by name, which gives ports() its fixed order.
    const QFileInfoList links = dir.entryInfoList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        // A port's name stands on one line in the port menu and in the preferences file.
        const QString name = link.fileName();
        if (!link.isSymLink() || std::any_of(name.cbegin(), name.cend(), [](QChar c) {
                return c.category() == QChar::Other_Control;
            }))
            continue;
        // stat follows the link, so a link whose pseudo-terminal has gone away fails here and is
        // skipped.
        struct stat target {};
        if (::stat(QFile::encodeName(link.absoluteFilePath()).constData(), &target) != 0 ||
            !S_ISCHR(target.st_mode))
            continue;
        // There is no USB identity, and the entry counts as an adapter, the likelier place for the
        // device on a first start.
        entries.append({name, link.absoluteFilePath(), QString(), true});
    }
    return entries;
}

} // namespace SimulatedPortRegistry
