/*
 * Checks ArrivalIndex, which maps byte offsets of a session's text to the moment, UTC and
 * monotonic milliseconds, of the read that brought those bytes. It also keeps a list of events of
 * a few kinds at offsets. The tests cover exact round trips through many reads and clock jumps,
 * lookup by offset across checkpoints, merging reads within one millisecond, range queries,
 * clearing, and finding the last event of a kind. Two workloads bound the memory used per byte of
 * text.
 */
#include "core/session/ArrivalIndex.h"

#include <QTest>

#include <random>

using Moment = ArrivalIndex::Moment;
using Stamp = ArrivalIndex::Stamp;

namespace {

// A wall clock in 2026 and a monotonic clock that started at boot.
constexpr qint64 kUtcStart = 1797256987000;
constexpr qint64 kMonotonicStart = 5000000;

} // namespace

// The stamps kept beside a session's bytes: what goes in comes out, across the checkpoints
// that make it quick to find, and in the few bytes a stamp may take.
class ArrivalIndexTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stampsComeBackAsTheyWent_data();
    void stampsComeBackAsTheyWent();
    void aByteTakesTheTimeOfTheReadThatBroughtIt();
    void readsWithinOneMillisecondAreOneStamp();
    void stampsFromARange();
    void clearingForgetsEverything();
    void lastEventOfAKind();
    void memoryOfLinesAt115200();
    void memoryOfAFlood();
};

void ArrivalIndexTest::stampsComeBackAsTheyWent_data() {
    // -1 means the jump never happens. The "on a checkpoint" row puts the jumps at reads 256 and
    // 384, multiples of 128.
    QTest::addColumn<qint64>("wallStepBackAt");
    QTest::addColumn<qint64>("clocksPartAt");
    // The wall clock's steps are exact; the monotonic clock is kept to the millisecond.
    QTest::newRow("clocks in step") << qint64(-1) << qint64(-1);
    QTest::newRow("wall clock set back an hour") << qint64(300) << qint64(-1);
    QTest::newRow("clocks part by a second") << qint64(-1) << qint64(129);
    QTest::newRow("on a checkpoint") << qint64(256) << qint64(384);
}

void ArrivalIndexTest::stampsComeBackAsTheyWent() {
    QFETCH(qint64, wallStepBackAt);
    QFETCH(qint64, clocksPartAt);
    // A fixed seed gives the same reads on every run.
    std::mt19937 random(25);
    ArrivalIndex index;
    std::vector<Stamp> kept;
    qint64 offset = 0;
    qint64 utc = kUtcStart;
    qint64 monotonic = kMonotonicStart;
    for (qint64 read = 0; read < 1000; ++read) {
        // The UTC clock always moves by 1 to 900 ms, so no two reads share a moment and every
        // addRead must add a stamp.
        const qint64 step = 1 + random() % 900;
        utc += step;
        // The two clocks are read apart: they differ by a millisecond now and then.
        monotonic += step + qint64(random() % 3) - 1;
        if (read == wallStepBackAt)
            utc -= 3600000;
        if (read == clocksPartAt)
            monotonic += 1000;
        QVERIFY(index.addRead(offset, {utc, monotonic}));
        kept.push_back({offset, {utc, monotonic}});
        // Offsets grow by 1 to 200, so they strictly increase.
        offset += 1 + random() % 200;
    }
    QCOMPARE(index.stampCount(), qint64(kept.size()));
    const std::vector<Stamp> all = index.stampsFrom(0, offset);
    QCOMPARE(all.size(), kept.size());
    for (size_t at = 0; at < kept.size(); ++at) {
        QCOMPARE(all[at].offset, kept[at].offset);
        QCOMPARE(all[at].moment.utcMs, kept[at].moment.utcMs);
        // UTC must match exactly; monotonic may differ by 1 ms, as the data function's comment
        // allows.
        QVERIFY2(std::abs(all[at].moment.monotonicMs - kept[at].moment.monotonicMs) <= 1,
                 qPrintable(QString::number(at)));
    }
}

void ArrivalIndexTest::aByteTakesTheTimeOfTheReadThatBroughtIt() {
    ArrivalIndex index;
    // 300 reads of 10 bytes, 5 ms apart: past two checkpoints.
    for (qint64 read = 0; read < 300; ++read)
        index.addRead(read * 10, {kUtcStart + read * 5, kMonotonicStart + read * 5});
    // Each offset maps to the read that starts at or before it: 1279 belongs to read 127 and 1280
    // to read 128. 50000, past the end, belongs to read 299 at offset 2990.
    for (const qint64 offset : {qint64(0), qint64(9), qint64(10), qint64(1279), qint64(1280),
                                qint64(1281), qint64(2999), qint64(50000)}) {
        const qint64 read = std::min<qint64>(offset / 10, 299);
        const Stamp stamp = index.stampAt(offset);
        QCOMPARE(stamp.offset, read * 10);
        QCOMPARE(stamp.moment.utcMs, kUtcStart + read * 5);
        QCOMPARE(stamp.moment.monotonicMs, kMonotonicStart + read * 5);
    }
}

void ArrivalIndexTest::readsWithinOneMillisecondAreOneStamp() {
    ArrivalIndex index;
    QVERIFY(index.addRead(0, {kUtcStart, kMonotonicStart}));
    // addRead returns false when no stamp is added. Here the moment is the same as the previous
    // read's, so bytes 4095 to 8189 take the first stamp.
    QVERIFY(!index.addRead(4095, {kUtcStart, kMonotonicStart}));
    QVERIFY(index.addRead(8190, {kUtcStart + 1, kMonotonicStart + 1}));
    // No read brings nothing.
    QVERIFY(!index.addRead(8190, {kUtcStart + 2, kMonotonicStart + 2}));
    QCOMPARE(index.stampCount(), 2);
    QCOMPARE(index.stampAt(8189).moment.utcMs, kUtcStart);
    QCOMPARE(index.stampAt(8190).moment.utcMs, kUtcStart + 1);
}

// Stamps sit at 100, 200 … 1000. stampsFrom returns the stamp that covers from, then every stamp
// that starts before to. So (350, 650) gives 300 to 600, (300, 400) gives only 300 since to is not
// included, and a range past the end gives the last stamp.
void ArrivalIndexTest::stampsFromARange() {
    ArrivalIndex index;
    for (qint64 read = 0; read < 10; ++read)
        index.addRead(100 + read * 100, {kUtcStart + read, kMonotonicStart + read});
    auto offsets = [&index](qint64 from, qint64 to) {
        QList<qint64> found;
        for (const Stamp &stamp : index.stampsFrom(from, to))
            found.append(stamp.offset);
        return found;
    };
    QCOMPARE(offsets(350, 650), QList<qint64>({300, 400, 500, 600}));
    QCOMPARE(offsets(300, 400), QList<qint64>({300}));
    QCOMPARE(offsets(299, 301), QList<qint64>({200, 300}));
    // Before the first stamp, the first one.
    QCOMPARE(offsets(0, 150), QList<qint64>({100}));
    QCOMPARE(offsets(5000, 6000), QList<qint64>({1000}));
    QVERIFY(ArrivalIndex().stampsFrom(0, 10).empty());
}

// 100000 reads must take more than one byte each; after clear the memory returns to the empty
// index's size.
void ArrivalIndexTest::clearingForgetsEverything() {
    ArrivalIndex index;
    const qint64 empty = index.memoryBytes();
    for (qint64 read = 0; read < 100000; ++read)
        index.addRead(read * 50, {kUtcStart + read * 7, kMonotonicStart + read * 7});
    index.addEvent(ArrivalIndex::EventKind::Sent, 10, {kUtcStart, kMonotonicStart});
    QVERIFY(index.memoryBytes() > empty + 100000);
    index.clear();
    QVERIFY(index.isEmpty());
    QVERIFY(index.events().empty());
    QCOMPARE(index.memoryBytes(), empty);
    // Stamps begin again at the first byte of the next text.
    QVERIFY(index.addRead(0, {kUtcStart - 5, kMonotonicStart - 5}));
    QCOMPARE(index.stampAt(0).moment.utcMs, kUtcStart - 5);
}

// lastEventAtOrBefore looks events up by monotonic time, inclusive, and only among the given kind.
// Sent events sit at 10 and 30, so 9 finds none, 10 and 29 find the first, and 1000 finds the
// second.
void ArrivalIndexTest::lastEventOfAKind() {
    ArrivalIndex index;
    using Kind = ArrivalIndex::EventKind;
    index.addEvent(Kind::Sent, 0, {kUtcStart + 10, 10});
    index.addEvent(Kind::Lost, 5, {kUtcStart + 20, 20});
    index.addEvent(Kind::Sent, 5, {kUtcStart + 30, 30});
    index.addEvent(Kind::Restored, 5, {kUtcStart + 40, 40});
    QVERIFY(!index.lastEventAtOrBefore(Kind::Sent, 9));
    QCOMPARE(index.lastEventAtOrBefore(Kind::Sent, 10)->moment.monotonicMs, 10);
    QCOMPARE(index.lastEventAtOrBefore(Kind::Sent, 29)->moment.monotonicMs, 10);
    QCOMPARE(index.lastEventAtOrBefore(Kind::Sent, 1000)->moment.monotonicMs, 30);
    QCOMPARE(index.lastEventAtOrBefore(Kind::Lost, 1000)->offset, 5);
    QVERIFY(!index.lastEventAtOrBefore(Kind::Restored, 39));
}

// 80 columns and a line end at 115200 baud: a line every 7.1 ms, read as it comes.
void ArrivalIndexTest::memoryOfLinesAt115200() {
    ArrivalIndex index;
    std::mt19937 random(115200);
    qint64 offset = 0;
    qint64 monotonic = kMonotonicStart;
    // 200000 lines of 82 bytes, 7 or 8 ms apart. A limit of 5% of the text allows at most about
    // 4.1 bytes per line.
    for (int line = 0; line < 200000; ++line) {
        monotonic += 7 + random() % 2;
        index.addRead(offset, {kUtcStart + monotonic, monotonic + qint64(random() % 2)});
        offset += 82;
    }
    const double share = double(index.memoryBytes()) / double(offset);
    QVERIFY2(share <= 0.05, qPrintable(QString::number(share)));
}

// A pseudo-terminal's flood: 4 KiB reads, several to the millisecond.
void ArrivalIndexTest::memoryOfAFlood() {
    ArrivalIndex index;
    qint64 offset = 0;
    // Five reads share each millisecond, so 500000 reads make about 100000 stamps over 2047500000
    // bytes. 0.1% of that allows about 20 bytes per stamp.
    for (int read = 0; read < 500000; ++read) {
        const qint64 ms = read / 5;
        index.addRead(offset, {kUtcStart + ms, kMonotonicStart + ms});
        offset += 4095;
    }
    const double share = double(index.memoryBytes()) / double(offset);
    QVERIFY2(share <= 0.001, qPrintable(QString::number(share)));
}

QTEST_GUILESS_MAIN(ArrivalIndexTest)
#include "tst_arrivalindex.moc"
