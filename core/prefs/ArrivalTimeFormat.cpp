/*
 * Lists the arrival-time formats and maps each one to and from the name the preferences file uses.
 * fromName tries every entry of all() in turn.
 */
#include "core/prefs/ArrivalTimeFormat.h"

namespace ArrivalTimeFormats {

const QList<ArrivalTimeFormat> &all() {
    // A function-local static, built on the first call, so a caller may keep the returned
    // reference.
    static const QList<ArrivalTimeFormat> formats{
        ArrivalTimeFormat::TimeOfDay, ArrivalTimeFormat::DateAndTime,
        ArrivalTimeFormat::SinceConnected, ArrivalTimeFormat::SincePreviousLine,
        ArrivalTimeFormat::SinceLastCommand};
    return formats;
}

QString name(ArrivalTimeFormat format) {
    switch (format) {
    case ArrivalTimeFormat::TimeOfDay:
        return QStringLiteral("timeOfDay");
    case ArrivalTimeFormat::DateAndTime:
        return QStringLiteral("dateAndTime");
    case ArrivalTimeFormat::SinceConnected:
        return QStringLiteral("sinceConnected");
    case ArrivalTimeFormat::SincePreviousLine:
        return QStringLiteral("sincePreviousLine");
    case ArrivalTimeFormat::SinceLastCommand:
        return QStringLiteral("sinceLastCommand");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer, which
    // gets an empty name.
    return QString();
}

std::optional<ArrivalTimeFormat> fromName(const QString &text) {
    for (const ArrivalTimeFormat format : all()) {
        // Letter case is ignored, so "TIMEOFDAY" reads as TimeOfDay.
        if (name(format).compare(text, Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

} // namespace ArrivalTimeFormats
