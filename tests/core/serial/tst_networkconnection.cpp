/*
 * Runs NetworkConnection and TerminalSession over TCP against a ser2net process that serves a
 * simulated NV40 device's pseudo-terminal, and against small telnet servers the tests build
 * in-process. startServed starts the simulator at the device's rate, then the server on the
 * simulator's pty at the server's own rate. init stops both before each test, so no test inherits
 * another test's processes. RealSession wires a TerminalSession to the real serial service and
 * clock, with scripted dialogs and keyboard. commandsIn decodes what a fake server heard into
 * readable telnet commands, so the tests can check which RFC 2217 requests were sent.
 */
#include "ScriptedDialogs.h"
#include "ScriptedFileDialogs.h"
#include "ScriptedKeyboardState.h"
#include "Ser2NetProcess.h"
#include "SimulatorProcess.h"
#include "core/SystemClock.h"
#include "core/prefs/Preferences.h"
#include "core/serial/NetworkConnection.h"
#include "core/serial/QtSerialService.h"
#include "core/serial/TelnetCodec.h"
#include "core/session/TerminalSession.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The bytes a telnet client hears from a server, one per line: "WILL 44", "SB 44 01 ...".
QStringList commandsIn(const QByteArray &stream) {
    QStringList commands;
    TelnetCodec codec;
    TelnetCodec::Handler handler;
    // Plain data is dropped, because only the negotiation matters to the tests.
    handler.data = [](QByteArrayView) {};
    // Option numbers print as unsigned decimal, so the COM port option shows as 44, and
    // subnegotiation payloads print as space-separated hex, which tests match as text such as "SB
    // 44 02 08".
    handler.negotiation = [&](char verb, char option) {
        const char *name = verb == TelnetCodec::kWill   ? "WILL"
                           : verb == TelnetCodec::kWont ? "WONT"
                           : verb == TelnetCodec::kDo   ? "DO"
                                                        : "DONT";
        commands.append(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(quint8(option)));
    };
    handler.subnegotiation = [&](char option, const QByteArray &payload) {
        commands.append(QStringLiteral("SB %1 %2")
                            .arg(quint8(option))
                            .arg(QString::fromLatin1(payload.toHex(' '))));
    };
    // The whole stream is decoded in one pass, so the list keeps the order in which the commands
    // came.
    codec.decode(stream, handler);
    return commands;
}

// A telnet server of the test's own on a free port of 127.0.0.1: it answers the client's
// offer of the COM port option with the answer given (DONT, WONT, or DO without ever
// confirming a request) and keeps everything it is sent.
class TinyTelnetServer : public QObject {
public:
    // Listening on port 0 lets the system pick a free port, which portName reads back; send needs
    // a client to have connected first.
    explicit TinyTelnetServer(char answer) : m_answer(answer) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            connect(m_client, &QTcpSocket::readyRead, this, [this] {
                const qsizetype before = m_heard.size();
                m_heard += m_client->readAll();
                // The answer is sent once, on the first read from the client; later reads are only
                // kept.
                if (before == 0)
                    m_client->write(
                        TelnetCodec::negotiation(m_answer, TelnetCodec::kComPortOption));
            });
        });
    }
    QString portName() const {
        // The rfc2217 scheme makes the session open a telnet connection with COM port control to
        // this port.
        return QStringLiteral("rfc2217://127.0.0.1:") + QString::number(m_server.serverPort());
    }
    QByteArray heard() const { return m_heard; }
    void send(const QByteArray &bytes) { m_client->write(bytes); }

private:
    const char m_answer;
    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    // Holds everything received, telnet framing included, so the tests can decode it with
    // commandsIn.
    QByteArray m_heard;
};

// A session on the real serial service and the system's clock, as a window has it.
struct RealSession {
    // The member objects are built before this body runs, so the services list can point at them,
    // and the session is made last from that list.
    RealSession() {
        preferences.loadDefaultPreferences(false);
        services = {&dialogs, &fileDialogs, &clock, &keyboard, &serial, nullptr, &preferences};
        session = std::make_unique<TerminalSession>(services);
    }
    // Both fields of the chosen port get the same URL.
    void choose(const QString &name) { session->choosePort({name, name}); }

    ScriptedDialogs dialogs;
    ScriptedFileDialogs fileDialogs;
    SystemClock clock;
    ScriptedKeyboardState keyboard;
    QtSerialService serial;
    // Declared before preferences because members are built in declaration order, and preferences
    // needs this folder's path when it is built.
    QTemporaryDir preferencesFolder;
    Preferences preferences{{QStringLiteral("TALMOREN TERMINAL"),
                             QStringLiteral("TALMOREN TERMINAL Preferences.txt"),
                             QStringLiteral("TALMOREN TERMINAL Command History.txt")},
                            &dialogs,
                            &keyboard,
                            preferencesFolder.path()};
    Services services;
    // Declared last, so it is destroyed first, before the services it was given pointers to.
    std::unique_ptr<TerminalSession> session;
};

// Detection can run six trials, each waiting up to 2.5 seconds, which is 15 seconds before
// connecting is counted, so detection gets 30 seconds instead of the 5 seconds other steps get.
constexpr int kDetectionMs = 30000;

} // namespace

class NetworkConnectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void detectionFindsTheRateOverRfc2217();
    void rawPortOpensAtOnce();
    void everyByteBothWays_data();
    void everyByteBothWays();
    void floodArrivesExact_data();
    void floodArrivesExact();
    void serverRestartedReconnects();
    void refusedPortSaysSo();
    void unresolvableNameSaysSo();
    void serverThatDoesNotAnswerSaysSo();
    void refusedComPortOpensAsRaw_data();
    void refusedComPortOpensAsRaw();
    void unconfirmedRequestDoesNotStopTheSession();
    void bytesBeforeTheRateIsConfirmedAreDropped();
    void simulatorAnswersAfterServerClosesAndReopens();

private:
    // On failure this logs the process's error text and returns false, so the QVERIFY around it
    // fails with a reason in the log.
    bool startServed(Ser2NetProcess::Mode mode, qint64 deviceRate, qint64 serverRate);

    SimulatorProcess m_simulator;
    Ser2NetProcess m_server;
};

void NetworkConnectionTest::init() {
    // Runs before each test function and stops the server before the simulator whose pty it
    // serves.
    m_server.stop();
    m_simulator.stop();
}

bool NetworkConnectionTest::startServed(Ser2NetProcess::Mode mode, qint64 deviceRate,
                                        qint64 serverRate) {
    if (!m_simulator.start(QStringLiteral("NV40"), deviceRate)) {
        qWarning("%s", qPrintable(m_simulator.errorString()));
        return false;
    }
    if (!m_server.start(m_simulator.ptyPath(), mode, serverRate)) {
        qWarning("%s", qPrintable(m_server.errorString()));
        return false;
    }
    return true;
}

// Skips where ser2net is missing, except in CI, whose install script brings it.
#define REQUIRE_SER2NET()                                                                          \
    do {                                                                                           \
        if (!Ser2NetProcess::isInstalled()) {                                                      \
            if (Ser2NetProcess::isRequired())                                                      \
                QFAIL(Ser2NetProcess::kMissing);                                                   \
            QSKIP(Ser2NetProcess::kMissing);                                                       \
        }                                                                                          \
    } while (false)

void NetworkConnectionTest::detectionFindsTheRateOverRfc2217() {
    REQUIRE_SER2NET();
    // The server starts the line at 9600; the device runs at 19200, the second trial's rate.
    QVERIFY(startServed(Ser2NetProcess::Mode::Rfc2217, 19200, 9600));
    RealSession real;
    TerminalSession &session = *real.session;
    // promptRecognized carries the rate at which the device's prompt was seen.
    QSignalSpy found(&session, &TerminalSession::promptRecognized);
    real.choose(m_server.portName());
    session.startConnecting();
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, kDetectionMs);
    // 115200 is tried first and fails, so 19200 is found on the second trial; the server's own
    // 9600 is never the answer.
    QCOMPARE(found.first().first().toLongLong(), 19200);
    QCOMPARE(session.phase(), TerminalSession::Phase::InSession);
    QCOMPARE(session.introText(), QStringLiteral("Connection Active on ") + m_server.portName() +
                                      QStringLiteral(" at 19200 baud"));
    const QString details = QString::fromLatin1(session.detailText().bytes());
    QVERIFY2(details.contains(QStringLiteral("Testing Baud Rate 115200\n")), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("Proper response not received at Baud Rate 115200")),
             qPrintable(details));
    // The simulator's pty reports the rate the server set on the line, so the rate must have been
    // sent over RFC 2217, not only used locally.
    QCOMPARE(m_simulator.portSpeed(), 19200);
    // The session goes on at the rate found.
    session.sendCommand(QStringLiteral("rate"), true);
    // The device's answer to the rate command must name 19200.
    QTRY_VERIFY_WITH_TIMEOUT(session.sessionText().bytes().contains("19200"), 5000);
}

void NetworkConnectionTest::rawPortOpensAtOnce() {
    REQUIRE_SER2NET();
    QVERIFY(startServed(Ser2NetProcess::Mode::Raw, 9600, 9600));
    RealSession real;
    TerminalSession &session = *real.session;
    QSignalSpy started(&session, &TerminalSession::sessionStarted);
    real.choose(m_server.portName());
    // Timed from just before connecting, to show that no detection trial ran.
    QElapsedTimer elapsed;
    elapsed.start();
    session.startConnecting();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 5000);
    // No trial: a trial alone waits 2.5 seconds for an answer that does not come.
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    // The kind of start is read out of the spy's QVariant; a raw server sets the rate itself, so
    // no rate is asked for.
    QCOMPARE(started.first().first().value<TerminalSession::SessionStart>(),
             TerminalSession::SessionStart::RateSetByServer);
    QVERIFY(session.rateIsSetByServer());
    QCOMPARE(session.introText(), QStringLiteral("Connection Active on ") + m_server.portName() +
                                      QStringLiteral(" (rate set by the server)"));
    // No trial text in the details shows that detection was skipped, not merely quick.
    QVERIFY(!session.detailText().bytes().contains("Testing Baud Rate"));
    session.sendCommand(QStringLiteral("ver"), true);
    // NV40> is the simulator's prompt, so its arrival shows the bytes made the round trip.
    QTRY_VERIFY_WITH_TIMEOUT(session.sessionText().bytes().contains("NV40>"), 5000);
}

void NetworkConnectionTest::everyByteBothWays_data() {
    QTest::addColumn<Ser2NetProcess::Mode>("mode");
    QTest::newRow("rfc2217") << Ser2NetProcess::Mode::Rfc2217;
    QTest::newRow("raw") << Ser2NetProcess::Mode::Raw;
}

void NetworkConnectionTest::everyByteBothWays() {
    REQUIRE_SER2NET();
    QFETCH(Ser2NetProcess::Mode, mode);
    QVERIFY(startServed(mode, 9600, 9600));
    QVERIFY(m_simulator.request(QStringLiteral("silent")) == QLatin1String("ok silent"));
    NetworkConnection connection;
    connection.setDevice({m_server.portName(), m_server.portName()});
    // Code 8 is 9600, the same rate the device and the server use.
    connection.setBaud(8);
    QSignalSpy finished(&connection, &SerialConnection::ConnectFinished);
    // Connect returning true only means the attempt started; the outcome is the first argument of
    // ConnectFinished.
    QVERIFY(connection.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QVERIFY2(finished.first().first().toBool(), qPrintable(connection.errorString()));

    // 255 alone, doubled, before and after a telnet command's bytes, and CR NUL.
    const QByteArray sent("\xff\xff\x01\xff\xfa\x2c\xff\xf0\r\0\r\n\xff", 13);
    // recorded must equal sent byte for byte in both modes, so any escaping the connection adds
    // must be undone on the way to the device.
    connection.Write(sent);
    QTRY_COMPARE_WITH_TIMEOUT(m_simulator.recorded(), sent, 5000);

    // The stamps of each read cover what it brought once the telnet framing is out.
    QByteArray received;
    // stamped sums the sizes of all stamps and must equal the bytes delivered, so no stamp may
    // count framing that was removed.
    qint64 stamped = 0;
    connect(&connection, &SerialConnection::DataReceived, this, [&] {
        received += connection.ReadAll();
        for (const ReadStamp &stamp : connection.stampsOfLastRead()) {
            QVERIFY(stamp.size > 0 && stamp.utcMs > 0);
            stamped += stamp.size;
        }
    });
    // The simulator's send takes escaped text; it sends bytes that look like a telnet command, a
    // lone 255, CR NUL and a doubled 255.
    QCOMPARE(m_simulator.request(QStringLiteral("send \\xff\\xfb\\x2c\\xff\\r\\x00\\xff\\xff")),
             QStringLiteral("ok send"));
    // All of it must arrive as plain data; over RFC 2217 each 255 travels doubled and the
    // connection turns it back into one.
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("\xff\xfb\x2c\xff\r\0\xff\xff", 8), 5000);
    QCOMPARE(stamped, received.size());
}

void NetworkConnectionTest::floodArrivesExact_data() {
    // Runs the flood in the same two modes as everyByteBothWays.
    everyByteBothWays_data();
}

void NetworkConnectionTest::floodArrivesExact() {
    REQUIRE_SER2NET();
    QFETCH(Ser2NetProcess::Mode, mode);
    QVERIFY(startServed(mode, 115200, 115200));
    NetworkConnection connection;
    connection.setDevice({m_server.portName(), m_server.portName()});
    // Code 14 is 115200, the rate of both the device and the server.
    connection.setBaud(14);
    QSignalSpy finished(&connection, &SerialConnection::ConnectFinished);
    QVERIFY(connection.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QVERIFY2(finished.first().first().toBool(), qPrintable(connection.errorString()));
    QByteArray received;
    connect(&connection, &SerialConnection::DataReceived, this,
            [&] { received += connection.ReadAll(); });
    // Three million bytes are far more than one read brings, so the flood must cross many reads
    // intact.
    constexpr qint64 kFlood = 3000000;
    QCOMPARE(m_simulator.request(QStringLiteral("flood %1").arg(kFlood)),
             QStringLiteral("ok flood"));
    // The wait is for at least the flood size, then the size must match exactly, so extra bytes
    // fail instead of being cut off.
    QTRY_VERIFY_WITH_TIMEOUT(received.size() >= kFlood, 30000);
    QCOMPARE(received.size(), kFlood);
    // Comparing against floodText makes lost, reordered or repeated bytes fail even when the count
    // is right.
    QVERIFY(received == SimulatorProcess::floodText(kFlood));
}

void NetworkConnectionTest::serverRestartedReconnects() {
    REQUIRE_SER2NET();
    // The device runs at 115200, the first trial's rate, while the server starts the line at 9600.
    QVERIFY(startServed(Ser2NetProcess::Mode::Rfc2217, 115200, 9600));
    RealSession real;
    TerminalSession &session = *real.session;
    QSignalSpy lost(&session, &TerminalSession::connectionLost);
    QSignalSpy restored(&session, &TerminalSession::connectionRestored);
    real.choose(m_server.portName());
    session.startConnecting();
    QTRY_COMPARE_WITH_TIMEOUT(session.phase(), TerminalSession::Phase::InSession, kDetectionMs);

    // Stopping the server closes the TCP connection, which the session reports as lost with the
    // connection's server-closed message.
    m_server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
    QCOMPARE(lost.first().first().toString(),
             QString::fromLatin1(NetworkConnection::kServerClosedMessage));
    QVERIFY(session.connectionIsLost());
    QVERIFY2(session.introText().startsWith(QStringLiteral("Connection lost: ")),
             qPrintable(session.introText()));
    // The server is down for a while: each try says why it failed.
    QTRY_VERIFY_WITH_TIMEOUT(session.introText().contains(QStringLiteral("refused")), 5000);

    // The restarted server no longer holds the session's rate, so the reconnect has to ask for it
    // again, as the portSpeed check below shows.
    QVERIFY2(m_server.restart(), qPrintable(m_server.errorString()));
    // The restore waits for a reconnect attempt that comes after the restart, so it gets more time
    // than the loss did.
    QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 15000);
    QVERIFY(!session.connectionIsLost());
    QVERIFY2(session.introText().startsWith(QStringLiteral("Connection Active on ") +
                                            m_server.portName() +
                                            QStringLiteral(" at 115200 baud (reconnected at ")),
             qPrintable(session.introText()));
    // One loss and one restore leave two connection marks.
    QCOMPARE(session.connectionMarks().size(), 2);
    // Back at the session's rate, which the server had forgotten.
    QTRY_COMPARE_WITH_TIMEOUT(m_simulator.portSpeed(), 115200, 5000);
    session.sendCommand(QStringLiteral("echo again"), true);
    // "again" followed by the prompt shows that the device echoed the command at the restored
    // rate.
    QTRY_VERIFY_WITH_TIMEOUT(session.sessionText().bytes().contains("again\r\nNV40>"), 5000);
}

void NetworkConnectionTest::refusedPortSaysSo() {
    // Nothing listens at the port freePort returns, so the connect is refused.
    const quint16 port = Ser2NetProcess::freePort();
    RealSession real;
    TerminalSession &session = *real.session;
    QSignalSpy failed(&session, &TerminalSession::failedPort);
    real.choose(QStringLiteral("rfc2217://127.0.0.1:%1").arg(port));
    session.startConnecting();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
    // A failed port sends the session back to choosing a port.
    QCOMPARE(session.phase(), TerminalSession::Phase::ChoosingPort);
    // The message names the host and port taken from the URL.
    QCOMPARE(session.connection().errorString(),
             QStringLiteral("The connection was refused by 127.0.0.1:%1: no server takes "
                            "connections at that port.")
                 .arg(port));
}

void NetworkConnectionTest::unresolvableNameSaysSo() {
    NetworkConnection connection;
    // .invalid is a reserved top-level domain, so the name never resolves.
    const QString name = QStringLiteral("tcp://no-such-console.invalid:2217");
    connection.setDevice({name, name});
    QSignalSpy finished(&connection, &SerialConnection::ConnectFinished);
    QVERIFY(connection.Connect());
    // Name lookup is asynchronous: Connect returns true, the connection is not open yet, and the
    // failure comes later through ConnectFinished.
    QVERIFY(!connection.isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(connection.errorString(),
             QStringLiteral("The name no-such-console.invalid was not found."));
}

void NetworkConnectionTest::serverThatDoesNotAnswerSaysSo() {
    // A server that takes no connection from its queue, which is full: the system drops further
    // attempts unanswered.
    QTcpServer server;
    // With no pending connections allowed and a backlog of 0, the system's queue for this port
    // fills after a few connections.
    server.setMaxPendingConnections(0);
    server.setListenBacklogSize(0);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> queued;
    // Adds up to four queued sockets; the first one that cannot connect within 300 ms shows the
    // queue is full, and the loop stops.
    for (int filled = 0; filled < 4; ++filled) {
        queued.push_back(std::make_unique<QTcpSocket>());
        queued.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!queued.back()->waitForConnected(300))
            break;
    }
    NetworkConnection connection;
    const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    connection.setDevice({name, name});
    QSignalSpy finished(&connection, &SerialConnection::ConnectFinished);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(connection.Connect());
    // The wait is twice the no-answer limit, so the failure must come from the connection's own
    // timeout and not from the system.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 2 * NetworkConnection::kNoAnswerMilliseconds);
    QCOMPARE(finished.first().first().toBool(), false);
    // The failure must not come before the limit, allowing 100 ms for timer rounding.
    QVERIFY(elapsed.elapsed() >= NetworkConnection::kNoAnswerMilliseconds - 100);
    QCOMPARE(
        connection.errorString(),
        QStringLiteral("No answer from 127.0.0.1:%1 within 5 seconds.").arg(server.serverPort()));
}

void NetworkConnectionTest::refusedComPortOpensAsRaw_data() {
    // The server refuses the COM port option, once with each refusing verb.
    QTest::addColumn<char>("answer");
    QTest::newRow("DONT") << TelnetCodec::kDont;
    QTest::newRow("WONT") << TelnetCodec::kWont;
}

void NetworkConnectionTest::refusedComPortOpensAsRaw() {
    QFETCH(char, answer);
    // This server refuses the option on the first bytes it hears.
    TinyTelnetServer server(answer);
    RealSession real;
    TerminalSession &session = *real.session;
    QSignalSpy started(&session, &TerminalSession::sessionStarted);
    real.choose(server.portName());
    session.startConnecting();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 5000);
    QCOMPARE(started.first().first().value<TerminalSession::SessionStart>(),
             TerminalSession::SessionStart::RateSetByServer);
    // A refused option still opens the session, as raw, and the intro says why.
    QCOMPARE(session.introText(),
             QStringLiteral("Connection Active on ") + server.portName() +
                 QStringLiteral(" (rate control is off: the server refused it)"));
    QVERIFY(session.detailText().bytes().contains("rate control is off"));
    // Still telnet: a 255 goes doubled, and one that comes doubled is one.
    session.sendControlCharacter(char(0xff));
    QTRY_VERIFY_WITH_TIMEOUT(server.heard().endsWith("\xff\xff"), 5000);
    // No subnegotiation of option 44 is ever sent once the server has refused the option.
    QVERIFY(!commandsIn(server.heard()).filter(QStringLiteral("SB 44")).size());
    // A doubled 255 from the server must reach the session as a single byte.
    server.send(QByteArray("a\xff\xff"
                           "b",
                           4));
    QTRY_COMPARE_WITH_TIMEOUT(session.sessionText().bytes(),
                              QByteArray("a\xff"
                                         "b",
                                         3),
                              5000);
}

void NetworkConnectionTest::unconfirmedRequestDoesNotStopTheSession() {
    // The server takes the option and never confirms a setting, as some do for some requests.
    TinyTelnetServer server(TelnetCodec::kDo);
    NetworkConnection connection;
    connection.setDevice({server.portName(), server.portName()});
    // Code 8 is 9600; in RFC 2217, subcommands 1 to 4 set the rate, data size, parity and stop
    // size, so the rate goes as 00 00 25 80.
    connection.setBaud(8);
    QSignalSpy finished(&connection, &SerialConnection::ConnectFinished);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(connection.Connect());
    // With no confirmation, the connection finishes only after its confirm wait, so the test
    // allows three times that wait.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 3 * NetworkConnection::kConfirmMilliseconds);
    QVERIFY(finished.first().first().toBool());
    QVERIFY(elapsed.elapsed() >= NetworkConnection::kConfirmMilliseconds - 100);
    // The server accepted the option, so rate control counts as on even though no request was
    // confirmed.
    QVERIFY(connection.controlsRate());
    const QStringList asked = commandsIn(server.heard());
    QVERIFY2(asked.contains(QStringLiteral("SB 44 01 00 00 25 80")), qPrintable(asked.join('|')));
    QVERIFY(asked.contains(QStringLiteral("SB 44 02 08")));
    QVERIFY(asked.contains(QStringLiteral("SB 44 03 01")));
    QVERIFY(asked.contains(QStringLiteral("SB 44 04 01")));
    // A rate change that goes unconfirmed holds what is written only for a while.
    connection.setBaud(10);
    connection.Write("ver\r");
    // The server did not take binary mode: CR goes as CR NUL.
    QTRY_VERIFY_WITH_TIMEOUT(server.heard().endsWith(QByteArray("ver\r\0", 5)),
                             3 * NetworkConnection::kConfirmMilliseconds);
    QVERIFY(commandsIn(server.heard()).contains(QStringLiteral("SB 44 01 00 00 4b 00")));
    // The unconfirmed requests must not have closed the connection.
    QVERIFY(connection.isOpen());
}

void NetworkConnectionTest::bytesBeforeTheRateIsConfirmedAreDropped() {
    // A server that sends what its line had at the old rate before it confirms the new one,
    // then what came at the new rate.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray heard;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *client = server.nextPendingConnection();
        connect(client, &QTcpSocket::readyRead, this, [&heard, client] {
            // The first read is the client's offer, which the server answers once with DO.
            const bool first = heard.isEmpty();
            heard += client->readAll();
            if (first)
                client->write(
                    TelnetCodec::negotiation(TelnetCodec::kDo, TelnetCodec::kComPortOption));
            // The last of the four settings asked for.
            const QByteArray stopSize("\xff\xfa\x2c\x04\x01\xff\xf0", 7);
            if (heard.endsWith(stopSize)) {
                // Sent after all four requests but before any confirmation, so the connection must
                // drop it.
                client->write("old rate");
                // Each reply is the request's subcommand plus 100, which is how an RFC 2217 server
                // confirms a setting, here 101 to 104.
                for (const char answer : {char(101), char(102), char(103), char(104)})
                    client->write(TelnetCodec::subnegotiation(TelnetCodec::kComPortOption,
                                                              QByteArray(1, answer) + "\1"));
                client->write("new rate");
            }
        });
    });
    NetworkConnection connection;
    const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
    connection.setDevice({name, name});
    connection.setBaud(8);
    QByteArray received;
    connect(&connection, &SerialConnection::DataReceived, this,
            [&] { received += connection.ReadAll(); });
    QSignalSpy finished(&connection, &SerialConnection::ConnectFinished);
    QVERIFY(connection.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    // Only the bytes sent after the confirmations reach the reader.
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("new rate"), 5000);
    // And at every rate change.
    received.clear();
    // The fake server replies again only when what it heard ends with the stop-size request once
    // more, so a rate change must resend the settings through to stop size.
    connection.setBaud(10);
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("new rate"), 5000);
}

void NetworkConnectionTest::simulatorAnswersAfterServerClosesAndReopens() {
    REQUIRE_SER2NET();
    QVERIFY(startServed(Ser2NetProcess::Mode::Rfc2217, 9600, 9600));
    // Each connection makes the server open the device's line, set a rate (9600 or 300) and
    // close the line again.
    for (int round = 0; round < 4; ++round) {
        NetworkConnection connection;
        connection.setDevice({m_server.portName(), m_server.portName()});
        // Codes 8 and 0 alternate between rounds, which is 9600 and 300.
        connection.setBaud(round % 2 == 0 ? 8 : 0);
        QSignalSpy finished(&connection, &SerialConnection::ConnectFinished);
        QVERIFY(connection.Connect());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QVERIFY(finished.first().first().toBool());
        connection.Close();
    }
    // A program that sets the line to rate 0 (hang up) and closes it with HUPCL.
    const int line =
        ::open(QFile::encodeName(m_simulator.ptyPath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(line >= 0);
    // In POSIX termios, speed B0 on input and output means hang up, and HUPCL makes closing the
    // line hang up too.
    termios settings{};
    QCOMPARE(::tcgetattr(line, &settings), 0);
    ::cfsetispeed(&settings, B0);
    ::cfsetospeed(&settings, B0);
    settings.c_cflag |= HUPCL;
    QCOMPARE(::tcsetattr(line, TCSANOW, &settings), 0);
    ::close(line);
    // The device must see rate 0 before the server restarts.
    QTRY_COMPARE_WITH_TIMEOUT(m_simulator.portSpeed(), 0, 5000);
    // The server ends and starts again, closing and opening its side of the line.
    QVERIFY2(m_server.restart(), qPrintable(m_server.errorString()));

    // A fresh connection at 9600, made after the hang-up and the restart, must still get the
    // device to answer.
    NetworkConnection connection;
    connection.setDevice({m_server.portName(), m_server.portName()});
    connection.setBaud(8);
    QByteArray received;
    connect(&connection, &SerialConnection::DataReceived, this,
            [&] { received += connection.ReadAll(); });
    QSignalSpy finished(&connection, &SerialConnection::ConnectFinished);
    QVERIFY(connection.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    // A CR on its own must bring back a line end followed by the prompt.
    connection.Write("\r");
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("\r\nNV40>"), 5000);
}

QTEST_GUILESS_MAIN(NetworkConnectionTest)
#include "tst_networkconnection.moc"
