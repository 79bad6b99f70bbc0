#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <sys/types.h>

// A folder that takes no new file and whose files cannot be written, made by the test that
// needs it instead of borrowed from the system: how /proc or /sys refuse a new file differs
// between kernels and between users. An unprivileged user loses the write permissions; root
// writes whatever the permissions say, so for root the folder becomes a read-only bind mount
// of itself. Undone when it goes, so the temporary folder around it can be removed.
class ReadOnlyFolder {
public:
    // path: an existing folder, already holding the files the test needs in it.
    explicit ReadOnlyFolder(const QString &path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // False where this machine does not let it be made; whyNot() says why, for a skip.
    bool isReadOnly() const { return m_whyNot.isEmpty(); }
    QString whyNot() const { return m_whyNot; }
    // The system's text for the refusal of a new file: "Permission denied" for a user,
    // "Read-only file system" for root.
    QString reason() const;
    QString filePath(const QString &name) const;

private:
    void mountReadOnly();
    void takeWritePermissions();
    void probe();

    QString m_path;
    bool m_mounted = false;
    QList<QPair<QString, mode_t>> m_takenModes;
    int m_refusal = 0;
    QString m_whyNot;
};
