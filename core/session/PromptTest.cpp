/*
 * Finds the device prompt in received bytes: each line feed at or after from is tried against
 * every prompt, and the end of the first match is returned.
 */
#include "core/session/PromptTest.h"

#include <QByteArrayView>

namespace PromptTest {

namespace {

bool matchesAt(const QByteArray &buffer, qsizetype at, QByteArrayView prompt) {
    if (at + prompt.size() > buffer.size())
        return false;
    for (qsizetype i = 0; i < prompt.size(); ++i) {
        const char byte = buffer.at(at + i);
        // Only the buffer's byte is lowered, so each prompt in kPrompts must be written in
        // lowercase to match.
        const char lower = (byte >= 'A' && byte <= 'Z') ? char(byte - 'A' + 'a') : byte;
        if (lower != prompt.at(i))
            return false;
    }
    return true;
}

} // namespace

qsizetype promptEnd(const QByteArray &buffer, qsizetype from) {
    static constexpr QByteArrayView kPrompts[] = {"\n>", "\nnv40>", "\nvek2>"};
    for (qsizetype at = buffer.indexOf('\n', from); at >= 0; at = buffer.indexOf('\n', at + 1)) {
        for (QByteArrayView prompt : kPrompts) {
            if (matchesAt(buffer, at, prompt))
                return at + prompt.size();
        }
    }
    return -1;
}

} // namespace PromptTest
