#pragma once

#include "core/serial/PortLock.h"
#include "core/serial/SerialService.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>

class QSocketNotifier;

// A connection on QSerialPort: 8N1, no flow control, flock-locked while open.
//
// Reception costs a wake-up of the event loop for every read, and a serial line delivers its
// bytes in many small reads, so while a stream flows the port is read once a frame: the first
// bytes after a quiet spell wake the connection at once, and as long as each frame brings more,
// the port's read notifier stays off and a frame timer reads everything waiting. A frame that
// finds nothing turns the notifier on again, so a quiet port costs nothing. A flood, which
// brings more in one read than a line could in a frame, is read as it comes.
class QtSerialConnection : public SerialConnection {
    Q_OBJECT

public:
    // The reason given when the device side hangs up (an unplugged adapter, a closed pty).
    static constexpr const char *kDisconnectedMessage = "The device was disconnected.";
    // Longer than the session area's repaint interval, so that each frame's batch is painted
    // at once rather than by a timer of its own. Every frame wakes the process and paints, and
    // at high rates all the visible rows are new each time, so fewer frames cost less. Thirty
    // frames a second still look continuous and show a byte within a few hundredths of a
    // second.
    static constexpr int kFrameMs = 33;
    // Several times what a serial line up to 921600 baud brings in a frame (3 KB), so that a
    // late frame that catches a few of its pieces at once is not taken for one: a flood, read
    // as it comes.
    static constexpr qint64 kFloodBytes = 16 * 1024;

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
    void FrameTimer_Action();

    // Appends everything waiting to m_received: what QSerialPort has buffered, then the
    // port's descriptor read directly until it is empty. False when the port has failed, which
    // has then been reported.
    bool readWaiting();
    void countRead(qint64 bytes);
    bool isFlood() const;
    void followStream(bool readOncePerFrame);
    void fail(const QString &fallbackReason);
    QString failureReason(const QString &fallbackReason);
    bool failToConnect(const QString &message);
    void clearQueues();

    QSerialPort m_port;
    // QSerialPort's own read notifier, switched off while the frame timer reads; null where
    // this Qt keeps it out of reach, and then every read wakes the connection.
    QPointer<QSocketNotifier> m_portNotifier;
    QTimer m_frameTimer;
    // Bytes read in the frame that began at m_frameStart, and in the frame before it.
    QElapsedTimer m_frameStart;
    qint64 m_frameBytes = 0;
    qint64 m_lastFrameBytes = 0;
    PortLock m_lock;
    QByteArray m_received;
    QString m_errorString;
    bool m_open = false;
};
