#pragma once

#include <QList>
#include <QString>

#include <optional>

// How the arrival time of a line is shown: when it came, or how long after something else.
enum class ArrivalTimeFormat {
    // 14:03:07.412, local time
    TimeOfDay,
    // 2026-12-14 14:03:07.412, local time
    DateAndTime,
    // +00:01:02.345 since the connection was made
    SinceConnected,
    // +0.012 since the line before began
    SincePreviousLine,
    // +0.034 since the last command sent: the device's time to answer
    SinceLastCommand,
};

namespace ArrivalTimeFormats {

// Every format, in the order the menu offers them.
const QList<ArrivalTimeFormat> &all();
// The name the preferences file gives the format.
QString name(ArrivalTimeFormat format);
// The format of a name, letter case ignored; none for a name of no format.
std::optional<ArrivalTimeFormat> fromName(const QString &name);

} // namespace ArrivalTimeFormats
