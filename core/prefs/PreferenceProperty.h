#pragma once

#include <QString>

#include <functional>

class Preferences;

// One persistent property of the preferences record: its name as the file spells it, and
// its value read and assigned as text, so loading and saving need not know its type.
struct PreferenceProperty {
    QString name;
    std::function<QString(const Preferences &)> valueText;
    // Converts the text to the property's type; a text that does not convert leaves the
    // property as it was.
    std::function<void(Preferences &, const QString &)> assignValueText;
};
