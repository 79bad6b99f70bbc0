/*
 * Implements a serial service for tests: each connection it creates checks the service's
 * unopenable and held sets on Connect and calls its onWrite hook after every Write. The service
 * keeps guarded pointers to every connection and notifier it made, so tests can reach them after
 * their owners have destroyed some.
 */
#include "FakeSerialService.h"

#include "core/serial/PortOpenFailure.h"

FakeSerialConnection::FakeSerialConnection(FakeSerialService &service) : m_service(service) {}

bool FakeSerialConnection::Connect() {
    // The baud is recorded before any check, so refused attempts also appear in baudAtConnect.
    baudAtConnect.append(baud());
    if (device().name.isEmpty() || m_service.unopenable.contains(device().name)) {
        m_errorString = QStringLiteral("No such file or directory");
        m_open = false;
        return false;
    }
    if (m_service.held.contains(device().name)) {
        m_errorString = PortOpenFailure::heldAdvice();
        m_open = false;
        return false;
    }
    m_open = true;
    // Opening starts with an empty receive buffer, so bytes from before a close are not read
    // again.
    m_received.clear();
    return true;
}

void FakeSerialConnection::Close() {
    ++closeCount;
    m_open = false;
    queuedBytes = 0;
}

void FakeSerialConnection::Write(const QByteArray &bytes) {
    writes.append(bytes);
    if (m_service.onWrite)
        m_service.onWrite(*this, bytes);
}

QByteArray FakeSerialConnection::ReadAll() {
    QByteArray bytes;
    // The swap hands over the buffer and leaves it empty, so each byte is read once.
    bytes.swap(m_received);
    return bytes;
}

void FakeSerialConnection::receive(const QByteArray &bytes) {
    m_received.append(bytes);
    Q_EMIT DataReceived();
}

void FakeSerialConnection::fail(const QString &message, const QByteArray &lastBytes) {
    m_open = false;
    queuedBytes = 0;
    m_errorString = message;
    if (!lastBytes.isEmpty())
        receive(lastBytes);
    Q_EMIT Error(message);
}

QByteArray FakeSerialConnection::written() const {
    return writes.join();
}

std::unique_ptr<SerialConnection> FakeSerialService::createConnection() {
    auto connection = std::make_unique<FakeSerialConnection>(*this);
    connections.append(connection.get());
    return connection;
}

std::unique_ptr<PortChangeNotifier> FakeSerialService::createChangeNotifier() const {
    auto notifier = std::make_unique<PortChangeNotifier>();
    notifiers.append(notifier.get());
    return notifier;
}

void FakeSerialService::announceChange() {
    // A copy is walked, so a slot that makes a notifier does not change the list in use; QPointer
    // skips notifiers already destroyed.
    const QList<QPointer<PortChangeNotifier>> live = notifiers;
    for (const QPointer<PortChangeNotifier> &notifier : live) {
        if (notifier)
            Q_EMIT notifier->changed();
    }
}
