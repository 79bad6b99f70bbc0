#pragma once

#include <QtGlobal>

#include <chrono>

// When bytes left the kernel: the wall clock (UTC) for the times people read, and the
// monotonic clock, which no clock change moves, for the time between two moments. A stamp
// covers the size bytes read in one wake-up, or within one millisecond, which no time shown
// or written could tell apart.
struct ReadStamp {
    qint64 size = 0;
    qint64 utcMs = 0;
    qint64 monotonicMs = 0;

    static ReadStamp now(qint64 size = 0) {
        using namespace std::chrono;
        return {size, duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(),
                duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()};
    }
};
