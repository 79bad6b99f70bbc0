#pragma once

#include "core/serial/SerialService.h"

// The system's serial ports through QSerialPort, followed by the simulated ones.
class QtSerialService : public SerialService {
public:
    // The system's ports in the order it lists them, by their system names, then the
    // simulated ports of SimulatedPortRegistry.
    QList<SerialPortEntry> ports() const override;
    std::unique_ptr<SerialConnection> createConnection() override;
    // Watches /dev, /dev/serial/by-id and the simulated ports' folder.
    std::unique_ptr<PortChangeNotifier> createChangeNotifier() const override;

    // SerialPortEntry::usbIdentity of an adapter that reports these; a missing vendor or
    // product is 0.
    static QString usbIdentity(quint16 vendor, quint16 product, const QString &serialNumber);
};
