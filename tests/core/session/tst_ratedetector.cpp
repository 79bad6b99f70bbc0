/*
 * Drives the rate search on a manual clock against a simulated port and device, and checks what it
 * tells. Trials run at 115200, 19200, 9600, 4800, 2400 and 1200 in that order, a silent trial
 * lasting three seconds, and each trial sets the rate, tells a status line and opens the port
 * before its carriage return. The search ends on a prompt, on a port that does not open, or after
 * the last trial. Port and listener callbacks append to one record, which the helpers filter into
 * status lines and tried rates.
 */
#include "ManualClock.h"

#include "core/session/RateDetector.h"

#include <QTest>

#include <memory>

// The search for a device's rate on the manual clock: six trials run in milliseconds. The port
// is a record of what the search asked of it and told, in order, with a device that answers a
// carriage return at its own rate.
class RateDetectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void trialsRunFromTheFastestDown_data();
    void trialsRunFromTheFastestDown();
    void silentDeviceEndsTheSearchAfterTheLastTrial_data();
    void silentDeviceEndsTheSearchAfterTheLastTrial();
    void quietTimeEndsATrial_data();
    void quietTimeEndsATrial();
    void promptInWhatArrives_data();
    void promptInWhatArrives();
    void earlierReceptionsMakeNoPrompt_data();
    void earlierReceptionsMakeNoPrompt();
    void portThatDoesNotOpenEndsTheSearch_data();
    void portThatDoesNotOpenEndsTheSearch();
    void nothingIsSearchedOutsideASearch_data();
    void nothingIsSearchedOutsideASearch();

private:
    void makeDetector();
    // A device that answers each carriage return with reply, replyDelayMs later, while the
    // port runs at rate; 0 for a silent one.
    void simulateDevice(qint64 rate, const QByteArray &reply = "\r\nNV40>", int replyDelayMs = 30);
    // The status lines told so far.
    QStringList statusLines() const;
    // The rates of the trials whose carriage return was sent, in order.
    QList<qint64> ratesTried() const;

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<RateDetector> m_detector;
    // Everything asked and told, in order: "rate R", "open", "CR", "line: ...", "not opened",
    // "failed", "prompt at R after N bytes".
    QStringList m_record;
    // Set by setRate, which also closes the port; the simulated device compares it with its own
    // rate.
    qint64 m_portRate = 0;
    bool m_portOpen = false;
    // The trial number whose open fails, or 0.
    int m_failingOpen = 0;
    // Counts opens over the whole test, so the failing open is picked by its trial number; with
    // m_failingOpen at 0 no open fails, since the count starts at 1.
    int m_opens = 0;
    // 0 means the device never answers.
    qint64 m_deviceRate = 0;
    QByteArray m_reply;
    int m_replyDelayMs = 0;
};

// Each row starts with a silent device and every open succeeding; m_reply and m_replyDelayMs
// matter only once simulateDevice sets a non-zero rate.
void RateDetectorTest::init() {
    m_clock = std::make_unique<ManualClock>();
    m_record.clear();
    m_portRate = 0;
    m_portOpen = false;
    m_failingOpen = 0;
    m_opens = 0;
    m_deviceRate = 0;
}

// The detector is built on *m_clock, so it is destroyed before the clock.
void RateDetectorTest::cleanup() {
    m_detector.reset();
    m_clock.reset();
}

// The callbacks read the test's members when they are called, not when they are made.
void RateDetectorTest::makeDetector() {
    RateDetector::Port port;
    port.setRate = [this](qint64 rate) {
        // A rate change leaves the port closed until the next open.
        m_portOpen = false;
        m_portRate = rate;
        m_record << QStringLiteral("rate %1").arg(rate);
    };
    port.open = [this] {
        m_record << QStringLiteral("open");
        // The open fails only when this is the m_failingOpen-th open.
        m_portOpen = ++m_opens != m_failingOpen;
        return m_portOpen;
    };
    port.sendCarriageReturn = [this] {
        m_record << QStringLiteral("CR");
        // A silent device, or one at another rate, never answers.
        if (m_deviceRate == 0 || m_portRate != m_deviceRate)
            return;
        // The reply is scheduled on the same manual clock, so it lands replyDelayMs of simulated
        // time later; the port's rate is captured at the moment of sending.
        m_clock->callLater(m_replyDelayMs, nullptr, [this, rate = m_portRate] {
            // A reply due after the port was closed or moved to another rate is dropped.
            if (!m_portOpen || m_portRate != rate)
                return;
            // receive gives the count of this reception's bytes up to the prompt's end, or -1;
            // only a find is recorded.
            const qsizetype taken = m_detector->receive(m_reply);
            if (taken >= 0)
                m_record << QStringLiteral("prompt at %1 after %2 bytes")
                                .arg(m_detector->foundRate())
                                .arg(taken);
        });
    };
    RateDetector::Listener listener;
    listener.statusLine = [this](const QString &line) {
        m_record << QStringLiteral("line: ") + line;
    };
    listener.portNotOpened = [this] { m_record << QStringLiteral("not opened"); };
    listener.failed = [this] { m_record << QStringLiteral("failed"); };
    m_detector = std::make_unique<RateDetector>(*m_clock, std::move(port), std::move(listener));
}

void RateDetectorTest::simulateDevice(qint64 rate, const QByteArray &reply, int replyDelayMs) {
    m_deviceRate = rate;
    m_reply = reply;
    m_replyDelayMs = replyDelayMs;
}

QStringList RateDetectorTest::statusLines() const {
    QStringList lines;
    for (const QString &entry : m_record) {
        // mid(6) drops the six characters of the "line: " prefix.
        if (entry.startsWith(QLatin1String("line: ")))
            lines << entry.mid(6);
    }
    return lines;
}

QList<qint64> RateDetectorTest::ratesTried() const {
    QList<qint64> rates;
    // Each CR is charged to the last rate set, so a trial whose open failed, having sent no CR, is
    // not counted.
    qint64 rate = 0;
    for (const QString &entry : m_record) {
        if (entry.startsWith(QLatin1String("rate ")))
            rate = entry.mid(5).toLongLong();
        else if (entry == QLatin1String("CR"))
            rates << rate;
    }
    return rates;
}

void RateDetectorTest::trialsRunFromTheFastestDown_data() {
    QTest::addColumn<qint64>("deviceRate");
    // When the prompt arrives: each silent trial before takes three ticks.
    QTest::addColumn<int>("foundAtMs");
    QTest::addColumn<QList<qint64>>("tried");
    // In the first trial the reply comes 30 ms after the CR at time 0. Each later row adds 3000 ms
    // per silent trial before it: 9600 is the third trial, so 2 × 3000 + 30 = 6030.
    QTest::newRow("115200") << qint64(115200) << 30 << QList<qint64>{115200};
    QTest::newRow("19200") << qint64(19200) << 3030 << QList<qint64>{115200, 19200};
    QTest::newRow("9600") << qint64(9600) << 6030 << QList<qint64>{115200, 19200, 9600};
    QTest::newRow("4800") << qint64(4800) << 9030 << QList<qint64>{115200, 19200, 9600, 4800};
    QTest::newRow("2400") << qint64(2400) << 12030
                          << QList<qint64>{115200, 19200, 9600, 4800, 2400};
    QTest::newRow("1200") << qint64(1200) << 15030
                          << QList<qint64>{115200, 19200, 9600, 4800, 2400, 1200};
}

void RateDetectorTest::trialsRunFromTheFastestDown() {
    QFETCH(qint64, deviceRate);
    QFETCH(int, foundAtMs);
    QFETCH(QList<qint64>, tried);
    simulateDevice(deviceRate);
    makeDetector();
    m_detector->start();
    QVERIFY(m_detector->isSearching());

    // One millisecond before the reply nothing is found yet; the last millisecond delivers it.
    m_clock->advanceMs(foundAtMs - 1);
    QCOMPARE(m_detector->foundRate(), 0);
    QVERIFY(m_detector->isSearching());
    m_clock->advanceMs(1);
    QCOMPARE(m_detector->foundRate(), deviceRate);
    // Seven bytes is the whole default reply "\r\nNV40>".
    QCOMPARE(m_record.constLast(), QStringLiteral("prompt at %1 after 7 bytes").arg(deviceRate));
    QCOMPARE(ratesTried(), tried);
    QVERIFY(!m_detector->isSearching());

    // Every failed trial is told in three lines before the next one's.
    QStringList lines;
    // Part numbers count from 1, so trial index 1 is told as Part 2.
    for (qsizetype trial = 0; trial < tried.size(); ++trial) {
        if (trial > 0) {
            lines << QStringLiteral("Proper response not received at Baud Rate %1\n")
                         .arg(tried.at(trial - 1))
                  << QStringLiteral("Continuing test: Part %1\n").arg(trial + 1);
        }
        lines << QStringLiteral("Testing Baud Rate %1\n").arg(tried.at(trial));
    }
    QCOMPARE(statusLines(), lines);

    // The search has ended: the ticks stop, and the rate stays found.
    const QStringList before = m_record;
    // 20000 ms is longer than the whole six-trial search.
    m_clock->advanceMs(20000);
    QCOMPARE(m_record, before);
    QCOMPARE(m_detector->foundRate(), deviceRate);
}

void RateDetectorTest::silentDeviceEndsTheSearchAfterTheLastTrial_data() {
    QTest::addColumn<qint64>("deviceRate");
    QTest::newRow("none") << qint64(0);
    // 57600 is not among the trial rates, and 600 and 300 are below the slowest, so every trial
    // stays silent.
    QTest::newRow("57600, not a detection rate") << qint64(57600);
    QTest::newRow("600") << qint64(600);
    QTest::newRow("300") << qint64(300);
}

void RateDetectorTest::silentDeviceEndsTheSearchAfterTheLastTrial() {
    QFETCH(qint64, deviceRate);
    simulateDevice(deviceRate);
    makeDetector();
    m_detector->start();

    // Six trials of three seconds end at exactly 18000 ms; one millisecond short of that, the
    // search has not failed yet.
    m_clock->advanceMs(6 * 3000 - 1);
    QVERIFY(!m_record.contains(QStringLiteral("failed")));
    m_clock->advanceMs(1);

    // The last trial is told in full, then the final line, then the failed callback, in that
    // order.
    const QStringList lastTrial{QStringLiteral("rate 1200"),
                                QStringLiteral("line: Testing Baud Rate 1200\n"),
                                QStringLiteral("open"),
                                QStringLiteral("CR"),
                                QStringLiteral("line: Proper response not received at Baud "
                                               "Rate 1200\n"),
                                QStringLiteral("line: Failed to detect the device's baud rate.\n"),
                                QStringLiteral("failed")};
    QCOMPARE(m_record.mid(m_record.size() - lastTrial.size()), lastTrial);
    QCOMPARE(ratesTried(), (QList<qint64>{115200, 19200, 9600, 4800, 2400, 1200}));
    QVERIFY(!m_detector->isSearching());
    QCOMPARE(m_detector->foundRate(), 0);
    // The port stays at the last trial's rate, and nothing more is tried.
    QCOMPARE(m_portRate, 1200);
    const QStringList before = m_record;
    m_clock->advanceMs(20000);
    QCOMPARE(m_record, before);
}

void RateDetectorTest::quietTimeEndsATrial_data() {
    // When bytes without a prompt arrive, in microseconds after the carriage return.
    QTest::addColumn<QList<qint64>>("receptions");
    // The tick, in seconds after the carriage return, at which the trial fails.
    QTest::addColumn<int>("failsAtSecond");
    // The rows fit a trial failing at the first one-second tick at which more than 2.5 s have
    // passed since the carriage return or the latest reception. Silent: 3 s > 2.5 s at the third
    // tick.
    QTest::newRow("silent: the third tick") << QList<qint64>{} << 3;
    // A reception at 0.5 s leaves exactly 2.5 s at the third tick, which is not more, so the
    // fourth tick fails.
    QTest::newRow("exactly the quiet time at a tick is not yet a failure")
        << QList<qint64>{500000} << 4;
    QTest::newRow("a microsecond more is") << QList<qint64>{499999} << 3;
    // From 2.999999 s, the fifth tick leaves just over 2 s and the sixth just over 3 s.
    QTest::newRow("a reception just before a tick") << QList<qint64>{2999999} << 6;
    QList<qint64> everySecond;
    for (int second = 1; second <= 20; ++second)
        everySecond << second * 1000000LL;
    // The last byte at 20 s leaves 2 s at tick 22 and 3 s at tick 23.
    QTest::newRow("a byte every second keeps it alive") << everySecond << 23;
    everySecond << 20500000;
    // With a last byte at 20.5 s, tick 23 leaves exactly 2.5 s, so tick 24 fails.
    QTest::newRow("the last byte half-way between ticks") << everySecond << 24;
}

void RateDetectorTest::quietTimeEndsATrial() {
    QFETCH(QList<qint64>, receptions);
    QFETCH(int, failsAtSecond);
    // No simulateDevice here: the device from init is silent, so only the quiet time decides.
    makeDetector();
    m_detector->start();
    for (const qint64 at : receptions) {
        // advance takes a step, so the difference moves the clock to the absolute time at.
        m_clock->advance(at - m_clock->microseconds());
        QCOMPARE(m_detector->receive("x"), qsizetype(-1));
    }
    const qint64 beforeFailure = qint64(failsAtSecond) * 1000000 - 1;
    // Guards the rows: every reception must come before the moment checked.
    QVERIFY(beforeFailure >= m_clock->microseconds());
    m_clock->advance(beforeFailure - m_clock->microseconds());
    // A microsecond before the tick there is still one trial; the tick itself starts the second.
    QCOMPARE(ratesTried(), QList<qint64>{115200});
    QVERIFY(m_detector->isSearching());
    m_clock->advance(1);
    QCOMPARE(ratesTried(), (QList<qint64>{115200, 19200}));
    QVERIFY(m_detector->isSearching());
}

void RateDetectorTest::promptInWhatArrives_data() {
    QTest::addColumn<QByteArrayList>("receptions");
    // What the last reception gives: how many of its bytes, up to the prompt's end, the
    // search took, or -1.
    QTest::addColumn<qsizetype>("taken");
    QTest::newRow("the prompt") << QByteArrayList{"\r\nNV40>"} << qsizetype(7);
    QTest::newRow("a bare prompt") << QByteArrayList{"\n>"} << qsizetype(2);
    QTest::newRow("upper case VEK2") << QByteArrayList{"\r\nVEK2>"} << qsizetype(7);
    QTest::newRow("lower case vek2") << QByteArrayList{"\r\nvek2>"} << qsizetype(7);
    QTest::newRow("after the echoed carriage return")
        << QByteArrayList{"\r", "\r\nNV40>"} << qsizetype(7);
    QTest::newRow("a banner after it") << QByteArrayList{"\r\nNV40> Ready\r\n"} << qsizetype(7);
    QTest::newRow("the line feed alone") << QByteArrayList{"\r\n"} << qsizetype(-1);
    // The line feed from the earlier reception is kept, so the ">" alone completes the prompt and
    // one byte is taken.
    QTest::newRow("line feed and prompt in two receptions")
        << QByteArrayList{"\r\n", ">"} << qsizetype(1);
    // Only "40>" of the second reception is taken; the "x" after the prompt is not.
    QTest::newRow("split inside the name") << QByteArrayList{"\r\nNV", "40>x"} << qsizetype(3);
    QTest::newRow("split after noise")
        << QByteArrayList{"noise and more\r\nVE", "K2>"} << qsizetype(3);
    QTest::newRow("at the very start") << QByteArrayList{">"} << qsizetype(-1);
    QTest::newRow("after a carriage return only") << QByteArrayList{"\r>"} << qsizetype(-1);
    QTest::newRow("another model") << QByteArrayList{"\r\nNV30>"} << qsizetype(-1);
}

void RateDetectorTest::promptInWhatArrives() {
    QFETCH(QByteArrayList, receptions);
    QFETCH(qsizetype, taken);
    makeDetector();
    m_detector->start();
    // 100 ms into the first trial, at 115200, before its first tick.
    m_clock->advanceMs(100);
    // Every reception but the last must give -1, so the prompt can be found only in the last.
    for (qsizetype index = 0; index + 1 < receptions.size(); ++index)
        QCOMPARE(m_detector->receive(receptions.at(index)), qsizetype(-1));
    QCOMPARE(m_detector->receive(receptions.constLast()), taken);
    // A find ends the search at the first trial's rate.
    QCOMPARE(m_detector->foundRate(), taken >= 0 ? qint64(115200) : qint64(0));
    QCOMPARE(m_detector->isSearching(), taken < 0);
}

void RateDetectorTest::earlierReceptionsMakeNoPrompt_data() {
    QTest::addColumn<QString>("between");
    QTest::newRow("the trial timed out") << QStringLiteral("timeout");
    QTest::newRow("the search started again") << QStringLiteral("restart");
}

// A line feed of one search or trial and a ">" of the next are no prompt: the quiet time and a
// new start forget what came before.
void RateDetectorTest::earlierReceptionsMakeNoPrompt() {
    QFETCH(QString, between);
    makeDetector();
    m_detector->start();
    // A line feed arrives at time 0, during the first trial.
    QCOMPARE(m_detector->receive("\r\n"), qsizetype(-1));
    if (between == QLatin1String("timeout")) {
        // 3000 ms reaches the third tick of the silent first trial, so the second trial starts at
        // 19200.
        m_clock->advanceMs(3000);
        QCOMPARE(ratesTried(), (QList<qint64>{115200, 19200}));
    } else {
        m_detector->stop();
        m_detector->start();
        // A restart runs the first trial again, so 115200 shows twice.
        QCOMPARE(ratesTried(), (QList<qint64>{115200, 115200}));
    }
    // The ">" alone finds nothing: the earlier line feed is not joined to it.
    QCOMPARE(m_detector->receive(">"), qsizetype(-1));
    QVERIFY(m_detector->isSearching());
    // A line feed and ">" in one reception still make a prompt, and both bytes are taken.
    QCOMPARE(m_detector->receive("\n>"), qsizetype(2));
}

void RateDetectorTest::portThatDoesNotOpenEndsTheSearch_data() {
    QTest::addColumn<int>("failingTrial");
    QTest::addColumn<qint64>("rate");
    QTest::newRow("the first trial") << 1 << qint64(115200);
    QTest::newRow("the third trial") << 3 << qint64(9600);
}

void RateDetectorTest::portThatDoesNotOpenEndsTheSearch() {
    QFETCH(int, failingTrial);
    QFETCH(qint64, rate);
    m_failingOpen = failingTrial;
    makeDetector();
    m_detector->start();
    // (failingTrial - 1) × 3000 ms reaches the start of that trial, for example 6000 ms for the
    // third trial at 9600.
    m_clock->advanceMs((failingTrial - 1) * 3000);

    // No carriage return on a port that is not open, and no tick after.
    QCOMPARE(m_record.mid(m_record.size() - 4),
             (QStringList{QStringLiteral("rate %1").arg(rate),
                          QStringLiteral("line: Testing Baud Rate %1\n").arg(rate),
                          QStringLiteral("open"), QStringLiteral("not opened")}));
    // The failing trial sends no CR, so only the trials before it count.
    QCOMPARE(ratesTried().size(), failingTrial - 1);
    QVERIFY(!m_detector->isSearching());
    const QStringList before = m_record;
    m_clock->advanceMs(20000);
    QCOMPARE(m_record, before);
}

void RateDetectorTest::nothingIsSearchedOutsideASearch_data() {
    QTest::addColumn<QString>("when");
    QTest::newRow("before the start") << QStringLiteral("before");
    QTest::newRow("after a stop") << QStringLiteral("stopped");
    QTest::newRow("after the last trial failed") << QStringLiteral("failed");
}

void RateDetectorTest::nothingIsSearchedOutsideASearch() {
    QFETCH(QString, when);
    makeDetector();
    if (when != QLatin1String("before")) {
        m_detector->start();
        // 1500 ms is halfway through the first trial; a further 18000 ms goes past the end of the
        // last trial at 18000 ms.
        m_clock->advanceMs(1500);
        if (when == QLatin1String("stopped"))
            m_detector->stop();
        else
            m_clock->advanceMs(18000);
    }
    const QStringList before = m_record;
    // The full default reply, outside a search, is neither taken nor recorded.
    QCOMPARE(m_detector->receive("\r\nNV40>"), qsizetype(-1));
    QCOMPARE(m_detector->foundRate(), 0);
    QVERIFY(!m_detector->isSearching());
    // No ticks run either.
    m_clock->advanceMs(10000);
    QCOMPARE(m_record, before);
}

QTEST_GUILESS_MAIN(RateDetectorTest)
#include "tst_ratedetector.moc"
