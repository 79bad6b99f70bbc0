/*
 * Tests a watcher that turns SIGTERM, SIGHUP and SIGINT into its `received` signal on the Qt event
 * loop. The first test installs a counting handler and creates the watcher. It raises the signal
 * and expects one `received` emission carrying its number, with the counting handler not run. A
 * second raise must go straight to the counting handler, and the watcher must no longer be
 * watching. Another test checks that a SIGHUP ignored beforehand stays ignored. The last sends
 * each signal to a running simulator and expects a clean exit that removes its link. The signal
 * tests put the handler they found back afterwards.
 */
#include "SimulatorProcess.h"
#include "core/TerminationSignals.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include <sys/types.h>

namespace {

// Twenty seconds in milliseconds, used both for the spy's wait and for the simulator's exit.
constexpr int kTimeout = 20000;

// Volatile sig_atomic_t because the signal handler writes it while the test reads it.
volatile sig_atomic_t earlierHandlerRuns = 0;
void earlierHandler(int) {
    earlierHandlerRuns = earlierHandlerRuns + 1;
}

} // namespace

// The bridge from SIGTERM, SIGHUP and SIGINT to the event loop that the application and the
// simulator share.
class TerminationSignalsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachSignalReachesTheEventLoopOnce_data();
    void eachSignalReachesTheEventLoopOnce();
    void aSignalIgnoredAtStartStaysIgnored();
    void theSimulatorRemovesItsLinkOnASignal_data();
    void theSimulatorRemovesItsLinkOnASignal();
};

void TerminationSignalsTest::eachSignalReachesTheEventLoopOnce_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void TerminationSignalsTest::eachSignalReachesTheEventLoopOnce() {
    QFETCH(int, signalNumber);
    // Stands for the handling the program had before, so that its return can be seen.
    struct sigaction earlier {};
    earlier.sa_handler = earlierHandler;
    sigemptyset(&earlier.sa_mask);
    struct sigaction before {};
    ::sigaction(signalNumber, &earlier, &before);
    // Reset after installing, since earlier data rows share this counter.
    earlierHandlerRuns = 0;

    {
        TerminationSignals watcher;
        QVERIFY(watcher.isWatching());
        QSignalSpy received(&watcher, &TerminationSignals::received);
        ::raise(signalNumber);
        QVERIFY(received.wait(kTimeout));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.constFirst().constFirst().toInt(), signalNumber);
        // The counting handler did not run, so the watcher had taken the signal over.
        QCOMPARE(int(earlierHandlerRuns), 0);

        // Back to the earlier handling at once: a second signal is not queued for later.
        ::raise(signalNumber);
        // raise() returns only after the handler has run, so the count is already 1 without
        // waiting on the event loop.
        QCOMPARE(int(earlierHandlerRuns), 1);
        QVERIFY(!watcher.isWatching());
    }
    ::sigaction(signalNumber, &before, nullptr);
}

void TerminationSignalsTest::aSignalIgnoredAtStartStaysIgnored() {
    struct sigaction before {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &before);
    {
        TerminationSignals watcher;
        QSignalSpy received(&watcher, &TerminationSignals::received);
        struct sigaction now {};
        ::sigaction(SIGHUP, nullptr, &now);
        // The watcher must not install its own handler over an ignored signal.
        QVERIFY(now.sa_handler == SIG_IGN);
        ::raise(SIGHUP);
        // Gives any queued delivery a chance to arrive; none may come.
        QCoreApplication::processEvents();
        QCOMPARE(received.size(), 0);
    }
    ::sigaction(SIGHUP, &before, nullptr);
}

void TerminationSignalsTest::theSimulatorRemovesItsLinkOnASignal_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void TerminationSignalsTest::theSimulatorRemovesItsLinkOnASignal() {
    QFETCH(int, signalNumber);
    SimulatorProcess simulator;
    QVERIFY2(simulator.start(QStringLiteral("NV40"), 9600), qPrintable(simulator.errorString()));
    // The link exists while the simulator runs, so its absence afterwards is the simulator's
    // doing.
    QVERIFY(QFileInfo(simulator.linkPath()).isSymLink());

    // kill() returns 0 when the signal was sent.
    QCOMPARE(::kill(pid_t(simulator.processId()), signalNumber), 0);
    QVERIFY(simulator.waitForExit(kTimeout));
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 0);
    QVERIFY(!QFileInfo(simulator.linkPath()).isSymLink());
}

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_terminationsignals.moc"
