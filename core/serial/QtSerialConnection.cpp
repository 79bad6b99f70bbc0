#include "core/serial/QtSerialConnection.h"

#include "core/serial/BaudRateTable.h"
#include "core/serial/PortOpenFailure.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr qint64 kReadBlock = 64 * 1024;
// A flood can refill the port as fast as it is read; the event loop gets its turn after this.
// Laying out this much text that is not plain takes a few milliseconds; twice as much kept the
// window from answering for longer, half as much painted more often for the same bytes.
constexpr qint64 kMostReadAtOnce = 128 * 1024;

bool hungUp(int descriptor) {
    pollfd port{descriptor, POLLIN, 0};
    return ::poll(&port, 1, 0) > 0 && (port.revents & POLLHUP);
}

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

QtSerialConnection::QtSerialConnection(QObject *parent) : SerialConnection(parent) {
    m_frameTimer.setSingleShot(true);
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialConnection::Port_ReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialConnection::Port_ErrorOccurred);
    connect(&m_frameTimer, &QTimer::timeout, this, &QtSerialConnection::FrameTimer_Action);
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
    m_open = true;
    m_errorString.clear();
    clearQueues();
    m_portNotifier = readNotifierOf(m_port);
    return true;
}

void QtSerialConnection::Close() {
    m_open = false;
    m_frameTimer.stop();
    m_frameStart.invalidate();
    m_frameBytes = 0;
    m_lastFrameBytes = 0;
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
    // Reading QSerialPort's empty buffer would turn its notifier back on under the frame timer.
    if (m_open && m_port.bytesAvailable() > 0)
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
    const qsizetype before = m_received.size();
    if (!readWaiting())
        return;
    // The first bytes after a quiet frame are read at once; a second wake-up within the
    // frame that does not bring a flood starts reading once a frame.
    const bool wokenWithinFrame = m_frameBytes > 0 && m_frameStart.elapsed() < kFrameMs;
    countRead(m_received.size() - before);
    followStream(wokenWithinFrame && !isFlood());
}

void QtSerialConnection::FrameTimer_Action() {
    if (!m_open)
        return;
    const qsizetype before = m_received.size();
    if (!readWaiting())
        return;
    const qint64 got = m_received.size() - before;
    countRead(got);
    // An empty frame hands reading back to the notifier, which sees the next byte at once.
    followStream(got > 0 && !isFlood());
}

void QtSerialConnection::countRead(qint64 bytes) {
    if (!m_frameStart.isValid() || m_frameStart.elapsed() >= kFrameMs) {
        m_lastFrameBytes =
            m_frameStart.isValid() && m_frameStart.elapsed() < 2 * kFrameMs ? m_frameBytes : 0;
        m_frameBytes = 0;
        m_frameStart.start();
    }
    m_frameBytes += bytes;
}

bool QtSerialConnection::isFlood() const {
    return m_frameBytes >= kFloodBytes || m_lastFrameBytes >= kFloodBytes;
}

void QtSerialConnection::followStream(bool readOncePerFrame) {
    const bool polling = readOncePerFrame && m_portNotifier;
    if (m_portNotifier)
        m_portNotifier->setEnabled(!polling);
    if (polling)
        m_frameTimer.start(kFrameMs);
    // Announced once per read: whoever reads the bytes acts on them at once.
    if (!m_received.isEmpty())
        Q_EMIT DataReceived();
}

bool QtSerialConnection::readWaiting() {
    if (m_port.bytesAvailable() > 0)
        m_received.append(m_port.readAll());
    const int descriptor = int(m_port.handle());
    for (qint64 taken = 0; taken < kMostReadAtOnce;) {
        const qsizetype before = m_received.size();
        m_received.resize(before + kReadBlock);
        const ssize_t got = ::read(descriptor, m_received.data() + before, size_t(kReadBlock));
        const int error = errno;
        m_received.resize(before + std::max<ssize_t>(got, 0));
        taken += std::max<ssize_t>(got, 0);
        if (got > 0)
            continue;
        if (got < 0 && error == EINTR)
            continue;
        // A terminal that waits for no byte (VMIN and VTIME 0) reads nothing as 0, as it
        // reads a line that has hung up; poll() tells the two apart.
        if ((got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) ||
            (got == 0 && !hungUp(descriptor)))
            return true;
        fail(got == 0 ? QString::fromLatin1(kDisconnectedMessage)
                      : QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    return true;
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
    if (m_port.bytesAvailable() > 0)
        m_received.append(m_port.readAll());
    fail(m_port.errorString());
}

void QtSerialConnection::fail(const QString &fallbackReason) {
    // Qt 6.4 keeps the port open after the device side has gone and repeats ReadError in a
    // tight loop, so the port is closed here and the failure is reported once.
    m_errorString = failureReason(fallbackReason);
    Close();
    // What was read before the failure is the device's last word: it is handed on first.
    if (!m_received.isEmpty())
        Q_EMIT DataReceived();
    Q_EMIT Error(m_errorString);
}

QString QtSerialConnection::failureReason(const QString &fallbackReason) {
    // A hung-up terminal reads as end of file and leaves errno, and so QSerialPort's text, from
    // whatever call failed before; the hang-up itself shows in poll().
    if (hungUp(int(m_port.handle())))
        return QString::fromLatin1(kDisconnectedMessage);
    return fallbackReason;
}

bool QtSerialConnection::failToConnect(const QString &message) {
    m_errorString = message;
    return false;
}

void QtSerialConnection::clearQueues() {
    m_port.clear(QSerialPort::AllDirections);
    m_received.clear();
}
