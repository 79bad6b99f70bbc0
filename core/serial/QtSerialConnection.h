#pragma once

#include "core/serial/PortLock.h"
#include "core/serial/PortReader.h"
#include "core/serial/ReceivedBytes.h"
#include "core/serial/SerialService.h"

#include <QSerialPort>

// A connection on QSerialPort: 8N1, no flow control, flock-locked while open.
//
// QSerialPort opens, configures and writes; the bytes are read by a PortReader on a thread of
// its own the moment they arrive, because the kernel drops what is unread when the line hangs
// up. The window takes them at most once a frame: every frame wakes the process and paints,
// and fewer frames cost less. A flood is handed over in pieces, with the event loop's turn
// between them, so the window keeps answering.
class QtSerialConnection : public SerialConnection {
    Q_OBJECT

public:
    // The reason given when the device side hangs up (an unplugged adapter, a closed pty).
    static constexpr const char *kDisconnectedMessage = "The device was disconnected.";
    // Longer than the session area's repaint interval, so that each frame's batch is painted
    // at once rather than by a timer of its own. Thirty frames a second still look continuous
    // and show a byte within a few hundredths of a second.
    static constexpr int kFrameMs = 33;

    explicit QtSerialConnection(QObject *parent = nullptr);
    ~QtSerialConnection() override;

    bool Connect() override;
    void Close() override;
    void Write(const QByteArray &bytes) override;
    QByteArray ReadAll() override;
    QList<ReadStamp> stampsOfLastRead() const override { return m_received.stampsOfLastTake(); }
    qint64 bytesToWrite() const override;
    bool isOpen() const override { return m_open; }
    QString errorString() const override { return m_errorString; }
    void discardUnsent() override;
    void setHandOnAtOnce(bool atOnce) override { m_reader.setAnnounceAtOnce(atOnce); }

protected:
    void applyBaud() override;

private:
    // Hands what the reader holds on, one piece per turn of the event loop.
    void Reader_Announced();
    void Port_ErrorOccurred(QSerialPort::SerialPortError error);

    void fail(const QString &reason);
    bool failToConnect(const QString &message);
    void clearQueues();

    QSerialPort m_port;
    PortReader m_reader;
    PortLock m_lock;
    ReceivedBytes m_received;
    QString m_errorString;
    bool m_open = false;
};
