/*
 * Stores a connection's rate code before calling applyBaud, so the override reads the new code;
 * the default notifier is a plain PortChangeNotifier.
 */
#include "core/serial/SerialService.h"

#include "core/serial/PortChangeNotifier.h"

void SerialConnection::setBaud(int code) {
    m_baudCode = code;
    applyBaud();
}

std::unique_ptr<PortChangeNotifier> SerialService::createChangeNotifier() const {
    return std::make_unique<PortChangeNotifier>();
}
