/*
 * Exercises QtSerialConnection against pseudo-terminals. The device side is played either by a
 * SimulatorProcess with a device model or directly by the test, through a DeviceWriter thread or a
 * timer in streamPieces. Most cases open a connection, collect DataReceived through a Reader that
 * calls ReadAll each time, and compare the result with what was sent. Others check Connect
 * failures, a vanished device and PortOpenFailure's advice texts. Helpers that poll the simulator
 * without running the event loop let a case leave bytes inside the connection, read from the
 * kernel but not yet announced, before it sets a rate, closes or lets the loop run. One case runs
 * this binary again as an unprivileged user, naming through an environment variable the device it
 * must fail to open.
 */
#include "core/serial/BaudRateTable.h"
#include "core/serial/PortOpenFailure.h"
#include "core/serial/QtSerialConnection.h"
#include "tests/support/SimulatorProcess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Milliseconds, used both as a QDeadlineTimer budget and as the QTRY macros' timeout. Flood cases
// pass their own 60000.
constexpr int kTimeout = 10000;
// Set in the copy of this test that runs as an unprivileged user: the device it may not open.
constexpr char kRefusedDeviceVariable[] = "TALMOREN_REFUSED_DEVICE";

// Turns a line rate into the connection's baud code. The Q_ASSERT checks only in debug builds, so
// in a release build a rate missing from the table passes on the negative code.
int codeFor(qint64 rate) {
    const int code = BaudRateTable::codeForRate(rate);
    Q_ASSERT(code >= 0);
    return code;
}

// Process CPU time, all threads together, in microseconds. For example, 2 s and 500,000 ns give
// 2,000,000 + 500 = 2,000,500.
qint64 cpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Collects what a connection receives, as the terminal window does: ReadAll on every event.
struct Reader {
    // The connection is the context object, so the slot is disconnected when the connection is
    // destroyed. Until then it writes into this Reader through the captured pointer.
    explicit Reader(SerialConnection &connection) {
        QObject::connect(&connection, &SerialConnection::DataReceived, &connection,
                         [this, &connection] {
                             // Counts announcements, not reads, so cases can check how many times
                             // the owner was woken.
                             ++events;
                             bytes += connection.ReadAll();
                         });
    }
    QByteArray bytes;
    int events = 0;
};

// Plays the device side of a pseudo-terminal from a thread of its own, so that it goes on
// writing while the connection's thread waits or works.
class DeviceWriter {
public:
    // m_stop is declared before m_thread, so it is initialised before the thread starts and reads
    // it. Swapping the two members would let the thread read an uninitialised flag.
    DeviceWriter(int device, QByteArray bytes)
        : m_thread([this, device, bytes = std::move(bytes)] {
              // Stops when every byte is written or the destructor asks. A bytes array that is
              // empty ends the thread at once.
              for (qsizetype sent = 0; sent < bytes.size() && !m_stop;) {
                  pollfd writable{device, POLLOUT, 0};
                  // The 10 ms poll timeout means a full device side never blocks the loop, so
                  // m_stop is seen within about 10 ms. On a timeout or a poll error it simply
                  // tries again.
                  if (::poll(&writable, 1, 10) <= 0)
                      continue;
                  // Writes at most 64 KiB at a time. On a non-blocking descriptor a short write or
                  // EAGAIN just leaves sent where it is, for the next round.
                  const ssize_t written =
                      ::write(device, bytes.constData() + sent,
                              size_t(std::min<qsizetype>(bytes.size() - sent, 64 * 1024)));
                  if (written > 0)
                      sent += written;
              }
          }) {}
    // Joining here ties the writer's life to its scope. Cases put it in a block so that every
    // write has ended before they compare.
    ~DeviceWriter() {
        m_stop = true;
        m_thread.join();
    }

private:
    // Atomic because the destructor's thread sets it while the writer thread reads it.
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Opens a connection on a fresh pseudo-terminal and returns its device side.
int openOnPseudoTerminal(QtSerialConnection &connection) {
    // openpty gives the device (controlling) side in device and the port side in port. The
    // connection opens the port side again by its path.
    int device = -1;
    int port = -1;
    char portPath[256] = {};
    if (::openpty(&device, &port, portPath, nullptr, nullptr) != 0)
        return -1;
    connection.setDevice({QStringLiteral("pty"), QString::fromLocal8Bit(portPath)});
    connection.setBaud(codeFor(115200));
    // The test's own port-side descriptor is closed once Connect has tried. The connection keeps
    // its own, so the pseudo-terminal stays alive through the returned device side.
    const bool opened = connection.Connect();
    ::close(port);
    // A failure returns -1. The callers then print connection.errorString(), which can be empty if
    // openpty itself failed.
    if (!opened) {
        ::close(device);
        return -1;
    }
    ::fcntl(device, F_SETFL, ::fcntl(device, F_GETFL) | O_NONBLOCK);
    // Non-blocking, so DeviceWriter's poll/write loop and the writes in streamPieces never hang on
    // a full buffer. The caller owns and must close this descriptor.
    return device;
}

// Writes a piece to the device side every intervalMs for durationMs, as a device at a line's
// pace does, appending each to sent.
template <typename Piece>
void streamPieces(int device, QByteArray &sent, int intervalMs, int durationMs, Piece piece) {
    // A local timer driven only by QTest::qWait's event loop. The same loop also runs the
    // connection's reads, so pieces are written and read while the wait lasts.
    QTimer timer;
    // Precise timing keeps the 2 ms and 20 ms intervals near their nominal pace instead of being
    // coarsened.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The piece is told how much was already sent. That lets numberedPiece name its byte
        // offset and lets a flood piece continue where the last one stopped.
        const QByteArray bytes = piece(sent.size());
        // A short write fails the comparison, because sent must hold exactly what reached the
        // device. A failing QCOMPARE returns only from this lambda, but the test is still marked
        // failed.
        QCOMPARE(::write(device, bytes.constData(), size_t(bytes.size())), bytes.size());
        sent += bytes;
    });
    timer.start(intervalMs);
    QTest::qWait(durationMs);
    timer.stop();
}

// Each piece carries its own starting offset. The first is "piece 0\r\n", 9 bytes, so the second
// is "piece 9\r\n", and so on, which makes a lost or repeated piece visible.
QByteArray numberedPiece(qsizetype sentSoFar) {
    return "piece " + QByteArray::number(sentSoFar) + "\r\n";
}

// Until the simulator reports bytes waiting on the port side that nobody has read. Polls
// without running the event loop, so an open connection does not take them first.
bool waitUntilPending(SimulatorProcess &simulator, int count) {
    // The simulator reports its count as "pending N", so the expected reply is, for example,
    // "pending 5" for the five bytes of "stale".
    const QDeadlineTimer deadline(kTimeout);
    const QString expected = QStringLiteral("pending %1").arg(count);
    while (simulator.request("pending") != expected) {
        if (deadline.hasExpired())
            return false;
        // A sleep rather than qWait, because running the event loop would let the connection read
        // and announce the bytes being counted.
        QThread::msleep(2);
    }
    return true;
}

// Until the connection has taken what was sent from the kernel, without running the event
// loop, so the bytes are read but not yet handed on. Written bytes reach the port side's queue
// a moment after the write, so the queue has to be seen empty a few times in a row.
bool waitUntilReadFromTheKernel(SimulatorProcess &simulator) {
    // Three separate sightings of an empty queue, each at least 2 ms apart, so a write still in
    // flight has time to show up. Each sighting may itself wait up to kTimeout.
    for (int emptyInARow = 0; emptyInARow < 3; ++emptyInARow) {
        if (!waitUntilPending(simulator, 0))
            return false;
        QThread::msleep(2);
    }
    return true;
}

// The simulator's flood: numbered lines in order, the last one cut where the flood ends.
void checkFloodLines(const QByteArray &bytes) {
    // Every full line is 8 digits, a space, 43 letters and spaces, "\r" and "\n": 54 bytes. A
    // 1,000,000-byte flood thus splits into 18,518 full lines (999,972 bytes) and a cut piece of
    // 28 bytes.
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Line numbers start at 1 and are zero-padded to 8 digits, so the first line is "00000001
        // The quick brown fox jumps over the lazy dog\r".
        const QByteArray line = QByteArray::number(i + 1).rightJustified(8, '0') +
                                " The quick brown fox jumps over the lazy dog\r";
        // Only the last element may be shorter than a full line. When the flood ends exactly after
        // a "\n" that element is empty, and any line starts with an empty array.
        if (i + 1 < lines.size())
            QCOMPARE(lines[i], line);
        else
            QVERIFY(line.startsWith(lines[i]));
    }
}

// An NV40 simulator read by a connection at 115200 baud.
struct ReadSimulator {
    // Starts the simulator, points the connection at its port and connects at the same rate, so
    // the device answers legibly.
    bool open() {
        if (!simulator.start("NV40", 115200))
            return false;
        connection.setDevice(simulator.port());
        connection.setBaud(codeFor(115200));
        return connection.Connect();
    }
    // Empty once the connection is open. Otherwise both texts are joined, so a failed start and a
    // failed Connect both show in the message.
    QString errorString() const {
        return connection.isOpen() ? QString() : simulator.errorString() + connection.errorString();
    }

    SimulatorProcess simulator;
    QtSerialConnection connection;
    // Declared after the connection it needs, so it is built after the connection and destroyed
    // before it.
    Reader reader{connection};
};

} // namespace

// The test object run by QTEST_GUILESS_MAIN. Each slot with a _data twin runs once per row that
// the twin adds, and initTestCase runs once before all of them.
class QtSerialConnectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void answersAtItsRate_data();
    void answersAtItsRate();
    void atAnotherRate_data();
    void atAnotherRate();
    void writeSendsEveryByteUnchanged();
    void rateChangeOnAnOpenPortReachesTheLine_data();
    void rateChangeOnAnOpenPortReachesTheLine();
    void bytesWaitingWhenTheRateIsSet_data();
    void bytesWaitingWhenTheRateIsSet();
    void bytesFromBeforeConnectAreDropped();
    void closingKeepsWhatWasReadForReadAll();
    void aFloodArrivesOnceAndInOrder();
    void aPacedStreamArrivesInOrder_data();
    void aPacedStreamArrivesInOrder();
    void piecesThatCameWhileBusyWakeTheOwnerOnce();
    void aBacklogBiggerThanOneTakeArrivesWhole();
    void aFloodBetweenLineRatesArrivesInOrder();
    void closingDuringAFloodStopsReading();

    void portLockedByAnotherProgramDoesNotConnect_data();
    void portLockedByAnotherProgramDoesNotConnect();
    void secondConnectionToTheSamePortFails_data();
    void secondConnectionToTheSamePortFails();
    void deviceClosedToTheUserNamesItsGroup();
    void accessAdviceOnlyWhereAGroupHelps_data();
    void accessAdviceOnlyWhereAGroupHelps();

    void vanishedDeviceRaisesOneErrorAndCloses();
    void bytesReadBeforeAHangUpComeBeforeTheError_data();
    void bytesReadBeforeAHangUpComeBeforeTheError();
    void closingLetsGoOfWhatIsStillQueued_data();
    void closingLetsGoOfWhatIsStillQueued();
    void connectFailsWithoutAPort_data();
    void connectFailsWithoutAPort();
};

// Runs before every test function, including in the unprivileged child of
// deviceClosedToTheUserNamesItsGroup. That test looks for this slot's PASS line to tell a child
// that ran from one that could not start the tests at all.
void QtSerialConnectionTest::initTestCase() {
    SimulatorProcess::useTemporaryRuntimeFolder();
}

void QtSerialConnectionTest::answersAtItsRate_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<QByteArray>("prompt");
    // Each row names the model, the rate both sides use, and the prompt that model prints after a
    // line ending.
    QTest::newRow("NV30 at 115200") << "NV30" << qint64(115200) << QByteArray(">");
    QTest::newRow("NV40 at 9600") << "NV40" << qint64(9600) << QByteArray("NV40>");
    QTest::newRow("VEK2 at 1200") << "VEK2" << qint64(1200) << QByteArray("VEK2>");
    // No Bnnn constant exists for 14400: the rate goes through termios2.
    QTest::newRow("NV40 at 14400") << "NV40" << qint64(14400) << QByteArray("NV40>");
}

// Opens at the simulator's own rate, checks that the simulator sees that rate on the line, and
// then expects an echoed answer to a bare carriage return and to "ver".
void QtSerialConnectionTest::answersAtItsRate() {
    QFETCH(QString, model);
    QFETCH(qint64, rate);
    QFETCH(QByteArray, prompt);
    SimulatorProcess simulator;
    QVERIFY2(simulator.start(model, rate), qPrintable(simulator.errorString()));
    QtSerialConnection connection;
    Reader reader(connection);
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(rate));

    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));
    QVERIFY(connection.isOpen());
    // portSpeed reports the rate the simulator sees on the line, so this checks that setBaud
    // before Connect reached the device.
    QCOMPARE(simulator.portSpeed(), rate);
    connection.Write("\r");
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes, "\r\n" + prompt, kTimeout);

    // Cleared so the second answer is checked from its first byte, which must be the echoed
    // command.
    reader.bytes.clear();
    connection.Write("ver\r");
    QTRY_VERIFY_WITH_TIMEOUT(reader.bytes.endsWith(prompt), kTimeout);
    QVERIFY(reader.bytes.startsWith("ver\r\n" + model.toLatin1() + " firmware"));

    connection.Close();
    QVERIFY(!connection.isOpen());
    // A second Close on a port that is already closed must do nothing harmful.
    connection.Close();
}

void QtSerialConnectionTest::atAnotherRate_data() {
    QTest::addColumn<QString>("wrongSpeed");
    QTest::newRow("noise") << "noise";
    QTest::newRow("silent") << "silent";
}

// The simulator runs at 9600 while the connection opens at 115200. The row chooses whether the
// mismatched device answers with noise or stays quiet.
void QtSerialConnectionTest::atAnotherRate() {
    QFETCH(QString, wrongSpeed);
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600, {"--wrong-speed", wrongSpeed}),
             qPrintable(simulator.errorString()));
    QtSerialConnection connection;
    Reader reader(connection);
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(115200));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));

    connection.Write("\r");
    // Waits until the device has recorded the carriage return, so any answer to it has been sent
    // before the marker is requested.
    QTRY_COMPARE_WITH_TIMEOUT(simulator.recorded(), QByteArray("\r"), kTimeout);
    // The device has answered the carriage return by now, if at all; whatever it sent comes
    // before this marker.
    QCOMPARE(simulator.request("send \\n#end"), QStringLiteral("ok send"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.bytes.endsWith("\n#end"), kTimeout);
    // The marker "\n#end" is 5 bytes, so chopped(5) leaves only what came before it.
    const QByteArray answer = reader.bytes.chopped(5);

    if (wrongSpeed == "silent") {
        QCOMPARE(answer, QByteArray());
    } else {
        // Noise must be non-empty yet hold neither a line feed nor the prompt, that is, nothing
        // that reads as the device's answer.
        QVERIFY(!answer.isEmpty());
        QVERIFY(!answer.contains('\n'));
        QVERIFY(!answer.contains("NV40>"));
    }
}

// Sends every byte value, a large block, an empty array and control bytes at 19200, and expects
// the simulator to record them all in order, with no byte translated or dropped.
void QtSerialConnectionTest::writeSendsEveryByteUnchanged() {
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV30", 19200), qPrintable(simulator.errorString()));
    // Puts the simulator in its silent mode before anything is written.
    QCOMPARE(simulator.request("silent"), QStringLiteral("ok silent"));
    QtSerialConnection connection;
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(19200));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));

    QByteArray everyValue;
    for (int value = 0; value < 256; ++value)
        everyValue += char(value);
    QByteArray expected;
    connection.Write(everyValue);
    expected += everyValue;
    // More than the pseudo-terminal's buffer holds at once: Write queues and returns.
    const QByteArray large = everyValue.repeated(256);
    // 256 × 256 = 65,536 bytes, on top of the first 256. The expected total is 256 + 65,536 + 3 =
    // 65,795 bytes.
    connection.Write(large);
    expected += large;
    // Not added to expected: an empty write must put nothing on the line.
    connection.Write(QByteArray());
    connection.Write(QByteArray("\r\n\x03", 3));
    expected += QByteArray("\r\n\x03", 3);

    // Waits on the size first, so a slow line retries for up to kTimeout. The content comparison
    // that follows then runs once.
    QTRY_COMPARE_WITH_TIMEOUT(simulator.recorded().size(), expected.size(), kTimeout);
    QCOMPARE(simulator.recorded(), expected);
}

// One row per entry of BaudRateTable, named by its rate, so every rate the table offers is set on
// an open port.
void QtSerialConnectionTest::rateChangeOnAnOpenPortReachesTheLine_data() {
    QTest::addColumn<int>("code");
    for (const BaudRateTable::BaudRate &entry : BaudRateTable::rates())
        QTest::addRow("%lld", entry.rate) << entry.code;
}

void QtSerialConnectionTest::rateChangeOnAnOpenPortReachesTheLine() {
    QFETCH(int, code);
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));
    QtSerialConnection connection;
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(9600));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));
    QCOMPARE(simulator.portSpeed(), qint64(9600));

    // Changed while the port is open, starting from 9600. The port must stay open, report the new
    // code, and carry the new rate on the line.
    connection.setBaud(code);

    QCOMPARE(connection.baud(), code);
    QVERIFY(connection.isOpen());
    QCOMPARE(simulator.portSpeed(), BaudRateTable::rateForCode(code));
}

// Both rows end at 9600, the simulator's rate. Only the rate the connection first opened at
// differs, which decides whether setBaud changes the rate.
void QtSerialConnectionTest::bytesWaitingWhenTheRateIsSet_data() {
    QTest::addColumn<qint64>("openedAt");
    QTest::addColumn<QByteArray>("received");
    // Late bytes of the previous rate are noise at the new one.
    QTest::newRow("another rate drops them") << qint64(115200) << QByteArray("\r\nNV40>");
    // As when the prompt is recognised and the trial's rate is selected again.
    QTest::newRow("the same rate keeps them") << qint64(9600) << QByteArray("late\r\nNV40>");
}

// "late" is held inside the connection when setBaud runs. Opened at 115200 the call changes the
// rate and the held bytes must go; opened at 9600 it keeps the rate and they must stay ahead of
// the answer.
void QtSerialConnectionTest::bytesWaitingWhenTheRateIsSet() {
    QFETCH(qint64, openedAt);
    QFETCH(QByteArray, received);
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));
    QtSerialConnection connection;
    Reader reader(connection);
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(openedAt));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));

    // Read from the port but not yet handed on when the rate is set.
    QCOMPARE(simulator.request("send late"), QStringLiteral("ok send"));
    // From here on the 4 bytes of "late" are in the connection, read from the kernel but not
    // announced, because no event loop has run since they were sent.
    QVERIFY(waitUntilReadFromTheKernel(simulator));
    connection.setBaud(codeFor(9600));
    QCOMPARE(simulator.portSpeed(), qint64(9600));
    connection.Write("\r");

    // An exact comparison, so a dropped "late" must be wholly gone and a kept one must come first,
    // before the answer to the carriage return.
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes, received, kTimeout);
}

// Five bytes, "stale", are left waiting on the port before the connection exists. Connect must
// discard them, so the first bytes handed on are the answer to the carriage return.
void QtSerialConnectionTest::bytesFromBeforeConnectAreDropped() {
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));
    QCOMPARE(simulator.request("send stale"), QStringLiteral("ok send"));
    QVERIFY(waitUntilPending(simulator, 5));
    QtSerialConnection connection;
    Reader reader(connection);
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(9600));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));

    // Checked straight after Connect, before any event loop runs, so nothing from before the
    // connection may be buffered.
    QCOMPARE(connection.ReadAll(), QByteArray());
    connection.Write("\r");
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes, QByteArray("\r\nNV40>"), kTimeout);
}

// Quitting without questions closes the port and then logs what it had read: the last bytes
// must not go with the port.
void QtSerialConnectionTest::closingKeepsWhatWasReadForReadAll() {
    // Bytes read but not yet announced when Close runs must remain for one ReadAll, and Close must
    // not announce them later.
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));
    QtSerialConnection connection;
    QSignalSpy announced(&connection, &SerialConnection::DataReceived);
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(9600));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));

    QCOMPARE(simulator.request("send last words\\r\\n"), QStringLiteral("ok send"));
    QVERIFY(waitUntilReadFromTheKernel(simulator));
    connection.Close();

    // "last words\r\n" is 12 bytes. The first ReadAll after Close returns them, and the second
    // finds nothing.
    QCOMPARE(connection.ReadAll(), QByteArray("last words\r\n"));
    QCOMPARE(connection.ReadAll(), QByteArray());
    // Two frames of event loop give any delayed announcement time to fire, and the spy must still
    // count none.
    QTest::qWait(2 * QtSerialConnection::kFrameMs);
    QCOMPARE(announced.count(), 0);
    // A new connection starts with nothing.
    QCOMPARE(simulator.request("send stale"), QStringLiteral("ok send"));
    // The 5 bytes of "stale" sent while the port was closed must not carry over into the new
    // connection either.
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));
    QCOMPARE(connection.ReadAll(), QByteArray());
}

void QtSerialConnectionTest::aPacedStreamArrivesInOrder_data() {
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<bool>("fastestLine");
    // A little every couple of milliseconds, as a serial adapter hands on a stream; and what a
    // device sends at 921600 baud: 92,160 bytes a second, in a piece every 20 ms.
    QTest::newRow("a piece every 2 ms") << 2 << 500 << false;
    // At 92,160 bytes a second, a 20 ms piece is about 1,843 bytes, so two seconds send about 100
    // pieces. The first row sends roughly 250 numbered pieces over 500 ms.
    QTest::newRow("921600 baud") << 20 << 2000 << true;
}

// How many reads a frame such a stream costs is bench_wakeups' figure: it depends on the load.
void QtSerialConnectionTest::aPacedStreamArrivesInOrder() {
    // Writes pieces at a steady pace from the device side of a pseudo-terminal and expects every
    // byte exactly once, in order, once the stream stops.
    QFETCH(int, intervalMs);
    QFETCH(int, durationMs);
    QFETCH(bool, fastestLine);
    QtSerialConnection connection;
    Reader reader(connection);
    const int device = openOnPseudoTerminal(connection);
    QVERIFY2(device >= 0, qPrintable(connection.errorString()));

    QByteArray sent;
    streamPieces(device, sent, intervalMs, durationMs, [fastestLine](qsizetype sentSoFar) {
        // Takes the flood text up to 1,843 bytes past what was sent and keeps only the part after
        // sentSoFar, so consecutive pieces continue one unbroken flood.
        return fastestLine ? SimulatorProcess::floodText(sentSoFar + 1843).mid(sentSoFar)
                           : numberedPiece(sentSoFar);
    });
    // Equal sizes first, then equal content, so a lost byte shows as a timeout and a reordered or
    // doubled one as a mismatch.
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes.size(), sent.size(), kTimeout);
    QVERIFY(reader.bytes == sent);
    connection.Close();
    ::close(device);
}

// Pieces that come over several frames while the owner is busy are handed on in one wake-up
// when it is free again, however many reads and announcements they took.
void QtSerialConnectionTest::piecesThatCameWhileBusyWakeTheOwnerOnce() {
    // Eight pieces are sent half a frame apart while only msleep runs, so they span several frames
    // without the event loop turning.
    ReadSimulator read;
    QVERIFY2(read.open(), qPrintable(read.errorString()));
    SimulatorProcess &simulator = read.simulator;
    Reader &reader = read.reader;

    QByteArray expected;
    for (int piece = 0; piece < 8; ++piece) {
        QCOMPARE(simulator.request(QStringLiteral("send piece %1\\r\\n").arg(piece)),
                 QStringLiteral("ok send"));
        expected += "piece " + QByteArray::number(piece) + "\r\n";
        QThread::msleep(QtSerialConnection::kFrameMs / 2);
    }
    // All eight pieces are now inside the connection. The first turn of the event loop must hand
    // them on together.
    QVERIFY(waitUntilReadFromTheKernel(simulator));
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes, expected, kTimeout);
    // Exactly one DataReceived for all 72 bytes, however many reads the connection made while the
    // owner slept.
    QCOMPARE(reader.events, 1);
    // The announcements still on their way find nothing new.
    QTest::qWait(3 * QtSerialConnection::kFrameMs);
    QCOMPARE(reader.events, 1);
}

// Mixes a 24,000,000-byte flood from a writer thread, a paced stream and a second 4,000,000-byte
// flood on one connection. The received bytes are compared with the whole sequence after each
// phase.
void QtSerialConnectionTest::aFloodBetweenLineRatesArrivesInOrder() {
    QtSerialConnection connection;
    Reader reader(connection);
    const int device = openOnPseudoTerminal(connection);
    QVERIFY2(device >= 0, qPrintable(connection.errorString()));

    // A flood, a stream at a line's pace, and a flood again: each byte once and in order.
    QByteArray sent = SimulatorProcess::floodText(24'000'000);
    {
        DeviceWriter writer(device, sent);
        // 60 seconds because this many bytes cross the pseudo-terminal while the event loop reads
        // them. The writer is joined when the block ends.
        QTRY_COMPARE_WITH_TIMEOUT(reader.bytes.size(), sent.size(), 60000);
    }
    QVERIFY(reader.bytes == sent);

    // Appends to the same sent array, so the first numbered piece names offset 24,000,000.
    streamPieces(device, sent, 2, 500, numberedPiece);
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes.size(), sent.size(), kTimeout);
    QVERIFY(reader.bytes == sent);

    // Starts the flood text again from its first line, appended after the paced pieces.
    const QByteArray again = SimulatorProcess::floodText(4'000'000);
    sent += again;
    {
        DeviceWriter writer(device, again);
        QTRY_COMPARE_WITH_TIMEOUT(reader.bytes.size(), sent.size(), 60000);
    }
    QVERIFY(reader.bytes == sent);
    connection.Close();
    ::close(device);
}

// Closes in the middle of a 64,000,000-byte flood while the writer thread keeps writing. After
// Close, neither announcements nor bytes may grow, and no Error may be raised.
void QtSerialConnectionTest::closingDuringAFloodStopsReading() {
    QtSerialConnection connection;
    Reader reader(connection);
    QSignalSpy errors(&connection, &SerialConnection::Error);
    const int device = openOnPseudoTerminal(connection);
    QVERIFY2(device >= 0, qPrintable(connection.errorString()));
    const QByteArray flood = SimulatorProcess::floodText(64'000'000);
    {
        DeviceWriter writer(device, flood);
        // Closes only once more than 4,000,000 bytes have arrived, so the connection is surely
        // busy reading when Close runs.
        QTRY_VERIFY_WITH_TIMEOUT(reader.bytes.size() > 4'000'000, 60000);
        connection.Close();
        const int events = reader.events;
        const qsizetype received = reader.bytes.size();
        // 200 ms of event loop with the writer still going. Anything read or announced after Close
        // would change the counts taken just above.
        QTest::qWait(200);
        QVERIFY(!connection.isOpen());
        QCOMPARE(reader.events, events);
        QCOMPARE(reader.bytes.size(), received);
    }
    // What arrived before Close must be an unbroken prefix of the flood. The writer has been
    // joined by now.
    QVERIFY(flood.startsWith(reader.bytes));
    QCOMPARE(errors.count(), 0);
    ::close(device);
}

// What piled up while the owner was busy is handed on in pieces, one a turn of the event
// loop, until none is left, although the device has long stopped and nothing more is announced.
void QtSerialConnectionTest::aBacklogBiggerThanOneTakeArrivesWhole() {
    // Floods 1,000,000 bytes while the event loop is kept from running, so the whole backlog is
    // inside the connection before the owner is first woken.
    constexpr int kBacklog = 1'000'000;
    ReadSimulator read;
    QVERIFY2(read.open(), qPrintable(read.errorString()));
    SimulatorProcess &simulator = read.simulator;
    Reader &reader = read.reader;

    QCOMPARE(simulator.request(QStringLiteral("flood %1").arg(kBacklog)),
             QStringLiteral("ok flood"));
    QVERIFY(waitUntilReadFromTheKernel(simulator));
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes.size(), kBacklog, kTimeout);
    // More than one DataReceived proves the backlog was handed on in several takes.
    // checkFloodLines then proves the takes join without a gap or repeat.
    QVERIFY2(reader.events > 1, "a backlog this big comes in more than one piece");
    checkFloodLines(reader.bytes);
}

void QtSerialConnectionTest::aFloodArrivesOnceAndInOrder() {
    // Here the event loop runs during the flood, unlike the backlog case, so reads and
    // announcements interleave with arrival.
    constexpr int kFlood = 2'000'000;
    ReadSimulator read;
    QVERIFY2(read.open(), qPrintable(read.errorString()));
    SimulatorProcess &simulator = read.simulator;
    Reader &reader = read.reader;

    QCOMPARE(simulator.request(QStringLiteral("flood %1").arg(kFlood)), QStringLiteral("ok flood"));
    // Waiting for at least the flood's size and then comparing for equality reports any extra
    // bytes as a mismatch rather than a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(reader.bytes.size() >= kFlood, 60000);
    QCOMPARE(reader.bytes.size(), kFlood);

    checkFloodLines(reader.bytes);
    // For information only: the event count is printed, not checked.
    qInfo("%d bytes in %d DataReceived events", kFlood, reader.events);
}

// The first row locks the pseudo-terminal's own path, the second the link that simulator.port()
// names, so a lock is seen whichever name another program used.
void QtSerialConnectionTest::portLockedByAnotherProgramDoesNotConnect_data() {
    QTest::addColumn<bool>("lockThePty");
    QTest::newRow("locked through the pty path") << true;
    QTest::newRow("locked through the link") << false;
}

void QtSerialConnectionTest::portLockedByAnotherProgramDoesNotConnect() {
    QFETCH(bool, lockThePty);
    // flock comes from util-linux, and without it there is nothing to hold the lock, so the case
    // is skipped.
    const QString flock = QStandardPaths::findExecutable("flock");
    if (flock.isEmpty())
        QSKIP("needs flock(1) from util-linux");
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));

    // As another terminal program does: flock on its own descriptor of the port. The holder
    // ends when its standard input does.
    QProcess holder;
    // --nonblock fails at once if the path is already locked. The child prints "locked" once the
    // lock is held and then waits in cat on its standard input.
    holder.start(flock,
                 {"--nonblock", "--close", lockThePty ? simulator.ptyPath() : simulator.linkPath(),
                  "sh", "-c", "echo locked; exec cat"});
    // Connect is only tried after "locked" is read, so the lock is surely in place.
    QVERIFY(holder.waitForReadyRead(kTimeout));
    QCOMPARE(holder.readLine(), QByteArray("locked\n"));

    QtSerialConnection connection;
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(9600));
    // Must fail with the in-use message and leave the connection closed.
    QVERIFY(!connection.Connect());
    QVERIFY(!connection.isOpen());
    QCOMPARE(connection.errorString(),
             QStringLiteral("The serial port is in use by another program."));

    // Closing the holder's standard input ends cat and so the holder, which releases the lock. The
    // same connection must then connect.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(kTimeout));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));
    // Connected before the Reader exists, so the Reader only sees the answer to the carriage
    // return.
    Reader reader(connection);
    connection.Write("\r");
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes, QByteArray("\r\nNV40>"), kTimeout);
}

// In both rows the first connection goes through the link; the second uses the same link or the
// pseudo-terminal's own path.
void QtSerialConnectionTest::secondConnectionToTheSamePortFails_data() {
    QTest::addColumn<bool>("secondThroughThePty");
    QTest::newRow("same link") << false;
    QTest::newRow("link, then the pty path") << true;
}

// While one connection holds the port, a second one through either name must fail with the "held"
// advice and must leave the first open. Once the first closes, the second connects and works.
void QtSerialConnectionTest::secondConnectionToTheSamePortFails() {
    QFETCH(bool, secondThroughThePty);
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));
    QtSerialConnection first;
    first.setDevice(simulator.port());
    first.setBaud(codeFor(9600));
    QVERIFY2(first.Connect(), qPrintable(first.errorString()));

    QtSerialConnection second;
    second.setDevice(secondThroughThePty
                         ? SerialPortEntry{simulator.portName(), simulator.ptyPath()}
                         : simulator.port());
    second.setBaud(codeFor(9600));
    QVERIFY(!second.Connect());
    QVERIFY(!second.isOpen());
    // What it means only: QSerialPort calls its lock a permission error, which it is not.
    QCOMPARE(second.errorString(), PortOpenFailure::heldAdvice());
    QVERIFY(first.isOpen());

    first.Close();
    QVERIFY2(second.Connect(), qPrintable(second.errorString()));
    Reader reader(second);
    second.Write("\r");
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes, QByteArray("\r\nNV40>"), kTimeout);
}

// Two roles in one function. Run with the variable set, it is the unprivileged child and tries the
// refused device; run as root, it prepares that device and starts this binary again as that child.
void QtSerialConnectionTest::deviceClosedToTheUserNamesItsGroup() {
    const QByteArray refused = qgetenv(kRefusedDeviceVariable);
    if (!refused.isEmpty()) {
        // The unprivileged copy: the device is closed to it, as a USB adapter is to a user
        // outside the group "dialout".
        QtSerialConnection connection;
        connection.setDevice({"port", QString::fromLocal8Bit(refused)});
        connection.setBaud(codeFor(9600));
        QVERIFY(!connection.Connect());
        QCOMPARE(connection.errorString(),
                 QStringLiteral("Permission denied\nOnly members of the group \"dialout\" may "
                                "open it: add yourself with \"sudo adduser nobody dialout\", "
                                "then log out and in again."));
        // The child checks only the open failure and its message; the root side judges the result
        // from its output.
        return;
    }
    // Only root can chown the pseudo-terminal and switch users with setpriv.
    if (geteuid() != 0)
        QSKIP("needs root: switches to an unprivileged user with setpriv");
    const group *dialout = getgrnam("dialout");
    if (!dialout)
        QSKIP("this system has no group dialout");
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 9600), qPrintable(simulator.errorString()));
    const QByteArray pty = QFile::encodeName(simulator.ptyPath());
    // Owner root, group dialout, mode 0660: only root and members of dialout may read and write
    // it, and the child is neither.
    QCOMPARE(::chown(pty.constData(), 0, dialout->gr_gid), 0);
    QCOMPARE(::chmod(pty.constData(), 0660), 0);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRefusedDeviceVariable), simulator.ptyPath());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs only this test function in a fresh copy of the binary, as the unprivileged user with
    // its group list cleared, so the child cannot belong to dialout.
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("deviceClosedToTheUserNamesItsGroup")});
    if (!child.waitForStarted())
        QSKIP("setpriv is not available here");
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // A non-zero exit without even initTestCase passing means the child could not run the tests at
    // all, for instance if that user cannot reach the binary. That case is skipped rather than
    // failed, quoting up to 300 bytes of output.
    if (child.exitCode() != 0 &&
        !output.contains("PASS   : QtSerialConnectionTest::initTestCase()"))
        QSKIP(qPrintable("the unprivileged user cannot run this test here: " +
                         QString::fromLocal8Bit(output.left(300))));
    // Past that point the child did run, so it must pass, and its output must show this function's
    // PASS line.
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY2(
        output.contains("PASS   : QtSerialConnectionTest::deviceClosedToTheUserNamesItsGroup()"),
        output.constData());
}

void QtSerialConnectionTest::accessAdviceOnlyWhereAGroupHelps_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("groupMayReadAndWrite");
    QTest::addColumn<QString>("advice");
    // Advice appears only when the group may both read and write the device and is not root. The
    // two empty rows cover a group that could not write and root's own group.
    QTest::newRow("the group may use it")
        << "uucp" << true
        << "Only members of the group \"uucp\" may open it: add yourself with \"sudo adduser "
           "ada uucp\", then log out and in again.";
    QTest::newRow("the group may not write") << "dialout" << false << QString();
    QTest::newRow("root's own group") << "root" << true << QString();
}

void QtSerialConnectionTest::accessAdviceOnlyWhereAGroupHelps() {
    QFETCH(QString, group);
    QFETCH(bool, groupMayReadAndWrite);
    QFETCH(QString, advice);
    // Called directly with a made-up user name; no device is opened.
    QCOMPARE(PortOpenFailure::accessAdvice(group, groupMayReadAndWrite, QStringLiteral("ada")),
             advice);
}

// Takes the device away while connected. The connection must raise exactly one Error, close, stay
// quiet afterwards, and connect again once the device returns under the same name.
void QtSerialConnectionTest::vanishedDeviceRaisesOneErrorAndCloses() {
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("VEK2", 4800), qPrintable(simulator.errorString()));
    QtSerialConnection connection;
    QSignalSpy errors(&connection, &SerialConnection::Error);
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(4800));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));

    QVERIFY(simulator.vanish());

    // Exactly one Error. The spy's first argument is the message checked next.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kTimeout);
    QVERIFY(!connection.isOpen());
    // Not the text of some earlier call that happened to fail.
    QCOMPARE(errors.first().first().toString(), QStringLiteral("The device was disconnected."));
    QCOMPARE(connection.errorString(), errors.first().first().toString());
    // Qt 6.4 repeats the read error in a tight loop while the port stays open. The process's
    // CPU time can only fall short of the wall time on a busy machine, never exceed it.
    const qint64 cpuBefore = cpuMicroseconds();
    QTest::qWait(500);
    // Measured over 500 ms of event loop. The 100,000 µs bound allows at most a fifth of one core.
    const qint64 cpuUsed = cpuMicroseconds() - cpuBefore;
    QCOMPARE(errors.count(), 1);
    QVERIFY2(cpuUsed < 100'000, qPrintable(QString("%1 µs of CPU while idle").arg(cpuUsed)));
    // On the closed connection, Write must do nothing and ReadAll must be empty. Connect must fail
    // while the device is gone, all without adding an Error.
    connection.Write("\r");
    QCOMPARE(connection.ReadAll(), QByteArray());
    QVERIFY(!connection.Connect());

    // Plugged in again, under the same name.
    QVERIFY(simulator.comeBack());
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));
    Reader reader(connection);
    connection.Write("\r");
    QTRY_COMPARE_WITH_TIMEOUT(reader.bytes, QByteArray("\r\nVEK2>"), kTimeout);
    // Still the single Error from the disappearance: reconnecting must not raise another.
    QCOMPARE(errors.count(), 1);
}

void QtSerialConnectionTest::bytesReadBeforeAHangUpComeBeforeTheError_data() {
    // The rows come from SimulatorProcess and supply the stream, hangUp and bytes columns fetched
    // below.
    SimulatorProcess::addHangUpRows();
}

void QtSerialConnectionTest::bytesReadBeforeAHangUpComeBeforeTheError() {
    QFETCH(QString, stream);
    QFETCH(QString, hangUp);
    QFETCH(int, bytes);
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV40", 115200), qPrintable(simulator.errorString()));
    QtSerialConnection connection;
    QByteArray received;
    QStringList events;
    // Both slots log into one list, so the order of "data" and the error can be checked. They use
    // this test object as their context.
    connect(&connection, &SerialConnection::DataReceived, this, [&] {
        received += connection.ReadAll();
        events.append(QStringLiteral("data"));
    });
    connect(&connection, &SerialConnection::Error, this,
            [&](const QString &message) { events.append(QStringLiteral("error ") + message); });
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(115200));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));

    // No event loop runs until the device has gone: reading must not wait for one.
    QVERIFY(simulator.sendThenHangUp(stream, hangUp));

    QTRY_VERIFY_WITH_TIMEOUT(events.contains("error The device was disconnected."), kTimeout);
    // All bytes sent before the hang-up must arrive, and they must equal the flood text of that
    // length.
    QCOMPARE(received.size(), bytes);
    QVERIFY(received == SimulatorProcess::floodText(bytes));
    // The error must come after every data event and only once. Afterwards nothing is left for
    // ReadAll.
    QCOMPARE(events.last(), QStringLiteral("error The device was disconnected."));
    QCOMPARE(events.count(QStringLiteral("error The device was disconnected.")), 1);
    QCOMPARE(connection.ReadAll(), QByteArray());
}

void QtSerialConnectionTest::closingLetsGoOfWhatIsStillQueued_data() {
    QTest::addColumn<bool>("deviceVanishes");
    QTest::newRow("closed by the program") << false;
    QTest::newRow("the device vanishes") << true;
}

void QtSerialConnectionTest::closingLetsGoOfWhatIsStillQueued() {
    QFETCH(bool, deviceVanishes);
    // 4,194,304 bytes, far more than the line can take while the device reads nothing.
    constexpr int kQueued = 4 * 1024 * 1024;
    SimulatorProcess simulator;
    QVERIFY2(simulator.start("NV30", 115200), qPrintable(simulator.errorString()));
    // Puts the simulator in its hold mode; the comment below says the device then reads nothing.
    QCOMPARE(simulator.request("hold"), QStringLiteral("ok hold"));
    QtSerialConnection connection;
    QSignalSpy errors(&connection, &SerialConnection::Error);
    connection.setDevice(simulator.port());
    connection.setBaud(codeFor(115200));
    QVERIFY2(connection.Connect(), qPrintable(connection.errorString()));

    connection.Write(QByteArray(kQueued, 'x'));
    // The device reads nothing, so once the line is full the rest waits here.
    QTest::qWait(100);
    // More than 2,097,152 bytes still waiting in the connection after 100 ms proves the queue is
    // really backed up before closing.
    QVERIFY(connection.bytesToWrite() > kQueued / 2);

    if (deviceVanishes) {
        QVERIFY(simulator.vanish());
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kTimeout);
    } else {
        connection.Close();
    }

    // Whether the program closed it or the device vanished, the connection is closed and no queued
    // bytes remain to write.
    QVERIFY(!connection.isOpen());
    QCOMPARE(connection.bytesToWrite(), 0);
}

void QtSerialConnectionTest::connectFailsWithoutAPort_data() {
    QTest::addColumn<QString>("location");
    // An empty location skips setDevice entirely, so Connect runs with no device chosen.
    QTest::newRow("no device chosen") << QString();
    QTest::newRow("nonexistent path") << "/dev/talmoren-no-such-port";
    QTest::newRow("a regular file") << "regular";
}

void QtSerialConnectionTest::connectFailsWithoutAPort() {
    QFETCH(QString, location);
    // Declared at function scope so the temporary file still exists while Connect tries it.
    QTemporaryFile regular;
    if (location == "regular") {
        QVERIFY(regular.open());
        location = regular.fileName();
    }
    QtSerialConnection connection;
    QSignalSpy errors(&connection, &SerialConnection::Error);
    QSignalSpy data(&connection, &SerialConnection::DataReceived);
    if (!location.isEmpty())
        connection.setDevice({"port", location});

    // Must fail without raising Error or DataReceived, while still leaving a message in
    // errorString.
    QVERIFY(!connection.Connect());

    QVERIFY(!connection.isOpen());
    QVERIFY(!connection.errorString().isEmpty());
    // Write, ReadAll and Close on a connection that never opened must do nothing and signal
    // nothing.
    connection.Write("\r");
    QCOMPARE(connection.ReadAll(), QByteArray());
    connection.Close();
    QCOMPARE(errors.count(), 0);
    QCOMPARE(data.count(), 0);
}

// A main without a GUI application. The applicationFilePath it provides is what the unprivileged
// child in deviceClosedToTheUserNamesItsGroup runs again.
QTEST_GUILESS_MAIN(QtSerialConnectionTest)
#include "tst_qtserialconnection.moc"
