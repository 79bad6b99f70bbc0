/*
 * Drives LineByLineSender through a rig where the test plays the device. The sender writes through
 * a callback into a list. Time moves only when a test advances the ManualClock, and echo, reply
 * and prompt bytes arrive only through receive(). Each test starts a send, then checks what was
 * written and when. It reads the outcome from the ended signal, whose first argument is the
 * summary text and whose second is the text of the line it stopped at. With default pacing a line
 * is only released once its echo and then the prompt have come in; fixedPacing turns that off, and
 * then the clock alone moves the send on.
 */
#include "ManualClock.h"
#include "core/session/LineByLineSender.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The sender on a manual clock, writing into a list; the test plays the device.
struct SenderRig {
    explicit SenderRig(SendPacing settings = {}) : pacing(std::move(settings)) {}

    // Every rig names the file commands.txt and waits for the prompt NV40>, which fixes
    // progress().name and the prompts the sender accepts; false means the sender refused the
    // start.
    bool start(const QByteArray &content) {
        return sender.start(QStringLiteral("commands.txt"), content, pacing,
                            PacedLines::promptsFor("NV40>"));
    }
    // What a device that echoes and prompts answers to the last write.
    void answer(const QByteArray &reply = {}) {
        // The echo is the last write without its carriage return, followed as a second chunk by CR
        // LF, the reply and the prompt, so answer() fits only after a whole line went out in one
        // write.
        QByteArray line = writes.last();
        line.chop(1);
        sender.receive(line);
        sender.receive("\r\n" + reply + "NV40>");
    }
    // join() with no separator concatenates the writes, so checks on written() do not depend on
    // how the sender split its bytes into writes.
    QByteArray written() const { return writes.join(); }

    SendPacing pacing;
    // The sender's timers run on this clock, so no delayed write or timeout happens until a test
    // calls advanceMs() or runDue().
    ManualClock clock;
    QList<QByteArray> writes;
    // Cleared to make the write callback return false and record nothing, which is how a closed
    // port looks to the sender.
    bool portOpen = true;
    // The device answering within the write, as a connection that reports at once does.
    std::function<void(const QByteArray &)> onWrite;
    // Declared after clock, writes, portOpen and onWrite because members are built in declaration
    // order and the sender gets the clock and a lambda that uses the others; onWrite runs after
    // the bytes are recorded, so an answer given inside it finds the write already in the list.
    LineByLineSender sender{clock, [this](const QByteArray &bytes) {
                                if (!portOpen)
                                    return false;
                                writes.append(bytes);
                                if (onWrite)
                                    onWrite(bytes);
                                return true;
                            }};
    // Declared after the sender so the spy has an object to connect to.
    QSignalSpy ended{&sender, &LineByLineSender::ended};
};

// Turns prompt waiting off so only the two delays set the pace; no test built on it calls
// answer().
SendPacing fixedPacing(int lineDelayMs, int characterDelayMs) {
    SendPacing pacing;
    pacing.waitForPrompt = false;
    pacing.lineDelayMs = lineDelayMs;
    pacing.characterDelayMs = characterDelayMs;
    return pacing;
}

} // namespace

class LineByLineSenderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachLineWaitsForEchoAndPrompt();
    void promptInsideEchoOrReplyReleasesNothing();
    void fileLineEndsBecomeCarriageReturns();
    void skippedLinesAreNotSent();
    void finishedSendSaysHowLong();
    void progressCountsLinesAndTime();
    void timeoutOffersRetrySkipStop();
    void timeoutStopSaysWhichLine();
    void errorReplyStopsWithLineAndAnswer();
    void errorTextInTheEchoIsNoError();
    void answerWithinTheWriteIsTaken();
    void lineDelayWaitsBetweenLines();
    void characterDelaySpacesEveryByte();
    void withoutDelaysLongFileGoesInBurstsExactlyOnce();
    void stopWritesNothingMore();
    void lostConnectionResumesAtFirstUnconfirmedLine();
    void closedPortPausesWithoutCountingTheLine();
    void secondStartWhileSendingIsRefused();
};

void LineByLineSenderTest::eachLineWaitsForEchoAndPrompt() {
    SenderRig rig;
    QVERIFY(rig.start("set a 1\nset b 2\nset c 3\n"));
    QCOMPARE(rig.writes, QList<QByteArray>{"set a 1\r"});
    // The echo comes in pieces, and 500 ms of silence stays under the 10 s line timeout, so the
    // second line is not written yet.
    rig.sender.receive("set a");
    rig.sender.receive(" 1");
    rig.clock.advanceMs(500);
    QCOMPARE(rig.writes.size(), 1);
    rig.sender.receive("\r\n");
    QCOMPARE(rig.writes.size(), 1);
    // Half a prompt is not enough, so the match must span receive() calls.
    rig.sender.receive("NV4");
    QCOMPARE(rig.writes.size(), 1);
    // The prompt is what lets the next line go, at once.
    rig.sender.receive("0>");
    QCOMPARE(rig.writes, (QList<QByteArray>{"set a 1\r", "set b 2\r"}));
    rig.answer();
    rig.answer();
    // The third prompt completes the file, so ended fires once and the sender is idle again.
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.written(), QByteArray("set a 1\rset b 2\rset c 3\r"));
    QVERIFY(!rig.sender.isActive());
}

void LineByLineSenderTest::promptInsideEchoOrReplyReleasesNothing() {
    SenderRig rig;
    QVERIFY(rig.start("echo >a\nnext\n"));
    rig.sender.receive("echo >a");
    // The reply line >a begins like the bare prompt but goes on before its CR LF, so it does not
    // count.
    rig.sender.receive("\r\n>a\r\n");
    QCOMPARE(rig.writes.size(), 1);
    // A > in the middle of a reply line is no prompt either.
    rig.sender.receive("value > 3");
    QCOMPARE(rig.writes.size(), 1);
    // A line that starts with ">" and goes on is a reply, not the prompt.
    rig.sender.receive("\r\n>b");
    QCOMPARE(rig.writes.size(), 1);
    // A bare > after CR LF counts, as promptsFor() also lists the plain prompt.
    rig.sender.receive("\r\n>");
    QCOMPARE(rig.writes.size(), 2);
}

void LineByLineSenderTest::fileLineEndsBecomeCarriageReturns() {
    SenderRig rig;
    // CR LF, a lone CR and a lone LF each end one line, and the last line, which has no end, still
    // goes out with a CR, giving four writes.
    QVERIFY(rig.start("a\r\nb\rc\nd"));
    for (int i = 0; i < 4; ++i)
        rig.answer();
    QCOMPARE(rig.writes, (QList<QByteArray>{"a\r", "b\r", "c\r", "d\r"}));
    QCOMPARE(rig.ended.size(), 1);
}

void LineByLineSenderTest::skippedLinesAreNotSent() {
    SendPacing pacing;
    pacing.skipEmptyLines = true;
    pacing.skipCommentLines = true;
    SenderRig rig(pacing);
    QVERIFY(rig.start("# header\nset a 1\n\n  # note\nset b 2\n"));
    rig.answer();
    rig.answer();
    QCOMPARE(rig.written(), QByteArray("set a 1\rset b 2\r"));
    QCOMPARE(rig.ended.size(), 1);
    // The three skipped lines are the header comment, the empty line and the indented comment;
    // they are counted but never written.
    QCOMPARE(rig.ended.first().first().toString(),
             QStringLiteral("Sent 2 lines in 0 s (3 skipped)"));

    // With default pacing nothing is skipped: the comment goes out as written and the empty line
    // as a lone CR.
    SenderRig keeping;
    QVERIFY(keeping.start("# header\n\nx\n"));
    keeping.answer();
    QCOMPARE(keeping.writes, (QList<QByteArray>{"# header\r", "\r"}));
}

void LineByLineSenderTest::finishedSendSaysHowLong() {
    SenderRig rig;
    QVERIFY(rig.start("1\n2\n3\n4\n5\n6\n7\n"));
    // Each line well within its 10 s, the whole file over a minute.
    for (int i = 0; i < 7; ++i) {
        // 9 s per line stays under each line's 10 s, while seven lines make 63 s, shown as 1 min
        // 03 s; on a clean finish the second ended argument is empty.
        rig.clock.advanceMs(9000);
        QCOMPARE(rig.ended.size(), 0);
        rig.answer();
    }
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.ended.first().at(0).toString(), QStringLiteral("Sent 7 lines in 1 min 03 s"));
    QCOMPARE(rig.ended.first().at(1).toString(), QString());
}

void LineByLineSenderTest::progressCountsLinesAndTime() {
    SenderRig rig;
    QSignalSpy changed(&rig.sender, &LineByLineSender::progressChanged);
    QVERIFY(rig.start("a\nb\nc\nd\n"));
    SendProgress progress = rig.sender.progress();
    QCOMPARE(progress.unit, SendProgress::Unit::Lines);
    QCOMPARE(progress.name, QStringLiteral("commands.txt"));
    // position is the line now being sent, counted from 1, and millisecondsLeft is -1 while no
    // rate is known yet.
    QCOMPARE(progress.position, 1);
    QCOMPARE(progress.total, 4);
    QCOMPARE(progress.millisecondsLeft, -1);
    rig.clock.advanceMs(500);
    rig.answer();
    rig.clock.advanceMs(500);
    rig.answer();
    progress = rig.sender.progress();
    // Two lines in 1000 ms give a rate of 2.0 lines per second, so the two lines left need 2 / 2.0
    // s = 1000 ms.
    QCOMPARE(progress.done, 2);
    QCOMPARE(progress.position, 3);
    QCOMPARE(progress.lineNumber, 3);
    QCOMPARE(progress.rate, 2.0);
    QCOMPARE(progress.millisecondsLeft, 1000);
    // The start and both answers each announce a change; the test only requires at least that
    // many.
    QVERIFY(changed.size() >= 3);
}

void LineByLineSenderTest::timeoutOffersRetrySkipStop() {
    SenderRig rig;
    QVERIFY(rig.start("a\nb\nc\n"));
    rig.answer();
    // Line b was written at time 0, right after the first answer; 9999 ms keeps it Sending and one
    // more ms reaches the 10 s default.
    rig.clock.advanceMs(9999);
    QCOMPARE(rig.sender.progress().state, SendProgress::State::Sending);
    rig.clock.advanceMs(1);
    QCOMPARE(rig.sender.progress().state, SendProgress::State::TimedOut);
    QCOMPARE(rig.sender.progress().lineNumber, 2);
    QCOMPARE(rig.ended.size(), 0);
    // A prompt that comes late sends nothing on its own: the user was asked.
    rig.answer();
    QCOMPARE(rig.writes.size(), 2);

    // Retry writes b again and restarts its 10 s; skip then drops b from the count and writes c.
    rig.sender.retryLine();
    QCOMPARE(rig.writes, (QList<QByteArray>{"a\r", "b\r", "b\r"}));
    rig.clock.advanceMs(10000);
    QCOMPARE(rig.sender.progress().state, SendProgress::State::TimedOut);
    rig.sender.skipLine();
    QCOMPARE(rig.writes.last(), QByteArray("c\r"));
    rig.answer();
    QCOMPARE(rig.ended.size(), 1);
    // The 20 s are the two 10 s waits, as the clock moved nowhere else.
    QCOMPARE(rig.ended.first().first().toString(),
             QStringLiteral("Sent 2 lines in 20 s (1 skipped)"));
}

void LineByLineSenderTest::timeoutStopSaysWhichLine() {
    SendPacing pacing;
    pacing.lineTimeoutSeconds = 3;
    SenderRig rig(pacing);
    QVERIFY(rig.start("1\n2\n3\n4\n5\n6\n7\n8\nset x 9\n10\n"));
    for (int i = 0; i < 8; ++i)
        rig.answer();
    rig.sender.receive("set x 9\r\n");
    rig.clock.advanceMs(3000);
    rig.sender.stop();
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.ended.first().at(0).toString(),
             QStringLiteral("Stopped: no prompt after line 9 within 3 s"));
    QCOMPARE(rig.ended.first().at(1).toString(), QStringLiteral("set x 9"));
    rig.clock.advanceMs(60000);
    QCOMPARE(rig.writes.size(), 9);
}

void LineByLineSenderTest::errorReplyStopsWithLineAndAnswer() {
    SendPacing pacing;
    pacing.errorPattern = QStringLiteral("ERR");
    SenderRig rig(pacing);
    QVERIFY(rig.start("set a 1\nset b 999\nset c 3\n"));
    rig.answer();
    // The error text comes split across chunks and nothing ends before the prompt, so the whole
    // reply ERR 12 bad value becomes the message.
    rig.sender.receive("set b 999\r\nERR 12 ");
    QCOMPARE(rig.ended.size(), 0);
    rig.sender.receive("bad value\r\nNV40>");
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.ended.first().at(0).toString(),
             QStringLiteral("Stopped at line 2: ERR 12 bad value"));
    QCOMPARE(rig.ended.first().at(1).toString(), QStringLiteral("set b 999"));
    QCOMPARE(rig.writes.size(), 2);
    QVERIFY(!rig.sender.isActive());
}

void LineByLineSenderTest::errorTextInTheEchoIsNoError() {
    SendPacing pacing;
    pacing.errorPattern = QStringLiteral("^ERR");
    pacing.errorPatternIsRegularExpression = true;
    SenderRig rig(pacing);
    // The first echo begins with ERR yet is not taken as an error, and the reply log NO ERR here
    // fails the anchored pattern, so both lines count as sent.
    QVERIFY(rig.start("ERR test\nlog NO ERR here\n"));
    rig.answer();
    rig.answer("log NO ERR here\r\n");
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.ended.first().first().toString(), QStringLiteral("Sent 2 lines in 0 s"));
}

void LineByLineSenderTest::answerWithinTheWriteIsTaken() {
    SendPacing pacing;
    pacing.errorPattern = QStringLiteral("ERR");
    SenderRig rig(pacing);
    // The device answers inside each write, so receive() runs before the write callback returns;
    // only the line that starts with bad gets the ERR 4 reply.
    rig.onWrite = [&rig](const QByteArray &bytes) {
        rig.sender.receive(bytes.chopped(1) + (bytes.startsWith("bad") ? "\r\nERR 4" : "") +
                           "\r\nNV40>");
    };
    QVERIFY(rig.start("a\nb\nbad\nc\n"));
    QCOMPARE(rig.written(), QByteArray("a\rb\rbad\r"));
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.ended.first().first().toString(), QStringLiteral("Stopped at line 3: ERR 4"));
    QVERIFY(!rig.sender.isActive());
    rig.clock.advanceMs(60000);
    QCOMPARE(rig.writes.size(), 3);
    QCOMPARE(rig.ended.size(), 1);
}

void LineByLineSenderTest::lineDelayWaitsBetweenLines() {
    SenderRig rig(fixedPacing(50, 0));
    QVERIFY(rig.start("a\nb\nc\n"));
    QCOMPARE(rig.writes.size(), 1);
    // The first line goes out at start and each next one 50 ms after the previous write; the whole
    // send lasts 100 ms, which rounds to 0 s.
    rig.clock.advanceMs(49);
    QCOMPARE(rig.writes.size(), 1);
    rig.clock.advanceMs(1);
    QCOMPARE(rig.writes.size(), 2);
    rig.clock.advanceMs(50);
    QCOMPARE(rig.written(), QByteArray("a\rb\rc\r"));
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.ended.first().first().toString(), QStringLiteral("Sent 3 lines in 0 s"));
}

void LineByLineSenderTest::characterDelaySpacesEveryByte() {
    SenderRig rig(fixedPacing(0, 5));
    QVERIFY(rig.start("ab\nc"));
    // With 5 ms per character each byte is its own write, the first at once and each next 5 ms
    // later.
    QCOMPARE(rig.writes, QList<QByteArray>{"a"});
    rig.clock.advanceMs(4);
    QCOMPARE(rig.writes.size(), 1);
    rig.clock.advanceMs(1);
    QCOMPARE(rig.writes, (QList<QByteArray>{"a", "b"}));
    rig.clock.advanceMs(5);
    QCOMPARE(rig.writes.last(), QByteArray("\r"));
    // The carriage return is a character like the others.
    rig.clock.advanceMs(4);
    QCOMPARE(rig.writes.size(), 3);
    // With no line delay the second line starts 5 ms after the first CR, and ended fires only when
    // the last CR goes out.
    rig.clock.advanceMs(1);
    QCOMPARE(rig.writes.last(), QByteArray("c"));
    QCOMPARE(rig.ended.size(), 0);
    rig.clock.advanceMs(5);
    QCOMPARE(rig.writes, (QList<QByteArray>{"a", "b", "\r", "c", "\r"}));
    QCOMPARE(rig.ended.size(), 1);
}

void LineByLineSenderTest::withoutDelaysLongFileGoesInBurstsExactlyOnce() {
    // With both delays zero, 10000 lines go out in bursts; up to 100 runDue() turns must finish,
    // and comparing the full text proves no line is lost or doubled.
    SenderRig rig(fixedPacing(0, 0));
    QByteArray content;
    QByteArray expected;
    for (int line = 1; line <= 10000; ++line) {
        content += "line " + QByteArray::number(line) + "\n";
        expected += "line " + QByteArray::number(line) + "\r";
    }
    QVERIFY(rig.start(content));
    // The event loop gets its turn between bursts.
    QVERIFY(rig.written().size() < expected.size());
    QCOMPARE(rig.ended.size(), 0);
    for (int turn = 0; turn < 100 && rig.ended.isEmpty(); ++turn)
        rig.clock.runDue();
    QCOMPARE(rig.written(), expected);
    QCOMPARE(rig.ended.size(), 1);
}

void LineByLineSenderTest::stopWritesNothingMore() {
    SenderRig rig;
    QVERIFY(rig.start("a\nb\nc\n"));
    rig.answer();
    rig.sender.stop();
    QCOMPARE(rig.ended.size(), 1);
    QCOMPARE(rig.ended.first().first().toString(), QStringLiteral("Stopped at line 2"));
    rig.answer();
    rig.clock.advanceMs(20000);
    QCOMPARE(rig.writes.size(), 2);
    QVERIFY(!rig.sender.isActive());
}

void LineByLineSenderTest::lostConnectionResumesAtFirstUnconfirmedLine() {
    SenderRig rig;
    QVERIFY(rig.start("a\nb\nc\n"));
    rig.answer();
    // Line b is written and its echo heard, but no prompt confirms it before the loss.
    rig.sender.receive("b");
    // Pausing while b waits leaves b unconfirmed, and the prompt that comes in while paused is
    // ignored.
    rig.sender.pause();
    QCOMPARE(rig.sender.progress().state, SendProgress::State::Paused);
    rig.clock.advanceMs(60000);
    rig.sender.receive("\r\nNV40>");
    QCOMPARE(rig.writes.size(), 2);
    QCOMPARE(rig.ended.size(), 0);
    // Resume is only offered once the port is back.
    rig.sender.resume();
    QCOMPARE(rig.writes.size(), 2);
    rig.sender.offerResume();
    QCOMPARE(rig.sender.progress().state, SendProgress::State::ResumeOffered);
    QCOMPARE(rig.sender.progress().lineNumber, 2);
    QCOMPARE(rig.writes.size(), 2);
    rig.sender.resume();
    QCOMPARE(rig.writes, (QList<QByteArray>{"a\r", "b\r", "b\r"}));
    rig.answer();
    rig.answer();
    QCOMPARE(rig.written(), QByteArray("a\rb\rb\rc\r"));
    QCOMPARE(rig.ended.size(), 1);
}

void LineByLineSenderTest::closedPortPausesWithoutCountingTheLine() {
    SenderRig rig(fixedPacing(10, 0));
    QVERIFY(rig.start("a\nb\nc\n"));
    // With the port closed, the 10 ms timer's write of b fails; the sender pauses and keeps done
    // at 1, so b goes out again after resume and the written text holds each line once.
    rig.portOpen = false;
    rig.clock.advanceMs(10);
    QCOMPARE(rig.sender.progress().state, SendProgress::State::Paused);
    QCOMPARE(rig.sender.progress().done, 1);
    rig.portOpen = true;
    rig.sender.offerResume();
    rig.sender.resume();
    rig.clock.advanceMs(100);
    QCOMPARE(rig.written(), QByteArray("a\rb\rc\r"));
}

void LineByLineSenderTest::secondStartWhileSendingIsRefused() {
    SenderRig rig;
    QVERIFY(rig.start("a\n"));
    // A second start while a line waits for its prompt returns false and writes none of the new
    // content.
    QVERIFY(!rig.start("b\n"));
    QCOMPARE(rig.writes, QList<QByteArray>{"a\r"});
}

QTEST_GUILESS_MAIN(LineByLineSenderTest)
#include "tst_linebylinesender.moc"
