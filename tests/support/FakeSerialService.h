#pragma once

#include "core/serial/PortChangeNotifier.h"
#include "core/serial/SerialService.h"

#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>

class FakeSerialService;

// A connection with no port behind it: records what the window does to it and
// lets the test play the device.
class FakeSerialConnection : public SerialConnection {
    Q_OBJECT

public:
    explicit FakeSerialConnection(FakeSerialService &service);

    bool Connect() override;
    void Close() override;
    void Write(const QByteArray &bytes) override;
    QByteArray ReadAll() override;
    qint64 bytesToWrite() const override { return queuedBytes; }
    bool isOpen() const override { return m_open; }
    QString errorString() const override { return m_errorString; }
    void discardUnsent() override { queuedBytes = 0; }

    // The device sends bytes: they are buffered and DataReceived is raised.
    void receive(const QByteArray &bytes);
    // The port fails while open: it closes, dropping what is queued, hands on lastBytes (read
    // before the failure) with a DataReceived, and raises Error once.
    void fail(const QString &message, const QByteArray &lastBytes = {});

    QList<QByteArray> writes;
    QByteArray written() const;
    QList<int> baudAtConnect;
    // Written bytes the line has not taken yet, as the test sets them; Close drops them.
    qint64 queuedBytes = 0;
    int closeCount = 0;

private:
    FakeSerialService &m_service;
    bool m_open = false;
    QByteArray m_received;
    QString m_errorString;
};

class FakeSerialService : public SerialService {
public:
    QList<SerialPortEntry> ports() const override {
        ++listings;
        return portList;
    }
    std::unique_ptr<SerialConnection> createConnection() override;
    std::unique_ptr<PortChangeNotifier> createChangeNotifier() const override;
    // The system tells of a change in its ports, as it does when an adapter is plugged in.
    void announceChange();

    void addPort(const QString &name) { portList.append({name, QStringLiteral("/dev/") + name}); }

    QList<SerialPortEntry> portList;
    // Ports (by name) whose Connect fails.
    QSet<QString> unopenable;
    // Ports (by name) that another program holds: Connect fails and says so.
    QSet<QString> held;
    // Called after every write with the connection and the bytes; lets a test answer.
    std::function<void(FakeSerialConnection &, const QByteArray &)> onWrite;
    QList<QPointer<FakeSerialConnection>> connections;
    // How often ports() was asked.
    mutable int listings = 0;
    mutable QList<QPointer<PortChangeNotifier>> notifiers;

    FakeSerialConnection *lastConnection() const {
        return connections.isEmpty() ? nullptr : connections.last().data();
    }
};
