#pragma once

#include <QByteArray>
#include <QFile>

#include <ctime>

// What the benchmarks read of their own process on Linux.
namespace ProcessFigures {

// A "Field: N kB" line of /proc/self/status, in kilobytes; -1 when absent.
inline qint64 statusKilobytes(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets the process's peak resident size (Linux 4.0 and later), so that the
// peak measured afterwards covers only what follows.
inline void resetPeakMemory() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// Other processes share the machine, so the benchmarks print the CPU time
// spent next to wall-clock figures.
inline qint64 cpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 * 1000 * 1000 + now.tv_nsec;
}

} // namespace ProcessFigures
