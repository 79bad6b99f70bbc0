#include "core/serial/QtSerialConnection.h"

#include "core/serial/BaudRateTable.h"
#include "core/serial/PortOpenFailure.h"

#include <QSocketNotifier>

#include <sys/ioctl.h>

namespace {

// A flood can refill the reader as fast as the window takes from it; the event loop gets its
// turn after this much. Laying out this much text that is not plain takes a few milliseconds;
// twice as much kept the window from answering for longer, half as much painted more often for
// the same bytes.
constexpr qint64 kMostTakenAtOnce = 128 * 1024;

// QSerialPort reads its descriptor through a QSocketNotifier of its own, made on open.
QSocketNotifier *readNotifierOf(const QSerialPort &port) {
    const auto notifiers = port.findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == port.handle())
            return notifier;
    }
    return nullptr;
}

} // namespace

QtSerialConnection::QtSerialConnection(QObject *parent)
    : SerialConnection(parent), m_reader(std::chrono::milliseconds(kFrameMs), [this] {
          QMetaObject::invokeMethod(this, &QtSerialConnection::Reader_Announced,
                                    Qt::QueuedConnection);
      }) {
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
    if (!m_lock.isFreeOfOtherLocks(devicePath))
        return failToConnect(m_lock.errorString());
    if (!m_port.open(QIODevice::ReadWrite))
        return failToConnect(
            PortOpenFailure::describe(devicePath, m_port.error(), m_port.errorString()));
    if (!m_lock.acquire(int(m_port.handle()))) {
        const QString message = m_lock.errorString();
        m_port.close();
        return failToConnect(message);
    }
    // Two readers of one descriptor would split the bytes between them. QSerialPort turns its
    // notifier on again only when asked to read, which this connection never does.
    QSocketNotifier *portNotifier = readNotifierOf(m_port);
    QString readerError;
    if (!portNotifier || !m_reader.start(int(m_port.handle()), &readerError)) {
        const QString message =
            portNotifier ? QStringLiteral("The port cannot be read: ") + readerError
                         : QStringLiteral("This version of Qt keeps the port from being read.");
        m_lock.release();
        m_port.close();
        return failToConnect(message);
    }
    portNotifier->setEnabled(false);
    m_open = true;
    m_errorString.clear();
    clearQueues();
    return true;
}

void QtSerialConnection::Close() {
    m_open = false;
    m_reader.stop();
    const PortReader::Taken left = m_reader.take();
    m_received.append(left.bytes, left.stamps);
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

void QtSerialConnection::discardUnsent() {
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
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
    return m_received.takeAll();
}

void QtSerialConnection::applyBaud() {
    const qint64 rate = BaudRateTable::rateForCode(baud());
    // Setting the rate the port already runs at must not cost the bytes it has received.
    if (!m_open || rate <= 0 || m_port.baudRate() == rate)
        return;
    m_port.setBaudRate(qint32(rate));
    clearQueues();
}

void QtSerialConnection::Reader_Announced() {
    // An announcement from before a Close may still be on its way.
    if (!m_open)
        return;
    const PortReader::Taken taken = m_reader.take(kMostTakenAtOnce);
    m_received.append(taken.bytes, taken.stamps);
    if (taken.failed) {
        fail(taken.hungUp ? QString::fromLatin1(kDisconnectedMessage) : taken.failure);
        return;
    }
    if (taken.more)
        QMetaObject::invokeMethod(this, &QtSerialConnection::Reader_Announced,
                                  Qt::QueuedConnection);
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
    m_reader.stop();
    const PortReader::Taken taken = m_reader.take();
    m_received.append(taken.bytes, taken.stamps);
    // A write to a line that has hung up fails with whatever errno the kernel gave; the
    // hang-up itself shows in poll().
    const bool hungUp = taken.hungUp || PortReader::lineHungUp(int(m_port.handle()));
    fail(hungUp ? QString::fromLatin1(kDisconnectedMessage) : m_port.errorString());
}

void QtSerialConnection::fail(const QString &reason) {
    // Qt 6.4 keeps the port open after the device side has gone, so the port is closed here
    // and the failure is reported once.
    m_errorString = reason;
    Close();
    // What was read before the failure is the device's last word: it is handed on first.
    if (!m_received.isEmpty())
        Q_EMIT DataReceived();
    Q_EMIT Error(m_errorString);
}

bool QtSerialConnection::failToConnect(const QString &message) {
    m_errorString = message;
    return false;
}

void QtSerialConnection::clearQueues() {
    m_reader.discard([this] { m_port.clear(QSerialPort::AllDirections); });
    m_received.clear();
}
