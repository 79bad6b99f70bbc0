/*
 * Tests SessionSearch over a SessionBuffer. Each case starts a search with a text, a letter-case
 * choice, a direction and a start offset, then lets the event loop run until found or notFound
 * arrives. It checks the match range and whether the search went round the session's end. The
 * search reads the buffer in kStep-byte steps between turns of the event loop, so the
 * large-session cases put the word across step edges and across the buffer's storage pieces. Later
 * cases check that bytes appended after start() are left out, that a new start() or cancel()
 * silences the old search, and when cancelled is sent.
 */
#include "core/session/SessionBuffer.h"
#include "core/session/SessionSearch.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

using Direction = SessionSearch::Direction;

// A step far below the real one, so that sessions of a few steps stay small; not a divisor of
// the storage piece, so that the two kinds of edge fall apart.
constexpr qint64 kStep = 4000;

// Result of searchFor: from and to bound the match, with to one past its last byte, and wrapped
// tells that the match was found only after going round an end. The defaults mean no match.
// searchFor uses -2 when no answer comes within the 20 s limit and -3 for more than one answer or
// a search still running, so a broken search never passes for a found or a missing one.
struct Outcome {
    qint64 from = -1;
    qint64 to = -1;
    bool wrapped = false;
};

// Runs the search to its end and returns the match, or from -1 when there was none.
Outcome searchFor(const SessionBuffer &buffer, const QByteArray &text, bool matchCase,
                  Direction direction, qint64 start) {
    // Built with the test's small step, so even the large sessions are searched in a handful of
    // turns of the loop.
    SessionSearch search(buffer, nullptr, kStep);
    QSignalSpy found(&search, &SessionSearch::found);
    QSignalSpy notFound(&search, &SessionSearch::notFound);
    // Waits without the pauses of QTRY: a search of many steps takes one turn of the loop each.
    QEventLoop loop;
    // Either answer ends the wait at once. The single shot below caps the wait at 20 s; after it
    // the counts show no answer and -2 is returned.
    QObject::connect(&search, &SessionSearch::found, &loop, &QEventLoop::quit);
    QObject::connect(&search, &SessionSearch::notFound, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    search.start(text, matchCase, direction, start);
    // Never answered at once: the event loop runs before any of the session is searched.
    if (found.count() + notFound.count() != 0)
        qWarning("the search finished inside start()");
    loop.exec();
    if (found.count() + notFound.count() == 0)
        return {-2, -2, false};
    // Only exactly one answer, with the search no longer running, counts as a finished search;
    // anything else gives -3.
    if (found.count() + notFound.count() != 1 || search.isRunning())
        return {-3, -3, false};
    if (notFound.count() == 1)
        return {};
    // The found signal carries from, to and wrapped in that order; they are read back as 64-bit
    // offsets and a flag.
    return {found.at(0).at(0).toLongLong(), found.at(0).at(1).toLongLong(),
            found.at(0).at(2).toBool()};
}

} // namespace

// Finding text in a session's bytes, in pieces.
class SessionSearchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsInASmallSession_data();
    void findsInASmallSession();
    void foldsOnlyTheLettersAToZ_data();
    void foldsOnlyTheLettersAToZ();
    void findsAcrossPiecesOfALargeSession_data();
    void findsAcrossPiecesOfALargeSession();
    void bytesArrivingDuringASearchAreLeftForTheNext();
    void aNewSearchOrCancelEndsTheOldOneSilently();
    void cancelTellsOnlyOfASearchUnderWay();
};

// Each row names the text, whether case must match, the direction stored as an int, the start
// offset, and the expected match start (or -1) with its wrapped flag. Offsets in the 52-byte
// session: the first line's "ver" sits at 6, "firmware" at 16, "Ver" at 36, "VER" at 41 and the
// last prompt at 47.
void SessionSearchTest::findsInASmallSession_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<int>("direction");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<bool>("wrapped");
    // The session: "NV40> ver\r\nNV40 firmware 1.2\r\nNV40> Ver\r\nVER?\r\nNV40>"
    const int forward = int(Direction::Forward);
    const int backward = int(Direction::Backward);
    QTest::newRow("first, any case")
        << QByteArray("ver") << false << forward << qint64(0) << qint64(6) << false;
    // A forward match must begin at or after the start. From 7 the "ver" at 6 is passed over, and
    // the next one, "Ver" at 36, is taken because case is not matched.
    QTest::newRow("next after the first")
        << QByteArray("ver") << false << forward << qint64(7) << qint64(36) << false;
    // With case matched, only the lower-case "ver" at 6 fits. From 7 forward nothing after it
    // does, so the search goes round the end and reports 6 with wrapped set.
    QTest::newRow("matching case skips Ver and VER")
        << QByteArray("ver") << true << forward << qint64(7) << qint64(6) << true;
    QTest::newRow("upper case text, any case")
        << QByteArray("FIRMWARE") << false << forward << qint64(0) << qint64(16) << false;
    QTest::newRow("upper case text, matching case")
        << QByteArray("FIRMWARE") << true << forward << qint64(0) << qint64(-1) << false;
    // Backward from the end, 52, the last case-folded "ver" is "VER" at 41.
    QTest::newRow("last, backward from the end")
        << QByteArray("ver") << false << backward << qint64(52) << qint64(41) << false;
    // Backward from 41, the match that starts at 41 is not taken and the one before it, at 36,
    // comes back: a backward match must start before the start offset.
    QTest::newRow("previous, before the last")
        << QByteArray("ver") << false << backward << qint64(41) << qint64(36) << false;
    // "NV40 f" occurs only at 11, after the start at 5. The backward search reaches the beginning,
    // goes round and finds it with wrapped set.
    QTest::newRow("backward round the beginning")
        << QByteArray("NV40 f") << false << backward << qint64(5) << qint64(11) << true;
    // From 31, the case-folded match at 30 lies before the start. The forward search therefore
    // goes round the end and takes the first match, at 0.
    QTest::newRow("forward round the end")
        << QByteArray("NV40> v") << false << forward << qint64(31) << qint64(0) << true;
    QTest::newRow("the whole session") << QByteArray("NV40> ver\r\nNV40 firmware 1.2\r\nNV40> "
                                                     "Ver\r\nVER?\r\nNV40>")
                                       << false << forward << qint64(0) << qint64(0) << false;
    // A 60-byte text against a 52-byte session: no place can hold it, and notFound is sent.
    QTest::newRow("longer than the session")
        << QByteArray(60, 'v') << false << forward << qint64(0) << qint64(-1) << false;
    // An empty text also ends in notFound rather than in a match at the start.
    QTest::newRow("empty text") << QByteArray() << false << forward << qint64(0) << qint64(-1)
                                << false;
    // A start far past the 52 bytes finds nothing before the end, so the search goes round to the
    // match at 0.
    QTest::newRow("a start past the end")
        << QByteArray("NV40>") << false << forward << qint64(1000) << qint64(0) << true;
    // A match exactly at a forward start counts: "V40" at 1 from start 1, unwrapped.
    QTest::newRow("a match right at the start")
        << QByteArray("V40") << false << forward << qint64(1) << qint64(1) << false;
}

// The session is a single append of the bytes listed in the data function's comment. to must equal
// from plus the text's length whatever the letter case. to and wrapped are checked only when a
// match is expected, since a no-match outcome leaves them at their defaults.
void SessionSearchTest::findsInASmallSession() {
    QFETCH(QByteArray, text);
    QFETCH(bool, matchCase);
    QFETCH(int, direction);
    QFETCH(qint64, start);
    QFETCH(qint64, from);
    QFETCH(bool, wrapped);
    SessionBuffer buffer;
    buffer.append("NV40> ver\r\nNV40 firmware 1.2\r\nNV40> Ver\r\nVER?\r\nNV40>");

    const Outcome outcome = searchFor(buffer, text, matchCase, Direction(direction), start);
    QCOMPARE(outcome.from, from);
    if (from >= 0) {
        QCOMPARE(outcome.to, from + text.size());
        QCOMPARE(outcome.wrapped, wrapped);
    }
}

// Every row but the first pairs bytes that differ only by 0x20, such as '[' 0x5B and '{' 0x7B, or
// the second bytes of two-byte UTF-8 sequences. Only A to Z and a to z may fold, so those rows
// expect -1.
void SessionSearchTest::foldsOnlyTheLettersAToZ_data() {
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("from");
    // Bytes that differ from another only in the bit that tells a letter's case.
    QTest::newRow("letters") << QByteArray("set Zone") << QByteArray("zONE") << qint64(4);
    QTest::newRow("brackets and braces") << QByteArray("a{1}") << QByteArray("[1]") << qint64(-1);
    QTest::newRow("at and grave") << QByteArray("`cmd") << QByteArray("@CMD") << qint64(-1);
    QTest::newRow("caret and tilde") << QByteArray("~/") << QByteArray("^/") << qint64(-1);
    QTest::newRow("beyond ASCII") << QByteArray("caf\xc3\x89") << QByteArray("CAF\xc3\xa9")
                                  << qint64(-1);
    // 0x01 and '!' (0x21) differ only in that bit too. 'a' against 'A' alone would match, so the
    // whole text fails on the control byte.
    QTest::newRow("controls") << QByteArray("a\x01") << QByteArray("A!") << qint64(-1);
}

// Each session holds at most one candidate, so a forward search from 0 and a backward search from
// the end must give the same start.
void SessionSearchTest::foldsOnlyTheLettersAToZ() {
    QFETCH(QByteArray, session);
    QFETCH(QByteArray, text);
    QFETCH(qint64, from);
    SessionBuffer buffer;
    buffer.append(session);

    QCOMPARE(searchFor(buffer, text, false, Direction::Forward, 0).from, from);
    QCOMPARE(searchFor(buffer, text, false, Direction::Backward, buffer.size()).from, from);
}

// Rows for both directions put the word at the buffer's storage-piece edge (kChunkSize) and at
// search-step edges. At step - 5 the word straddles a step. At step - 9 the nine bytes written
// there end exactly at the step. At step the word starts one. At 3 * step + 7 those nine bytes end
// the session.
void SessionSearchTest::findsAcrossPiecesOfALargeSession_data() {
    QTest::addColumn<qint64>("at");
    QTest::addColumn<int>("direction");
    const qint64 chunk = SessionBuffer::kChunkSize;
    const qint64 step = kStep;
    for (const int direction : {int(Direction::Forward), int(Direction::Backward)}) {
        const char *way = direction == int(Direction::Forward) ? "forward" : "backward";
        // At chunk - 3 the six-byte word has three bytes in each piece.
        QTest::addRow("%s, across a storage piece", way) << chunk - 3 << direction;
        QTest::addRow("%s, across a search step", way) << step - 5 << direction;
        QTest::addRow("%s, ending at a search step", way) << step - 9 << direction;
        QTest::addRow("%s, starting at a search step", way) << step << direction;
        QTest::addRow("%s, at the very end", way) << 3 * step + 7 << direction;
        QTest::addRow("%s, at the very beginning", way) << qint64(0) << direction;
    }
}

void SessionSearchTest::findsAcrossPiecesOfALargeSession() {
    QFETCH(qint64, at);
    QFETCH(int, direction);
    // Three steps of device lines, or as many as reach past the offset given, in which the word
    // appears once, at that offset.
    const QByteArray word("Needle");
    // The session covers three steps plus 16 bytes, or reaches 9 bytes past the offset when that
    // is further, so the nine bytes placed below always fit. For the row at 3 * step + 7 both give
    // 3 * step + 16.
    const qint64 size = std::max(3 * kStep + 16, at + 9);
    // A numbered line is repeated enough times to reach size, then cut to it. The line holds no
    // "needle" in any letter case, so the one placed below is the only match.
    QByteArray text = QByteArray("00000001 The quick brown fox jumps over the lazy dog\r\n")
                          .repeated(size / 53 + 1);
    text.truncate(size);
    // Nine bytes are overwritten by nine, so the size is kept: "NEEDLE" in capitals, then a line
    // end and "!".
    text.replace(at, word.size() + 3, "NEEDLE" + QByteArray("\r\n!"));
    SessionBuffer buffer;
    // Appended in 100000-byte parts, so a large session is built by several appends.
    for (qint64 offset = 0; offset < text.size(); offset += 100000)
        buffer.append(text.mid(offset, 100000));

    // Forward from 0, or backward from the end, covers the whole session without going round, so
    // wrapped must stay false.
    const qint64 start = direction == int(Direction::Forward) ? 0 : buffer.size();
    const Outcome outcome = searchFor(buffer, "needle", false, Direction(direction), start);
    QCOMPARE(outcome.from, at);
    QCOMPARE(outcome.to, at + word.size());
    QCOMPARE(outcome.wrapped, false);
    // With case matched, the lower-case "needle" fits no capital "NEEDLE", so the search over
    // every piece ends in notFound.
    QCOMPARE(searchFor(buffer, "needle", true, Direction(direction), start).from, qint64(-1));
}

// The buffer holds three steps of 'x', and "late" is appended after start() returns but before the
// loop turns. The search covers only the bytes present at start(), so it ends in notFound; a
// second search then finds the word at 3 * kStep.
void SessionSearchTest::bytesArrivingDuringASearchAreLeftForTheNext() {
    SessionBuffer buffer;
    buffer.append(QByteArray(3 * kStep, 'x'));
    SessionSearch search(buffer, nullptr, kStep);
    QSignalSpy found(&search, &SessionSearch::found);
    QSignalSpy notFound(&search, &SessionSearch::notFound);
    search.start("late", false, Direction::Forward, 0);
    buffer.append("late");
    QTRY_COMPARE(notFound.count(), 1);
    QCOMPARE(found.count(), 0);

    search.start("late", false, Direction::Forward, 0);
    QTRY_COMPARE(found.count(), 1);
    QCOMPARE(found.at(0).at(0).toLongLong(), 3 * kStep);
}

// Starting "second" right after "first" replaces the first search, so only one found arrives, at 3
// * kStep + 6, just past the six bytes of "first ". A later search is then cancelled while still
// running; 100 ms on, it has sent neither found nor notFound.
void SessionSearchTest::aNewSearchOrCancelEndsTheOldOneSilently() {
    SessionBuffer buffer;
    buffer.append(QByteArray(3 * kStep, 'x') + "first second");
    SessionSearch search(buffer, nullptr, kStep);
    QSignalSpy found(&search, &SessionSearch::found);
    QSignalSpy notFound(&search, &SessionSearch::notFound);
    search.start("first", false, Direction::Forward, 0);
    search.start("second", false, Direction::Forward, 0);
    QTRY_COMPARE(found.count(), 1);
    QCOMPARE(found.at(0).at(0).toLongLong(), 3 * kStep + 6);

    search.start("first", false, Direction::Forward, 0);
    QVERIFY(search.isRunning());
    search.cancel();
    QVERIFY(!search.isRunning());
    QTest::qWait(100);
    QCOMPARE(found.count(), 1);
    QCOMPARE(notFound.count(), 0);
}

void SessionSearchTest::cancelTellsOnlyOfASearchUnderWay() {
    SessionBuffer buffer;
    buffer.append(QByteArray(3 * kStep, 'x') + "needle");
    SessionSearch search(buffer, nullptr, kStep);
    QSignalSpy found(&search, &SessionSearch::found);
    QSignalSpy cancelled(&search, &SessionSearch::cancelled);

    // A search that replaces another is not a cancel: its own answer follows.
    search.start("needle", false, Direction::Forward, 0);
    search.start("needle", false, Direction::Backward, buffer.size());
    QCOMPARE(cancelled.count(), 0);
    QTRY_COMPARE(found.count(), 1);
    // The backward search has answered already, so nothing is under way to cancel and cancelled
    // stays at zero.
    search.cancel();
    QCOMPARE(cancelled.count(), 0);

    // Cancelled while its pieces go on: it says so once, and answers nothing more.
    search.start("needle", false, Direction::Forward, 0);
    // One pass of the event loop lets the new search begin. With over three steps to read it is
    // still running, so the first cancel() sends cancelled and the second finds nothing left to
    // end.
    QCoreApplication::processEvents();
    QVERIFY(search.isRunning());
    search.cancel();
    search.cancel();
    QCOMPARE(cancelled.count(), 1);
    QTest::qWait(100);
    // found still counts only the backward search's answer: the cancelled search sent nothing.
    QCOMPARE(found.count(), 1);
}

// QTEST_GUILESS_MAIN supplies main() with a QCoreApplication, so the event loop the searches need
// runs without a display.
QTEST_GUILESS_MAIN(SessionSearchTest)
#include "tst_sessionsearch.moc"
