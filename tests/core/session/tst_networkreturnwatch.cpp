/*
 * Checks NetworkReturnWatch's schedule of reconnect tries against a connection where each
 * Connect() only counts a try, and the test reports the result by emitting ConnectFinished. Time
 * moves only through ManualClock, so each try can be placed to the millisecond. The watch gets one
 * callback for a successful reopen and one that receives the reason for each failed try.
 */
#include "ManualClock.h"
#include "core/serial/SerialService.h"
#include "core/session/NetworkReturnWatch.h"

#include <QTest>

namespace {

// A network port's connection as the watch sees it: each Connect() is a try whose end the
// test tells.
class TriedConnection : public SerialConnection {
public:
    // Returns startable; when that is false the try cannot begin, and the watch reports it as a
    // failure at once.
    bool Connect() override {
        ++tries;
        return startable;
    }
    void Close() override {}
    void Write(const QByteArray &) override {}
    qint64 bytesToWrite() const override { return 0; }
    QByteArray ReadAll() override { return {}; }
    bool isOpen() const override { return false; }
    QString errorString() const override { return QStringLiteral("refused"); }
    bool opensInBackground() const override { return true; }

    int tries = 0;
    bool startable = true;
};

} // namespace

class NetworkReturnWatchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void triesAfterOneTwoFourEightThenEveryTenSeconds();
    void stopEndsTheTries();
    void connectionThatCannotBeTriedWaitsForTheNext();
};

void NetworkReturnWatchTest::triesAfterOneTwoFourEightThenEveryTenSeconds() {
    ManualClock clock;
    TriedConnection connection;
    int reopened = 0;
    QStringList reasons;
    NetworkReturnWatch watch(
        clock, connection, [&] { ++reopened; },
        [&](const QString &reason) { reasons.append(reason); });
    watch.start();
    QVERIFY(watch.isWaiting());
    // Delays double from 1 s and stop growing at 10 s.
    const int gaps[] = {1000, 2000, 4000, 8000, 10000, 10000, 10000};
    for (int attempt = 0; attempt < int(std::size(gaps)); ++attempt) {
        // A try takes a while to fail; the next waits from then.
        clock.advanceMs(gaps[attempt] - 1);
        QCOMPARE(connection.tries, attempt);
        clock.advanceMs(1);
        QCOMPARE(connection.tries, attempt + 1);
        clock.advanceMs(3000);
        QCOMPARE(connection.tries, attempt + 1);
        Q_EMIT connection.ConnectFinished(false);
        QCOMPARE(reasons.size(), attempt + 1);
    }
    QCOMPARE(reasons.last(), QStringLiteral("refused"));
    // The eighth try comes 10 s after the seventh fails; its success reopens once, ends the
    // waiting and schedules no more tries.
    clock.advanceMs(10000);
    QCOMPARE(connection.tries, 8);
    Q_EMIT connection.ConnectFinished(true);
    QCOMPARE(reopened, 1);
    QVERIFY(!watch.isWaiting());
    clock.advanceMs(60000);
    QCOMPARE(connection.tries, 8);
    // A finish that belongs to no try of the watch is not its own.
    Q_EMIT connection.ConnectFinished(true);
    QCOMPARE(reopened, 1);
}

void NetworkReturnWatchTest::stopEndsTheTries() {
    ManualClock clock;
    TriedConnection connection;
    int reopened = 0;
    NetworkReturnWatch watch(
        clock, connection, [&] { ++reopened; }, [](const QString &) {});
    watch.start();
    clock.advanceMs(1000);
    QCOMPARE(connection.tries, 1);
    // After stop(), the late success of the pending try reopens nothing.
    watch.stop();
    Q_EMIT connection.ConnectFinished(true);
    QCOMPARE(reopened, 0);
    clock.advanceMs(60000);
    QCOMPARE(connection.tries, 1);
    // Started again, it counts from the first delay.
    watch.start();
    clock.advanceMs(1000);
    QCOMPARE(connection.tries, 2);
}

void NetworkReturnWatchTest::connectionThatCannotBeTriedWaitsForTheNext() {
    ManualClock clock;
    TriedConnection connection;
    // A try that cannot start fails at once: one failure at 1 s, and the next try follows 2 s
    // after it.
    connection.startable = false;
    int failures = 0;
    NetworkReturnWatch watch(
        clock, connection, [] {}, [&](const QString &) { ++failures; });
    watch.start();
    clock.advanceMs(1000);
    QCOMPARE(failures, 1);
    clock.advanceMs(2000);
    QCOMPARE(connection.tries, 2);
    QCOMPARE(failures, 2);
}

QTEST_GUILESS_MAIN(NetworkReturnWatchTest)
#include "tst_networkreturnwatch.moc"
