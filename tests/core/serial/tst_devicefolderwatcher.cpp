#include "core/serial/DeviceFolderWatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The changes the system reports in the folders where ports appear, through inotify.
class DeviceFolderWatcherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLinkInAFolderThatCameLaterIsTold();
    void nothingIsToldWhileNothingChanges();
};

void DeviceFolderWatcherTest::aLinkInAFolderThatCameLaterIsTold() {
    QTemporaryDir root;
    const QString byId = root.filePath(QStringLiteral("serial/by-id"));
    DeviceFolderWatcher watcher({root.path(), byId});
    QSignalSpy changed(&watcher, &PortChangeNotifier::changed);

    // As udev makes them for the first adapter: the folders, then the link in them.
    QVERIFY(QDir().mkpath(byId));
    QTRY_VERIFY(!changed.isEmpty());
    QVERIFY(QFile::link(QStringLiteral("/dev/null"),
                        root.filePath(QStringLiteral("serial/by-id/usb-adapter"))));
    changed.clear();
    QVERIFY(QFile::link(QStringLiteral("/dev/null"),
                        QDir(byId).filePath(QStringLiteral("usb-adapter-2"))));
    QTRY_VERIFY(!changed.isEmpty());

    // A node that goes is a change too.
    changed.clear();
    QVERIFY(QFile::remove(QDir(byId).filePath(QStringLiteral("usb-adapter-2"))));
    QTRY_VERIFY(!changed.isEmpty());
}

void DeviceFolderWatcherTest::nothingIsToldWhileNothingChanges() {
    QTemporaryDir root;
    DeviceFolderWatcher watcher({root.path(), root.filePath(QStringLiteral("missing"))});
    QSignalSpy changed(&watcher, &PortChangeNotifier::changed);
    QVERIFY(!changed.wait(300));
    QVERIFY(QFile(root.filePath(QStringLiteral("ttyUSB0"))).open(QIODevice::WriteOnly));
    QTRY_VERIFY(!changed.isEmpty());
}

QTEST_GUILESS_MAIN(DeviceFolderWatcherTest)
#include "tst_devicefolderwatcher.moc"
