#pragma once

#include "prefs/PreferenceProperty.h"
#include "prefs/Preferences.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace PreferencesModule {

// The application's one record, made and loaded at start-up and saved at quit.
extern std::unique_ptr<Preferences> applicationPreferences;
// "TALMOREN TERMINAL Preferences.txt" once the application has opened.
extern QString PreferencesFileName;
// The persistent properties in the order the file lists them; the record's constructor
// fills it.
extern QList<PreferenceProperty> _preferencesClassIntrospectionProperties;

// The integer that the text starts with: decimal digits after an optional minus sign, so
// "9600abc" gives 9600 and "12.5" gives 12. None when there are no digits or the number
// does not fit in 64 bits.
std::optional<qint64> leadingInteger(const QString &text);

} // namespace PreferencesModule
