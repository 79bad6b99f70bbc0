#include "core/serial/QtSerialConnection.h"

#include "core/serial/BaudRateTable.h"
#include "core/serial/PortOpenFailure.h"

#include <poll.h>
#include <sys/ioctl.h>

QtSerialConnection::QtSerialConnection(QObject *parent) : SerialConnection(parent) {
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialConnection::Port_ReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialConnection::Port_ErrorOccurred);
}

QtSerialConnection::~QtSerialConnection() {
    Close();
}

bool QtSerialConnection::Connect() {
    Close();
    const QString location = device().location;
    if (location.isEmpty())
        return failToConnect(QStringLiteral("No serial port has been chosen."));
    const qint64 rate = BaudRateTable::rateForCode(baud());
    if (rate <= 0)
        return failToConnect(QStringLiteral("The baud rate is not supported."));

    const QString devicePath = PortLock::devicePath(location);
    m_port.setPortName(devicePath);
    m_port.setBaudRate(qint32(rate));
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite))
        return failToConnect(
            PortOpenFailure::describe(devicePath, m_port.error(), m_port.errorString()));
    if (!m_lock.acquire(int(m_port.handle()))) {
        const QString message = m_lock.errorString();
        m_port.close();
        return failToConnect(message);
    }
    m_open = true;
    m_errorString.clear();
    clearQueues();
    return true;
}

void QtSerialConnection::Close() {
    m_open = false;
    if (m_port.isOpen()) {
        // QSerialPort keeps its write queue past close(), and the kernel would go on sending
        // (or, on a real port, hold close() until it has), so what is unsent goes now.
        m_port.clear(QSerialPort::Output);
        m_lock.release();
        m_port.close();
    }
}

void QtSerialConnection::Write(const QByteArray &bytes) {
    if (m_open && !bytes.isEmpty())
        m_port.write(bytes);
}

qint64 QtSerialConnection::bytesToWrite() const {
    // A real port's driver holds a few kilobytes of its own that the line has not sent yet;
    // Close() drops those too, so they count. A pseudo-terminal reports none.
    qint64 queued = m_port.bytesToWrite();
    int inDriver = 0;
    if (m_port.isOpen() && ::ioctl(int(m_port.handle()), TIOCOUTQ, &inDriver) == 0)
        queued += inDriver;
    return queued;
}

QByteArray QtSerialConnection::ReadAll() {
    if (m_open)
        m_received.append(m_port.readAll());
    QByteArray bytes;
    bytes.swap(m_received);
    return bytes;
}

void QtSerialConnection::applyBaud() {
    const qint64 rate = BaudRateTable::rateForCode(baud());
    // Setting the rate the port already runs at must not cost the bytes it has received.
    if (!m_open || rate <= 0 || m_port.baudRate() == rate)
        return;
    m_port.setBaudRate(qint32(rate));
    clearQueues();
}

void QtSerialConnection::Port_ReadyRead() {
    if (!m_open)
        return;
    // Announced from the wake-up that brought the bytes: whoever reads them gathers a
    // frame's worth before acting, so no timer of its own is needed here.
    m_received.append(m_port.readAll());
    if (!m_received.isEmpty())
        Q_EMIT DataReceived();
}

void QtSerialConnection::Port_ErrorOccurred(QSerialPort::SerialPortError error) {
    // Errors while opening are Connect's to report. A pseudo-terminal refuses RTS/DTR
    // changes with UnsupportedOperationError, which leaves the port usable.
    if (!m_open)
        return;
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        break;
    default:
        return;
    }
    // Qt 6.4 keeps the port open after the device side has gone and repeats ReadError in a
    // tight loop, so the port is closed here and the failure is reported once.
    m_errorString = failureReason();
    m_received.append(m_port.readAll());
    Close();
    // What was read before the failure is the device's last word: it is handed on first.
    if (!m_received.isEmpty())
        Q_EMIT DataReceived();
    Q_EMIT Error(m_errorString);
}

QString QtSerialConnection::failureReason() {
    // A hung-up terminal reads as end of file and leaves errno, and so QSerialPort's text, from
    // whatever call failed before; the hang-up itself shows in poll().
    pollfd port{int(m_port.handle()), POLLIN, 0};
    if (::poll(&port, 1, 0) > 0 && (port.revents & POLLHUP))
        return QString::fromLatin1(kDisconnectedMessage);
    return m_port.errorString();
}

bool QtSerialConnection::failToConnect(const QString &message) {
    m_errorString = message;
    return false;
}

void QtSerialConnection::clearQueues() {
    m_port.clear(QSerialPort::AllDirections);
    m_received.clear();
}
