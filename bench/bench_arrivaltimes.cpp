// What keeping the arrival times costs: the index's memory beside the bytes for 80-column text
// at 115200 baud and for a flood read from a pseudo-terminal, and the time the user waits when
// the times of a 100 MB session are shown or hidden (the rows wrap again at the width left to
// them, and the area paints). The CPU of reception with times shown is bench_reception's
// "times" area beside its "session" area.

#include "NumberedLines.h"
#include "ProcessFigures.h"

#include "core/serial/PortReader.h"
#include "core/session/ArrivalIndex.h"
#include "core/session/ArrivalTimes.h"
#include "core/session/SessionBuffer.h"
#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtWidgets/qtestsupport_widgets.h>

#include <cstdio>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr qint64 kMegabyte = 1000 * 1000;
const QByteArray kTail =
    " The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJ......\r\n";

// The index of an hour of 80-column lines at 115200 baud, each read as it comes: a line every
// 82 bytes / 11520 bytes a second, 7.1 ms, with a millisecond of jitter either way.
void pacedText() {
    ArrivalIndex index;
    std::mt19937 random(115200);
    const qint64 lines = 3600 * 11520 / 82;
    qint64 utc = 1797256987000;
    qint64 monotonic = 5000000;
    double due = 0;
    qint64 offset = 0;
    for (qint64 line = 0; line < lines; ++line) {
        due += 82.0 * 1000 / 11520;
        const qint64 at = qint64(due) + qint64(random() % 3) - 1;
        index.addRead(offset, {utc + at, monotonic + at + qint64(random() % 2)});
        offset += 82;
    }
    std::printf("80-column text at 115200 baud, an hour: %.1f MB, %lld stamps, index %.0f KiB "
                "= %.2f %% of the bytes (%.2f bytes a stamp)\n",
                double(offset) / kMegabyte, static_cast<long long>(index.stampCount()),
                double(index.memoryBytes()) / 1024,
                100.0 * double(index.memoryBytes()) / double(offset),
                double(index.memoryBytes()) / double(index.stampCount()));
}

// A flood written to a pseudo-terminal as fast as it takes it, read by the port's reader, every
// read stamped and kept as the session keeps it.
void flood(qint64 megabytes) {
    int device = -1;
    int port = -1;
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&device, &port, nullptr, &raw, nullptr) != 0) {
        std::perror("openpty");
        return;
    }
    ::fcntl(port, F_SETFL, ::fcntl(port, F_GETFL) | O_NONBLOCK);
    const QByteArray text = numberedLines(megabytes * kMegabyte, kTail);
    PortReader reader(std::chrono::milliseconds(33), [] {});
    QString error;
    if (!reader.start(port, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return;
    }
    std::thread writer([&] {
        for (qsizetype sent = 0; sent < text.size();) {
            const ssize_t written = ::write(device, text.constData() + sent,
                                            size_t(std::min<qsizetype>(text.size() - sent, 65536)));
            if (written > 0) {
                sent += written;
            } else {
                pollfd writable{device, POLLOUT, 0};
                ::poll(&writable, 1, 100);
            }
        }
    });
    ArrivalIndex index;
    qint64 offset = 0;
    qint64 reads = 0;
    QElapsedTimer timer;
    timer.start();
    while (offset < text.size()) {
        const PortReader::Taken taken = reader.take(128 * 1024);
        for (const ReadStamp &stamp : taken.stamps) {
            index.addRead(offset, {stamp.utcMs, stamp.monotonicMs});
            offset += stamp.size;
            ++reads;
        }
        if (taken.bytes.isEmpty())
            QThread::usleep(200);
    }
    writer.join();
    reader.stop();
    ::close(device);
    ::close(port);
    std::printf("flood of %lld MB from a pseudo-terminal in %.2f s: %lld stamps of reads taken, "
                "%lld kept (one a millisecond at most), index %.1f KiB = %.4f %% of the bytes\n",
                static_cast<long long>(megabytes), double(timer.nsecsElapsed()) / 1e9,
                static_cast<long long>(reads), static_cast<long long>(index.stampCount()),
                double(index.memoryBytes()) / 1024,
                100.0 * double(index.memoryBytes()) / double(offset));
}

// Shows and hides the times of a 100 MB session, a stamp for each line, in a shown area.
int toggle(qint64 megabytes) {
    SessionBuffer session;
    ArrivalIndex index;
    const ArrivalIndex::Moment connected{1797256987000, 5000000};
    ArrivalTimes times(session, index, connected);
    SessionTextArea area;
    area.setBuffer(session);
    area.setArrivalTimes(&times);
    area.resize(820, 389);
    area.show();
    if (!QTest::qWaitForWindowExposed(&area))
        return 1;
    const QByteArray text = numberedLines(megabytes * kMegabyte, kTail);
    for (qint64 offset = 0; offset < text.size(); offset += kMegabyte) {
        const qint64 end = std::min<qint64>(offset + kMegabyte, text.size());
        for (qint64 line = offset; line < end; line += 82)
            index.addRead(line,
                          {connected.utcMs + line / 82 * 7, connected.monotonicMs + line / 82 * 7});
        session.append(text.mid(offset, end - offset));
        area.showAppended();
    }
    while (area.hasEstimatedRows())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    std::printf("%lld MB session, %lld lines, index %.1f MiB\n", static_cast<long long>(megabytes),
                static_cast<long long>(session.lineCount()),
                double(index.memoryBytes()) / (1024 * 1024));
    for (const ArrivalTimeFormat format :
         {ArrivalTimeFormat::TimeOfDay, ArrivalTimeFormat::DateAndTime,
          ArrivalTimeFormat::SincePreviousLine}) {
        times.setFormat(format);
        for (const bool shown : {true, false}) {
            QCoreApplication::processEvents();
            const qint64 cpuBefore = ProcessFigures::cpuNanoseconds();
            QElapsedTimer timer;
            timer.start();
            area.setTimesShown(shown);
            area.viewport()->repaint();
            QCoreApplication::processEvents();
            std::printf("  %-8s %-21s %7.1f ms (CPU %.1f ms)\n", shown ? "show" : "hide",
                        qPrintable(ArrivalTimeFormats::name(format)),
                        double(timer.nsecsElapsed()) / 1e6,
                        double(ProcessFigures::cpuNanoseconds() - cpuBefore) / 1e6);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    pacedText();
    flood(100);
    return toggle(100);
}
