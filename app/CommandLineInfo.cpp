/*
 * Help and version requests are answered only by an exact match on a whole argument; the version
 * line ends in a newline so that it prints as one line.
 */
#include "app/CommandLineInfo.h"

#include "core/modules/AppVersion.h"

namespace CommandLineInfo {

namespace {

const char *const kHelp = R"(Usage: talmoren-terminal [options]
A desktop serial terminal for TALMOREN devices (NV30, NV40, VEK2).

Options:
  -h, --help     Displays this help and exits.
  -v, --version  Displays the version and exits.

Qt's standard options, such as -platform, apply as well. Hold Control and Shift
while it starts to be offered the default preferences instead of the saved ones.
See talmoren-terminal(1).
)";

bool asksFor(const QStringList &arguments, std::initializer_list<const char *> options) {
    for (const char *option : options) {
        // contains compares whole arguments, so forms such as --help=x or a combined -hv match
        // neither list. -? also asks for help, though the text does not list it.
        if (arguments.contains(QLatin1String(option)))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> answer(const QStringList &arguments) {
    if (asksFor(arguments, {"-h", "--help", "-?"}))
        return QString::fromLatin1(kHelp);
    if (asksFor(arguments, {"-v", "--version"}))
        return QStringLiteral("talmoren-terminal ") + AppVersion::Version() + QLatin1Char('\n');
    return std::nullopt;
}

} // namespace CommandLineInfo
