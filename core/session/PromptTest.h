#pragma once

#include <QByteArray>

// The device's command prompt at the start of a line: a line feed followed by
// ">", "NV40>" or "VEK2>", in any letter case.
namespace PromptTest {

// Longest prompt with its line feed, less one: a match that ends in bytes
// appended after position p starts at or after p - kOverlap.
inline constexpr qsizetype kOverlap = 5;

// Whether buffer holds a prompt that starts at or after from.
bool containsPrompt(const QByteArray &buffer, qsizetype from = 0);

// Where to search after appending to a buffer that held previousSize bytes.
inline qsizetype searchStartAfterAppend(qsizetype previousSize) {
    return previousSize > kOverlap ? previousSize - kOverlap : 0;
}

} // namespace PromptTest
