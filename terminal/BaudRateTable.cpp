/*
 * Maps the sixteen rate codes to rates and back through one fixed table, where a code is simply
 * the index of its rate.
 */
#include "terminal/BaudRateTable.h"

#include <array>

namespace BaudRateTable {

namespace {
constexpr std::array<qint64, kCodeCount> kRates{300,   600,   1200,   1800,  2400,  3600,
                                                4800,  7200,  9600,   14400, 19200, 28800,
                                                38400, 57600, 115200, 230400};
}

int codeForRate(qint64 rate) {
    for (int code = 0; code < kCodeCount; ++code) {
        if (kRates[code] == rate)
            return code;
    }
    return -1;
}

qint64 rateForCode(int code) {
    return code >= 0 && code < kCodeCount ? kRates[code] : 0;
}

QString textForCode(int code) {
    const qint64 rate = rateForCode(code);
    // A code outside the table gives rate 0, so the -1 that codeForRate returns for an unknown
    // rate shows as "[Other]".
    return rate ? QString::number(rate) : QStringLiteral("[Other]");
}

} // namespace BaudRateTable
