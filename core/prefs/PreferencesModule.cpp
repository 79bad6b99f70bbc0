/*
 * Reads the whole number at the start of a text and ignores whatever follows it.
 */
#include "core/prefs/PreferencesModule.h"

namespace PreferencesModule {

std::optional<qint64> leadingInteger(const QString &text) {
    qsizetype end = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    const qsizetype firstDigit = end;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') &&
           text.at(end) <= QLatin1Char('9'))
        ++end;
    // Empty text, or a lone "-", has no digits.
    if (end == firstDigit)
        return std::nullopt;
    bool fits = false;
    // The prefix holds only a sign and digits, so fits is false only when the value does not fit
    // in 64 bits.
    const qint64 value = QStringView(text).left(end).toLongLong(&fits);
    if (!fits)
        return std::nullopt;
    return value;
}

} // namespace PreferencesModule
