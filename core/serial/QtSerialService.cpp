/*
 * Lists the system's serial ports as QSerialPortInfo reports them, followed by the simulated
 * ports, and creates connections and the watcher that says when that list may change. Each system
 * port gets a USB identity only when usbIdentity can build one from its vendor, product and serial
 * number.
 */
#include "core/serial/QtSerialService.h"

#include "core/serial/DeviceFolderWatcher.h"
#include "core/serial/LocalOrNetworkConnection.h"
#include "core/serial/SimulatedPortRegistry.h"

#include <QSerialPortInfo>

QList<SerialPortEntry> QtSerialService::ports() const {
    QList<SerialPortEntry> entries;
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : system) {
        // A port that reports neither identifier gets an empty identity without usbIdentity being
        // asked.
        const QString identity = info.hasVendorIdentifier() && info.hasProductIdentifier()
                                     ? usbIdentity(info.vendorIdentifier(),
                                                   info.productIdentifier(), info.serialNumber())
                                     : QString();
        // Only a USB port reports a vendor.
        entries.append(
            {info.portName(), info.systemLocation(), identity, info.hasVendorIdentifier()});
    }
    entries.append(SimulatedPortRegistry::ports());
    return entries;
}

QString QtSerialService::usbIdentity(quint16 vendor, quint16 product, const QString &serialNumber) {
    // Two adapters of one make differ only in their serial numbers: without one, an adapter
    // could be taken for its twin.
    if (vendor == 0 || product == 0 || serialNumber.isEmpty())
        return {};
    // Vendor and product become four hex digits padded with zeros: vendor 0x403, product 0x6001
    // and serial number A1 give "0403:6001:A1".
    return QStringLiteral("%1:%2:%3")
        .arg(vendor, 4, 16, QLatin1Char('0'))
        .arg(product, 4, 16, QLatin1Char('0'))
        .arg(serialNumber);
}

std::unique_ptr<SerialConnection> QtSerialService::createConnection() {
    // Every connection this service makes is a LocalOrNetworkConnection.
    return std::make_unique<LocalOrNetworkConnection>();
}

std::unique_ptr<PortChangeNotifier> QtSerialService::createChangeNotifier() const {
    // The simulated ports' folder is added only when the platform has a runtime folder, since
    // folderPath() is empty otherwise.
    QStringList folders{QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id")};
    if (const QString simulated = SimulatedPortRegistry::folderPath(); !simulated.isEmpty())
        folders.append(simulated);
    return std::make_unique<DeviceFolderWatcher>(folders);
}
