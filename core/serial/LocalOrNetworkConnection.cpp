/*
 * Holds a local connection and a network connection and chooses one on each Connect, by the scheme
 * of the device's location. It relays the three signals of both to its own, so listeners see a
 * single connection whichever one is active.
 */
#include "core/serial/LocalOrNetworkConnection.h"

#include "core/serial/NetworkPortName.h"

LocalOrNetworkConnection::LocalOrNetworkConnection(QObject *parent) : SerialConnection(parent) {
    forward(m_local);
    forward(m_network);
}

void LocalOrNetworkConnection::forward(SerialConnection &connection) {
    connect(&connection, &SerialConnection::DataReceived, this, &SerialConnection::DataReceived);
    connect(&connection, &SerialConnection::Error, this, &SerialConnection::Error);
    connect(&connection, &SerialConnection::ConnectFinished, this,
            &SerialConnection::ConnectFinished);
}

bool LocalOrNetworkConnection::opensInBackground() const {
    return NetworkPortName::hasNetworkScheme(device().location);
}

bool LocalOrNetworkConnection::Connect() {
    // Both connections are closed first, so switching between local and network leaves nothing
    // open.
    Close();
    m_active = opensInBackground() ? static_cast<SerialConnection *>(&m_network) : &m_local;
    // The device and the baud are copied to the chosen connection on every Connect.
    m_active->setDevice(device());
    m_active->setBaud(baud());
    return m_active->Connect();
}

void LocalOrNetworkConnection::Close() {
    m_local.Close();
    m_network.Close();
}

void LocalOrNetworkConnection::applyBaud() {
    // The baud goes only to the connection that the latest Connect chose.
    m_active->setBaud(baud());
}

void LocalOrNetworkConnection::setHandOnAtOnce(bool atOnce) {
    // The setting goes to both connections, so whichever one a later Connect chooses already has
    // it.
    m_local.setHandOnAtOnce(atOnce);
    m_network.setHandOnAtOnce(atOnce);
}
