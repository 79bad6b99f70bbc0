#pragma once

#include <QByteArray>

// The device's command prompt at the start of a line: a line feed followed by
// ">", "NV40>" or "VEK2>", in any letter case.
namespace PromptTest {

// Longest prompt with its line feed, less one: a match that ends in bytes
// appended after position p starts at or after p - kOverlap.
inline constexpr qsizetype kOverlap = 5;

// Where the first prompt that starts at or after from ends (the index after its ">"), or -1
// when there is none.
qsizetype promptEnd(const QByteArray &buffer, qsizetype from = 0);

inline bool containsPrompt(const QByteArray &buffer, qsizetype from = 0) {
    return promptEnd(buffer, from) >= 0;
}

// Where to search after appending to a buffer that held previousSize bytes.
inline qsizetype searchStartAfterAppend(qsizetype previousSize) {
    return previousSize > kOverlap ? previousSize - kOverlap : 0;
}

} // namespace PromptTest
