/*
 * Checks the prompt search on whole buffers and on a buffer grown by one append. A prompt is a ">"
 * after a line feed, either directly or after the name NV40 or VEK2 in any letter case. promptEnd
 * gives the offset just past the first such ">", or -1, and containsPrompt must agree with it. The
 * split rows search only from the point searchStartAfterAppend gives for the earlier size, so that
 * point must reach back far enough to catch a prompt begun before the append.
 */
#include "core/session/PromptTest.h"

#include <QTest>

class PromptTestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeBuffer_data();
    void wholeBuffer();
    void splitAcrossReceptions_data();
    void splitAcrossReceptions();
};

void PromptTestTest::wholeBuffer_data() {
    QTest::addColumn<QByteArray>("buffer");
    // Where the prompt ends, or -1.
    QTest::addColumn<qsizetype>("end");
    // The end is the offset after ">": here ">" sits at 2, so the end is 3.
    QTest::newRow("plain prompt") << QByteArray("\r\n>") << qsizetype(3);
    QTest::newRow("NV40") << QByteArray("\r\nNV40>") << qsizetype(7);
    QTest::newRow("VEK2") << QByteArray("\r\nVEK2>") << qsizetype(7);
    QTest::newRow("vek2 lower case") << QByteArray("\nvek2>") << qsizetype(6);
    // "junk" and the line feed take offsets 0 to 4, the name 5 to 8 and ">" 9, so the end is 10;
    // the trailing space is not part of the prompt.
    QTest::newRow("nV40 mixed case") << QByteArray("junk\nnV40> ") << qsizetype(10);
    QTest::newRow("bytes after the prompt") << QByteArray("\r\n> banner\r\n>") << qsizetype(3);
    QTest::newRow("the first of two prompts") << QByteArray("x\nNV40>\n>") << qsizetype(7);
    // A ">" with no line feed before it, or with only a carriage return before it, is no prompt.
    QTest::newRow("prompt at the very start") << QByteArray(">") << qsizetype(-1);
    QTest::newRow("NV40 at the very start") << QByteArray("NV40>\r") << qsizetype(-1);
    QTest::newRow("prompt after CR only") << QByteArray("\r>") << qsizetype(-1);
    QTest::newRow("line feed alone") << QByteArray("\r\n") << qsizetype(-1);
    QTest::newRow("other model") << QByteArray("\nNV30>") << qsizetype(-1);
    // The explicit size keeps the leading NUL byte in the array; ">" sits at offset 4, so the end
    // is 5.
    QTest::newRow("noise then prompt") << QByteArray("\x00\xff\x80\n>", 5) << qsizetype(5);
    QTest::newRow("empty") << QByteArray() << qsizetype(-1);
}

void PromptTestTest::wholeBuffer() {
    QFETCH(QByteArray, buffer);
    QFETCH(qsizetype, end);
    QCOMPARE(PromptTest::promptEnd(buffer), end);
    QCOMPARE(PromptTest::containsPrompt(buffer), end >= 0);
}

void PromptTestTest::splitAcrossReceptions_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("found");
    QTest::newRow("line feed, then >") << QByteArray("abc\r\n") << QByteArray(">") << true;
    QTest::newRow("NV4, then 0>") << QByteArray("\nNV4") << QByteArray("0>") << true;
    QTest::newRow("long text, then VEK2>") << QByteArray(100, 'x') + "\n"
                                           << QByteArray("VEK2>") << true;
    // The line feed sits five bytes before the end of first, so the restart point must reach at
    // least that far back for the name and its line feed to be seen.
    QTest::newRow("line feed just inside the overlap")
        << QByteArray("0123456789\nVEK2") << QByteArray(">") << true;
    QTest::newRow("> without a line feed") << QByteArray("abc") << QByteArray(">") << false;
}

void PromptTestTest::splitAcrossReceptions() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, found);
    // Each first alone holds no prompt, so a find can only come from the bytes joined to it.
    QVERIFY(!PromptTest::containsPrompt(first));
    const QByteArray buffer = first + second;
    QCOMPARE(PromptTest::containsPrompt(buffer, PromptTest::searchStartAfterAppend(first.size())),
             found);
}

QTEST_GUILESS_MAIN(PromptTestTest)
#include "tst_prompttest.moc"
