#pragma once

#include <QString>

// The serial connection's sixteen rate codes.
namespace BaudRateTable {

inline constexpr int kCodeCount = 16;

// The code of a rate, or -1 when the rate has none.
int codeForRate(qint64 rate);
// The rate of a code, or 0 when the code is outside the table.
qint64 rateForCode(int code);
// The rate in decimal digits, or "[Other]".
QString textForCode(int code);

} // namespace BaudRateTable
