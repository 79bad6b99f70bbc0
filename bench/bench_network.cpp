// Ports on the network through ser2net, beside the same device on its pseudo-terminal:
//
// - the time automatic detection takes to find a device at 9600 baud (the third trial) over
//   RFC 2217 and on the local pseudo-terminal, and their ratio (the target: at most 1.2);
// - the throughput of a 50 MB flood from the device through ser2net over RFC 2217 and in raw
//   mode, read by the network connection, and their ratio (the target: at least 0.8), with
//   the bytes compared to what the device sent.
//
// ser2net must be installed (Debian's package ser2net). `bench_network 3 50` runs three
// detections of each kind and floods 50 MB.

#include "ProcessFigures.h"
#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "ScriptedKeyboardState.h"
#include "Ser2NetProcess.h"
#include "SimulatorProcess.h"
#include "core/SystemClock.h"
#include "core/prefs/Preferences.h"
#include "core/serial/NetworkConnection.h"
#include "core/serial/QtSerialService.h"
#include "core/session/TerminalSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kMegabyte = 1000 * 1000;

// Seconds until a session on the port has found the device's rate; negative when it did not.
double detectionSeconds(const SerialPortEntry &port) {
    ScriptedDialogs dialogs;
    ScriptedFileDialogs fileDialogs;
    SystemClock clock;
    ScriptedKeyboardState keyboard;
    QtSerialService serial;
    QTemporaryDir folder;
    Preferences preferences({QStringLiteral("TALMOREN TERMINAL"),
                             QStringLiteral("TALMOREN TERMINAL Preferences.txt"),
                             QStringLiteral("TALMOREN TERMINAL Command History.txt")},
                            &dialogs, &keyboard, folder.path());
    preferences.loadDefaultPreferences(false);
    const Services services{&dialogs, &fileDialogs, &clock,      &keyboard,
                            &serial,  nullptr,      &preferences};
    TerminalSession session(services);
    session.choosePort(port);
    QEventLoop loop;
    qint64 found = 0;
    QObject::connect(&session, &TerminalSession::promptRecognized, &loop, [&](qint64 rate) {
        found = rate;
        loop.quit();
    });
    QObject::connect(&session, &TerminalSession::failedPort, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer elapsed;
    elapsed.start();
    session.startConnecting();
    loop.exec();
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    session.close();
    return found == 9600 ? seconds : -1;
}

struct Flood {
    double seconds = -1;
    // This process's CPU time: the terminal's share of the work, ser2net's and the device's
    // apart.
    double cpuSeconds = -1;
    bool exact = false;
};

// Floods bytes from the device through the server at portName into a network connection.
Flood flood(SimulatorProcess &device, const QString &portName, qint64 bytes,
            const QByteArray &expected) {
    NetworkConnection connection;
    connection.setDevice({portName, portName});
    connection.setBaud(14);
    QEventLoop loop;
    bool opened = false;
    QObject::connect(&connection, &SerialConnection::ConnectFinished, &loop, [&](bool ok) {
        opened = ok;
        loop.quit();
    });
    if (!connection.Connect())
        return {};
    loop.exec();
    if (!opened)
        return {};
    QByteArray received;
    received.reserve(bytes);
    QObject::connect(&connection, &SerialConnection::DataReceived, &loop, [&] {
        received += connection.ReadAll();
        if (received.size() >= bytes)
            loop.quit();
    });
    QObject::connect(&connection, &SerialConnection::Error, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 cpuBefore = ProcessFigures::cpuNanoseconds();
    device.request(QStringLiteral("flood %1").arg(bytes));
    loop.exec();
    Flood result;
    result.seconds = elapsed.nsecsElapsed() / 1e9;
    result.cpuSeconds = (ProcessFigures::cpuNanoseconds() - cpuBefore) / 1e9;
    result.exact = received == expected;
    return result;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int detections = arguments.size() > 1 ? arguments.at(1).toInt() : 2;
    const qint64 floodBytes =
        (arguments.size() > 2 ? arguments.at(2).toLongLong() : 50) * kMegabyte;
    if (!Ser2NetProcess::isInstalled()) {
        std::fprintf(stderr, "%s\n", Ser2NetProcess::kMissing);
        return 1;
    }

    SimulatorProcess device;
    if (!device.start(QStringLiteral("NV40"), 9600)) {
        std::fprintf(stderr, "%s\n", qPrintable(device.errorString()));
        return 1;
    }
    Ser2NetProcess server;
    if (!server.start(device.ptyPath(), Ser2NetProcess::Mode::Rfc2217, 1200)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    QList<double> local;
    QList<double> network;
    // The local rounds first: ser2net holds the line (and its lock) for a moment after each of
    // its connections ends.
    for (int round = 0; round < detections; ++round) {
        local.append(detectionSeconds(device.port()));
        std::printf("detection of a 9600 baud device on the pseudo-terminal, round %d: %.3f s\n",
                    round + 1, local.last());
    }
    for (int round = 0; round < detections; ++round) {
        network.append(detectionSeconds({server.portName(), server.portName()}));
        std::printf("detection of a 9600 baud device over RFC 2217, round %d: %.3f s\n", round + 1,
                    network.last());
    }
    const double localMedian = median(local);
    const double networkMedian = median(network);
    std::printf("detection, median: local %.3f s, RFC 2217 through ser2net %.3f s, ratio %.3f "
                "(target at most 1.2)\n",
                localMedian, networkMedian, networkMedian / localMedian);
    server.stop();
    device.stop();

    if (!device.start(QStringLiteral("NV40"), 115200)) {
        std::fprintf(stderr, "%s\n", qPrintable(device.errorString()));
        return 1;
    }
    const QByteArray expected = SimulatorProcess::floodText(floodBytes);
    const double megabytes = double(floodBytes) / kMegabyte;
    double rates[2] = {0, 0};
    const Ser2NetProcess::Mode modes[2] = {Ser2NetProcess::Mode::Raw,
                                           Ser2NetProcess::Mode::Rfc2217};
    const char *names[2] = {"raw", "RFC 2217"};
    for (int mode = 0; mode < 2; ++mode) {
        if (!server.start(device.ptyPath(), modes[mode], 115200)) {
            std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
            return 1;
        }
        const Flood result = flood(device, server.portName(), floodBytes, expected);
        rates[mode] = result.seconds > 0 ? megabytes / result.seconds : 0;
        std::printf("%.0f MB flood through ser2net %s: %.3f s, %.1f MB/s, terminal CPU %.3f s, "
                    "bytes %s\n",
                    megabytes, names[mode], result.seconds, rates[mode], result.cpuSeconds,
                    result.exact ? "exact" : "NOT exact");
        server.stop();
    }
    std::printf("flood throughput, RFC 2217 / raw: %.3f (target at least 0.8)\n",
                rates[0] > 0 ? rates[1] / rates[0] : 0.0);
    return 0;
}
