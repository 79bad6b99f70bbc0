/*
 * Covers PacedLines' static helpers with table-driven QTest cases: splitting file content into
 * numbered lines, deciding which lines to skip, recognising the prompt that closes a line's
 * answer, building the error matcher from SendPacing, and formatting durations. Each _data
 * function declares columns and adds named rows. The paired slot fetches one row at a time with
 * QFETCH and compares a single helper call against it.
 */
#include "core/prefs/SendPacing.h"
#include "core/session/PacedLines.h"

#include <QTest>

using Lines = QList<QByteArray>;
using Numbers = QList<int>;

class PacedLinesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitLines_data();
    void splitLines();
    void isSkipped_data();
    void isSkipped();
    void readyAfter_data();
    void readyAfter();
    void readyAfterWaitsForTheDetectedPrompt();
    void errorMatcher_data();
    void errorMatcher();
    void brokenRegularExpressionIsSaid();
    void durationText_data();
    void durationText();
};

void PacedLinesTest::splitLines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Lines>("lines");
    // Empty content gives no lines while a lone line end gives one empty line, so only a final
    // line end is dropped.
    QTest::newRow("empty file") << QByteArray() << Lines{};
    QTest::newRow("one line without end") << QByteArray("set a 1") << Lines{"set a 1"};
    QTest::newRow("LF") << QByteArray("a\nb\n") << Lines{"a", "b"};
    QTest::newRow("CR") << QByteArray("a\rb\r") << Lines{"a", "b"};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << Lines{"a", "b"};
    QTest::newRow("mixed ends") << QByteArray("a\r\nb\rc\nd") << Lines{"a", "b", "c", "d"};
    // CR LF is one end but LF CR is two, leaving an empty line between.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << Lines{"a", "", "b"};
    QTest::newRow("empty lines kept") << QByteArray("a\n\n\nb\n") << Lines{"a", "", "", "b"};
    QTest::newRow("only a line end") << QByteArray("\n") << Lines{""};
    // Blanks and tabs stay in the text; only line ends are removed.
    QTest::newRow("blanks kept") << QByteArray(" a \t\n") << Lines{" a \t"};
}

void PacedLinesTest::splitLines() {
    QFETCH(QByteArray, content);
    QFETCH(Lines, lines);
    const QList<PacedLines::Line> split = PacedLines::splitLines(content);
    QCOMPARE(split.size(), lines.size());
    for (qsizetype i = 0; i < split.size(); ++i) {
        QCOMPARE(split.at(i).text, lines.at(i));
        // Numbers count from 1 in file order, empty lines included.
        QCOMPARE(split.at(i).number, int(i + 1));
    }
}

void PacedLinesTest::isSkipped_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("skipEmpty");
    QTest::addColumn<bool>("skipComments");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("skipped");
    const QString hash = QStringLiteral("#");
    QTest::newRow("empty, kept by default") << QByteArray() << false << false << hash << false;
    QTest::newRow("empty, skipped") << QByteArray() << true << false << hash << true;
    // Empty skipping also takes lines of blanks only, and comment skipping needs the marker first
    // after any leading blanks.
    QTest::newRow("blanks only, skipped") << QByteArray(" \t") << true << false << hash << true;
    QTest::newRow("comment, kept by default")
        << QByteArray("# x") << false << false << hash << false;
    QTest::newRow("comment, skipped") << QByteArray("# x") << false << true << hash << true;
    QTest::newRow("indented comment") << QByteArray("  # x") << false << true << hash << true;
    QTest::newRow("marker later in line")
        << QByteArray("set a # b") << false << true << hash << false;
    QTest::newRow("other marker") << QByteArray("; x") << false << true << QStringLiteral(";")
                                  << true;
    QTest::newRow("long marker") << QByteArray("REM x") << false << true << QStringLiteral("REM")
                                 << true;
    // An empty marker makes comment skipping skip nothing.
    QTest::newRow("no marker skips nothing")
        << QByteArray("x") << false << true << QString() << false;
    QTest::newRow("comment skip leaves empty lines")
        << QByteArray() << false << true << hash << false;
}

void PacedLinesTest::isSkipped() {
    QFETCH(QByteArray, line);
    QFETCH(bool, skipEmpty);
    QFETCH(bool, skipComments);
    QFETCH(QString, marker);
    QFETCH(bool, skipped);
    SendPacing pacing;
    pacing.skipEmptyLines = skipEmpty;
    pacing.skipCommentLines = skipComments;
    pacing.commentMarker = marker;
    QCOMPARE(PacedLines::isSkipped(line, pacing), skipped);
}

void PacedLinesTest::readyAfter_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ready");
    // A line is ready once its echo, CR LF, any reply lines and then a line holding only a known
    // prompt have arrived, blanks after the prompt allowed and case ignored.
    QTest::newRow("echo, CR LF, prompt")
        << QByteArray("set a 1\r\nNV40>") << QByteArray("set a 1") << true;
    QTest::newRow("echo, reply, prompt")
        << QByteArray("ver\r\nNV40 firmware 4.02\r\nNV40>") << QByteArray("ver") << true;
    QTest::newRow("plain prompt") << QByteArray("x\r\n>") << QByteArray("x") << true;
    QTest::newRow("VEK2 in lower case") << QByteArray("x\r\nvek2>") << QByteArray("x") << true;
    QTest::newRow("blanks after the prompt") << QByteArray("x\r\n> ") << QByteArray("x") << true;
    QTest::newRow("empty line") << QByteArray("\r\nNV40>") << QByteArray() << true;
    // Text before the echo, such as an earlier prompt, does not stop it counting.
    QTest::newRow("echo behind the old prompt")
        << QByteArray("NV40>x\r\nNV40>") << QByteArray("x") << true;
    QTest::newRow("no echo yet") << QByteArray("\r\nNV40>") << QByteArray("set a 1") << false;
    QTest::newRow("echo only") << QByteArray("set a 1") << QByteArray("set a 1") << false;
    QTest::newRow("echo and line end")
        << QByteArray("set a 1\r\n") << QByteArray("set a 1") << false;
    QTest::newRow("> inside the echo") << QByteArray("echo a>b") << QByteArray("echo a>b") << false;
    QTest::newRow("> inside a reply") << QByteArray("x\r\nvalue > 3") << QByteArray("x") << false;
    QTest::newRow("reply line that starts with >")
        << QByteArray("echo >a\r\n>a\r\n") << QByteArray("echo >a") << false;
    QTest::newRow("> that goes on") << QByteArray("x\r\n>a") << QByteArray("x") << false;
    // The prompt must come after the echo and after CR LF, not after a lone CR.
    QTest::newRow("prompt before the echo") << QByteArray("\r\nNV40>x") << QByteArray("x") << false;
    QTest::newRow("prompt without line feed") << QByteArray("x\rNV40>") << QByteArray("x") << false;
    QTest::newRow("unknown prompt") << QByteArray("x\r\nNV30>") << QByteArray("x") << false;
}

void PacedLinesTest::readyAfter() {
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, line);
    QFETCH(bool, ready);
    // With an empty detected prompt, promptsFor() still gives the list these rows are checked
    // against.
    QCOMPARE(PacedLines::readyAfter(received, line, PacedLines::promptsFor({})), ready);
}

void PacedLinesTest::readyAfterWaitsForTheDetectedPrompt() {
    const QList<QByteArray> prompts = PacedLines::promptsFor("NV40>");
    QCOMPARE(prompts.first(), QByteArray("NV40>"));
    // The detected prompt comes first among three entries, and the bare > is still accepted.
    QCOMPARE(prompts.size(), 3);
    QVERIFY(PacedLines::readyAfter("a\r\nNV40>", "a", prompts));
    QVERIFY(PacedLines::readyAfter("a\r\n>", "a", prompts));
}

void PacedLinesTest::errorMatcher_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("matches");
    // Plain text matches anywhere in the reply and ignores case, and its characters are literal,
    // so E.R does not match EXR.
    QTest::newRow("text") << QStringLiteral("ERR") << false << QStringLiteral("ERR 12 bad value")
                          << true;
    QTest::newRow("text ignores case")
        << QStringLiteral("err") << false << QStringLiteral("ERR 12") << true;
    QTest::newRow("text inside") << QStringLiteral("bad") << false
                                 << QStringLiteral("ERR 12 bad value") << true;
    QTest::newRow("text no match")
        << QStringLiteral("ERR") << false << QStringLiteral("OK") << false;
    QTest::newRow("text with regex signs")
        << QStringLiteral("E.R") << false << QStringLiteral("EXR") << false;
    // As a regular expression the pattern is used as written, so ^ anchors at the start of the
    // reply.
    QTest::newRow("regex") << QStringLiteral("^ERR \\d+") << true
                           << QStringLiteral("ERR 12 bad value") << true;
    QTest::newRow("regex anchored")
        << QStringLiteral("^ERR") << true << QStringLiteral("NO ERR") << false;
}

void PacedLinesTest::errorMatcher() {
    QFETCH(QString, pattern);
    QFETCH(bool, regex);
    QFETCH(QString, reply);
    QFETCH(bool, matches);
    SendPacing pacing;
    pacing.errorPattern = pattern;
    pacing.errorPatternIsRegularExpression = regex;
    const QRegularExpression matcher = PacedLines::errorMatcher(pacing);
    QVERIFY(matcher.isValid());
    QCOMPARE(matcher.match(reply).hasMatch(), matches);
}

void PacedLinesTest::brokenRegularExpressionIsSaid() {
    SendPacing pacing;
    // With no pattern the matcher is empty; a broken expression is reported only when the pattern
    // is meant as a regular expression, and then it also gives an empty matcher.
    QVERIFY(PacedLines::errorMatcher(pacing).pattern().isEmpty());
    pacing.errorPattern = QStringLiteral("ERR (");
    QVERIFY(PacedLines::errorPatternProblem(pacing).isEmpty());
    pacing.errorPatternIsRegularExpression = true;
    QVERIFY(!PacedLines::errorPatternProblem(pacing).isEmpty());
    QVERIFY(PacedLines::errorMatcher(pacing).pattern().isEmpty());
}

void PacedLinesTest::durationText_data() {
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 s");
    // Under a minute, seconds round half up: 1499 ms gives 1 s and 1500 ms gives 2 s.
    QTest::newRow("rounded down") << qint64(1499) << QStringLiteral("1 s");
    QTest::newRow("rounded up") << qint64(1500) << QStringLiteral("2 s");
    QTest::newRow("under a minute") << qint64(59'400) << QStringLiteral("59 s");
    // From a minute on the text shows minutes and two-digit seconds, and from an hour on hours and
    // two-digit minutes: 7'500'000 ms is 7500 s, or 2 h 05 min.
    QTest::newRow("a minute and three") << qint64(63'000) << QStringLiteral("1 min 03 s");
    QTest::newRow("just under an hour") << qint64(3'599'000) << QStringLiteral("59 min 59 s");
    QTest::newRow("hours") << qint64(7'500'000) << QStringLiteral("2 h 05 min");
}

void PacedLinesTest::durationText() {
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(PacedLines::durationText(milliseconds), text);
}

QTEST_GUILESS_MAIN(PacedLinesTest)
#include "tst_pacedlines.moc"
