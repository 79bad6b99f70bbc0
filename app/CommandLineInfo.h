#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// --help and --version: answered on standard output before the application object exists, so
// they need no display. Every other argument is left to Qt (-platform and the like).
namespace CommandLineInfo {

// The text to print before exiting with success, or nothing when the arguments (the program's
// name left out) ask for neither. Help wins over the version, as with Qt's own parser.
std::optional<QString> answer(const QStringList &arguments);

} // namespace CommandLineInfo
