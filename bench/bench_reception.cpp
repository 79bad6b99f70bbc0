// Feeds a real terminal window on its session page from a pseudo-terminal whose device side is
// a child process of this benchmark, and prints what reception costs the window's process:
//
//  - paced text, as a device sends it at 115200 or 921600 baud (a tenth of the rate in bytes a
//    second, in pieces every 20 ms, for 10 s): the CPU time of the process (user and system)
//    as a share of one core, the longest and the 95th-percentile time one event kept the event
//    loop busy, and the time from a piece's write to the first paint of the session area that
//    holds it;
//  - floods of text or random bytes written as fast as the window takes them: megabytes a
//    second until the area has painted the last byte, the peak memory growth, and the longest
//    and 95th-percentile gap between the ticks of a 10 ms timer (how long the window stopped
//    answering).
//
// Every run ends with an export of the session that must equal what was sent, and with live
// logging on, a log that ends with it. The same streams then go to a plain QPlainTextEdit fed
// by a QSocketNotifier on the port, for scale, and to two readers that show nothing, for the
// floor: the event loop with a QSocketNotifier ("reader"), and a blocking read() loop ("read").
//
// Without arguments each case runs three times, every run in a fresh child process, and the
// medians are printed; the CPU time is that child's own, not the device side's.

#include "NumberedLines.h"
#include "ProcessFigures.h"
#include "SimulatedDeviceFixture.h"

#include "ui/SessionFont.h"
#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

namespace {

constexpr qint64 kMegabyte = 1000 * 1000;
constexpr qint64 kPieceNanoseconds = 20 * 1000 * 1000;
constexpr int kPacedSeconds = 10;
constexpr int kMaxPieces = kPacedSeconds * 1000 / 20;
constexpr qint64 kFloodWrite = 64 * 1024;
constexpr int kTickMs = 10;
constexpr int kBudgetMs = 120 * 1000;
constexpr int kPlainFloodBudgetMs = 30 * 1000;
const char kPrompt[] = "\r\nNV40>";
// The figures a run hands to the median, before its exactness.
constexpr qsizetype kFigureColumns = 10;

qint64 monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 * 1000 * 1000 + now.tv_nsec;
}

// What the device side tells the window side, in memory both share.
struct Shared {
    std::atomic<qint64> startNanoseconds{0};
    std::atomic<int> piecesWritten{0};
    std::atomic<qint64> writeNanoseconds[kMaxPieces];
};

struct Stream {
    QByteArray bytes;
    // The offset just past each paced piece; empty for a flood.
    QList<qint64> pieceEnds;
};

QByteArray textOf(qint64 size) {
    return numberedLines(
        size, " The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLM\r\n");
}

QByteArray randomOf(qint64 size) {
    std::mt19937 generator(11);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 at = 0; at < size; ++at)
        bytes[at] = char(generator() & 0xFF);
    return bytes;
}

Stream makeStream(const QString &pace, const QString &content, double megabytes) {
    Stream stream;
    if (pace == QLatin1String("flood")) {
        const qint64 size = qint64(megabytes * kMegabyte);
        stream.bytes = content == QLatin1String("random") ? randomOf(size) : textOf(size);
        return stream;
    }
    const qint64 bytesPerSecond = pace.toLongLong() / 10;
    const qint64 size = bytesPerSecond * kPacedSeconds;
    stream.bytes = content == QLatin1String("random") ? randomOf(size) : textOf(size);
    for (int piece = 1; piece <= kMaxPieces; ++piece)
        stream.pieceEnds.append(size * piece / kMaxPieces);
    return stream;
}

bool writeAll(int fd, const char *data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The device: answers each carriage return with a prompt until told to start, then sends the
// stream, and keeps its side open until the window side has finished.
[[noreturn]] void runDevice(int master, int control, const Stream &stream, Shared *shared) {
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {control, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            _exit(1);
        if (fds[1].revents) {
            char command = 0;
            if (::read(control, &command, 1) != 1)
                _exit(0);
            break;
        }
        if (fds[0].revents & POLLIN) {
            char input[256];
            const ssize_t got = ::read(master, input, sizeof input);
            if (got > 0 && std::memchr(input, '\r', size_t(got)))
                writeAll(master, kPrompt, qint64(sizeof kPrompt - 1));
        }
    }
    const char *data = stream.bytes.constData();
    const qint64 start = monotonicNanoseconds();
    shared->startNanoseconds = start;
    if (stream.pieceEnds.isEmpty()) {
        writeAll(master, data, stream.bytes.size());
    } else {
        qint64 from = 0;
        for (int piece = 0; piece < stream.pieceEnds.size(); ++piece) {
            const qint64 due = start + piece * kPieceNanoseconds;
            const timespec at{time_t(due / 1000000000), long(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            shared->writeNanoseconds[piece] = monotonicNanoseconds();
            shared->piecesWritten = piece + 1;
            writeAll(master, data + from, stream.pieceEnds.at(piece) - from);
            from = stream.pieceEnds.at(piece);
        }
    }
    // The window side ends by closing the control pipe; closing the device side earlier
    // would hang the port up under the window.
    char command = 0;
    while (::read(control, &command, 1) > 0) {
    }
    _exit(0);
}

// Lets the run see each paint of one widget when it has been done, and how long each event
// kept the event loop busy.
class PaintWatchingApplication : public QApplication {
public:
    using QApplication::QApplication;
    QObject *watched = nullptr;
    std::function<void(const QRegion &)> painted;
    std::function<void(qint64)> handled;

    bool notify(QObject *receiver, QEvent *event) override {
        // Events sent while one is handled belong to that one's time.
        const qint64 start = m_depth == 0 && handled ? monotonicNanoseconds() : 0;
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        if (receiver == watched && event->type() == QEvent::Paint && painted)
            painted(static_cast<QPaintEvent *>(event)->region());
        if (start > 0 && handled)
            handled(monotonicNanoseconds() - start);
        return result;
    }

private:
    int m_depth = 0;
};

double percentile(QList<double> values, double share) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(share * values.size())));
}

struct Figures {
    double seconds = 0;
    double megabytesPerSecond = 0;
    double cpuPercent = 0;
    double memoryMegabytes = 0;
    double memoryPerByte = 0;
    double longestGapMs = 0;
    double p95GapMs = 0;
    double latencyMedianMs = 0;
    double latencyMaxMs = 0;
    double paintedMegapixels = 0;
    bool exact = false;
    bool overBudget = false;
};

// Drives one measured run once the stream has been asked for: ticks or event times, paints and
// the end.
class Run {
public:
    Run(PaintWatchingApplication &application, QWidget *paintedWidget, const Stream &stream,
        const Shared *shared, std::function<qint64()> held, int budgetMs)
        : m_application(application), m_stream(stream), m_shared(shared), m_held(std::move(held)) {
        application.watched = paintedWidget;
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, &m_loop, [this] {
            const double gap = double(m_sinceTick.nsecsElapsed()) / 1e6;
            m_gaps.append(gap);
            m_sinceTick.start();
        });
        if (application.watched)
            application.painted = [this](const QRegion &region) { painted(region); };

        QTimer::singleShot(budgetMs, &m_loop, [this] {
            m_overBudget = true;
            m_loop.quit();
        });
    }

    ~Run() {
        m_application.painted = nullptr;
        m_application.handled = nullptr;
    }

    Figures measure(const std::function<void()> &start) {
        const qint64 baseKilobytes = ProcessFigures::statusKilobytes("VmRSS:");
        ProcessFigures::resetPeakMemory();
        const qint64 cpuStart = ProcessFigures::cpuNanoseconds();
        const qint64 wallStart = monotonicNanoseconds();
        // A 10 ms timer would wake a paced run's process more often than the stream does and
        // cost it more than the reception measured, so there each event's own time is taken.
        if (m_stream.pieceEnds.isEmpty())
            m_tick.start(kTickMs);
        else
            m_application.handled = [this](qint64 nanoseconds) {
                m_gaps.append(double(nanoseconds) / 1e6);
            };
        start();
        m_sinceTick.start();
        m_loop.exec();
        m_tick.stop();
        m_application.handled = nullptr;
        const qint64 end = monotonicNanoseconds();
        const qint64 cpuUsed = ProcessFigures::cpuNanoseconds() - cpuStart;
        const qint64 peakKilobytes = ProcessFigures::statusKilobytes("VmHWM:");

        Figures figures;
        const qint64 deviceStart = m_shared->startNanoseconds;
        const qint64 settled = m_settledNanoseconds > 0 ? m_settledNanoseconds : end;
        figures.seconds = double(settled - deviceStart) / 1e9;
        figures.megabytesPerSecond = double(m_held()) / kMegabyte / figures.seconds;
        figures.cpuPercent = 100.0 * double(cpuUsed) / double(end - wallStart);
        figures.memoryMegabytes = double(peakKilobytes - baseKilobytes) / 1024;
        figures.memoryPerByte =
            double(peakKilobytes - baseKilobytes) * 1024 / double(std::max<qint64>(1, m_held()));
        figures.longestGapMs =
            m_gaps.isEmpty() ? 0 : *std::max_element(m_gaps.cbegin(), m_gaps.cend());
        figures.p95GapMs = percentile(m_gaps, 0.95);
        figures.latencyMedianMs = percentile(m_latencies, 0.5);
        figures.latencyMaxMs = percentile(m_latencies, 1.0);
        figures.paintedMegapixels = double(m_paintedPixels) / 1e6;
        figures.overBudget = m_overBudget;
        return figures;
    }

    // A reader without a view has nothing painted: what it has taken counts as shown.
    void reached() {
        const qint64 now = monotonicNanoseconds();
        const qint64 held = m_held();
        while (m_nextPiece < m_stream.pieceEnds.size() && m_nextPiece < m_shared->piecesWritten &&
               m_stream.pieceEnds.at(m_nextPiece) <= held) {
            m_latencies.append(double(now - m_shared->writeNanoseconds[m_nextPiece]) / 1e6);
            ++m_nextPiece;
        }
        if (held >= m_stream.bytes.size() && m_settledNanoseconds == 0) {
            m_settledNanoseconds = now;
            // A paced run lasts its whole time, so its CPU share covers the quiet between
            // pieces too; a flood ends when the screen has settled.
            const qint64 runEnd = m_shared->startNanoseconds + kPacedSeconds * 1000000000LL;
            const int remainingMs =
                m_stream.pieceEnds.isEmpty() ? 0 : int(std::max<qint64>(0, runEnd - now) / 1000000);
            QTimer::singleShot(remainingMs + 100, &m_loop, &QEventLoop::quit);
        }
    }

private:
    void painted(const QRegion &region) {
        if (m_shared->startNanoseconds > 0) {
            for (const QRect &rect : region)
                m_paintedPixels += qint64(rect.width()) * rect.height();
        }
        reached();
    }

    PaintWatchingApplication &m_application;
    const Stream &m_stream;
    const Shared *m_shared;
    std::function<qint64()> m_held;
    QEventLoop m_loop;
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    QList<double> m_gaps;
    QList<double> m_latencies;
    qsizetype m_nextPiece = 0;
    qint64 m_settledNanoseconds = 0;
    qint64 m_paintedPixels = 0;
    bool m_overBudget = false;
};

void printFigures(const QStringList &name, const Figures &figures, const char *note) {
    std::printf("%-8s %-7s %-7s %-4s %7.2f %8.1f %6.2f %8.1f %6.2f %8.1f %7.1f %7.1f %7.1f %8.1f "
                "%-5s%s\n",
                qPrintable(name.value(0)), qPrintable(name.value(1)), qPrintable(name.value(2)),
                qPrintable(name.value(3)), figures.seconds, figures.megabytesPerSecond,
                figures.cpuPercent, figures.memoryMegabytes, figures.memoryPerByte,
                figures.longestGapMs, figures.p95GapMs, figures.latencyMedianMs,
                figures.latencyMaxMs, figures.paintedMegapixels, figures.exact ? "yes" : "NO",
                note);
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Figures runProduct(PaintWatchingApplication &application, int control, const QString &slavePath,
                   const Stream &stream, const Shared *shared, bool logging, bool timesShown) {
    SimulatedDeviceFixture fixture;
    fixture.preferences.showTimes = timesShown;
    QTemporaryDir folder;
    const QString ports =
        SimulatorProcess::useTemporaryRuntimeFolder() + QStringLiteral("/talmoren-terminal/ports");
    QDir().mkpath(ports);
    const QString link = ports + QStringLiteral("/bench");
    QFile::remove(link);
    QFile::link(slavePath, link);
    fixture.preferences.SerialDeviceName = QStringLiteral("bench");
    auto window = std::make_unique<TerminalWindow>(fixture.services);
    window->show();
    Figures figures;
    if (!QTest::qWaitForWindowExposed(window.get()) || !fixture.detect(*window)) {
        std::fprintf(stderr, "the session did not open\n");
        return figures;
    }
    SessionTextArea *area = window->SessionLogTextArea;
    const QString logPath = folder.filePath(QStringLiteral("log.txt"));
    if (logging) {
        fixture.fileDialogs.queueSaveAnswer(logPath);
        window->SaveLogButton->click();
        if (!window->isLogging()) {
            std::fprintf(stderr, "logging did not start\n");
            return figures;
        }
    }
    QTest::qWait(300);

    Run run(
        application, area->viewport(), stream, shared, [area] { return area->byteCount(); },
        kBudgetMs);
    figures = run.measure([control] { writeAll(control, "g", 1); });

    const QString exportPath = folder.filePath(QStringLiteral("export.txt"));
    fixture.fileDialogs.queueSaveAnswer(exportPath);
    const bool exported = window->exportTerminalLog();
    figures.exact = exported && readFile(exportPath) == stream.bytes;
    if (logging)
        figures.exact = figures.exact && readFile(logPath).endsWith(stream.bytes);
    return figures;
}

void makeRaw(int slave, bool blocking) {
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    const int flags = fcntl(slave, F_GETFL);
    fcntl(slave, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// The floor under any window: the event loop, a QSocketNotifier on the port and reads of up to
// 64 KiB into memory (and a log file), nothing shown.
Figures runReader(PaintWatchingApplication &application, int control, int slave,
                  const Stream &stream, const Shared *shared, bool logging) {
    makeRaw(slave, false);
    QTemporaryDir folder;
    QFile log(folder.filePath(QStringLiteral("log.txt")));
    if (logging && !log.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {};
    QByteArray received;
    received.reserve(stream.bytes.size());
    QSocketNotifier notifier(slave, QSocketNotifier::Read);
    Run run(
        application, nullptr, stream, shared, [&received] { return received.size(); }, kBudgetMs);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char block[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(slave, block, sizeof block);
            if (got <= 0)
                break;
            received.append(block, got);
            if (logging)
                log.write(block, got);
        }
        run.reached();
    });
    Figures figures = run.measure([control] { writeAll(control, "g", 1); });
    figures.exact =
        received == stream.bytes && (!logging || readFile(log.fileName()) == stream.bytes);
    return figures;
}

// Below the floor: a blocking read() loop without an event loop, so no figures for gaps.
Figures runReadLoop(int control, int slave, const Stream &stream, const Shared *shared,
                    bool logging) {
    makeRaw(slave, true);
    QTemporaryDir folder;
    QFile log(folder.filePath(QStringLiteral("log.txt")));
    if (logging && !log.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {};
    QByteArray received;
    received.reserve(stream.bytes.size());
    QList<double> latencies;
    const qint64 baseKilobytes = ProcessFigures::statusKilobytes("VmRSS:");
    ProcessFigures::resetPeakMemory();
    const qint64 cpuStart = ProcessFigures::cpuNanoseconds();
    const qint64 wallStart = monotonicNanoseconds();
    writeAll(control, "g", 1);
    qsizetype nextPiece = 0;
    char block[64 * 1024];
    while (received.size() < stream.bytes.size()) {
        const ssize_t got = ::read(slave, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.append(block, got);
        if (logging)
            log.write(block, got);
        const qint64 now = monotonicNanoseconds();
        while (nextPiece < stream.pieceEnds.size() && nextPiece < shared->piecesWritten &&
               stream.pieceEnds.at(nextPiece) <= received.size()) {
            latencies.append(double(now - shared->writeNanoseconds[nextPiece]) / 1e6);
            ++nextPiece;
        }
    }
    const qint64 settled = monotonicNanoseconds();
    if (!stream.pieceEnds.isEmpty()) {
        const qint64 runEnd = shared->startNanoseconds + kPacedSeconds * 1000000000LL + 100000000;
        const timespec at{time_t(runEnd / 1000000000), long(runEnd % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    const qint64 end = monotonicNanoseconds();
    const qint64 peakKilobytes = ProcessFigures::statusKilobytes("VmHWM:");
    Figures figures;
    figures.seconds = double(settled - shared->startNanoseconds) / 1e9;
    figures.megabytesPerSecond = double(received.size()) / kMegabyte / figures.seconds;
    figures.cpuPercent =
        100.0 * double(ProcessFigures::cpuNanoseconds() - cpuStart) / double(end - wallStart);
    figures.memoryMegabytes = double(peakKilobytes - baseKilobytes) / 1024;
    figures.memoryPerByte = double(peakKilobytes - baseKilobytes) * 1024 /
                            double(std::max<qsizetype>(1, received.size()));
    figures.latencyMedianMs = percentile(latencies, 0.5);
    figures.latencyMaxMs = percentile(latencies, 1.0);
    figures.exact =
        received == stream.bytes && (!logging || readFile(log.fileName()) == stream.bytes);
    return figures;
}

Figures runPlain(PaintWatchingApplication &application, int control, int slave,
                 const Stream &stream, const Shared *shared, bool logging) {
    makeRaw(slave, false);

    QPlainTextEdit editor;
    editor.setReadOnly(true);
    editor.setFont(SessionFont::font());
    editor.resize(820, 389);
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor))
        return {};
    QTemporaryDir folder;
    QFile log(folder.filePath(QStringLiteral("log.txt")));
    if (logging && !log.open(QIODevice::WriteOnly))
        return {};
    QByteArray received;
    received.reserve(stream.bytes.size());
    QSocketNotifier notifier(slave, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &editor, [&] {
        char block[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(slave, block, sizeof block);
            if (got <= 0)
                break;
            const QByteArray bytes(block, got);
            received.append(bytes);
            if (logging)
                log.write(bytes);
            QString text = QString::fromLatin1(bytes);
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            editor.moveCursor(QTextCursor::End);
            editor.insertPlainText(text);
            editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
        }
    });
    Run run(
        application, editor.viewport(), stream, shared, [&received] { return received.size(); },
        stream.pieceEnds.isEmpty() ? kPlainFloodBudgetMs : kBudgetMs);
    Figures figures = run.measure([control] { writeAll(control, "g", 1); });
    if (logging)
        log.flush();
    figures.exact =
        received == stream.bytes && (!logging || readFile(log.fileName()) == stream.bytes);
    return figures;
}

// One run in this process: area ("session", "times" for the session with its arrival times
// shown, or "plain"), pace ("115200", "921600" or
// "flood"), content ("text" or "random"), logging ("log" or "nolog"), megabytes for a flood.
int runCase(int argc, char **argv) {
    const QString areaKind = QString::fromLatin1(argv[1]);
    const QString pace = QString::fromLatin1(argv[2]);
    const QString content = QString::fromLatin1(argv[3]);
    const bool logging = qstrcmp(argv[4], "log") == 0;
    const double megabytes = argc > 5 ? QByteArray(argv[5]).toDouble() : 0;
    const Stream stream = makeStream(pace, content, megabytes);

    auto *shared = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    int master = -1;
    int slave = -1;
    char slavePath[256] = {};
    int control[2] = {-1, -1};
    if (shared == MAP_FAILED || openpty(&master, &slave, slavePath, nullptr, nullptr) != 0 ||
        pipe(control) != 0) {
        std::perror("bench_reception");
        return 1;
    }
    new (shared) Shared;
    const pid_t window = getpid();
    const pid_t device = fork();
    if (device == 0) {
        // A window that crashes would otherwise leave the device blocked on a full terminal
        // for ever.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != window)
            _exit(1);
        ::close(slave);
        ::close(control[1]);
        runDevice(master, control[0], stream, shared);
    }
    ::close(master);
    ::close(control[0]);

    SimulatorProcess::useTemporaryRuntimeFolder();
    PaintWatchingApplication application(argc, argv);
    Figures figures;
    if (areaKind == QLatin1String("plain"))
        figures = runPlain(application, control[1], slave, stream, shared, logging);
    else if (areaKind == QLatin1String("reader"))
        figures = runReader(application, control[1], slave, stream, shared, logging);
    else if (areaKind == QLatin1String("read"))
        figures = runReadLoop(control[1], slave, stream, shared, logging);
    else
        figures = runProduct(application, control[1], QString::fromLocal8Bit(slavePath), stream,
                             shared, logging, areaKind == QLatin1String("times"));
    printFigures({areaKind, pace, content, logging ? QStringLiteral("on") : QStringLiteral("off")},
                 figures, figures.overBudget ? "  (stopped at the time budget)" : "");
    std::printf("#figures %f %f %f %f %f %f %f %f %f %f %d\n", figures.seconds,
                figures.megabytesPerSecond, figures.cpuPercent, figures.memoryMegabytes,
                figures.memoryPerByte, figures.longestGapMs, figures.p95GapMs,
                figures.latencyMedianMs, figures.latencyMaxMs, figures.paintedMegapixels,
                figures.exact ? 1 : 0);
    std::fflush(stdout);
    // A run stopped at its time budget leaves the device side blocked on a full terminal.
    kill(device, SIGKILL);
    waitpid(device, nullptr, 0);
    ::close(control[1]);
    ::close(slave);
    return figures.exact && !figures.overBudget ? 0 : 1;
}

void printHeader() {
    std::printf("%-8s %-7s %-7s %-4s %7s %8s %6s %8s %6s %8s %7s %7s %7s %8s %-5s\n", "area",
                "pace", "content", "log", "seconds", "MB/s", "CPU %", "mem +MiB", "mem/B",
                "gap max", "gap p95", "lat p50", "lat max", "Mpixels", "exact");
}

int runAll(const QString &program, const QStringList &only, int runs) {
    const QList<QStringList> cases = {
        {"session", "115200", "text", "nolog"},      {"session", "115200", "text", "log"},
        {"session", "921600", "text", "nolog"},      {"session", "921600", "text", "log"},
        {"session", "flood", "text", "nolog", "50"}, {"session", "flood", "random", "nolog", "50"},
        {"times", "115200", "text", "nolog"},        {"times", "921600", "text", "nolog"},
        {"times", "flood", "text", "nolog", "50"},   {"plain", "115200", "text", "nolog"},
        {"plain", "921600", "text", "nolog"},        {"plain", "921600", "text", "log"},
        {"plain", "flood", "text", "nolog", "50"},   {"plain", "flood", "random", "nolog", "50"},
        {"reader", "115200", "text", "nolog"},       {"reader", "921600", "text", "log"},
        {"reader", "flood", "text", "nolog", "50"},  {"read", "115200", "text", "nolog"},
        {"read", "921600", "text", "log"},           {"read", "flood", "text", "nolog", "50"},
    };
    std::printf("gap: in floods between the ticks of a %d ms timer, in paced runs the time one "
                "event kept the loop busy; lat: from a paced piece's write to the paint that shows "
                "it (for reader and read, to its read); times in ms; Mpixels: the area's paints, "
                "in total\n",
                kTickMs);
    printHeader();
    std::fflush(stdout);
    int failures = 0;
    for (const QStringList &arguments : cases) {
        if (!only.isEmpty() && !only.contains(arguments.at(0)))
            continue;
        QList<QList<double>> columns(kFigureColumns);
        bool exact = true;
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.setReadChannel(QProcess::StandardOutput);
            child.start(program, arguments);
            child.waitForFinished(-1);
            const QByteArray output = child.readAllStandardOutput();
            // The offscreen platform's remark about size hints and the font fallback's about
            // scripts its fonts lack say nothing about the run.
            for (const QByteArray &line : child.readAllStandardError().split('\n')) {
                if (!line.isEmpty() && !line.contains("propagateSizeHints") &&
                    !line.contains("OpenType support missing"))
                    std::fprintf(stderr, "%s\n", line.constData());
            }
            failures += child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0;
            for (const QByteArray &line : output.split('\n')) {
                if (!line.startsWith("#figures")) {
                    if (!line.isEmpty())
                        std::printf("%s\n", line.constData());
                    continue;
                }
                const QList<QByteArray> values = line.mid(9).split(' ');
                for (qsizetype column = 0; column < values.size() && column < kFigureColumns;
                     ++column)
                    columns[column].append(values.at(column).toDouble());
                exact = exact && values.value(kFigureColumns).toInt() == 1;
            }
            std::fflush(stdout);
        }
        if (runs > 1 && !columns.first().isEmpty()) {
            Figures median;
            median.seconds = percentile(columns[0], 0.5);
            median.megabytesPerSecond = percentile(columns[1], 0.5);
            median.cpuPercent = percentile(columns[2], 0.5);
            median.memoryMegabytes = percentile(columns[3], 0.5);
            median.memoryPerByte = percentile(columns[4], 0.5);
            median.longestGapMs = percentile(columns[5], 0.5);
            median.p95GapMs = percentile(columns[6], 0.5);
            median.latencyMedianMs = percentile(columns[7], 0.5);
            median.latencyMaxMs = percentile(columns[8], 0.5);
            median.paintedMegapixels = percentile(columns[9], 0.5);
            median.exact = exact;
            printFigures({arguments.at(0), arguments.at(1), arguments.at(2),
                          arguments.at(3) == QLatin1String("log") ? QStringLiteral("on")
                                                                  : QStringLiteral("off")},
                         median, "  <- median");
            std::fflush(stdout);
        }
    }
    return failures;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A window side that fails must not leave the device side blocked on a full terminal.
    signal(SIGPIPE, SIG_IGN);
    if (argc >= 5)
        return runCase(argc, argv);
    QCoreApplication application(argc, argv);
    QStringList only;
    int runs = 3;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        if (arguments.at(at) == QLatin1String("--runs") && at + 1 < arguments.size())
            runs = arguments.at(++at).toInt();
        else
            only.append(arguments.at(at));
    }
    return runAll(QCoreApplication::applicationFilePath(), only, runs);
}
