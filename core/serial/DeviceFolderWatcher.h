#pragma once

#include "core/serial/PortChangeNotifier.h"

#include <QFileSystemWatcher>
#include <QStringList>

// Tells of changes in the folders where serial ports appear (/dev, /dev/serial/by-id, the
// simulated ports' folder) as the kernel reports them through inotify, so that nothing has to
// walk the system's ports to find out. A watched folder that does not exist yet is watched
// from its nearest parent that does, and taken on once it appears.
class DeviceFolderWatcher : public PortChangeNotifier {
    Q_OBJECT

public:
    explicit DeviceFolderWatcher(const QStringList &folders, QObject *parent = nullptr);

private:
    void watchWhatExists();

    QStringList m_folders;
    QFileSystemWatcher m_watcher;
};
