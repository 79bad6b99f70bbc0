#include "core/serial/SerialService.h"

void SerialConnection::setBaud(int code) {
    m_baudCode = code;
    applyBaud();
}
