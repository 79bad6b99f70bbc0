/*
 * Tests SessionTextOffsets, which maps character positions of a SessionBuffer's decoded display
 * text to byte offsets and back, and gives the text between two positions. After each append, a
 * helper compares every position and every range with the display text decoded whole. The offsets
 * must therefore follow the buffer as it grows and after it is cleared.
 */
#include "core/session/SessionBuffer.h"
#include "core/session/SessionTextOffsets.h"

#include <QTest>

class SessionTextOffsetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesTheDecodedText_data();
    void matchesTheDecodedText();
    void followsAppendsAndClears();
};

namespace {

// Every position, every range starting there, and the way back from bytes, against the text
// decoded whole.
void checkAgainstWhole(SessionBuffer &buffer, SessionTextOffsets &offsets) {
    // Quadratic in the text length, so the sessions here stay short.
    const QString whole = buffer.displayText();
    QCOMPARE(offsets.characterCount(), whole.size());
    for (qint64 from = 0; from <= whole.size(); ++from) {
        for (qint64 to = from; to <= whole.size(); ++to)
            QCOMPARE(offsets.text(from, to), whole.mid(from, to - from));
        const qint64 byte = offsets.byteOfCharacter(from);
        QVERIFY(byte >= 0 && byte <= buffer.size());
        const qint64 back = offsets.characterOfByte(byte);
        // The second half of a surrogate pair starts where its first half does.
        QVERIFY2(back == from || (back == from - 1 && whole.at(from).isLowSurrogate()),
                 qPrintable(
                     QStringLiteral("position %1 byte %2 back %3").arg(from).arg(byte).arg(back)));
    }
    // Each byte lies in the unit of the character it gives.
    for (qint64 byte = 0; byte < buffer.size(); ++byte) {
        const qint64 position = offsets.characterOfByte(byte);
        // A high surrogate starts a two-unit character, so the next character's position is two
        // further on.
        const qint64 next = position + (whole.at(position).isHighSurrogate() ? 2 : 1);
        QVERIFY2(offsets.byteOfCharacter(position) <= byte && byte < offsets.byteOfCharacter(next),
                 qPrintable(QStringLiteral("byte %1 position %2").arg(byte).arg(position)));
    }
}

} // namespace

void SessionTextOffsetsTest::matchesTheDecodedText_data() {
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::addColumn<qint64>("spacing");

    QTest::newRow("nothing") << QList<QByteArray>{} << qint64(4);
    QTest::newRow("plain lines") << QList<QByteArray>{"ab\r\ncd\ref\ngh"} << qint64(3);
    QTest::newRow("CR LF split between appends")
        << QList<QByteArray>{"ab\r", "\ncd\r", "\r\n"} << qint64(1);
    QTest::newRow("wide and beyond the basic plane")
        << QList<QByteArray>{"a\xC3\xA9"
                             "b\xE2\x82\xAC\xF0\x9F\x98\x80z"}
        << qint64(2);
    // A four-byte UTF-8 sequence is split over three appends and a three-byte one over two, so
    // some checks run while a sequence is only partly received.
    QTest::newRow("sequence split between appends")
        << QList<QByteArray>{"x\xF0\x9F", "\x98", "\x80y\xE2", "\x82\xAC"} << qint64(1);
    // The length is given because the bytes begin with a zero byte, where the const char*
    // constructor would stop.
    QTest::newRow("controls, DEL and bytes that are not UTF-8")
        << QList<QByteArray>{QByteArray("\x00\x1B[0m\x7F\xFF\xC3(\x80", 10)} << qint64(3);
    // A four-byte sequence missing its last byte ends the buffer.
    QTest::newRow("a sequence cut short at the end")
        << QList<QByteArray>{"ok\xF0\x9F\x98"} << qint64(2);
    QTest::newRow("long run past the spacing")
        << QList<QByteArray>{QByteArray(40, 'r') + "\xC3\xA9" + QByteArray(30, 's')} << qint64(16);
}

// The final check also covers the row with no appends, for which the loop runs no check.
void SessionTextOffsetsTest::matchesTheDecodedText() {
    QFETCH(QList<QByteArray>, appends);
    QFETCH(qint64, spacing);
    SessionBuffer buffer;
    SessionTextOffsets offsets(buffer, spacing);
    for (const QByteArray &bytes : appends) {
        buffer.append(bytes);
        checkAgainstWhole(buffer, offsets);
    }
    checkAgainstWhole(buffer, offsets);
}

void SessionTextOffsetsTest::followsAppendsAndClears() {
    SessionBuffer buffer;
    SessionTextOffsets offsets(buffer, 2);
    buffer.append("first\r\nsecond");
    // CR LF counts as one character: "first" is 0 to 4, the line break is 5, and "second" is 6 to
    // 11.
    QCOMPARE(offsets.text(6, 12), QStringLiteral("second"));
    // Emptied and filled beyond its old size before the next question: nothing of the old
    // text's places may be used.
    buffer.clear();
    // Five three-byte sequences make 15 bytes, more than the 13 before the clear, so stale byte
    // places would fall inside the new text. The result is 5 characters, and character 2 starts at
    // byte 6.
    buffer.append("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    QCOMPARE(offsets.characterCount(), 5);
    QCOMPARE(offsets.byteOfCharacter(2), 6);
    QCOMPARE(offsets.text(1, 3), QStringLiteral("\u20AC\u20AC"));
    checkAgainstWhole(buffer, offsets);
}

QTEST_GUILESS_MAIN(SessionTextOffsetsTest)
#include "tst_sessiontextoffsets.moc"
