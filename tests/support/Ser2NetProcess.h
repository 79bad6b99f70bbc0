#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Runs ser2net (Debian's package ser2net) as a child process serving one serial device (a
// simulator's pseudo-terminal) on a free port of 127.0.0.1, with a configuration written for
// it: telnet with the COM port control option of RFC 2217, or raw TCP. The device's line is
// set to initialRate, 8N1, without modem lines. Unprivileged: its files lie in a temporary
// folder.
//
//     if (!Ser2NetProcess::isInstalled()) QSKIP(Ser2NetProcess::kMissing);
//     Ser2NetProcess server;
//     QVERIFY2(server.start(simulator.ptyPath(), Ser2NetProcess::Mode::Rfc2217, 9600),
//              qPrintable(server.errorString()));
//     connection.setDevice({server.portName(), server.portName()});
//
// start() returns once the server takes connections (tried by connecting, since it is not
// told), stop() once it has ended; start() again serves the same port.
class Ser2NetProcess {
public:
    enum class Mode { Rfc2217, Raw };

    static constexpr int kTimeoutMilliseconds = 10000;
    static constexpr const char *kMissing =
        "ser2net is not installed (scripts/install-deps.sh installs it)";

    Ser2NetProcess() = default;
    Ser2NetProcess(const Ser2NetProcess &) = delete;
    Ser2NetProcess &operator=(const Ser2NetProcess &) = delete;
    ~Ser2NetProcess();

    static QString program();
    static bool isInstalled() { return !program().isEmpty(); }
    // True when the tests must not skip what needs ser2net: CI installs it.
    static bool isRequired() { return qEnvironmentVariableIsSet("CI"); }

    bool start(const QString &devicePath, Mode mode, qint64 initialRate);
    // Serves the same device on the same port again.
    bool restart();
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    quint16 port() const { return m_port; }
    // rfc2217://127.0.0.1:port or tcp://127.0.0.1:port.
    QString portName() const;
    QString errorString() const { return m_errorString; }

    // A port of 127.0.0.1 that nothing listens at, as the system had it a moment ago.
    static quint16 freePort();
    // Whether something takes connections at the port of 127.0.0.1.
    static bool takesConnections(quint16 port);

private:
    bool run();

    QProcess m_process;
    QTemporaryDir m_folder;
    QString m_devicePath;
    Mode m_mode = Mode::Rfc2217;
    qint64 m_rate = 9600;
    quint16 m_port = 0;
    QString m_errorString;
};
