#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "core/serial/ReadStamp.h"

#include <memory>

class PortChangeNotifier;

// One serial port as listed: the name shown to the user and where it is opened.
struct SerialPortEntry {
    QString name;
    QString location;
    // "vendor:product:serial number" of a USB adapter that reports all three, which stay when
    // it comes back under another name; empty otherwise.
    QString usbIdentity = {};
    // A USB adapter or a simulated device rather than a UART on the machine's own board: on a
    // first start, the likelier place for the device.
    bool isAdapter = false;
};

// One window's connection. Rates are named by the codes of BaudRateTable.
class SerialConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultBaudCode = 13; // 57600

    using QObject::QObject;

    void setDevice(const SerialPortEntry &device) { m_device = device; }
    SerialPortEntry device() const { return m_device; }
    // Setting the code on an open connection applies it at once.
    void setBaud(int code);
    int baud() const { return m_baudCode; }

    // Opens at the set device and rate, 8N1, no flow control. False when the
    // port cannot be opened (the input/output error); errorString() says why.
    virtual bool Connect() = 0;
    // Harmless on a closed connection. Bytes written and not yet sent are dropped; bytes
    // received and not yet read stay for ReadAll until the next Connect.
    virtual void Close() = 0;
    // Queues the bytes unchanged and returns at once.
    virtual void Write(const QByteArray &bytes) = 0;
    // Bytes written and not yet sent on the line.
    virtual qint64 bytesToWrite() const = 0;
    // Every byte received and not yet read. A flood is handed over in pieces, each announced
    // by a DataReceived of its own, so that the window answers between them.
    virtual QByteArray ReadAll() = 0;
    // When the bytes the last ReadAll returned were read, in order, their sizes adding up to
    // theirs; empty when the connection does not know, and whoever reads stamps them then.
    virtual QList<ReadStamp> stampsOfLastRead() const { return {}; }
    virtual bool isOpen() const = 0;
    virtual QString errorString() const = 0;
    // Drops the written bytes the line has not sent yet.
    virtual void discardUnsent() {}
    // While true, what arrives is handed on at once rather than once a frame: a send that
    // waits for the device's prompt before each line would otherwise wait a frame per line.
    virtual void setHandOnAtOnce(bool) {}
    // Whether Connect() goes on in the background, as it does for a port on the network: it
    // then returns true at once unless the port cannot be tried at all, and ConnectFinished
    // tells how it went. Asked before Connect(), of the device set.
    virtual bool opensInBackground() const { return false; }
    // Whether the rate set is the line's. A network port's server may keep the rate to itself.
    virtual bool controlsRate() const { return true; }

Q_SIGNALS:
    // A Connect() that went on in the background has ended; errorString() says why it failed.
    void ConnectFinished(bool opened);
    void DataReceived();
    // The port failed while open; it has been closed already, and what it had received came
    // with a DataReceived just before. Raised once per failure.
    void Error(const QString &message);

protected:
    virtual void applyBaud() {}

private:
    SerialPortEntry m_device;
    int m_baudCode = kDefaultBaudCode;
};

class SerialService {
public:
    virtual ~SerialService() = default;
    // The ports present, in a fixed order.
    virtual QList<SerialPortEntry> ports() const = 0;
    virtual std::unique_ptr<SerialConnection> createConnection() = 0;
    // Tells while it lives when ports() may give another list. The default never tells.
    virtual std::unique_ptr<PortChangeNotifier> createChangeNotifier() const;
};
