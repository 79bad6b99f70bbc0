/*
 * Lists the ports offered for choosing, the system's serial ports first and then the simulated
 * ones, and hands out a new QtSerialConnection for each connection asked for.
 */
#include "serial/QtSerialService.h"

#include "serial/QtSerialConnection.h"
#include "serial/SimulatedPortRegistry.h"

#include <QSerialPortInfo>

QList<SerialPortEntry> QtSerialService::ports() const {
    QList<SerialPortEntry> entries;
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : system)
        entries.append({info.portName(), info.systemLocation()});
    entries.append(SimulatedPortRegistry::ports());
    return entries;
}

std::unique_ptr<SerialConnection> QtSerialService::createConnection() {
    return std::make_unique<QtSerialConnection>();
}
