#pragma once

#include "core/serial/SerialService.h"

#include <QList>
#include <QString>

// Simulated devices (tools/simulator) announce themselves as symbolic links to their
// pseudo-terminals in one folder under the user's runtime folder, so the application lists
// them without any option of its own.
namespace SimulatedPortRegistry {

// <runtime folder>/talmoren-terminal/ports; empty when the platform has no runtime folder.
QString folderPath();
// The links in folderPath() that lead to a character device, by name.
QList<SerialPortEntry> ports();
// As ports(), for any folder. The entry's name is the link's name and its location the
// link's path, so a simulator that comes back on a new pseudo-terminal keeps its entry.
QList<SerialPortEntry> portsIn(const QString &folder);

} // namespace SimulatedPortRegistry
