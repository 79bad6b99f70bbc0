/*
 * Keeps every line speed in one static table and answers lookups by a linear search in table
 * order. The detection list and the manual-choice list are filtered from the table again on each
 * call.
 */
#include "core/serial/BaudRateTable.h"

namespace BaudRateTable {

const QList<BaudRate> &rates() {
    static const QList<BaudRate> table{
        {300, 0, false, true},      {600, 1, false, true},     {1200, 2, true, true},
        {1800, 3, false, false},    {2400, 4, true, true},     {3600, 5, false, false},
        {4800, 6, true, true},      {7200, 7, false, false},   {9600, 8, true, true},
        {14400, 9, false, false},   {19200, 10, true, true},   {28800, 11, false, false},
        {38400, 12, false, false},  {57600, 13, false, false}, {115200, 14, true, true},
        {230400, 15, false, false},
    };
    return table;
}

int codeForRate(qint64 rate) {
    for (const BaudRate &entry : rates()) {
        if (entry.rate == rate)
            return entry.code;
    }
    return -1;
}

qint64 rateForCode(int code) {
    for (const BaudRate &entry : rates()) {
        if (entry.code == code)
            return entry.rate;
    }
    return 0;
}

QString textForCode(int code) {
    const qint64 rate = rateForCode(code);
    // A code outside the table gives rate 0, which is shown as "[Other]".
    return rate ? QString::number(rate) : QStringLiteral("[Other]");
}

QList<qint64> detectionRates() {
    QList<qint64> detected;
    for (const BaudRate &entry : rates()) {
        if (entry.detected)
            detected.append(entry.rate);
    }
    return detected;
}

qint64 trialCount() {
    return detectionRates().size();
}

qint64 rateOfTrial(qint64 trial) {
    const QList<qint64> detected = detectionRates();
    // Trials count from the end of the list. The six detection rates run from 1200 to 115200, so
    // trial 1 reads at(5), which is 115200, and trial 6 reads at(0), which is 1200.
    return detected.at(detected.size() - trial);
}

QList<qint64> offeredRates() {
    QList<qint64> offered;
    for (const BaudRate &entry : rates()) {
        if (entry.offered)
            offered.append(entry.rate);
    }
    return offered;
}

int offeredRowOfRate(qint64 rate) {
    // The row is the index among offered rates: 9600 gives 5, while 1800, which is not offered,
    // gives -1.
    return int(offeredRates().indexOf(rate));
}

} // namespace BaudRateTable
