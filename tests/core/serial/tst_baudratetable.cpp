/*
 * Checks the fixed table that maps sixteen serial rates to the codes 0 to 15, in both directions
 * and as text. It also checks that rates and codes outside the table get -1 or "[Other]". It pins
 * the detection trials, which run from the fastest rate down. It checks the rows offered for
 * manual choice, whose last rows are the trial rates in reverse order, so a trial's number finds
 * its row.
 */
#include "core/serial/BaudRateTable.h"

#include <QTest>

class BaudRateTableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rateAndCode_data();
    void rateAndCode();
    void ratesOutsideTheTableHaveNoCode();
    void trialsRunFromTheFastestDown();
    void manualRowsEndWithTheTrialRates();
};

void BaudRateTableTest::rateAndCode_data() {
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<int>("code");
    // Each rate's code is its index here, so 9600 is code 8, 19200 is code 10 and 115200 is code
    // 14.
    const qint64 rates[] = {300,  600,   1200,  1800,  2400,  3600,  4800,   7200,
                            9600, 14400, 19200, 28800, 38400, 57600, 115200, 230400};
    for (int code = 0; code < 16; ++code)
        QTest::addRow("%lld", rates[code]) << rates[code] << code;
}

void BaudRateTableTest::rateAndCode() {
    QFETCH(qint64, rate);
    QFETCH(int, code);
    QCOMPARE(BaudRateTable::codeForRate(rate), code);
    QCOMPARE(BaudRateTable::rateForCode(code), rate);
    QCOMPARE(BaudRateTable::textForCode(code), QString::number(rate));
}

void BaudRateTableTest::ratesOutsideTheTableHaveNoCode() {
    // 500 lies between two table rates and 0 lies below all of them, and neither is rounded to a
    // neighbouring rate.
    QCOMPARE(BaudRateTable::codeForRate(500), -1);
    QCOMPARE(BaudRateTable::codeForRate(0), -1);
    QCOMPARE(BaudRateTable::textForCode(16), QStringLiteral("[Other]"));
    QCOMPARE(BaudRateTable::textForCode(-1), QStringLiteral("[Other]"));
}

void BaudRateTableTest::trialsRunFromTheFastestDown() {
    // Trials are numbered from 1 up to and including trialCount.
    QList<qint64> trials;
    for (qint64 trial = 1; trial <= BaudRateTable::trialCount(); ++trial)
        trials.append(BaudRateTable::rateOfTrial(trial));
    QCOMPARE(trials, QList<qint64>({115200, 19200, 9600, 4800, 2400, 1200}));
    for (qint64 rate : trials)
        QVERIFY(BaudRateTable::codeForRate(rate) >= 0);
}

void BaudRateTableTest::manualRowsEndWithTheTrialRates() {
    const QList<qint64> rows = BaudRateTable::offeredRates();
    QCOMPARE(rows, QList<qint64>({300, 600, 1200, 2400, 4800, 9600, 19200, 115200}));
    // The row of trial n is the row count minus n: the prompt's trial selects its rate's row.
    for (qint64 trial = 1; trial <= BaudRateTable::trialCount(); ++trial)
        QCOMPARE(BaudRateTable::offeredRowOfRate(BaudRateTable::rateOfTrial(trial)),
                 int(rows.size() - trial));
    QCOMPARE(BaudRateTable::offeredRowOfRate(57600), -1);
}

QTEST_GUILESS_MAIN(BaudRateTableTest)
#include "tst_baudratetable.moc"
