// Floods a real terminal window on its session page from the device simulator over a
// pseudo-terminal (115200 baud; a pseudo-terminal does not pace the bytes) and prints the
// throughput, the CPU time, the peak memory growth and the longest gap between the ticks of a
// 10 ms timer, which tells how long the window stopped responding at worst.
//
// Without arguments every size runs in a child process of its own, so that each peak memory
// figure starts from a fresh process. The CPU time is this process's only, not the
// simulator's.

#include "NumberedLines.h"
#include "ProcessFigures.h"
#include "SimulatedDeviceFixture.h"

#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kMegabyte = 1000 * 1000;
constexpr int kTickMs = 10;
constexpr int kBudgetMs = 600 * 1000;

// What the simulator's flood sends: numbered lines, cut at the size asked for.
QByteArray expectedFlood(qint64 size) {
    return numberedLines(size, " The quick brown fox jumps over the lazy dog\r\n");
}

int runCase(double megabytes) {
    SimulatedDeviceFixture fixture;
    if (!fixture.simulator.start(QStringLiteral("NV40"), 115200)) {
        std::fprintf(stderr, "%s\n", qPrintable(fixture.simulator.errorString()));
        return 1;
    }
    std::unique_ptr<TerminalWindow> window = fixture.makeWindow();
    if (!QTest::qWaitForWindowExposed(window.get()) || !fixture.detect(*window)) {
        std::fprintf(stderr, "the session did not open\n");
        return 1;
    }
    SessionTextArea *area = window->SessionLogTextArea;
    const qint64 target = qint64(megabytes * kMegabyte);

    QEventLoop loop;
    const auto quitWhenComplete = [&] {
        if (area->byteCount() >= target)
            loop.quit();
    };
    QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, &loop, quitWhenComplete);
    QElapsedTimer sinceTick;
    qint64 longestGapNanoseconds = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        longestGapNanoseconds = std::max(longestGapNanoseconds, sinceTick.nsecsElapsed());
        sinceTick.start();
        quitWhenComplete();
    });
    bool overBudget = false;
    QTimer::singleShot(kBudgetMs, &loop, [&] {
        overBudget = true;
        loop.quit();
    });

    const qint64 baseKilobytes = ProcessFigures::statusKilobytes("VmRSS:");
    ProcessFigures::resetPeakMemory();
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuStart = ProcessFigures::cpuNanoseconds() / 1000;
    if (fixture.simulator.request(QStringLiteral("flood %1").arg(target)) !=
        QLatin1String("ok flood")) {
        std::fprintf(stderr, "the simulator did not flood\n");
        return 1;
    }
    sinceTick.start();
    tick.start(kTickMs);
    loop.exec();
    const qint64 wallNanoseconds = wall.nsecsElapsed();
    const qint64 cpuUsed = ProcessFigures::cpuNanoseconds() / 1000 - cpuStart;
    const qint64 peakKilobytes = ProcessFigures::statusKilobytes("VmHWM:");
    tick.stop();

    const qint64 held = area->byteCount();
    const bool intact = area->bytes() == expectedFlood(target);
    const double seconds = double(wallNanoseconds) / 1e9;
    std::printf("%8.0f %9.2f %9.1f %9.2f %13.1f %15.1f %7s%s\n", megabytes, seconds,
                double(held) / kMegabyte / seconds, double(cpuUsed) / 1e6,
                double(peakKilobytes - baseKilobytes) / 1024, double(longestGapNanoseconds) / 1e6,
                intact ? "yes" : "no", overBudget ? "  (stopped at the time budget)" : "");
    std::fflush(stdout);
    return intact && !overBudget ? 0 : 1;
}

int runAll(const QString &program) {
    std::printf("%8s %9s %9s %9s %13s %15s %7s\n", "MB", "seconds", "MB/s", "CPU s", "peak +MiB",
                "longest gap ms", "intact");
    std::fflush(stdout);
    int failures = 0;
    for (const char *megabytes : {"1", "10", "50"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(program, {QString::fromLatin1(megabytes)});
        child.waitForFinished(-1);
        failures += child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ? 1 : 0;
    }
    return failures;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2) {
        SimulatorProcess::useTemporaryRuntimeFolder();
        QApplication application(argc, argv);
        return runCase(QApplication::arguments().at(1).toDouble());
    }
    QCoreApplication application(argc, argv);
    return runAll(QCoreApplication::applicationFilePath());
}
