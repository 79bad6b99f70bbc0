#pragma once

#include "core/serial/SerialService.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the device simulator (tools/simulator, talmoren-simulator) as a child process: a
// simulated NV30, NV40 or VEK2 on a real pseudo-terminal, for end-to-end tests.
//
//     SimulatorProcess simulator;
//     QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));
//     connection.setDevice(simulator.port());   // QtSerialService lists it too, by portName()
//     ... Connect, write "\r", expect "\r\nNV40>" ...
//     QTRY_COMPARE(simulator.recorded(), expectedBytes);
//
// The device answers only while the port side's speed equals its rate: a carriage return with
// CR LF and its prompt (">", "NV40>", "VEK2>"), typed characters with their echo, and the
// commands help, ver, rate, echo <text>, list and flood <bytes>. At any other speed it sends
// noise (NUL, 0x80-0xFF and other bytes, never a line feed), or nothing with
// start(..., {"--wrong-speed", "silent"}).
//
// The first start() points XDG_RUNTIME_DIR at a private temporary folder (mode 0700) that
// lasts until the test process ends, so the simulator's link and the port list meet there
// and the user's real runtime folder is left alone. Call useTemporaryRuntimeFolder() first
// when the test asks QStandardPaths for anything before that.
//
// All calls block (without running the event loop) until the simulator answers or
// kTimeoutMilliseconds pass. The destructor stops the simulator, which removes its link.
class SimulatorProcess {
public:
    static constexpr int kTimeoutMilliseconds = 10000;

    SimulatorProcess() = default;
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;
    ~SimulatorProcess();

    // Returns the folder; the same one on every call.
    static QString useTemporaryRuntimeFolder();

    // Starts a device of the model at its rate and waits until its port can be opened.
    // arguments are added to the simulator's command line, for instance
    // {"--name", "Bench NV30"} or {"--wrong-speed", "silent"} (talmoren-simulator --help).
    bool start(const QString &model, qint64 rate, const QStringList &arguments = {});
    // Asks the simulator to end and waits for it; harmless when it is not running.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // The simulator's process, for a signal sent to it.
    qint64 processId() const { return m_process.processId(); }
    // Waits until the simulator has ended by itself; false when it still runs after the time.
    bool waitForExit(int milliseconds) { return m_process.waitForFinished(milliseconds); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    QString errorString() const { return m_errorString; }

    // The port as QtSerialService lists it: the link's name and path.
    SerialPortEntry port() const { return {portName(), linkPath()}; }
    QString portName() const;
    QString linkPath() const { return m_linkPath; }
    // The pseudo-terminal itself (it changes when the device comes back after vanishing).
    QString ptyPath() const { return m_ptyPath; }

    // Sends one control line and returns the simulator's answer, e.g. "ok flood" or
    // "speed 9600"; empty when it did not answer in time. Control lines:
    //   speed                    the line speed the port side has set ("speed <n>")
    //   pending                  bytes sent to the port side not yet read there
    //   send <text>              sends the text at once, at any speed (\r \n \t \\ \xHH)
    //   flood <bytes>            numbered text lines ("00000001 The quick ..." CR LF), at once
    //   silent | speak           stops or resumes answering
    //   wrong-speed noise|silent
    //   vanish | return          like an unplugged and replugged adapter
    //   vanish <ms>              vanishes <ms> after the port side has read everything sent
    //   lines <count> <ms>       numbered lines as flood's, one every <ms>
    //   hangup <ms>              vanishes <ms> after the last byte queued (a stream's too) is
    //                            written, whether or not the port side has read it
    //   hold | release           stops or resumes reading, so what the port writes queues up
    QString request(const QString &line);
    // The port side's speed, or -1 when the simulator did not say.
    qint64 portSpeed();
    // Adds the columns "stream" and "hangUp" (control lines) and "bytes" (how many the device
    // sends), and the rows of a device that sends and then hangs up: floods with a hang-up once
    // the port side has read everything, and lines at a pace with a hang-up a set time after the
    // last is written, read or not.
    static void addHangUpRows();
    // Sends the stream and the hang-up of such a row and waits, without running the event loop,
    // until the device has gone: the port's reader must not need one.
    bool sendThenHangUp(const QString &stream, const QString &hangUp);
    // Waits, without running the event loop, until the simulator prints this line on its own
    // (for instance "vanished"); false when it does not in time.
    bool waitForLine(const QString &line);
    // Closes the device side (the port fails in the application) and removes the link.
    bool vanish();
    // Comes back on a new pseudo-terminal under the same link.
    bool comeBack();

    // Every byte the device has heard since start(), in order.
    QByteArray recorded() const;

    // What "flood <count>" and --banner <count> send: numbered lines
    // ("00000001 The quick brown fox jumps over the lazy dog" CR LF), cut at count bytes.
    static QByteArray floodText(qint64 count);

private:
    bool readLine(QString *line);
    void take(const QString &line);

    QProcess m_process;
    QTemporaryDir m_folder;
    QString m_ptyPath;
    QString m_linkPath;
    QString m_errorString;
};
