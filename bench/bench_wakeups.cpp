// How often the connection wakes its owner for a stream at a line's pace: the connection reads
// a pseudo-terminal whose device side writes a piece at a fixed interval, and the owner counts
// its DataReceived. Prints wake-ups, frames spanned and wake-ups a frame for a piece every 2 ms,
// for 921600 baud (a piece every 20 ms), and for a piece every 2 ms after a 24 MB flood.
// Reading every piece as it comes would be several wake-ups a frame; about one is the aim.
//
//     bench_wakeups
#include "core/serial/BaudRateTable.h"
#include "core/serial/QtSerialConnection.h"
#include "tests/support/SimulatorProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

struct Owner {
    explicit Owner(SerialConnection &connection) {
        QObject::connect(&connection, &SerialConnection::DataReceived, &connection,
                         [this, &connection] {
                             ++wakeUps;
                             bytes += connection.ReadAll().size();
                         });
    }
    qint64 bytes = 0;
    int wakeUps = 0;
};

void runUntil(const std::function<bool()> &done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Writes the bytes as fast as the connection takes them.
qint64 flood(int device, Owner &owner, qint64 size) {
    const QByteArray text = SimulatorProcess::floodText(size);
    qint64 sent = 0;
    while (sent < text.size()) {
        pollfd writable{device, POLLOUT, 0};
        if (::poll(&writable, 1, 0) > 0) {
            const ssize_t written = ::write(device, text.constData() + sent,
                                            size_t(std::min<qint64>(text.size() - sent, 65536)));
            if (written > 0)
                sent += written;
        }
        QCoreApplication::processEvents();
    }
    runUntil([&] { return owner.bytes >= sent; }, 60000);
    return sent;
}

// A piece every intervalMs for durationMs; prints the owner's wake-ups over the frames spanned.
void stream(const char *name, int device, Owner &owner, int intervalMs, int durationMs,
            qint64 pieceSize) {
    const qint64 bytesBefore = owner.bytes;
    const int wakeUpsBefore = owner.wakeUps;
    qint64 sent = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const QByteArray piece = SimulatorProcess::floodText(sent + pieceSize).mid(sent);
        if (::write(device, piece.constData(), size_t(piece.size())) == piece.size())
            sent += piece.size();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    timer.start(intervalMs);
    runUntil([&] { return elapsed.elapsed() >= durationMs; }, durationMs + 1000);
    timer.stop();
    const qint64 frames = elapsed.elapsed() / QtSerialConnection::kFrameMs + 1;
    runUntil([&] { return owner.bytes - bytesBefore >= sent; }, 10000);
    const int wakeUps = owner.wakeUps - wakeUpsBefore;
    std::printf("%-28s %6d wake-ups %6lld frames %6.2f a frame %s\n", name, wakeUps,
                static_cast<long long>(frames), double(wakeUps) / double(frames),
                owner.bytes - bytesBefore == sent ? "all bytes" : "BYTES MISSING");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int device = -1;
    int port = -1;
    char portPath[256] = {};
    if (::openpty(&device, &port, portPath, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "bench_wakeups: no pseudo-terminal\n");
        return 1;
    }
    QtSerialConnection connection;
    Owner owner(connection);
    connection.setDevice({QStringLiteral("pty"), QString::fromLocal8Bit(portPath)});
    connection.setBaud(BaudRateTable::codeForRate(115200));
    if (!connection.Connect()) {
        std::fprintf(stderr, "bench_wakeups: %s\n", qPrintable(connection.errorString()));
        return 1;
    }
    ::close(port);
    ::fcntl(device, F_SETFL, ::fcntl(device, F_GETFL) | O_NONBLOCK);

    stream("a piece every 2 ms", device, owner, 2, 2000, 24);
    stream("921600 baud, every 20 ms", device, owner, 20, 4000, 1843);
    flood(device, owner, 24'000'000);
    stream("every 2 ms after a flood", device, owner, 2, 2000, 24);
    connection.Close();
    ::close(device);
    return 0;
}
