/*
 * Holds a non-blocking exclusive flock on a serial port's descriptor, dropping any earlier lock
 * first and again on destruction; release unlocks but never closes the descriptor.
 */
#include "serial/PortLock.h"

#include <cerrno>
#include <cstring>

#include <sys/file.h>

PortLock::~PortLock() {
    release();
}

bool PortLock::acquire(int descriptor) {
    release();
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // EWOULDBLOCK means another descriptor already holds the lock.
        m_errorString = errno == EWOULDBLOCK
                            ? QStringLiteral("The serial port is in use by another program.")
                            : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_descriptor = descriptor;
    m_errorString.clear();
    return true;
}

void PortLock::release() {
    if (m_descriptor < 0)
        return;
    ::flock(m_descriptor, LOCK_UN);
    m_descriptor = -1;
}
