#pragma once

#include "core/serial/PortLock.h"
#include "core/serial/SerialService.h"

#include <QSerialPort>

// A connection on QSerialPort: 8N1, no flow control, flock-locked while open.
class QtSerialConnection : public SerialConnection {
    Q_OBJECT

public:
    // The reason given when the device side hangs up (an unplugged adapter, a closed pty).
    static constexpr const char *kDisconnectedMessage = "The device was disconnected.";

    explicit QtSerialConnection(QObject *parent = nullptr);
    ~QtSerialConnection() override;

    bool Connect() override;
    void Close() override;
    void Write(const QByteArray &bytes) override;
    QByteArray ReadAll() override;
    qint64 bytesToWrite() const override;
    bool isOpen() const override { return m_open; }
    QString errorString() const override { return m_errorString; }

protected:
    void applyBaud() override;

private:
    void Port_ReadyRead();
    void Port_ErrorOccurred(QSerialPort::SerialPortError error);

    QString failureReason();
    bool failToConnect(const QString &message);
    void clearQueues();

    QSerialPort m_port;
    PortLock m_lock;
    QByteArray m_received;
    QString m_errorString;
    bool m_open = false;
};
