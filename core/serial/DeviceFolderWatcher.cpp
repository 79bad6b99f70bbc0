/*
 * Watches each configured folder, or its nearest existing ancestor when the folder is missing. On
 * any change it resolves the folders again before emitting changed, so a folder that has just
 * appeared is watched from then on.
 */
#include "core/serial/DeviceFolderWatcher.h"

#include <QDir>
#include <QFileInfo>

DeviceFolderWatcher::DeviceFolderWatcher(const QStringList &folders, QObject *parent)
    : PortChangeNotifier(parent), m_folders(folders) {
    watchWhatExists();
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchWhatExists();
        Q_EMIT changed();
    });
}

void DeviceFolderWatcher::watchWhatExists() {
    const QStringList watched = m_watcher.directories();
    for (const QString &folder : std::as_const(m_folders)) {
        QString existing = QDir::cleanPath(folder);
        // A missing /dev/serial/by-id climbs to /dev/serial and then /dev; the climb stops at "/".
        while (!QFileInfo(existing).isDir() && existing != QLatin1String("/"))
            existing = QFileInfo(existing).path();
        // Folders that share an ancestor add it only once; paths already watched are kept.
        if (!watched.contains(existing))
            m_watcher.addPath(existing);
    }
}
