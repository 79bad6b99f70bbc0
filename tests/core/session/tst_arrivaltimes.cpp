/*
 * Runs a TerminalSession over ScriptedServicesFixture's fake serial port and manual clock, and
 * checks the arrival times the session keeps. It covers the ArrivalIndex following reads,
 * commands, loss, restore and clearing, and ArrivalTimes showing line times in each format,
 * finding silences mid-line, and giving timed text and bytes. It also covers export with times and
 * the logger's times file beside the log. Each test opens a session with openSession, then feeds
 * bytes through receiveAfter, which moves the clock before the read so the read is stamped at the
 * new time. init builds a fresh fixture per test, and cleanup destroys the session before the
 * fixture whose services it uses.
 */
#include "ScriptedServicesFixture.h"
#include "TestFiles.h"

#include "core/records/LogBlocks.h"
#include "core/records/SessionExporter.h"
#include "core/records/SessionLogger.h"
#include "core/session/ArrivalTimes.h"
#include "core/session/PortReturnWatch.h"
#include "core/session/TerminalSession.h"

#include <QTemporaryDir>
#include <QTest>

using Phase = TerminalSession::Phase;
using Kind = ArrivalIndex::EventKind;

// The arrival times of a session, read from the device through the session on the manual
// clock: the fake port stamps nothing, so each read is stamped as the session takes it.
class ArrivalTimesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void indexFollowsReadsClearsAndReconnects();
    void everyFormat_data();
    void everyFormat();
    void sinceTheNewestCommandSent();
    void silenceInTheMiddleOfALine_data();
    void silenceInTheMiddleOfALine();
    void linesWithTheirTimes_data();
    void linesWithTheirTimes();
    void exportWithTimes();
    void timesFileReadsBackAgainstTheLog();

private:
    void openSession();
    // The device sends the bytes after the milliseconds.
    void receiveAfter(qint64 ms, const QByteArray &bytes);
    // Sets the wall clock so that it reads 2026-12-14 14:03:07.412 now.
    void setWallClock();
    // Fetched on each use, because a reconnect makes a new connection and the earlier reference
    // would no longer be the live port.
    FakeSerialConnection &port() { return *m_fixture->serial.lastConnection(); }

    std::unique_ptr<ScriptedServicesFixture> m_fixture;
    std::unique_ptr<TerminalSession> m_session;
};

void ArrivalTimesTest::init() {
    m_fixture = std::make_unique<ScriptedServicesFixture>();
    // Each test starts with a single port, ttyUSB0, which openSession chooses.
    m_fixture->serial.addPort(QStringLiteral("ttyUSB0"));
}

void ArrivalTimesTest::cleanup() {
    m_session.reset();
    m_fixture.reset();
}

void ArrivalTimesTest::openSession() {
    // The simulated device answers at 115200 so the session reaches InSession within the 100 ms
    // the clock is moved.
    m_fixture->simulateDevice(115200);
    m_session = std::make_unique<TerminalSession>(m_fixture->services);
    m_session->choosePort(m_fixture->serial.portList.constFirst());
    m_session->startConnecting();
    m_fixture->clock.advanceMs(100);
    if (m_session->phase() != Phase::InSession)
        QTest::qFail("the session did not open", __FILE__, __LINE__);
    // Clearing onWrite stops simulated replies to later writes, so the tests alone decide what the
    // device sends.
    m_fixture->serial.onWrite = nullptr;
}

void ArrivalTimesTest::receiveAfter(qint64 ms, const QByteArray &bytes) {
    m_fixture->clock.advanceMs(ms);
    port().receive(bytes);
}

void ArrivalTimesTest::setWallClock() {
    // The clock's microseconds count from its own start; subtracting them sets the wall clock's
    // origin so that currentDateTime reads the target now, and later advances move it along.
    m_fixture->clock.setDateTime(QDateTime(QDate(2026, 12, 14), QTime(14, 3, 7, 412))
                                     .addMSecs(-m_fixture->clock.microseconds() / 1000));
}

void ArrivalTimesTest::indexFollowsReadsClearsAndReconnects() {
    openSession();
    // A reference into the session, so each check below sees the index as it is at that moment.
    const ArrivalIndex &index = m_session->arrivals();
    // The prompt's read is the detail text's; the session's stamps begin with its first byte.
    QVERIFY(index.isEmpty());
    // "abc" arrives at start + 5 and fills offsets 0 to 2; "def\r\n" arrives at start + 255 and
    // fills 3 to 7. So offset 2 maps to the stamp at offset 0, and offset 3 maps to the second
    // read.
    const qint64 start = m_fixture->clock.microseconds() / 1000;
    receiveAfter(5, "abc");
    receiveAfter(250, "def\r\n");
    QCOMPARE(index.stampCount(), 2);
    QCOMPARE(index.stampAt(2).offset, 0);
    QCOMPARE(index.stampAt(2).moment.monotonicMs, start + 5);
    QCOMPARE(index.stampAt(3).moment.monotonicMs, start + 255);
    QCOMPARE(index.stampAt(3).moment.utcMs, m_fixture->clock.currentDateTime().toMSecsSinceEpoch());

    // The Sent event is placed at the text's current end, offset 8.
    m_session->sendCommand(QStringLiteral("ver"), true);
    m_fixture->clock.advanceMs(3);
    // "gh" is read just before the failure and fills offsets 8 and 9, so the Lost event falls at
    // 10.
    port().fail(QStringLiteral("Input/output error"), "gh");
    QCOMPARE(index.stampAt(8).offset, 8);
    // After the fallback delay the watch has reconnected, so the Restored event also sits at 10,
    // and "ij" arrives 10 ms after it.
    m_fixture->clock.advanceMs(PortReturnWatch::kFallbackMilliseconds);
    QVERIFY(!m_session->connectionIsLost());
    receiveAfter(10, "ij");
    QCOMPARE(index.stampAt(10).offset, 10);
    QCOMPARE(index.events().size(), size_t(3));
    QCOMPARE(index.events()[0].kind, Kind::Sent);
    QCOMPARE(index.events()[0].offset, 8);
    QCOMPARE(index.events()[1].kind, Kind::Lost);
    QCOMPARE(index.events()[1].offset, 10);
    QCOMPARE(index.events()[2].kind, Kind::Restored);
    QCOMPARE(index.events()[2].offset, 10);
    QCOMPARE(index.events()[2].moment.monotonicMs, index.stampAt(10).moment.monotonicMs - 10);

    // Clearing the text empties both stamps and events, and the next read starts again at offset
    // 0.
    m_session->clearSessionText();
    QVERIFY(index.isEmpty());
    QVERIFY(index.events().empty());
    receiveAfter(1, "kl");
    QCOMPARE(index.stampCount(), 1);
    QCOMPARE(index.stampAt(0).offset, 0);
}

void ArrivalTimesTest::everyFormat_data() {
    QTest::addColumn<ArrivalTimeFormat>("format");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    using F = ArrivalTimeFormat;
    QTest::newRow("time of day") << F::TimeOfDay << "14:03:07.412"
                                 << "14:03:07.458";
    QTest::newRow("date and time") << F::DateAndTime << "2026-12-14 14:03:07.412"
                                   << "2026-12-14 14:03:07.458";
    QTest::newRow("since connected") << F::SinceConnected << "+00:01:02.345"
                                     << "+00:01:02.391";
    QTest::newRow("since the previous line") << F::SincePreviousLine << ""
                                             << "+0.046";
    QTest::newRow("since the last command") << F::SinceLastCommand << ""
                                            << "+0.034";
}

void ArrivalTimesTest::everyFormat() {
    QFETCH(ArrivalTimeFormat, format);
    QFETCH(QString, first);
    QFETCH(QString, second);
    openSession();
    const qint64 connected = m_session->connectedAt().monotonicMs;
    // Moves the clock by exactly the difference needed for now to be 62345 ms after connectedAt.
    m_fixture->clock.advanceMs(connected + 62345 - m_fixture->clock.microseconds() / 1000);
    setWallClock();
    port().receive("first\r\n");
    m_fixture->clock.advanceMs(12);
    m_session->sendCommand(QStringLiteral("ver"), true);
    receiveAfter(34, "second\r\n");

    ArrivalTimes &times = m_session->arrivalTimes();
    times.setFormat(format);
    QCOMPARE(times.lineTime(0), first);
    QCOMPARE(times.lineTime(1), second);
    // The widest time text must leave room for the longest time shown.
    QVERIFY(times.widestText() >= second.size());
    // The empty line after the last line end has no bytes, so no time.
    QCOMPARE(times.lineTime(2), QString());
}

// Each line counts from the newest command sent at or before its first byte. "NV40>" shows +0.007,
// not time since "rate", so a control character sent counts as a command.
void ArrivalTimesTest::sinceTheNewestCommandSent() {
    openSession();
    ArrivalTimes &times = m_session->arrivalTimes();
    times.setFormat(ArrivalTimeFormat::SinceLastCommand);
    m_session->sendCommand(QStringLiteral("rate"), true);
    receiveAfter(100, "9600\r\n");
    m_fixture->clock.advanceMs(2000);
    m_session->sendControlCharacter(13);
    receiveAfter(7, "NV40>\r\n");
    m_fixture->clock.advanceMs(100);
    m_session->sendCommand(QStringLiteral("ver"), true);
    m_fixture->clock.advanceMs(1200);
    port().receive("NV40 firmware 4.02\r\n");
    QCOMPARE(times.lineTime(0), QStringLiteral("+0.100"));
    QCOMPARE(times.lineTime(1), QStringLiteral("+0.007"));
    QCOMPARE(times.lineTime(2), QStringLiteral("+1.200"));
    // A command typed while the device is gone reaches nothing, so it is no command sent.
    port().fail(QStringLiteral("Input/output error"));
    m_fixture->clock.advanceMs(500);
    m_session->sendCommand(QStringLiteral("help"), true);
    QCOMPARE(m_session->arrivals().events().back().kind, Kind::Lost);
}

// A silence is the offset where a piece begins after a pause of at least 500 ms with no line end
// or CR before it, so "NV40> " gives offset 6. The burst's second silence shows +2.000, the 700
// and 1300 ms pauses added, so a silence's time counts from the line's first byte.
void ArrivalTimesTest::silenceInTheMiddleOfALine_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<qint64>>("pausesMs");
    QTest::addColumn<QList<qint64>>("silences");
    QTest::addColumn<QStringList>("silenceTimes");
    const auto bytes = [](std::initializer_list<const char *> texts) {
        QList<QByteArray> list;
        for (const char *text : texts)
            list.append(text);
        return list;
    };
    QTest::newRow("a prompt that waits") << bytes({"NV40> ", "ver\r\n"}) << QList<qint64>{600}
                                         << QList<qint64>{6} << QStringList{"+0.600"};
    QTest::newRow("a pause too short")
        << bytes({"NV40> ", "ver\r\n"}) << QList<qint64>{499} << QList<qint64>{} << QStringList{};
    QTest::newRow("exactly the silence") << bytes({"NV40> ", "ver\r\n"}) << QList<qint64>{500}
                                         << QList<qint64>{6} << QStringList{"+0.500"};
    QTest::newRow("after a line end")
        << bytes({"abc\r\n", "def"}) << QList<qint64>{900} << QList<qint64>{} << QStringList{};
    QTest::newRow("after a lone carriage return")
        << bytes({"abc\r", "\ndef"}) << QList<qint64>{900} << QList<qint64>{} << QStringList{};
    QTest::newRow("a burst, twice")
        << bytes({"\x01\x02", "\x03", "\x04\x05"}) << QList<qint64>{700, 1300}
        << QList<qint64>{2, 3} << QStringList{"+0.700", "+2.000"};
}

void ArrivalTimesTest::silenceInTheMiddleOfALine() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<qint64>, pausesMs);
    QFETCH(QList<qint64>, silences);
    QFETCH(QStringList, silenceTimes);
    openSession();
    port().receive(pieces.first());
    for (qsizetype piece = 1; piece < pieces.size(); ++piece)
        receiveAfter(pausesMs.at(piece - 1), pieces.at(piece));
    ArrivalTimes &times = m_session->arrivalTimes();
    times.setFormat(ArrivalTimeFormat::SincePreviousLine);
    const qint64 size = m_session->sessionText().size();
    // silencesIn takes offsets from from up to but not including to, as the single-byte range
    // below and the range ending at the first silence show.
    const std::vector<qint64> found = times.silencesIn(0, size);
    QCOMPARE(QList<qint64>(found.begin(), found.end()), silences);
    for (qsizetype at = 0; at < silences.size(); ++at) {
        QCOMPARE(times.silenceTime(silences.at(at)), silenceTimes.at(at));
        // A row that begins at the point, or holds only it, finds it too.
        QCOMPARE(times.silencesIn(silences.at(at), silences.at(at) + 1).size(), size_t(1));
    }
    if (!silences.isEmpty())
        QVERIFY(times.silencesIn(0, silences.first()).empty());
}

void ArrivalTimesTest::linesWithTheirTimes_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // The text is "first\r\nsecond\r\nthird", 20 bytes, with "second" at offset 7 and "third" at
    // 15. timedText gives LF line ends; timedBytes keeps CR LF.
    QTest::newRow("everything") << qint64(0) << qint64(20)
                                << "14:03:07.412 first\n14:03:07.458 second\n14:03:08.458 third"
                                << QByteArray("14:03:07.412 first\r\n14:03:07.458 second\r\n"
                                              "14:03:08.458 third");
    // A range starting mid-line takes that line's time, so offsets 2 to 15 give "rst" at the first
    // time and "second" at 46 ms later.
    QTest::newRow("from the middle of a line, to a line end")
        << qint64(2) << qint64(15) << "14:03:07.412 rst\n14:03:07.458 second\n"
        << QByteArray("14:03:07.412 rst\r\n14:03:07.458 second\r\n");
    QTest::newRow("inside one line")
        << qint64(8) << qint64(10) << "14:03:07.458 ec" << QByteArray("14:03:07.458 ec");
    QTest::newRow("nothing") << qint64(5) << qint64(5) << "" << QByteArray();
}

void ArrivalTimesTest::linesWithTheirTimes() {
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    openSession();
    setWallClock();
    port().receive("first\r\n");
    receiveAfter(46, "second\r\n");
    // "third" arrives 1000 ms after "second", hence 14:03:08.458.
    receiveAfter(1000, "third");
    const ArrivalTimes &times = m_session->arrivalTimes();
    QCOMPARE(m_session->sessionText().size(), 20);
    QCOMPARE(times.timedText(from, to), text);
    QCOMPARE(times.timedBytes(from, to), bytes);
}

void ArrivalTimesTest::exportWithTimes() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    openSession();
    setWallClock();
    port().receive("first\r\n");
    receiveAfter(46, "second\r\n");
    const QString timed = folder.filePath(QStringLiteral("timed.txt"));
    const QString plain = folder.filePath(QStringLiteral("plain.txt"));
    m_fixture->fileDialogs.queueSaveAnswer(timed);
    // startExport(true) writes each line with its time; the file names are taken from the queued
    // save answers in order.
    m_session->exporter().startExport(true);
    m_session->exporter().finishExport();
    m_fixture->fileDialogs.queueSaveAnswer(plain);
    m_session->exporter().startExport();
    m_session->exporter().finishExport();
    QCOMPARE(TestFiles::contentOf(timed),
             QByteArray("14:03:07.412 first\r\n14:03:07.458 second\r\n"));
    QCOMPARE(TestFiles::contentOf(plain), QByteArray("first\r\nsecond\r\n"));
}

namespace {

// One line of a times file, read back: the offset into the log, the UTC time and the event name.
struct TimesLine {
    qint64 offset = 0;
    QDateTime time;
    QByteArray event;
};

// The lines after the heading; an empty list when a line is not offset, time and event.
QList<TimesLine> readTimesFile(const QByteArray &content) {
    // A file ending in a line feed splits into a final empty element, which must be there and is
    // dropped along with the heading.
    QList<QByteArray> lines = content.split('\n');
    if (lines.size() < 2 || lines.first() != "offset\ttime (UTC)\tevent" || !lines.last().isEmpty())
        return {};
    lines.removeFirst();
    lines.removeLast();
    QList<TimesLine> read;
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.split('\t');
        bool number = false;
        // value() gives an empty field when one is missing, so parsing before the field count is
        // checked cannot go out of range.
        const qint64 offset = fields.value(0).toLongLong(&number);
        const QDateTime time = QDateTime::fromString(
            QString::fromLatin1(fields.value(1)), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
        if (fields.size() != 3 || !number || !time.isValid())
            return {};
        // The time is parsed without a zone and re-made as UTC, since the file's times carry a Z.
        read.append({offset, QDateTime(time.date(), time.time(), Qt::UTC), fields.at(2)});
    }
    return read;
}

} // namespace

// The log stays what it always was; the times file beside it says where in it, and when,
// each read and event came, also across a stop and an append.
void ArrivalTimesTest::timesFileReadsBackAgainstTheLog() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString log = folder.filePath(QStringLiteral("session.log"));
    openSession();
    setWallClock();
    SessionLogger &logger = m_session->logger();
    logger.setLogArrivalTimes(true);

    // Each piece the device sends and when it was read.
    QList<std::pair<QByteArray, qint64>> reads;
    // Each read records its bytes and the wall clock's milliseconds right after they arrive, which
    // is the time the times file must show.
    const auto read = [&](qint64 afterMs, const QByteArray &bytes) {
        receiveAfter(afterMs, bytes);
        reads.append({bytes, m_fixture->clock.currentDateTime().toMSecsSinceEpoch()});
    };
    // This read comes before logging starts, so it appears only in the second, resumed part.
    read(0, "before logging\r\n");
    m_fixture->fileDialogs.queueSaveAnswer(log);
    m_fixture->dialogs.queueAnswer(DialogButton::Action);
    // The queued answers supply the log's path and the choice at the dialog that follows.
    logger.toggleLogging();
    QVERIFY(logger.isLogging());
    read(10, "NV40> ");
    m_fixture->clock.advanceMs(700);
    m_session->sendCommand(QStringLiteral("ver"), true);
    // The command's tx offset lands after the prompt "NV40> " and before these bytes.
    read(20, "ver\r\nNV40 firmware");
    read(3, " 4.02\r\n");
    // The failure and the reconnect after the fallback delay add lost and restored entries between
    // reads.
    port().fail(QStringLiteral("Input/output error"));
    m_fixture->clock.advanceMs(PortReturnWatch::kFallbackMilliseconds);
    QVERIFY(!m_session->connectionIsLost());
    read(400, "NV40>");
    logger.toggleLogging();
    QVERIFY(!logger.isLogging());

    // Resumed onto the same file, recording all content: the content's reads come again, at
    // their place in the second part.
    m_fixture->clock.advanceMs(5000);
    m_fixture->fileDialogs.queueSaveAnswer(log);
    m_fixture->dialogs.queueAnswer(DialogButton::Action);
    m_fixture->dialogs.queueAnswer(DialogButton::Alternate);
    logger.toggleLogging();
    QVERIFY(logger.isLogging());
    read(50, "\r\nNV40>");
    logger.toggleLogging();

    const QByteArray logged = TestFiles::contentOf(log);
    const QList<TimesLine> times = readTimesFile(TestFiles::contentOf(log + ".times"));
    QList<QByteArray> events;
    for (const TimesLine &line : times)
        events.append(line.event);
    QCOMPARE(events,
             QList<QByteArray>({"start", "rx", "tx", "rx", "rx", "lost", "restored", "rx", "stop",
                                "start", "rx", "rx", "rx", "rx", "rx", "rx", "stop"}));
    // The first part holds reads 1 to 4. The resumed part replays all six reads of the content,
    // the earlier ones with their original times. That makes the 10 rx entries in the list above.
    const QList<std::pair<QByteArray, qint64>> expected = reads.mid(1, 4) + reads;
    qsizetype rx = 0;
    for (const TimesLine &line : times) {
        QVERIFY(line.offset >= 0 && line.offset <= logged.size());
        const QByteArray at = logged.mid(line.offset);
        // Each rx offset must point at that read's bytes in the log and carry the time it was
        // read.
        if (line.event == "rx") {
            const auto &[bytes, utcMs] = expected.at(rx++);
            QCOMPARE(at.left(bytes.size()), bytes);
            QCOMPARE(line.time.toMSecsSinceEpoch(), utcMs);
        } else if (line.event == "start") {
            // The start, stop, lost and restored offsets point at the marker lines the logger
            // writes into the log.
            QVERIFY(at.startsWith("\r-- Log started "));
        } else if (line.event == "stop") {
            QVERIFY(at.startsWith("\r\r-- Log stopped "));
        } else if (line.event == "lost") {
            QVERIFY(at.startsWith("\r-- Connection lost "));
        } else if (line.event == "restored") {
            QVERIFY(at.startsWith("\r-- Connection restored "));
        } else if (line.event == "tx") {
            QVERIFY(logged.left(line.offset).endsWith("NV40> "));
        }
    }
    // Every expected read was matched, none left over.
    QCOMPARE(rx, expected.size());
    // The times file is written beside the log, never into it.
    QVERIFY(!logged.contains("\trx"));
}

QTEST_GUILESS_MAIN(ArrivalTimesTest)
#include "tst_arrivaltimes.moc"
