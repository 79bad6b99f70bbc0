#include "core/serial/PortReader.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int kTimeout = 10000;
constexpr auto kFrame = 33ms;

// A raw pseudo-terminal: the device writes on one side, the reader reads the port side.
struct Line {
    Line() {
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&device, &port, nullptr, &raw, nullptr) != 0)
            return;
        ::fcntl(port, F_SETFL, ::fcntl(port, F_GETFL) | O_NONBLOCK);
    }
    ~Line() {
        hangUp();
        if (port >= 0)
            ::close(port);
    }
    bool isOpen() const { return device >= 0 && port >= 0; }
    // Writes everything, waiting while the line is full.
    void send(const QByteArray &bytes) const {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t written = ::write(device, bytes.constData() + sent,
                                            size_t(std::min<qsizetype>(bytes.size() - sent, 4096)));
            if (written > 0) {
                sent += written;
            } else {
                pollfd writable{device, POLLOUT, 0};
                ::poll(&writable, 1, 100);
            }
        }
    }
    // Bytes written and not yet read on the port side.
    int unread() const {
        int count = 0;
        ::ioctl(port, FIONREAD, &count);
        return count;
    }
    void hangUp() {
        if (device >= 0)
            ::close(device);
        device = -1;
    }

    int device = -1;
    int port = -1;
};

qint64 cpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

QByteArray numbered(int lines) {
    QByteArray text;
    for (int line = 1; line <= lines; ++line)
        text += "line " + QByteArray::number(line) + "\r\n";
    return text;
}

// Plays the owner: records when the reader tells it, and, when asked to, takes everything at
// once, as the window does on its own thread.
struct Owner {
    PortReader::Announce callback() {
        return [this] {
            const std::lock_guard lock(mutex);
            times.push_back(std::chrono::steady_clock::now());
            if (takesWhenTold)
                received += takesWhenTold->take().bytes;
        };
    }
    int count() {
        const std::lock_guard lock(mutex);
        return int(times.size());
    }

    PortReader *takesWhenTold = nullptr;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;
    QByteArray received;
};

// A reader on a fresh line, with an owner it tells.
struct Reading {
    explicit Reading(qint64 mostHeld = PortReader::kMostHeld,
                     std::chrono::milliseconds frame = kFrame)
        : reader(frame, owner.callback(), mostHeld) {}
    bool start() { return line.isOpen() && reader.start(line.port, &error); }
    std::tuple<Line &, Owner &, PortReader &> parts() { return {line, owner, reader}; }

    Line line;
    Owner owner;
    PortReader reader;
    QString error;
};

// Takes until the expected number of bytes has come, or the deadline passes.
QByteArray takeUntil(PortReader &reader, qsizetype size) {
    QByteArray bytes;
    const QDeadlineTimer deadline(kTimeout);
    while (bytes.size() < size && !deadline.hasExpired()) {
        bytes += reader.take().bytes;
        QThread::msleep(1);
    }
    return bytes;
}

} // namespace

class PortReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhileTheOwnerIsBusyUpToAHangUp();
    void aHangUpIsToldAtOnce();
    void announcesAtMostOnceAFrame();
    void announcingAtOnceTellsEveryRead();
    void takesInPiecesInOrder();
    void discardDropsWhatWasReadOnly();
    void aFullStoreHoldsTheRestInTheKernel();
    void stopKeepsWhatWasRead();
    void readsAreStampedWhenTheyLeaveTheKernel();
    void everyByteTakenHasItsStamp();
};

// The owner takes nothing while the device talks, then the device hangs up: what was read stays,
// and the failure comes after it.
void PortReaderTest::readsWhileTheOwnerIsBusyUpToAHangUp() {
    Reading reading;
    QVERIFY2(reading.start(), qPrintable(reading.error));
    auto [line, owner, reader] = reading.parts();

    const QByteArray sent = numbered(200);
    for (qsizetype at = 0; at < sent.size(); at += 7) {
        line.send(sent.mid(at, 7));
        QThread::usleep(500);
    }
    QTRY_COMPARE_WITH_TIMEOUT(reader.held(), sent.size(), kTimeout);
    QCOMPARE(owner.count(), 1);
    line.hangUp();

    QByteArray received;
    PortReader::Taken last;
    QTRY_VERIFY_WITH_TIMEOUT((last = reader.take(), received += last.bytes, last.failed), kTimeout);
    QCOMPARE(received, sent);
    QVERIFY(last.hungUp);
    QVERIFY(!last.more);
}

// Within the frame of the last announcement, too: the window must learn that the line is gone.
// A frame far longer than the wait shows that, however slow the machine.
void PortReaderTest::aHangUpIsToldAtOnce() {
    Reading reading(PortReader::kMostHeld, 60s);
    QVERIFY2(reading.start(), qPrintable(reading.error));
    auto [line, owner, reader] = reading.parts();
    line.send("bye");
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(), 1, kTimeout);
    QCOMPARE(takeUntil(reader, 3), QByteArray("bye"));

    line.hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(), 2, kTimeout);
    const PortReader::Taken taken = reader.take();
    QVERIFY(taken.bytes.isEmpty());
    QVERIFY(taken.failed);
    QVERIFY(taken.hungUp);
}

void PortReaderTest::announcesAtMostOnceAFrame() {
    Reading reading;
    auto [line, owner, reader] = reading.parts();
    // Before the reading thread starts, which is what makes it seen there.
    owner.takesWhenTold = &reader;
    QVERIFY2(reading.start(), qPrintable(reading.error));

    // The first bytes after a quiet spell are told at once.
    line.send("first ");
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(), 1, kTimeout);

    QByteArray expected = "first ";
    std::thread device([&] {
        for (int piece = 0; piece < 150; ++piece) {
            line.send("piece " + QByteArray::number(piece) + "\r\n");
            QThread::msleep(2);
        }
    });
    for (int piece = 0; piece < 150; ++piece)
        expected += "piece " + QByteArray::number(piece) + "\r\n";
    device.join();
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            const std::lock_guard lock(owner.mutex);
            return owner.received;
        }(),
        expected, kTimeout);

    // Never two announcements within a frame, however the machine is loaded, and a stream of
    // 300 ms is told in a handful of them instead of 150. The owner notes the time when it is
    // called, a moment after the reader decided: one call that comes late makes the next gap
    // look that much shorter, so a millisecond is allowed for it.
    const std::lock_guard lock(owner.mutex);
    QVERIFY(owner.times.size() >= 2);
    for (size_t i = 1; i < owner.times.size(); ++i)
        QVERIFY2(owner.times[i] - owner.times[i - 1] >= kFrame - 1ms,
                 qPrintable(QStringLiteral("announcement %1 came %2 µs after the one before")
                                .arg(i)
                                .arg(std::chrono::duration_cast<std::chrono::microseconds>(
                                         owner.times[i] - owner.times[i - 1])
                                         .count())));
}

// A send that waits for the device's prompt before each line is told of every read at once; a
// frame far longer than the wait shows that nothing waits for the frame's end.
void PortReaderTest::announcingAtOnceTellsEveryRead() {
    Reading reading(PortReader::kMostHeld, 60s);
    auto [line, owner, reader] = reading.parts();
    owner.takesWhenTold = &reader;
    QVERIFY2(reading.start(), qPrintable(reading.error));
    line.send("first");
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(), 1, kTimeout);

    line.send("held");
    QTRY_COMPARE_WITH_TIMEOUT(reader.held(), qint64(4), kTimeout);
    QCOMPARE(owner.count(), 1);
    // What the frame held goes as soon as the owner asks for every read.
    reader.setAnnounceAtOnce(true);
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(), 2, kTimeout);
    line.send("next");
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(), 3, kTimeout);
    const std::lock_guard lock(owner.mutex);
    QCOMPARE(owner.received, QByteArray("firstheldnext"));
}

void PortReaderTest::takesInPiecesInOrder() {
    Reading reading;
    QVERIFY2(reading.start(), qPrintable(reading.error));
    auto [line, owner, reader] = reading.parts();

    const QByteArray sent = numbered(40000);
    std::thread device([&] { line.send(sent); });
    device.join();
    QTRY_COMPARE_WITH_TIMEOUT(reader.held(), sent.size(), kTimeout);
    QCOMPARE(owner.count(), 1);

    QByteArray received;
    int pieces = 0;
    for (;;) {
        const PortReader::Taken piece = reader.take(100000);
        ++pieces;
        received += piece.bytes;
        if (!piece.more)
            break;
        QCOMPARE(piece.bytes.size(), 100000);
    }
    QCOMPARE(pieces, (sent.size() + 99999) / 100000);
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
    // The owner came back for the rest by itself; it is told again only of new bytes.
    QCOMPARE(owner.count(), 1);
    line.send("new");
    QTRY_COMPARE_WITH_TIMEOUT(owner.count(), 2, kTimeout);
    QCOMPARE(reader.take().bytes, QByteArray("new"));
}

void PortReaderTest::discardDropsWhatWasReadOnly() {
    Reading reading;
    QVERIFY2(reading.start(), qPrintable(reading.error));
    auto [line, owner, reader] = reading.parts();

    const QByteArray noise = "noise at the old rate";
    line.send(noise);
    QTRY_COMPARE_WITH_TIMEOUT(reader.held(), noise.size(), kTimeout);
    bool flushed = false;
    reader.discard([&] { flushed = true; });
    QVERIFY(flushed);
    QCOMPARE(reader.held(), 0);
    QCOMPARE(reader.take().bytes, QByteArray());

    line.send("\r\nNV40>");
    QCOMPARE(takeUntil(reader, 7), QByteArray("\r\nNV40>"));
}

void PortReaderTest::aFullStoreHoldsTheRestInTheKernel() {
    constexpr qint64 kMostHeld = 64 * 1024;
    Reading reading(kMostHeld);
    QVERIFY2(reading.start(), qPrintable(reading.error));
    auto [line, owner, reader] = reading.parts();

    const QByteArray sent = numbered(30000);
    std::thread device([&] { line.send(sent); });
    // The owner takes nothing: the reader stops at its limit and the rest waits in the kernel.
    QTRY_VERIFY_WITH_TIMEOUT(reader.held() >= kMostHeld && line.unread() > 0, kTimeout);
    // Waiting without spinning on a descriptor that stays readable. The process's CPU time can
    // only fall short of the wall time on a busy machine, never exceed it.
    const qint64 cpuBefore = cpuMicroseconds();
    QTest::qWait(300);
    const qint64 cpuUsed = cpuMicroseconds() - cpuBefore;
    QVERIFY2(cpuUsed < 100'000, qPrintable(QString("%1 µs of CPU while full").arg(cpuUsed)));
    const QByteArray first = reader.take().bytes;
    QVERIFY2(first.size() >= kMostHeld && first.size() < kMostHeld + 128 * 1024,
             qPrintable(QString::number(first.size())));

    // Taking lets it read on, and nothing is lost or reordered.
    const QByteArray rest = takeUntil(reader, sent.size() - first.size());
    device.join();
    QCOMPARE(first.size() + rest.size(), sent.size());
    QVERIFY(first + rest == sent);
}

void PortReaderTest::stopKeepsWhatWasRead() {
    Reading reading;
    QVERIFY2(reading.start(), qPrintable(reading.error));
    auto [line, owner, reader] = reading.parts();
    line.send("last words");
    QTRY_COMPARE_WITH_TIMEOUT(reader.held(), 10, kTimeout);

    reader.stop();
    line.send("after");
    const PortReader::Taken taken = reader.take();
    QCOMPARE(taken.bytes, QByteArray("last words"));
    QVERIFY(!taken.failed);

    // A new start forgets the old run and reads on.
    QVERIFY2(reading.start(), qPrintable(reading.error));
    QCOMPARE(takeUntil(reader, 5), QByteArray("after"));
}

// Each read carries the moment it left the kernel, and keeps it however the owner takes the
// bytes: in pieces that split a read, or all at once.
void PortReaderTest::readsAreStampedWhenTheyLeaveTheKernel() {
    Reading reading;
    auto [line, owner, reader] = reading.parts();
    QVERIFY2(reading.start(), qPrintable(reading.error));
    const auto waitHeld = [&reader = reader](qint64 bytes) {
        return QTest::qWaitFor([&] { return reader.held() == bytes; }, kTimeout);
    };
    const ReadStamp before = ReadStamp::now();
    line.send("abc");
    QVERIFY(waitHeld(3));
    const ReadStamp afterFirst = ReadStamp::now();
    // The device is silent a while before its next bytes.
    QThread::msleep(120);
    const ReadStamp beforeSecond = ReadStamp::now();
    line.send("defgh");
    QVERIFY(waitHeld(8));
    const ReadStamp after = ReadStamp::now();

    const PortReader::Taken first = reader.take(5);
    QCOMPARE(first.bytes, QByteArray("abcde"));
    QCOMPARE(first.stamps.size(), 2);
    QCOMPARE(first.stamps.at(0).size, 3);
    QCOMPARE(first.stamps.at(1).size, 2);
    const auto within = [](const ReadStamp &stamp, const ReadStamp &from, const ReadStamp &to) {
        return stamp.monotonicMs >= from.monotonicMs && stamp.monotonicMs <= to.monotonicMs &&
               stamp.utcMs >= from.utcMs && stamp.utcMs <= to.utcMs;
    };
    QVERIFY(within(first.stamps.at(0), before, afterFirst));
    QVERIFY(within(first.stamps.at(1), beforeSecond, after));
    const PortReader::Taken rest = reader.take();
    QCOMPARE(rest.bytes, QByteArray("fgh"));
    QCOMPARE(rest.stamps.size(), 1);
    QCOMPARE(rest.stamps.at(0).size, 3);
    QCOMPARE(rest.stamps.at(0).monotonicMs, first.stamps.at(1).monotonicMs);

    // What is discarded takes its stamps with it.
    line.send("old");
    QVERIFY(waitHeld(3));
    reader.discard([] {});
    line.send("new");
    QVERIFY(waitHeld(3));
    const PortReader::Taken fresh = reader.take();
    QCOMPARE(fresh.bytes, QByteArray("new"));
    QCOMPARE(fresh.stamps.size(), 1);
    QCOMPARE(fresh.stamps.at(0).size, 3);
}

// A flood, taken in pieces while it is read: the stamps add up to the bytes, piece by piece,
// and never go back in time.
void PortReaderTest::everyByteTakenHasItsStamp() {
    Reading reading;
    auto [line, owner, reader] = reading.parts();
    QVERIFY2(reading.start(), qPrintable(reading.error));
    const QByteArray flood = numbered(100000);
    std::thread device([&line = line, &flood] { line.send(flood); });
    QByteArray received;
    qint64 lastMonotonic = 0;
    bool inOrder = true;
    bool adds = true;
    const QDeadlineTimer deadline(kTimeout);
    while (received.size() < flood.size() && !deadline.hasExpired()) {
        const PortReader::Taken taken = reader.take(7000);
        qint64 stamped = 0;
        for (const ReadStamp &stamp : taken.stamps) {
            stamped += stamp.size;
            inOrder = inOrder && stamp.monotonicMs >= lastMonotonic && stamp.size > 0;
            lastMonotonic = stamp.monotonicMs;
        }
        adds = adds && stamped == taken.bytes.size();
        received += taken.bytes;
    }
    device.join();
    QCOMPARE(received.size(), flood.size());
    QVERIFY(adds);
    QVERIFY(inOrder);
}

QTEST_GUILESS_MAIN(PortReaderTest)
#include "tst_portreader.moc"
