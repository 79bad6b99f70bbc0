#pragma once

#include "core/serial/NetworkConnection.h"
#include "core/serial/QtSerialConnection.h"

// A window's connection to whatever port its device is: a port of this machine through
// QtSerialConnection, a port on the network (rfc2217:// or tcp://) through NetworkConnection.
// A window keeps one connection for its life, and the user may choose either kind of port.
class LocalOrNetworkConnection : public SerialConnection {
    Q_OBJECT

public:
    explicit LocalOrNetworkConnection(QObject *parent = nullptr);

    bool Connect() override;
    void Close() override;
    void Write(const QByteArray &bytes) override { active().Write(bytes); }
    QByteArray ReadAll() override { return active().ReadAll(); }
    QList<ReadStamp> stampsOfLastRead() const override { return active().stampsOfLastRead(); }
    qint64 bytesToWrite() const override { return active().bytesToWrite(); }
    bool isOpen() const override { return active().isOpen(); }
    QString errorString() const override { return active().errorString(); }
    bool opensInBackground() const override;
    bool controlsRate() const override { return active().controlsRate(); }
    void discardUnsent() override { active().discardUnsent(); }
    // Both hear it, so that it holds whichever kind of port the next Connect() goes to.
    void setHandOnAtOnce(bool atOnce) override;

protected:
    void applyBaud() override;

private:
    SerialConnection &active() { return *m_active; }
    const SerialConnection &active() const { return *m_active; }
    void forward(SerialConnection &connection);

    QtSerialConnection m_local;
    NetworkConnection m_network;
    // The one the last Connect() went to.
    SerialConnection *m_active = &m_local;
};
