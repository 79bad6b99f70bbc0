#pragma once

#include <QSerialPort>
#include <QString>

// Why a port did not open, as the user reads it: the system's reason on the first line and,
// where the user can usually put it right, what to do on the next.
namespace PortOpenFailure {

// The text for a failed QSerialPort::open() of devicePath. A permission error is told apart by
// asking the system again whether this user may read and write the device: if not, the device
// is closed to the user; if so, another program (or window) holds it, since QSerialPort reports
// a port locked by another program as a permission error too, and only that is said.
QString describe(const QString &devicePath, QSerialPort::SerialPortError error,
                 const QString &systemReason);

// What fixes a device that refuses the user: joining the group that owns it, when that group
// may read and write it. Empty when joining a group would not help (the group has no access,
// or it is root's own).
QString accessAdvice(const QString &group, bool groupMayReadAndWrite, const QString &user);

// The text when another program or window has the port.
QString heldAdvice();

// The reason a connection gave for not opening says that another program or window has the port.
bool meansHeld(const QString &reason);

} // namespace PortOpenFailure
