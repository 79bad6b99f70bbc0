#include "core/serial/QtSerialService.h"

#include "core/serial/DeviceFolderWatcher.h"
#include "core/serial/QtSerialConnection.h"
#include "core/serial/SimulatedPortRegistry.h"

#include <QSerialPortInfo>

QList<SerialPortEntry> QtSerialService::ports() const {
    QList<SerialPortEntry> entries;
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : system) {
        QString identity;
        if (info.hasVendorIdentifier() && info.hasProductIdentifier() &&
            !info.serialNumber().isEmpty())
            identity = QStringLiteral("%1:%2:%3")
                           .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                           .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                           .arg(info.serialNumber());
        // Only a USB port reports a vendor.
        entries.append(
            {info.portName(), info.systemLocation(), identity, info.hasVendorIdentifier()});
    }
    entries.append(SimulatedPortRegistry::ports());
    return entries;
}

std::unique_ptr<SerialConnection> QtSerialService::createConnection() {
    return std::make_unique<QtSerialConnection>();
}

std::unique_ptr<PortChangeNotifier> QtSerialService::createChangeNotifier() const {
    QStringList folders{QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id")};
    if (const QString simulated = SimulatedPortRegistry::folderPath(); !simulated.isEmpty())
        folders.append(simulated);
    return std::make_unique<DeviceFolderWatcher>(folders);
}
