#pragma once

#include <QString>

// An advisory flock on an open port. QSerialPort's own lock file and TIOCEXCL do not stop
// other terminal programs, which lock with flock, and TIOCEXCL does nothing for root; without
// this two programs open the same port and split its incoming bytes.
class PortLock {
public:
    PortLock() = default;
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;
    ~PortLock();

    // Takes the lock on the descriptor without waiting. False when someone else holds it.
    bool acquire(int descriptor);
    // Call before the descriptor is closed; harmless when nothing is held.
    void release();
    bool isHeld() const { return m_descriptor >= 0; }
    QString errorString() const { return m_errorString; }

private:
    int m_descriptor = -1;
    QString m_errorString;
};
