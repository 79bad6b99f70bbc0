#pragma once

#include <QList>
#include <QString>

// Every line speed the terminal knows, in one table: the serial connection's rate codes, the
// rates that automatic detection tries, and the rows of the manual choice.
namespace BaudRateTable {

// One line speed and what the terminal does with it.
struct BaudRate {
    // In bits per second.
    qint64 rate;
    // The serial connection's name for it.
    int code;
    // Tried by automatic detection, from the fastest down.
    bool detected;
    // A row of the manual choice.
    bool offered;

    QString text() const { return QString::number(rate); }
};

// The whole table, by code (and so by rate), slowest first.
const QList<BaudRate> &rates();

// The code of a rate, or -1 when the rate has none.
int codeForRate(qint64 rate);
// The rate of a code, or 0 when the code is outside the table.
qint64 rateForCode(int code);
// The rate in decimal digits, or "[Other]".
QString textForCode(int code);

// The detection rates, slowest first.
QList<qint64> detectionRates();
qint64 trialCount();
// The rate of detection trial 1 to trialCount(): the fastest first.
qint64 rateOfTrial(qint64 trial);

// The rates of the manual choice's rows, row 0 first (the slowest).
QList<qint64> offeredRates();
// The row of the manual choice that holds rate, or -1.
int offeredRowOfRate(qint64 rate);

} // namespace BaudRateTable
