/*
 * Describes the pacing settings as preference properties. Each property reaches into the record's
 * pacing through a pointer to a member. There are three kinds: flags, numbers kept within a range,
 * and texts taken as written. When a flag or number text does not convert, the setting keeps the
 * value it had. The list's order is the order in which Preferences writes the keys after its own.
 */
#include "core/prefs/SendPacing.h"

#include "core/prefs/Preferences.h"
#include "core/prefs/PreferencesModule.h"

#include <functional>

namespace {

QString flagText(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// Hand-edited files say yes and no in several ways; anything else leaves the setting alone.
void assignFlag(bool &flag, const QString &text) {
    // Lower-casing first lets "TRUE", "Yes" and "yes" all count; any word outside the six leaves
    // the flag unchanged.
    const QString word = text.toLower();
    if (word == QLatin1String("true") || word == QLatin1String("yes") || word == QLatin1String("1"))
        flag = true;
    else if (word == QLatin1String("false") || word == QLatin1String("no") ||
             word == QLatin1String("0"))
        flag = false;
}

void assignNumber(int &number, const QString &text, int lowest, int highest) {
    const auto value = PreferencesModule::leadingInteger(text);
    // A value outside the range is dropped, not clamped. For example, "pacingLineDelayMs = 70000"
    // is above 60000 and keeps the earlier delay, and "pacingLineTimeoutSeconds = 0" is below 1
    // and keeps the timeout.
    if (value && *value >= lowest && *value <= highest)
        number = int(*value);
}

PreferenceProperty flagProperty(const char *name, bool SendPacing::*member) {
    return {QLatin1String(name),
            [member](const Preferences &record) { return flagText(record.pacing.*member); },
            [member](Preferences &record, const QString &text) {
                assignFlag(record.pacing.*member, text);
            }};
}

PreferenceProperty numberProperty(const char *name, int SendPacing::*member, int lowest,
                                  int highest) {
    return {QLatin1String(name),
            [member](const Preferences &record) { return QString::number(record.pacing.*member); },
            [member, lowest, highest](Preferences &record, const QString &text) {
                assignNumber(record.pacing.*member, text, lowest, highest);
            }};
}

// Any text is taken as it stands, an empty one included, so an empty marker or pattern can be
// stored and loaded.
PreferenceProperty textProperty(const char *name, QString SendPacing::*member) {
    return {QLatin1String(name),
            [member](const Preferences &record) { return record.pacing.*member; },
            [member](Preferences &record, const QString &text) { record.pacing.*member = text; }};
}

} // namespace

// Every field in the struct is compared, so a new field must be added here as well.
bool SendPacing::operator==(const SendPacing &other) const {
    return waitForPrompt == other.waitForPrompt && skipEmptyLines == other.skipEmptyLines &&
           skipCommentLines == other.skipCommentLines && commentMarker == other.commentMarker &&
           lineTimeoutSeconds == other.lineTimeoutSeconds && errorPattern == other.errorPattern &&
           errorPatternIsRegularExpression == other.errorPatternIsRegularExpression &&
           lineDelayMs == other.lineDelayMs && characterDelayMs == other.characterDelayMs;
}

// Timeouts run from 1 to 3600 seconds, and both delays from 0 to 60000 ms.
QList<PreferenceProperty> SendPacing::preferenceProperties() {
    return {
        flagProperty("pacingWaitForPrompt", &SendPacing::waitForPrompt),
        flagProperty("pacingSkipEmptyLines", &SendPacing::skipEmptyLines),
        flagProperty("pacingSkipCommentLines", &SendPacing::skipCommentLines),
        textProperty("pacingCommentMarker", &SendPacing::commentMarker),
        numberProperty("pacingLineTimeoutSeconds", &SendPacing::lineTimeoutSeconds, 1,
                       kLongestTimeoutSeconds),
        textProperty("pacingErrorPattern", &SendPacing::errorPattern),
        flagProperty("pacingErrorPatternIsRegularExpression",
                     &SendPacing::errorPatternIsRegularExpression),
        numberProperty("pacingLineDelayMs", &SendPacing::lineDelayMs, 0, kLongestDelayMs),
        numberProperty("pacingCharacterDelayMs", &SendPacing::characterDelayMs, 0, kLongestDelayMs),
    };
}
