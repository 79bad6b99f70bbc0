/*
 * Checks TelnetCodec. Decoding splits a byte stream into data, negotiations (a verb and an option)
 * and subnegotiations (an option and a payload), and hands each to the matching callback of a
 * Handler. Encoding doubles 255 and, when not sending binary, puts a NUL after every CR.
 * Transcript gathers the callbacks into comparable lines and merges neighbouring data calls, so
 * results do not depend on how the stream was cut into reads. decoding runs each row with the
 * stream cut at every place, and roundTripOfEveryByte checks all 256 byte values through encode
 * and decode in both modes.
 */
#include "core/serial/TelnetCodec.h"

#include <QStringList>
#include <QTest>

namespace {

// What a decoder told, as text: runs of data joined, whatever reads they came in.
class Transcript {
public:
    // The callbacks capture this, so the Transcript must outlive the handler and any codec using
    // it. Data only accumulates; each command flushes the pending data first, so data and commands
    // keep their order.
    TelnetCodec::Handler handler() {
        TelnetCodec::Handler handler;
        handler.data = [this](QByteArrayView data) { m_data += data; };
        handler.negotiation = [this](char verb, char option) {
            flush();
            // The option prints as unsigned decimal, so 0x2c shows as 44.
            m_lines.append(QStringLiteral("%1 %2").arg(verbName(verb)).arg(quint8(option)));
        };
        handler.subnegotiation = [this](char option, const QByteArray &payload) {
            flush();
            // The payload shows as lowercase hex separated by spaces, after any doubled 255 has
            // been undone by the decoder.
            m_lines.append(QStringLiteral("SB %1 %2")
                               .arg(quint8(option))
                               .arg(QString::fromLatin1(payload.toHex(' '))));
        };
        return handler;
    }
    // Flushes first so data at the end of the stream shows. Calling it twice gives the same list,
    // because flush clears what it wrote.
    QStringList lines() {
        flush();
        return m_lines;
    }

private:
    // Any verb other than WILL, WONT and DO is printed as DONT.
    static QString verbName(char verb) {
        switch (verb) {
        case TelnetCodec::kWill:
            return QStringLiteral("WILL");
        case TelnetCodec::kWont:
            return QStringLiteral("WONT");
        case TelnetCodec::kDo:
            return QStringLiteral("DO");
        default:
            return QStringLiteral("DONT");
        }
    }
    // Pending data becomes one "data" line; nothing is added when there is none.
    void flush() {
        if (!m_data.isEmpty())
            m_lines.append(QStringLiteral("data ") + QString::fromLatin1(m_data.toHex(' ')));
        m_data.clear();
    }

    QByteArray m_data;
    QStringList m_lines;
};

} // namespace

class TelnetCodecTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decoding_data();
    void decoding();
    void encodingData_data();
    void encodingData();
    void encodingCommands();
    void roundTripOfEveryByte();
};

// The binary column sets whether the codec receives in binary mode, which decides how CR NUL is
// read.
void TelnetCodecTest::decoding_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("plain data") << QByteArray("NV40>") << true
                                << QStringList{QStringLiteral("data 4e 56 34 30 3e")};
    // A doubled 255 between data bytes yields a single 255 data byte.
    QTest::newRow("doubled 255 is one data byte") << QByteArray("\x01\xff\xff\x02", 4) << true
                                                  << QStringList{QStringLiteral("data 01 ff 02")};
    // Four 255 bytes are two escapes, so two data bytes.
    QTest::newRow("two doubled 255 in a row")
        << QByteArray("\xff\xff\xff\xff", 4) << true << QStringList{QStringLiteral("data ff ff")};
    QTest::newRow("negotiation between data")
        << QByteArray("a\xff\xfd\x2c"
                      "b",
                      5)
        << true
        << QStringList{QStringLiteral("data 61"), QStringLiteral("DO 44"),
                       QStringLiteral("data 62")};
    QTest::newRow("all four verbs")
        << QByteArray("\xff\xfb\x00\xff\xfc\x01\xff\xfd\x03\xff\xfe\x2c", 12) << true
        << QStringList{QStringLiteral("WILL 0"), QStringLiteral("WONT 1"), QStringLiteral("DO 3"),
                       QStringLiteral("DONT 44")};
    // The payload is delivered without the SB and SE framing.
    QTest::newRow("rate confirmation with its value")
        << QByteArray("\xff\xfa\x2c\x65\x00\x00\x25\x80\xff\xf0", 10) << true
        << QStringList{QStringLiteral("SB 44 65 00 00 25 80")};
    // Inside a subnegotiation a doubled 255 is one payload byte, and data after the closing SE is
    // ordinary data again.
    QTest::newRow("255 doubled inside a subnegotiation")
        << QByteArray("\xff\xfa\x2c\x65\x00\x00\xff\xff\x00\xff\xf0"
                      "x",
                      12)
        << true << QStringList{QStringLiteral("SB 44 65 00 00 ff 00"), QStringLiteral("data 78")};
    // A subnegotiation cut short by another command is delivered with the payload read so far, and
    // the command that cut it is then decoded as usual.
    QTest::newRow("subnegotiation ended without SE")
        << QByteArray("\xff\xfa\x2c\x6b\x30\xff\xfd\x00"
                      "z",
                      9)
        << true
        << QStringList{QStringLiteral("SB 44 6b 30"), QStringLiteral("DO 0"),
                       QStringLiteral("data 7a")};
    // NOP and go-ahead produce no callback at all, so the data around them merges into one line.
    QTest::newRow("NOP and go-ahead carry nothing")
        << QByteArray("a\xff\xf1"
                      "b\xff\xf9"
                      "c",
                      7)
        << true << QStringList{QStringLiteral("data 61 62 63")};
    // When not receiving binary, CR NUL becomes a lone CR, while CR LF stays as it is.
    QTest::newRow("CR NUL before binary is CR")
        << QByteArray("a\r\0b\r\n", 6) << false
        << QStringList{QStringLiteral("data 61 0d 62 0d 0a")};
    QTest::newRow("CR NUL in binary is both")
        << QByteArray("a\r\0b", 4) << true << QStringList{QStringLiteral("data 61 0d 00 62")};
    // A NUL that does not follow a CR is data in either mode.
    QTest::newRow("NUL not after CR stays")
        << QByteArray("\0a\0", 3) << false << QStringList{QStringLiteral("data 00 61 00")};
    // A CR followed by a doubled 255 still yields CR and then 255, so a pending CR must survive an
    // escape that follows it.
    QTest::newRow("CR then 255 before binary")
        << QByteArray("\r\xff\xff", 3) << false << QStringList{QStringLiteral("data 0d ff")};
}

void TelnetCodecTest::decoding() {
    QFETCH(QByteArray, stream);
    QFETCH(bool, binary);
    QFETCH(QStringList, expected);

    // Whole, cut in two at every place, and byte by byte: the reads may cut anywhere, through
    // a doubled 255, a command or a CR NUL.
    QList<QList<qsizetype>> cuttings{{}};
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        cuttings.append(QList<qsizetype>{cut});
    QList<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        everyByte.append(cut);
    cuttings.append(everyByte);

    for (const QList<qsizetype> &cuts : std::as_const(cuttings)) {
        // A fresh codec and transcript for each cutting, so no state carries from one run to the
        // next.
        TelnetCodec codec;
        codec.setReceivingBinary(binary);
        Transcript transcript;
        const TelnetCodec::Handler handler = transcript.handler();
        qsizetype from = 0;
        for (const qsizetype cut : cuts) {
            // Each call gets the bytes between two neighbouring cuts; the last call below takes
            // the rest.
            codec.decode(QByteArrayView(stream).sliced(from, cut - from), handler);
            from = cut;
        }
        codec.decode(QByteArrayView(stream).sliced(from), handler);
        // The failure message gives only the first cut, 0 for the whole stream.
        QVERIFY2(transcript.lines() == expected,
                 qPrintable(QStringLiteral("cut at %1: %2")
                                .arg(QString::number(cuts.isEmpty() ? 0 : cuts.first()),
                                     transcript.lines().join(QLatin1String(" | ")))));
    }
}

// In binary mode only 255 is doubled. Otherwise every CR is followed by NUL, even one before LF,
// which the decoder still reads back as CR LF.
void TelnetCodecTest::encodingData_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("plain") << QByteArray("ver\r") << true << QByteArray("ver\r");
    QTest::newRow("255 doubled") << QByteArray("\xff"
                                               "a\xff",
                                               3)
                                 << true
                                 << QByteArray("\xff\xff"
                                               "a\xff\xff",
                                               5);
    QTest::newRow("CR before binary")
        << QByteArray("a\rb\r\n") << false << QByteArray("a\r\0b\r\0\n", 7);
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
}

void TelnetCodecTest::encodingData() {
    QFETCH(QByteArray, data);
    QFETCH(bool, binary);
    QFETCH(QByteArray, encoded);
    QCOMPARE(TelnetCodec::encodeData(data, binary), encoded);
}

void TelnetCodecTest::encodingCommands() {
    // negotiation builds the three bytes: the 255 escape, the verb and the option.
    QCOMPARE(TelnetCodec::negotiation(TelnetCodec::kWill, TelnetCodec::kComPortOption),
             QByteArray("\xff\xfb\x2c", 3));
    // SET-BAUDRATE 65535: the value's 255 bytes are doubled, the end is not.
    QCOMPARE(TelnetCodec::subnegotiation(TelnetCodec::kComPortOption,
                                         QByteArray("\x01\x00\x00\xff\xff", 5)),
             QByteArray("\xff\xfa\x2c\x01\x00\x00\xff\xff\xff\xff\xff\xf0", 12));
}

// 768 bytes, 0 to 255 three times, so 255 is followed both by 0 and by itself across rounds. Reads
// of 7 bytes cut through escapes and CR NUL pairs. The command callbacks fail the test, because
// encoded data must never decode as a command.
void TelnetCodecTest::roundTripOfEveryByte() {
    QByteArray every;
    for (int round = 0; round < 3; ++round)
        for (int byte = 0; byte < 256; ++byte)
            every.append(char(byte));
    for (const bool binary : {true, false}) {
        TelnetCodec codec;
        codec.setReceivingBinary(binary);
        QByteArray decoded;
        TelnetCodec::Handler handler;
        handler.data = [&](QByteArrayView data) { decoded += data; };
        handler.negotiation = [](char, char) { QFAIL("no command was sent"); };
        handler.subnegotiation = [](char, const QByteArray &) { QFAIL("no command was sent"); };
        const QByteArray encoded = TelnetCodec::encodeData(every, binary);
        // qMin keeps the last slice inside the buffer, since the encoded size need not be a
        // multiple of 7.
        for (qsizetype at = 0; at < encoded.size(); at += 7)
            codec.decode(
                QByteArrayView(encoded).sliced(at, qMin<qsizetype>(7, encoded.size() - at)),
                handler);
        QCOMPARE(decoded, every);
    }
}

QTEST_GUILESS_MAIN(TelnetCodecTest)
#include "tst_telnetcodec.moc"
