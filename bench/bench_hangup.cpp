// How often a device's last words survive its hang-up: the simulator streams numbered lines a
// few milliseconds apart and hangs up a set time after its last write, read or not; the kernel
// throws away what is still unread then. Alternately the terminal's connection (with its event
// loop blocked until the device has gone, as a busy window's is) and a plain reader thread
// that reads as soon as poll() says so, the floor of any program on this machine.
//
//     bench_hangup [runs] [lines] [interval-ms] [hang-up-ms]      (default 10 400 2 5)
#include "core/serial/BaudRateTable.h"
#include "core/serial/QtSerialConnection.h"
#include "tests/support/SimulatorProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

qint64 keptByTheConnection(int lines, int intervalMs, int hangUpMs) {
    SimulatorProcess simulator;
    if (!simulator.start(QStringLiteral("NV40"), 115200))
        return -1;
    QtSerialConnection connection;
    QByteArray received;
    bool failed = false;
    QObject::connect(&connection, &SerialConnection::DataReceived, &connection,
                     [&] { received += connection.ReadAll(); });
    QObject::connect(&connection, &SerialConnection::Error, &connection, [&] { failed = true; });
    connection.setDevice(simulator.port());
    connection.setBaud(BaudRateTable::codeForRate(115200));
    if (!connection.Connect() ||
        !simulator.sendThenHangUp(QStringLiteral("lines %1 %2").arg(lines).arg(intervalMs),
                                  QStringLiteral("hangup %1").arg(hangUpMs)))
        return -1;
    for (QDeadlineTimer deadline(10000); !failed && !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return received.size();
}

qint64 keptByAPlainReader(int lines, int intervalMs, int hangUpMs) {
    SimulatorProcess simulator;
    if (!simulator.start(QStringLiteral("NV40"), 115200))
        return -1;
    const int port =
        ::open(QFile::encodeName(simulator.ptyPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (port < 0)
        return -1;
    termios raw{};
    ::tcgetattr(port, &raw);
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B115200);
    ::tcsetattr(port, TCSANOW, &raw);
    std::atomic<qint64> kept = 0;
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            pollfd readable{port, POLLIN, 0};
            ::poll(&readable, 1, -1);
            const ssize_t got = ::read(port, buffer, sizeof buffer);
            if (got > 0)
                kept += got;
            else if (!(got < 0 && errno == EAGAIN && !(readable.revents & POLLHUP)))
                return;
        }
    });
    const bool ran =
        simulator.sendThenHangUp(QStringLiteral("lines %1 %2").arg(lines).arg(intervalMs),
                                 QStringLiteral("hangup %1").arg(hangUpMs));
    reader.join();
    ::close(port);
    return ran ? kept.load() : -1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int runs = arguments.value(1, QStringLiteral("10")).toInt();
    const int lines = arguments.value(2, QStringLiteral("400")).toInt();
    const int intervalMs = arguments.value(3, QStringLiteral("2")).toInt();
    const int hangUpMs = arguments.value(4, QStringLiteral("5")).toInt();
    const qint64 sent = SimulatorProcess::floodText(1000).indexOf('\n') + 1;
    const qint64 expected = sent * lines;

    int wholeConnection = 0;
    int wholeReader = 0;
    std::printf("%d lines %d ms apart, hang-up %d ms after the last: bytes kept of %lld\n", lines,
                intervalMs, hangUpMs, expected);
    std::printf("run  connection  plain reader\n");
    for (int run = 1; run <= runs; ++run) {
        const qint64 byConnection = keptByTheConnection(lines, intervalMs, hangUpMs);
        const qint64 byReader = keptByAPlainReader(lines, intervalMs, hangUpMs);
        wholeConnection += byConnection == expected;
        wholeReader += byReader == expected;
        std::printf("%3d  %10lld  %12lld\n", run, byConnection, byReader);
        std::fflush(stdout);
    }
    std::printf("whole: connection %d of %d, plain reader %d of %d\n", wholeConnection, runs,
                wholeReader, runs);
    return 0;
}
