#pragma once

#include "core/prefs/PreferenceProperty.h"

#include <QList>
#include <QString>

// How a file is sent line by line: whether each line waits for the device's prompt, which
// lines are left out, how long a line may wait, what reply counts as an error, and the fixed
// delays for devices that print no prompt. Kept in the preferences file after the port and
// the rate.
struct SendPacing {
    static constexpr int kDefaultLineTimeoutSeconds = 10;
    static constexpr int kLongestTimeoutSeconds = 3600;
    static constexpr int kLongestDelayMs = 60000;

    // Each line waits for the device's echo and its prompt; otherwise only for the delays.
    bool waitForPrompt = true;
    bool skipEmptyLines = false;
    bool skipCommentLines = false;
    QString commentMarker = QStringLiteral("#");
    int lineTimeoutSeconds = kDefaultLineTimeoutSeconds;
    // A reply line that matches stops the send; empty: no reply is an error.
    QString errorPattern;
    bool errorPatternIsRegularExpression = false;
    int lineDelayMs = 0;
    int characterDelayMs = 0;

    bool operator==(const SendPacing &other) const;
    bool operator!=(const SendPacing &other) const { return !(*this == other); }

    // The preferences record's properties for these settings, in the order the file lists
    // them; each reads and writes the record's pacing.
    static QList<PreferenceProperty> preferenceProperties();
};
