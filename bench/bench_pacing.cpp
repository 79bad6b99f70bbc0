// Sends files line by line from a real terminal window to the device simulator on a
// pseudo-terminal (115200 baud) and prints:
//
// 1. 10,000 lines to a device that answers at once: the time per line through the window, the
//    same device's round trip with no window at all (a bare loop that writes a line and reads
//    until the prompt), and the difference, which is what pacing and the window's reception
//    add to each line; with the longest and the 95th-percentile gap between the ticks of a
//    10 ms timer during the send (how long the window stopped answering).
// 2. 200 lines to a device that works 20 ms on each line (--line-time 20) and drops what
//    arrives meanwhile: the time taken beside 1.3 x 200 x (line time + the line's time on the
//    wire), and whether every line was heard once and in order.

#include "SimulatedDeviceFixture.h"

#include "core/session/TerminalSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kTickMs = 10;
constexpr int kBudgetMs = 600 * 1000;

QList<QByteArray> numberedLines(int count) {
    QList<QByteArray> lines;
    for (int line = 1; line <= count; ++line)
        lines << "set p" + QByteArray::number(line).rightJustified(5, '0') + ' ' +
                     QByteArray::number(line);
    return lines;
}

double percentile(QList<double> values, double share) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(share * values.size())));
}

// The device's own round trip: write a line, read until its prompt, with nothing else between.
double bareRoundTripMs(const QList<QByteArray> &lines) {
    SimulatorProcess simulator;
    if (!simulator.start(QStringLiteral("NV40"), 115200)) {
        std::fprintf(stderr, "%s\n", qPrintable(simulator.errorString()));
        return -1;
    }
    const int port = ::open(QFile::encodeName(simulator.ptyPath()).constData(), O_RDWR | O_NOCTTY);
    if (port < 0)
        return -1;
    termios settings{};
    ::tcgetattr(port, &settings);
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B115200);
    ::tcsetattr(port, TCSANOW, &settings);
    QElapsedTimer wall;
    wall.start();
    for (const QByteArray &line : lines) {
        const QByteArray bytes = line + '\r';
        if (::write(port, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return -1;
        QByteArray heard;
        while (!heard.endsWith("\r\nNV40>")) {
            pollfd watched{port, POLLIN, 0};
            if (::poll(&watched, 1, 5000) <= 0)
                return -1;
            char buffer[4096];
            const ssize_t count = ::read(port, buffer, sizeof buffer);
            if (count <= 0)
                return -1;
            heard.append(buffer, count);
        }
    }
    const double perLine = double(wall.nsecsElapsed()) / 1e6 / double(lines.size());
    ::close(port);
    return perLine;
}

struct WindowFigures {
    double perLineMs = -1;
    double longestGapMs = 0;
    double p95GapMs = 0;
    bool exact = false;
    qint64 tookMs = 0;
};

WindowFigures sendThroughWindow(const QList<QByteArray> &lines, const QStringList &arguments) {
    WindowFigures figures;
    SimulatedDeviceFixture fixture;
    if (!fixture.simulator.start(QStringLiteral("NV40"), 115200, arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(fixture.simulator.errorString()));
        return figures;
    }
    std::unique_ptr<TerminalWindow> window = fixture.makeWindow();
    if (!QTest::qWaitForWindowExposed(window.get()) || !fixture.detect(*window)) {
        std::fprintf(stderr, "the session did not open\n");
        return figures;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lines.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(lines.join('\n') + '\n') < 0)
        return figures;
    file.close();
    const QByteArray before = fixture.simulator.recorded();

    QEventLoop loop;
    QList<double> gaps;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        gaps.append(double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
    });
    QObject::connect(&window->session(), &TerminalSession::sendEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(kBudgetMs, &loop, &QEventLoop::quit);

    fixture.fileDialogs.queueOpenAnswer(path);
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    tick.start(kTickMs);
    window->session().sendFileLineByLine();
    loop.exec();
    tick.stop();
    figures.tookMs = wall.elapsed();
    figures.perLineMs = double(wall.nsecsElapsed()) / 1e6 / double(lines.size());
    figures.longestGapMs = percentile(gaps, 1.0);
    figures.p95GapMs = percentile(gaps, 0.95);
    QTest::qWait(200);
    figures.exact = fixture.simulator.recorded() == before + lines.join('\r') + '\r';
    return figures;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const QList<QByteArray> many = numberedLines(10000);
    const double bare = bareRoundTripMs(many);
    const WindowFigures window = sendThroughWindow(many, {});
    std::printf("10,000 lines to a device answering at once (115200 baud, pseudo-terminal)\n");
    std::printf("  through the window   %.3f ms a line (%s)\n", window.perLineMs,
                window.exact ? "every line heard once, in order" : "NOT EXACT");
    std::printf("  bare round trip      %.3f ms a line\n", bare);
    std::printf("  pacing adds          %.3f ms a line (target <= 1 ms)\n",
                window.perLineMs - bare);
    std::printf("  window answering     longest gap %.1f ms, p95 %.1f ms of a %d ms timer "
                "(target p95 <= 20 ms)\n",
                window.longestGapMs, window.p95GapMs, kTickMs);

    constexpr int kLineTimeMs = 20;
    const QList<QByteArray> slow = numberedLines(200);
    const WindowFigures paced =
        sendThroughWindow(slow, {QStringLiteral("--line-time"), QString::number(kLineTimeMs)});
    double wireMs = 0;
    for (const QByteArray &line : slow)
        wireMs += double(line.size() + 1) * 10 * 1000 / 115200;
    const double target = 1.3 * (200 * kLineTimeMs + wireMs);
    std::printf("200 lines to a device that works %d ms a line (--line-time %d)\n", kLineTimeMs,
                kLineTimeMs);
    std::printf("  took %lld ms, target %.0f ms (%.2f of it), %s\n", paced.tookMs, target,
                double(paced.tookMs) / target,
                paced.exact ? "every line heard once, in order" : "NOT EXACT");
    std::printf("  window answering     longest gap %.1f ms, p95 %.1f ms\n", paced.longestGapMs,
                paced.p95GapMs);
    return window.exact && paced.exact ? 0 : 1;
}
