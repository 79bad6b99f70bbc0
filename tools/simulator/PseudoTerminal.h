#pragma once

#include <QString>

// A pseudo-terminal pair: the simulator is the device on the master side, the application
// opens the port side. The simulator keeps its own descriptor on the port side so the master
// does not hang up each time the application closes the port.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;
    ~PseudoTerminal();

    bool open(QString *error);
    void close();
    bool isOpen() const { return m_master >= 0; }

    // Non-blocking.
    int masterDescriptor() const { return m_master; }
    // The path a program opens as its serial port, e.g. /dev/pts/7.
    QString portPath() const { return m_portPath; }
    // The output speed the port side has set, in bits per second. The master sees the
    // port side's settings, also when they change on an open port.
    qint64 portSpeed() const;
    // Bytes the device has sent that the program on the port side has not read yet.
    int pendingInput() const;

private:
    int m_master = -1;
    int m_port = -1;
    QString m_portPath;
};
