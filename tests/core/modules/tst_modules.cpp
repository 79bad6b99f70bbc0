/*
 * Checks two helpers of the core modules: the debug log shared by the whole process, which
 * GeneralModule::addMessageToDebugLog fills and ApplicationStateModule exposes, and
 * UtilitiesModule's splitting of one settings line into a key and a value. The two log tests share
 * that one log, so their order matters. The first expects the log as the process starts it, and
 * the second only checks what survives its own flood of messages. The splitting test is driven by
 * data: each row gives a line and the key and value it must yield.
 */
#include "core/modules/ApplicationStateModule.h"
#include "core/modules/GeneralModule.h"
#include "core/modules/UtilitiesModule.h"

#include <QTest>

// The application-wide debug log, and the splitting of "key = value" lines.
class ModulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void debugLogHoldsAPlaceholderAndTheTextsInCallOrder();
    void debugLogKeepsTheNewestThousand();
    void keyAndValueOfALine_data();
    void keyAndValueOfALine();
};

// Runs first, on the log as the process starts with it.
void ModulesTest::debugLogHoldsAPlaceholderAndTheTextsInCallOrder() {
    // Before any message the log already holds one empty entry, so every count below includes that
    // extra element.
    QCOMPARE(ApplicationStateModule::debugLogStrings(), QStringList{QString()});
    // A repeated text and an empty text are included to show that neither duplicates nor empty
    // messages are dropped.
    const QStringList texts = {QStringLiteral("a new window is opening"),
                               QStringLiteral("The preferences have been loaded."), QString(),
                               QStringLiteral("a new window is opening")};
    for (const QString &text : texts)
        GeneralModule::addMessageToDebugLog(text);
    QCOMPARE(ApplicationStateModule::debugLogStrings(), QStringList{QString()} + texts);
}

// Five entries from the test before are still in the log, but 2500 new ones push them out whatever
// their number.
void ModulesTest::debugLogKeepsTheNewestThousand() {
    const qsizetype limit = ApplicationStateModule::kDebugLogLimit;
    QCOMPARE(limit, qsizetype(1000));
    // 2500 messages against a limit of 1000 leave only 1501 through 2500 in place.
    for (int number = 1; number <= 2500; ++number)
        GeneralModule::addMessageToDebugLog(QString::number(number));

    const QStringList &log = ApplicationStateModule::debugLogStrings();
    // 1000 kept messages plus the empty entry at index 0, which trimming never removes.
    QCOMPARE(log.size(), limit + 1);
    QCOMPARE(log.constFirst(), QString());
    QCOMPARE(log.at(1), QStringLiteral("1501"));
    QCOMPARE(log.constLast(), QStringLiteral("2500"));
    // Each entry is one more than the one before it, so the order holds and nothing is lost in the
    // middle.
    for (qsizetype at = 2; at < log.size(); ++at)
        QCOMPARE(log.at(at).toInt(), log.at(at - 1).toInt() + 1);
}

void ModulesTest::keyAndValueOfALine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("as saved") << "baudRate = 9600"
                              << "baudRate"
                              << "9600";
    QTest::newRow("blanks around everything") << "  BAUDRATE   =   9600  "
                                              << "BAUDRATE"
                                              << "9600";
    QTest::newRow("nothing after the equals sign") << "SerialDeviceName ="
                                                   << "SerialDeviceName" << QString();
    // The line is split at the first '=' and then each side is trimmed, so the second '=' stays at
    // the front of the value.
    QTest::newRow("a second equals sign right behind belongs to the value")
        << "SerialDeviceName == /dev/ttyS0"
        << "SerialDeviceName"
        << "= /dev/ttyS0";
    QTest::newRow("only the first equals sign splits") << "name = a = b == c"
                                                       << "name"
                                                       << "a = b == c";
    QTest::newRow("blanks inside the value stay") << "name =   My  Port "
                                                  << "name"
                                                  << "My  Port";
    // Without an '=', the whole line is returned as both key and value, with its blanks kept.
    QTest::newRow("no equals sign: the line is both, untrimmed") << " SerialDeviceName "
                                                                 << " SerialDeviceName "
                                                                 << " SerialDeviceName ";
    // The key trims down to nothing, and the value is still returned.
    QTest::newRow("nothing before the equals sign") << " = 300" << QString() << "300";
    QTest::newRow("empty line") << QString() << QString() << QString();
}

void ModulesTest::keyAndValueOfALine() {
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(UtilitiesModule::keyOf(line), key);
    QCOMPARE(UtilitiesModule::valueOf(line), value);
}

QTEST_GUILESS_MAIN(ModulesTest)
#include "tst_modules.moc"
