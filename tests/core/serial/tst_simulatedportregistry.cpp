/*
 * Checks that SimulatedPortRegistry lists, by link name, the symbolic links in a folder that lead
 * to character devices. It also checks that QtSerialService::ports puts those entries after the
 * system's own ports. initTestCase opens a pseudo-terminal as a real character device for links to
 * point at, keeps its master open for the whole run and closes it in cleanupTestCase.
 * SimulatorProcess runs simulators that make and remove such links in the runtime folder set by
 * useTemporaryRuntimeFolder.
 */
#include "core/serial/QtSerialService.h"
#include "core/serial/SimulatedPortRegistry.h"
#include "tests/support/SimulatorProcess.h"

#include <QDir>
#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Reduces entries to their names, in order, so two lists compare by name alone.
QStringList names(const QList<SerialPortEntry> &entries) {
    QStringList list;
    for (const SerialPortEntry &entry : entries)
        list.append(entry.name);
    return list;
}

// Builds the expected system part straight from QSerialPortInfo, with only name and location set.
QList<SerialPortEntry> systemPorts() {
    QList<SerialPortEntry> entries;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        entries.append({info.portName(), info.systemLocation()});
    return entries;
}

// A relative target is stored as given and resolves against the link's own folder. Returns true
// only when symlink returns 0.
bool link(const QString &target, const QString &path) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) ==
           0;
}

} // namespace

class SimulatedPortRegistryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void listsOnlyLinksToCharacterDevicesByName();
    void aMissingFolderListsNothing();
    void serviceListsSimulatorsAfterTheSystemPorts();

private:
    // -1 means no pseudo-terminal is open; cleanupTestCase closes the master only when it is 0 or
    // more.
    int m_ptyMaster = -1;
    QString m_ptyPath;
};

void SimulatedPortRegistryTest::initTestCase() {
    // The runtime folder must be chosen before folderPath is read, since the registry's folder is
    // expected beneath it.
    const QString runtime = SimulatorProcess::useTemporaryRuntimeFolder();
    QCOMPARE(SimulatedPortRegistry::folderPath(), runtime + "/talmoren-terminal/ports");
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. grantpt
    // and unlockpt must succeed before the path from ptsname can be opened.
    m_ptyMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(m_ptyMaster >= 0);
    QVERIFY(::grantpt(m_ptyMaster) == 0 && ::unlockpt(m_ptyMaster) == 0);
    m_ptyPath = QString::fromLocal8Bit(::ptsname(m_ptyMaster));
}

void SimulatedPortRegistryTest::cleanupTestCase() {
    if (m_ptyMaster >= 0)
        ::close(m_ptyMaster);
}

// Of the eight links, three are listed: the one to the pseudo-terminal, the one to /dev/null, and
// the relative one, which resolves through "Simulated NV40 9600" to the pseudo-terminal. Links to
// a file, to a folder or to nothing are left out, and so are names holding a line feed or carriage
// return. The plain file and folder are left out too. The expected names are in sorted order.
void SimulatedPortRegistryTest::listsOnlyLinksToCharacterDevicesByName() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile regular(folder.filePath("regular file"));
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();
    QVERIFY(QDir(folder.path()).mkdir("a folder"));
    QVERIFY(link(m_ptyPath, folder.filePath("Simulated NV40 9600")));
    QVERIFY(link("/dev/null", folder.filePath("Another device")));
    QVERIFY(link(regular.fileName(), folder.filePath("Link to a file")));
    QVERIFY(link(folder.filePath("a folder"), folder.filePath("Link to a folder")));
    QVERIFY(link(folder.filePath("gone"), folder.filePath("Dangling link")));
    QVERIFY(link("Simulated NV40 9600", folder.filePath("Relative link")));
    QVERIFY(link(m_ptyPath, folder.filePath("Two\nlines")));
    QVERIFY(link(m_ptyPath, folder.filePath("Carriage\rreturn")));

    const QList<SerialPortEntry> entries = SimulatedPortRegistry::portsIn(folder.path());

    QCOMPARE(names(entries),
             QStringList({"Another device", "Relative link", "Simulated NV40 9600"}));
    for (const SerialPortEntry &entry : entries) {
        // The location is the link's path inside the folder, not the device the link points to.
        QCOMPARE(entry.location, folder.filePath(entry.name));
        // Offered first on a first start, before the board's UARTs.
        QVERIFY(entry.isAdapter);
    }
}

void SimulatedPortRegistryTest::aMissingFolderListsNothing() {
    QTemporaryDir folder;
    // A folder that does not exist and an empty path both give an empty list.
    QVERIFY(SimulatedPortRegistry::portsIn(folder.filePath("absent")).isEmpty());
    QVERIFY(SimulatedPortRegistry::portsIn(QString()).isEmpty());
}

// ports() is called before any simulator starts, so the first comparison covers the system ports
// alone. The simulators come after all system ports and in name order, "Bench VEK2" before
// "Simulated NV40 9600", not in the order they started.
void SimulatedPortRegistryTest::serviceListsSimulatorsAfterTheSystemPorts() {
    const QList<SerialPortEntry> system = systemPorts();
    QtSerialService service;
    QCOMPARE(names(service.ports()), names(system));

    SimulatorProcess nv40;
    QVERIFY2(nv40.start("NV40", 9600), qPrintable(nv40.errorString()));
    SimulatorProcess vek2;
    // --name replaces the default name, which 170 shows to be "Simulated", the model and the rate.
    QVERIFY2(vek2.start("VEK2", 115200, {"--name", "Bench VEK2"}), qPrintable(vek2.errorString()));
    QCOMPARE(nv40.portName(), QStringLiteral("Simulated NV40 9600"));

    QList<SerialPortEntry> ports = service.ports();
    QCOMPARE(names(ports), names(system) + QStringList({"Bench VEK2", "Simulated NV40 9600"}));
    // The service hands out the link's path, not the pseudo-terminal's path behind it.
    QCOMPARE(ports.last().location, nv40.linkPath());
    QCOMPARE(QFile::symLinkTarget(nv40.linkPath()), nv40.ptyPath());

    // A vanished device is not listed; one that has ended leaves no link behind.
    QVERIFY(nv40.vanish());
    QCOMPARE(names(service.ports()), names(system) + QStringList({"Bench VEK2"}));
    QVERIFY(nv40.comeBack());
    QCOMPARE(names(service.ports()),
             names(system) + QStringList({"Bench VEK2", "Simulated NV40 9600"}));
    // Once stopped, the simulator's link is gone, so VEK2 leaves the list while NV40 stays.
    vek2.stop();
    QCOMPARE(names(service.ports()), names(system) + QStringList({"Simulated NV40 9600"}));
}

QTEST_GUILESS_MAIN(SimulatedPortRegistryTest)
#include "tst_simulatedportregistry.moc"
