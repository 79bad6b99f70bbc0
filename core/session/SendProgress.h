#pragma once

#include <QString>
#include <QtGlobal>

// Where a send stands, for the strip that shows it: lines of a send line by line, bytes of a
// file sent in one write.
struct SendProgress {
    enum class Unit { Lines, Bytes };
    // Sending: lines or bytes go out. TimedOut: a line had no prompt in time, and the user is
    // to choose Retry Line, Skip Line or Stop. Paused: the connection is lost. ResumeOffered:
    // it is back, and Resume would go on at line.
    enum class State { Sending, TimedOut, Paused, ResumeOffered };

    Unit unit = Unit::Lines;
    State state = State::Sending;
    // The file's name, or what else is sent.
    QString name;
    // Lines confirmed or bytes sent, of total.
    qint64 done = 0;
    qint64 total = 0;
    // The line being sent, or the one Resume starts at, counted among the lines sent (from
    // 1), and its number in the file.
    qint64 position = 0;
    int lineNumber = 0;
    // Per second, since the send began (time lost waiting for the device not counted); 0 while
    // unknown.
    double rate = 0;
    // -1 while unknown.
    qint64 millisecondsLeft = -1;
    // The line's time limit, for TimedOut.
    int timeoutSeconds = 0;
};
