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
    QTest::addColumn<bool>("found");
    QTest::newRow("plain prompt") << QByteArray("\r\n>") << true;
    QTest::newRow("NV40") << QByteArray("\r\nNV40>") << true;
    QTest::newRow("VEK2") << QByteArray("\r\nVEK2>") << true;
    QTest::newRow("vek2 lower case") << QByteArray("\nvek2>") << true;
    QTest::newRow("nV40 mixed case") << QByteArray("junk\nnV40> ") << true;
    QTest::newRow("prompt at the very start") << QByteArray(">") << false;
    QTest::newRow("NV40 at the very start") << QByteArray("NV40>\r") << false;
    QTest::newRow("prompt after CR only") << QByteArray("\r>") << false;
    QTest::newRow("line feed alone") << QByteArray("\r\n") << false;
    QTest::newRow("other model") << QByteArray("\nNV30>") << false;
    QTest::newRow("noise then prompt") << QByteArray("\x00\xff\x80\n>", 5) << true;
    QTest::newRow("empty") << QByteArray() << false;
}

void PromptTestTest::wholeBuffer() {
    QFETCH(QByteArray, buffer);
    QFETCH(bool, found);
    QCOMPARE(PromptTest::containsPrompt(buffer), found);
}

void PromptTestTest::splitAcrossReceptions_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("found");
    QTest::newRow("line feed, then >") << QByteArray("abc\r\n") << QByteArray(">") << true;
    QTest::newRow("NV4, then 0>") << QByteArray("\nNV4") << QByteArray("0>") << true;
    QTest::newRow("long text, then VEK2>") << QByteArray(100, 'x') + "\n"
                                           << QByteArray("VEK2>") << true;
    QTest::newRow("line feed just inside the overlap")
        << QByteArray("0123456789\nVEK2") << QByteArray(">") << true;
    QTest::newRow("> without a line feed") << QByteArray("abc") << QByteArray(">") << false;
}

void PromptTestTest::splitAcrossReceptions() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, found);
    QVERIFY(!PromptTest::containsPrompt(first));
    const QByteArray buffer = first + second;
    QCOMPARE(PromptTest::containsPrompt(buffer, PromptTest::searchStartAfterAppend(first.size())),
             found);
}

QTEST_GUILESS_MAIN(PromptTestTest)
#include "tst_prompttest.moc"
