/*
 * Checks the session buffer, which keeps every received byte as it came and stores it in chunks of
 * kChunkSize. Lines break at CR LF, a lone CR or a lone LF, and a CR LF counts once even when an
 * append or a chunk boundary cuts it. lineStart, lineEnd and lineAt map between lines and byte
 * offsets. decode and displayText turn bytes into text: UTF-8 where valid, U+FFFD for each invalid
 * byte, control pictures for controls and DEL, a kept tab, and LF for every break. isPlainLine,
 * isBlank, clear and excerpts, whose text does not follow later appends or a clear, are checked
 * too, many rows again with their bytes moved onto a chunk boundary.
 */
#include "core/session/SessionBuffer.h"

#include <QTest>

class SessionBufferTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyByteValueIsKept();
    void lines_data();
    void lines();
    void lineAtFindsTheLineOfAnOffset();
    void plainLines_data();
    void plainLines();
    void decoding_data();
    void decoding();
    void decodingFromInsideACrLfPairShowsOneBreak();
    void contentAcrossChunkBoundaries();
    void unitsCutByAChunkBoundary_data();
    void unitsCutByAChunkBoundary();
    void isBlank_data();
    void isBlank();
    void clearForgetsEverything();
    void excerpts_data();
    void excerpts();
    void excerptKeepsItsBytes();
};

namespace {

// Decodes each line from its start to its end; the rows show that lineEnd stops before the break
// bytes.
QStringList shownLines(const SessionBuffer &buffer) {
    QStringList lines;
    for (qint64 line = 0; line < buffer.lineCount(); ++line)
        lines.append(buffer.decode(buffer.lineStart(line), buffer.lineEnd(line)));
    return lines;
}

} // namespace

void SessionBufferTest::everyByteValueIsKept() {
    QByteArray all;
    // All 256 byte values, NUL and those above 0x7F included.
    for (int value = 0; value < 256; ++value)
        all.append(char(value));
    SessionBuffer whole;
    whole.append(all);
    QCOMPARE(whole.bytes(), all);

    SessionBuffer piecewise;
    // Pieces of 7 bytes: 36 full ones and a last one of 4, since 256 = 36 × 7 + 4.
    for (qsizetype at = 0; at < all.size(); at += 7)
        piecewise.append(all.mid(at, 7));
    QCOMPARE(piecewise.bytes(), all);
    QCOMPARE(piecewise.size(), 256);
}

void SessionBufferTest::lines_data() {
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::addColumn<QStringList>("expected");

    // An empty buffer still has one line, an empty one.
    QTest::newRow("nothing") << QList<QByteArray>{} << QStringList{""};
    QTest::newRow("CR LF") << QList<QByteArray>{"one\r\ntwo"} << QStringList{"one", "two"};
    QTest::newRow("lone CR") << QList<QByteArray>{"one\rtwo"} << QStringList{"one", "two"};
    QTest::newRow("lone LF") << QList<QByteArray>{"one\ntwo"} << QStringList{"one", "two"};
    // LF then CR is not a pair: each breaks on its own, leaving an empty line between.
    QTest::newRow("LF CR is two breaks")
        << QList<QByteArray>{"one\n\rtwo"} << QStringList{"one", "", "two"};
    QTest::newRow("trailing break opens an empty line")
        << QList<QByteArray>{"one\r\n"} << QStringList{"one", ""};
    QTest::newRow("CR LF split across appends")
        << QList<QByteArray>{"one\r", "\ntwo"} << QStringList{"one", "two"};
    // An empty append between the CR and the LF does not end the pending pair.
    QTest::newRow("CR LF split by an empty append")
        << QList<QByteArray>{"one\r", "", "\ntwo"} << QStringList{"one", "two"};
    // The first CR is lone, since another CR follows it; the second CR pairs with the LF.
    QTest::newRow("CR then CR LF across appends")
        << QList<QByteArray>{"one\r", "\r\ntwo"} << QStringList{"one", "", "two"};
    // A CR followed by other text is a lone break, and the later LF is a break of its own.
    QTest::newRow("CR at the end, LF later after text")
        << QList<QByteArray>{"one\r", "x\n"} << QStringList{"one", "x", ""};
    QTest::newRow("breaks only, one byte at a time")
        << QList<QByteArray>{"\r", "\n", "\r", "\r", "\n", "\n"} << QStringList{"", "", "", "", ""};
}

void SessionBufferTest::lines() {
    QFETCH(QList<QByteArray>, appends);
    QFETCH(QStringList, expected);
    SessionBuffer buffer;
    QByteArray all;
    for (const QByteArray &bytes : appends) {
        buffer.append(bytes);
        all.append(bytes);
    }
    QCOMPARE(shownLines(buffer), expected);
    // displayText joins the lines with LF, whatever break they had.
    QCOMPARE(buffer.displayText(), expected.join(QLatin1Char('\n')));
    QCOMPARE(buffer.bytes(), all);
}

void SessionBufferTest::lineAtFindsTheLineOfAnOffset() {
    SessionBuffer buffer;
    buffer.append("ab\r\ncd\ref");
    const qint64 expected[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    for (qint64 offset = 0; offset <= buffer.size(); ++offset)
        QCOMPARE(buffer.lineAt(offset), expected[offset]);
    // An offset past the end gives the last line.
    QCOMPARE(buffer.lineAt(1000), 2);
}

void SessionBufferTest::plainLines_data() {
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::addColumn<QList<bool>>("plain");

    // The empty line is plain.
    QTest::newRow("nothing") << QList<QByteArray>{} << QList<bool>{true};
    QTest::newRow("printable ASCII, every kind of break")
        << QList<QByteArray>{"one ~\r\ntwo\rthree\n"} << QList<bool>{true, true, true, true};
    // The rows count printable ASCII, space to tilde, as plain; a tab makes its line not plain.
    QTest::newRow("tab") << QList<QByteArray>{"a\tb\r\nc"} << QList<bool>{false, true};
    QTest::newRow("ESC and BEL") << QList<QByteArray>{"x\r\n\x1b[2J\x07"}
                                 << QList<bool>{true, false};
    QTest::newRow("NUL") << QList<QByteArray>{QByteArray("a\0b", 3)} << QList<bool>{false};
    QTest::newRow("DEL") << QList<QByteArray>{"a\x7f"} << QList<bool>{false};
    QTest::newRow("UTF-8") << QList<QByteArray>{"5 \xE2\x82\xAC\nok"} << QList<bool>{false, true};
    QTest::newRow("byte that is not UTF-8") << QList<QByteArray>{"\xFF"} << QList<bool>{false};
    QTest::newRow("CR LF split across appends")
        << QList<QByteArray>{"one\r", "\ntwo"} << QList<bool>{true, true};
    QTest::newRow("control byte in a later append")
        << QList<QByteArray>{"one\r", "\x03", "more"} << QList<bool>{true, false};
    // Long lines are read many bytes at a time: a byte at any place in such a block counts.
    const QByteArray run(100, 'a');
    // Places next to multiples of 8, 32 and 64 and at the line's two ends, each with bytes just
    // outside the printable range on either side.
    for (const int at : {0, 7, 8, 31, 32, 33, 63, 64, 99}) {
        for (const char byte : {'\x01', '\x7f', '\x80', '\xff'}) {
            QByteArray line = run;
            line[at] = byte;
            // Only the middle line holds the odd byte.
            QTest::addRow("0x%02x at %d of a long line", static_cast<unsigned char>(byte), at)
                << QList<QByteArray>{run + "\r\n" + line + "\r\n" + run}
                << QList<bool>{true, false, true};
        }
    }
    // The lines are: 0x01 then run, run, 0xFF then run, run then ESC, an empty line from "\n\n",
    // run, 0x02, and run.
    QTest::newRow("rich and plain lines, every break, in one append")
        << QList<QByteArray>{"\x01" + run + "\r\n" + run + "\n\xff" + run + "\r" + run +
                             "\x1b\n\n" + run + "\r\n\x02\r" + run}
        << QList<bool>{false, true, false, false, true, true, false, true};
}

void SessionBufferTest::plainLines() {
    QFETCH(QList<QByteArray>, appends);
    QFETCH(QList<bool>, plain);
    SessionBuffer buffer;
    for (const QByteArray &bytes : appends)
        buffer.append(bytes);
    QCOMPARE(buffer.lineCount(), plain.size());
    for (qint64 line = 0; line < buffer.lineCount(); ++line)
        QVERIFY2(buffer.isPlainLine(line) == plain.at(line), qPrintable(QString::number(line)));
}

void SessionBufferTest::decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("markup stays text") << QByteArray("<b>x</b> &amp;") << "<b>x</b> &amp;";
    QTest::newRow("two-byte UTF-8") << QByteArray("caf\xC3\xA9") << QString::fromUtf8("café");
    QTest::newRow("three-byte UTF-8") << QByteArray("\xE2\x82\xAC") << QString(QChar(0x20AC));
    QTest::newRow("four-byte UTF-8")
        << QByteArray("\xF0\x9F\x98\x80") << QString::fromUcs4(U"\U0001F600", 1);
    // Each invalid byte gives its own U+FFFD, as the overlong, surrogate and out-of-range rows
    // below also show.
    QTest::newRow("Latin-1 byte") << QByteArray("\xE9t\xE9") << QStringLiteral("\uFFFDt\uFFFD");
    QTest::newRow("stray continuation") << QByteArray("\x80") << QStringLiteral("\uFFFD");
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
    // The literal is split because "A" is a hex digit and would otherwise join the escape before
    // it; the cut sequence gives one U+FFFD per byte, then the "A".
    QTest::newRow("truncated before ASCII") << QByteArray("\xE2\x82"
                                                          "A")
                                            << QStringLiteral("\uFFFD\uFFFDA");
    QTest::newRow("truncated at the end")
        << QByteArray("\xE2\x82") << QStringLiteral("\uFFFD\uFFFD");
    // Controls show as control pictures, U+2400 plus the byte value: ETX 0x03 becomes U+2403.
    QTest::newRow("NUL, ETX and ESC")
        << QByteArray("a\0b\x03\x1B", 5) << QStringLiteral("a\u2400b\u2403\u241B");
    // DEL shows as U+2421.
    QTest::newRow("DEL and FF") << QByteArray("\x7F\x0C") << QStringLiteral("\u2421\u240C");
    QTest::newRow("tab stays a tab") << QByteArray("a\tb") << QStringLiteral("a\tb");
    QTest::newRow("all breaks become LF")
        << QByteArray("a\r\nb\rc\nd") << QStringLiteral("a\nb\nc\nd");
}

void SessionBufferTest::decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    SessionBuffer whole;
    whole.append(bytes);
    QCOMPARE(whole.displayText(), shown);

    // Receptions cut the stream anywhere, also inside a character or a CR LF.
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        SessionBuffer split;
        split.append(bytes.left(cut));
        split.append(bytes.mid(cut));
        QCOMPARE(split.displayText(), shown);
    }
}

void SessionBufferTest::decodingFromInsideACrLfPairShowsOneBreak() {
    SessionBuffer buffer;
    buffer.append("a\r\nb");
    // Starting at the LF of a pair shows no break, since the break belongs to its CR.
    QCOMPARE(buffer.decode(2, 4), QStringLiteral("b"));
    QCOMPARE(buffer.decode(1, 4), QStringLiteral("\nb"));
    // The CR decoded without its LF still shows the pair's one break.
    QCOMPARE(buffer.decode(1, 2), QStringLiteral("\n"));
}

void SessionBufferTest::contentAcrossChunkBoundaries() {
    // A character and a CR LF straddle the first boundary, a CR LF the second.
    const qint64 chunk = SessionBuffer::kChunkSize;
    // The first chunk - 1 bytes are 'a', so the euro sign takes offsets chunk - 1 to chunk + 1 and
    // is cut by the boundary after its first byte; CR LF follows at chunk + 2.
    QByteArray bytes(chunk - 1, 'a');
    bytes.append("\xE2\x82\xAC\r\n");
    // Fills up to 2 × chunk - 1, so the next CR lies just before the second boundary and its LF
    // just after it.
    bytes.append(QByteArray(chunk - bytes.size() + chunk - 1, 'b'));
    bytes.append("\r\nz");
    SessionBuffer buffer;
    // Appends of 4093 bytes, so the stored bytes arrive in many receptions.
    for (qsizetype at = 0; at < bytes.size(); at += 4093)
        buffer.append(bytes.mid(at, 4093));
    QCOMPARE(buffer.bytes(), bytes);
    QCOMPARE(buffer.lineCount(), 3);
    QCOMPARE(buffer.lineEnd(0), chunk + 2);
    // Offsets chunk - 2 to chunk + 4 hold an 'a', the euro sign and the whole CR LF.
    QCOMPARE(buffer.decode(chunk - 2, chunk + 4), QString::fromUtf8("a€\n"));
    QCOMPARE(buffer.lineEnd(1), 2 * chunk - 1);
    QCOMPARE(buffer.decode(buffer.lineStart(2), buffer.size()), QStringLiteral("z"));
    QVERIFY(!buffer.isBlank());
}

void SessionBufferTest::unitsCutByAChunkBoundary_data() {
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two bytes, one before") << QByteArray("\xC3\xA9") << 1 << QStringLiteral("é");
    QTest::newRow("three bytes, one before") << QByteArray("\xE2\x82\xAC") << 1 << "€";
    QTest::newRow("three bytes, two before") << QByteArray("\xE2\x82\xAC") << 2 << "€";
    for (int before = 1; before < 4; ++before)
        QTest::addRow("four bytes, %d before", before)
            << QByteArray("\xF0\x9F\x98\x80") << before << QString::fromUtf8("\U0001F600");
    QTest::newRow("CR LF") << QByteArray("\r\n") << 1 << QStringLiteral("\n");
}

// The unit is read whole, by the view one unit at a time and by an excerpt, wherever the
// excerpt begins and ends around it.
void SessionBufferTest::unitsCutByAChunkBoundary() {
    QFETCH(QByteArray, unit);
    QFETCH(int, before);
    QFETCH(QString, shown);
    const qint64 chunk = SessionBuffer::kChunkSize;
    // before bytes of the unit lie in the first chunk, the rest in the next.
    const qint64 at = chunk - before;
    SessionBuffer buffer;
    buffer.append(QByteArray(at, 'a'));
    buffer.append(unit + "z");

    QCOMPARE(buffer.decode(at - 1, buffer.size()), "a" + shown + "z");
    QCOMPARE(buffer.decode(at, at + unit.size()), shown);
    QCOMPARE(buffer.decode(at - 1, at + 1), "a" + shown);
    // The unit is shown once in the whole text, not twice around the boundary.
    QCOMPARE(buffer.decode(0, buffer.size()).count(shown), 1);
    // unitAt is checked for characters only.
    if (unit.startsWith('\r')) {
        QCOMPARE(buffer.lineCount(), 2);
        return;
    }
    char32_t decoded = 0;
    // unitAt reads the whole sequence across the boundary and gives its length.
    QCOMPARE(buffer.unitAt(at, buffer.size(), &decoded), int(unit.size()));
    QCOMPARE(QString::fromUcs4(&decoded, 1), shown);
    // With the limit one byte in, the cut sequence gives one byte and U+FFFD: unitAt stays within
    // its limit.
    QCOMPARE(buffer.unitAt(at, at + 1, &decoded), 1);
    QCOMPARE(decoded, char32_t(0xFFFD));
}

void SessionBufferTest::isBlank_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("blank");

    QTest::newRow("empty") << QByteArray() << true;
    // Space, tab, CR, LF, vertical tab and form feed all count as blank.
    QTest::newRow("every ASCII white space") << QByteArray(" \t\r\n\v\f") << true;
    QTest::newRow("text between blanks") << QByteArray("\r\n  x \r\n") << false;
    QTest::newRow("NUL is not white space") << QByteArray(1, '\0') << false;
    // Only ASCII white space counts: the byte 0xA0 is not blank.
    QTest::newRow("Latin-1 no-break space byte") << QByteArray("\xA0") << false;
    QTest::newRow("a prompt") << QByteArray(">") << false;
}

void SessionBufferTest::isBlank() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, blank);
    SessionBuffer buffer;
    buffer.append(bytes);
    QCOMPARE(buffer.isBlank(), blank);
}

void SessionBufferTest::clearForgetsEverything() {
    SessionBuffer buffer;
    buffer.append("one\r\ntwo\x07\r");
    buffer.clear();
    QCOMPARE(buffer.size(), 0);
    QCOMPARE(buffer.lineCount(), 1);
    // The one line left is empty and plain.
    QVERIFY(buffer.isPlainLine(0));
    QCOMPARE(buffer.displayText(), QString());
    QVERIFY(buffer.isBlank());

    // The CR before the clear is gone, so this LF is a line break of its own.
    buffer.append("\nnext");
    QCOMPARE(shownLines(buffer), (QStringList{"", "next"}));
    QCOMPARE(buffer.bytes(), QByteArray("\nnext"));
}

void SessionBufferTest::excerpts_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("shown");

    // The literal is split because "b" is a hex digit and would otherwise join the last escape.
    const QByteArray euro = "a\xE2\x82\xAC"
                            "b";
    // The euro sign takes offsets 1 to 3; an excerpt ending at 2 still shows it whole.
    QTest::newRow("character cut by the end is shown whole")
        << euro << 0 << 2 << QString::fromUtf8("a€");
    // From offset 2, the euro sign's last two bytes are each invalid.
    QTest::newRow("character cut by the start")
        << euro << 2 << 5 << QStringLiteral("\uFFFD\uFFFDb");
    QTest::newRow("four-byte character cut after its first byte")
        << QByteArray("x\xF0\x9F\x98\x80") << 0 << 2 << QString::fromUtf8("x😀");
    QTest::newRow("four-byte character whole")
        << QByteArray("\xF0\x9F\x98\x80y") << 0 << 5 << QString::fromUtf8("😀y");
    // A sequence the bytes end inside cannot be completed, so each of its bytes gives U+FFFD.
    QTest::newRow("sequence the session ends inside")
        << QByteArray("a\xF0\x9F") << 0 << 3 << QStringLiteral("a\uFFFD\uFFFD");
    QTest::newRow("CR of a pair at the end") << QByteArray("a\r\nb") << 0 << 2 << "a\n";
    QTest::newRow("LF of a pair at the start") << QByteArray("a\r\nb") << 2 << 4 << "b";
    QTest::newRow("LF after a lone LF at the start") << QByteArray("a\n\nb") << 2 << 4 << "\nb";
    QTest::newRow("controls, DEL, tab and a byte that is not UTF-8")
        << QByteArray("\x01\x02\x1B[0m\x7F\t\xFFz") << 0 << 10
        << QStringLiteral("\u2401\u2402\u241B[0m\u2421\t\uFFFDz");
    // Each BEL becomes U+2407, three bytes in UTF-8, so utf8() holds 120 bytes for the 40.
    QTest::newRow("text three times as long in UTF-8")
        << QByteArray(40, '\x07') << 0 << 40 << QString(40, QChar(0x2407));
    QTest::newRow("empty") << QByteArray("abc") << 1 << 1 << "";
}

void SessionBufferTest::excerpts() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, shown);
    // Also with the excerpt's first and last bytes on either side of a boundary of the storage.
    const qint64 chunk = SessionBuffer::kChunkSize;
    // The paddings put from at chunk - 2, chunk - 1 or chunk, or to at chunk + 1 or chunk - 1; a
    // padding that comes out negative is skipped.
    for (const qint64 padding : {qint64(0), chunk - from - 2, chunk - from - 1, chunk - from,
                                 chunk - to + 1, chunk - to - 1}) {
        if (padding < 0)
            continue;
        SessionBuffer buffer;
        buffer.append(QByteArray(padding, 'p'));
        buffer.append(bytes);
        const SessionBuffer::Excerpt excerpt = buffer.excerpt(padding + from, padding + to);
        QCOMPARE(excerpt.size(), to - from);
        QCOMPARE(excerpt.text(), shown);
        QCOMPARE(excerpt.utf8(), shown.toUtf8());
        // decode of the same range must agree with the excerpt.
        QCOMPARE(buffer.decode(padding + from, padding + to), shown);
    }
}

void SessionBufferTest::excerptKeepsItsBytes() {
    SessionBuffer buffer;
    buffer.append("line\r\n5 \xE2\x82");
    const SessionBuffer::Excerpt whole = buffer.excerpt(0, buffer.size());
    // Taken while the euro sign lacks its last byte, so its two bytes show as U+FFFD.
    const QString before = QStringLiteral("line\n5 \uFFFD\uFFFD");
    QCOMPARE(whole.text(), before);

    // The character completed afterwards, and more, are not in the excerpt.
    buffer.append("\xAC and more");
    // The first 10 bytes end inside the now complete euro sign, which decode shows whole.
    QCOMPARE(buffer.decode(0, 10), QString::fromUtf8("line\n5 €"));
    QCOMPARE(whole.text(), before);

    buffer.append(QByteArray(SessionBuffer::kChunkSize, 'x'));
    const SessionBuffer::Excerpt large = buffer.excerpt(0, buffer.size());
    // The clear and the new bytes come after both excerpts were taken.
    buffer.clear();
    buffer.append("other");
    QCOMPARE(whole.text(), before);
    QCOMPARE(whole.utf8(), before.toUtf8());
    const QString text = large.text();
    // "line\n5 € and more" is 17 characters, and each 'x' adds one more.
    QCOMPARE(text.size(), 17 + SessionBuffer::kChunkSize);
    QVERIFY(text.startsWith(QString::fromUtf8("line\n5 € and more")));
    QCOMPARE(text.count(QLatin1Char('x')), SessionBuffer::kChunkSize);
}

QTEST_GUILESS_MAIN(SessionBufferTest)
#include "tst_sessionbuffer.moc"
