#pragma once

#include "core/prefs/PreferenceProperty.h"
#include "core/prefs/Preferences.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace PreferencesModule {

// The integer that the text starts with: decimal digits after an optional minus sign, so
// "9600abc" gives 9600 and "12.5" gives 12. None when there are no digits or the number
// does not fit in 64 bits.
std::optional<qint64> leadingInteger(const QString &text);

} // namespace PreferencesModule
