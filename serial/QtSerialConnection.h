#pragma once

#include "serial/PortLock.h"
#include "serial/SerialService.h"

#include <QSerialPort>
#include <QTimer>

// A connection on QSerialPort: 8N1, no flow control, flock-locked while open.
class QtSerialConnection : public SerialConnection {
    Q_OBJECT

public:
    // Bytes that arrive within this time after the first of them are announced by one
    // DataReceived, so a flood does not queue thousands of events.
    static constexpr int kGatherMilliseconds = 5;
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
    void GatherTimer_Timeout();

    QString failureReason();
    bool failToConnect(const QString &message);
    void clearQueues();

    QSerialPort m_port;
    PortLock m_lock;
    QTimer m_gatherTimer;
    QByteArray m_received;
    QString m_errorString;
    bool m_open = false;
};
