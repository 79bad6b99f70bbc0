/*
 * Runs ser2net as a child process for one serial device on a local port. The program writes its
 * YAML configuration into a temporary folder, starts ser2net and polls the port until it accepts
 * connections. start() picks a port and retries on failure. restart() and run() reuse the stored
 * device, mode, rate and port. stop() ends the child, first politely and then by force.
 */
#include "Ser2NetProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

Ser2NetProcess::~Ser2NetProcess() {
    stop();
}

QString Ser2NetProcess::program() {
    // Debian puts it in /usr/sbin, which an unprivileged user's PATH often lacks.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

// Port 0 lets the system choose. The probe closes when it goes out of scope, so the port is free
// but unreserved.
quint16 Ser2NetProcess::freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool Ser2NetProcess::takesConnections(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Waits at most one second, so each poll in run() costs at most that much.
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}

QString Ser2NetProcess::portName() const {
    return (m_mode == Mode::Rfc2217 ? QStringLiteral("rfc2217://127.0.0.1:")
                                    : QStringLiteral("tcp://127.0.0.1:")) +
           QString::number(m_port);
}

bool Ser2NetProcess::start(const QString &devicePath, Mode mode, qint64 initialRate) {
    // Any running server is ended first, so a second start() never leaves two children.
    stop();
    m_devicePath = devicePath;
    m_mode = mode;
    m_rate = initialRate;
    // Another program may take the free port before ser2net does: then another one is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        // A zero port means no port could be found, and run() is not tried.
        if (m_port != 0 && run())
            return true;
        // A failed run can leave ser2net running, for instance when it never took connections, so
        // it is ended before the next port is tried.
        stop();
    }
    return false;
}

bool Ser2NetProcess::restart() {
    stop();
    // m_port is kept, so the server comes back at the same address.
    return run();
}

bool Ser2NetProcess::run() {
    if (!m_folder.isValid()) {
        m_errorString = QStringLiteral("no temporary folder for ser2net");
        return false;
    }
    const QString accepter =
        (m_mode == Mode::Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,")
                                 : QStringLiteral("tcp,127.0.0.1,")) +
        QString::number(m_port);
    // With rate 9600 the connector reads serialdev,<device>,9600n81,local: 8 data bits, no parity
    // and 1 stop bit.
    const QByteArray configuration = QStringLiteral("%YAML 1.1\n---\n"
                                                    "connection: &device\n"
                                                    "  accepter: %1\n"
                                                    "  connector: serialdev,%2,%3n81,local\n")
                                         .arg(accepter, m_devicePath, QString::number(m_rate))
                                         .toUtf8();
    const QString configPath = m_folder.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(configuration) != configuration.size()) {
        m_errorString = configPath + QStringLiteral(": ") + file.errorString();
        return false;
    }
    file.close();
    m_process.setProgram(program());
    m_process.setArguments({QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"),
                            configPath, QStringLiteral("-P"),
                            m_folder.filePath(QStringLiteral("ser2net.pid"))});
    // Merged channels let one readAll() report whatever ser2net printed to either channel when it
    // fails.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(kTimeoutMilliseconds)) {
        m_errorString = QStringLiteral("ser2net did not start: ") + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kTimeoutMilliseconds);
    while (!deadline.hasExpired()) {
        // A child that exits during the wait, for instance over a bad configuration, fails at once
        // instead of waiting out the deadline.
        if (m_process.state() == QProcess::NotRunning) {
            m_errorString =
                QStringLiteral("ser2net ended: ") + QString::fromLocal8Bit(m_process.readAll());
            return false;
        }
        if (takesConnections(m_port))
            return true;
        // Between polls the thread sleeps without running the event loop.
        QThread::msleep(20);
    }
    m_errorString = QStringLiteral("ser2net did not take connections at port %1: %2")
                        .arg(m_port)
                        .arg(QString::fromLocal8Bit(m_process.readAll()));
    return false;
}

void Ser2NetProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // terminate() asks the child to end. kill() follows only if it has not ended within the
    // timeout.
    m_process.terminate();
    if (!m_process.waitForFinished(kTimeoutMilliseconds)) {
        m_process.kill();
        m_process.waitForFinished(kTimeoutMilliseconds);
    }
}
