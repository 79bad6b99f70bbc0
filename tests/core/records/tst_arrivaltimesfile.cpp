/*
 * Checks how arrival times beside a log are written: the single-line formatter
 * ArrivalTimesFile::line, and the logger driven through RecordsRig. Each line is the byte offset
 * in the log, the UTC time with milliseconds and a trailing Z, then the event name, separated by
 * tabs. A times file appears only when setLogArrivalTimes(true) was called, is rewritten when the
 * log is replaced, and when it cannot be created the user sees one message while the log itself
 * keeps recording.
 */
#include "TestFiles.h"
#include "support/RecordsRig.h"

#include "core/records/ArrivalTimesFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using Event = ArrivalTimesFile::Event;

// The file of arrival times beside a live log: its lines, and what becomes of the log when
// the times cannot be written.
class ArrivalTimesFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachLineIsOffsetTimeAndEvent_data();
    void eachLineIsOffsetTimeAndEvent();
    void withoutTheSettingNoTimesFile();
    void replacingTheLogReplacesItsTimes();
    void timesThatCannotBeWrittenLeaveTheLogGoingOn();
};

// Each Event enumerator is stored as an int, since the column is declared int, and is paired with
// the lowercase word the line must end in.
void ArrivalTimesFileTest::eachLineIsOffsetTimeAndEvent_data() {
    QTest::addColumn<int>("event");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("rx") << int(Event::Rx) << QByteArray("rx");
    QTest::newRow("tx") << int(Event::Tx) << QByteArray("tx");
    QTest::newRow("lost") << int(Event::Lost) << QByteArray("lost");
    QTest::newRow("restored") << int(Event::Restored) << QByteArray("restored");
    QTest::newRow("start") << int(Event::Start) << QByteArray("start");
    QTest::newRow("stop") << int(Event::Stop) << QByteArray("stop");
}

void ArrivalTimesFileTest::eachLineIsOffsetTimeAndEvent() {
    QFETCH(int, event);
    QFETCH(QByteArray, name);
    // 2026-12-14 14:03:07.412 UTC
    const qint64 utcMs = 1797256987412;
    // The offset is printed in decimal first; the second case shows that zero offset and zero
    // milliseconds give the Unix epoch, with the milliseconds still padded to three digits.
    QCOMPARE(ArrivalTimesFile::line({1234567, utcMs, Event(event)}),
             "1234567\t2026-12-14T14:03:07.412Z\t" + name + "\n");
    QCOMPARE(ArrivalTimesFile::line({0, 0, Event(event)}),
             "0\t1970-01-01T00:00:00.000Z\t" + name + "\n");
}

// Logging is started and stopped without setLogArrivalTimes, so even an Rx event passed with the
// text must not produce a .times file.
void ArrivalTimesFileTest::withoutTheSettingNoTimesFile() {
    QTemporaryDir folder;
    RecordsRig rig;
    const QString log = folder.filePath(QStringLiteral("plain.log"));
    rig.toggleLogging(log);
    rig.logger.logReceivedSessionText("abc", {{0, 1000, Event::Rx}});
    rig.toggleLogging(log);
    QVERIFY(QFileInfo::exists(log));
    QVERIFY(!QFileInfo::exists(log + ".times"));
}

// An old log and an old times file sit at the chosen path, and the queued Alternate answer is
// taken as the one that writes over them, so no line of the old times file may survive.
void ArrivalTimesFileTest::replacingTheLogReplacesItsTimes() {
    QTemporaryDir folder;
    RecordsRig rig;
    rig.logger.setLogArrivalTimes(true);
    const QString log = folder.filePath(QStringLiteral("device.log"));
    TestFiles::writeFile(log, "old log");
    TestFiles::writeFile(log + ".times", "offset\ttime (UTC)\tevent\n0\told\trx\n");
    rig.fileDialogs.queueSaveAnswer(log);
    rig.dialogs.queueAnswer(DialogButton::Alternate);
    rig.logger.toggleLogging();
    // Offsets count bytes from the start of the log, so the first received byte sits at startSize,
    // just after the start banner.
    const qint64 startSize = rig.start().size();
    rig.clock.advanceMs(1500);
    // Offsets 0 and 2 are relative to this chunk, giving startSize and startSize + 2; the times
    // come from the given milliseconds (1000 and 1001, epoch plus one second), not from the rig
    // clock.
    rig.logger.logReceivedSessionText("abc", {{0, 1000, Event::Rx}, {2, 1001, Event::Rx}});
    // After the three bytes of "abc", this Tx event is placed at startSize + 3.
    rig.logger.logEvent(Event::Tx, 1002);
    rig.toggleLogging(log);
    const QByteArray times = TestFiles::contentOf(log + ".times");
    const QList<QByteArray> lines = times.split('\n');
    // Seven pieces: header, start, two rx, tx, stop, and an empty piece after the final newline.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.at(0), "offset\ttime (UTC)\tevent");
    QVERIFY(lines.at(1).startsWith("0\t") && lines.at(1).endsWith("\tstart"));
    QCOMPARE(lines.at(2), QByteArray::number(startSize) + "\t1970-01-01T00:00:01.000Z\trx");
    QCOMPARE(lines.at(3), QByteArray::number(startSize + 2) + "\t1970-01-01T00:00:01.001Z\trx");
    QCOMPARE(lines.at(4), QByteArray::number(startSize + 3) + "\t1970-01-01T00:00:01.002Z\ttx");
    // The stop line carries the offset where the stop banner begins, still startSize + 3 because
    // nothing was logged after the Tx.
    QVERIFY(lines.at(5).startsWith(QByteArray::number(startSize + 3) + "\t"));
    QVERIFY(lines.at(5).endsWith("\tstop"));
    QCOMPARE(TestFiles::contentOf(log).mid(startSize, 3), QByteArray("abc"));
}

// The times file cannot be created, yet logging must start anyway and the user is told once.
void ArrivalTimesFileTest::timesThatCannotBeWrittenLeaveTheLogGoingOn() {
    QTemporaryDir folder;
    RecordsRig rig;
    rig.logger.setLogArrivalTimes(true);
    const QString log = folder.filePath(QStringLiteral("device.log"));
    // A folder where the times file would go takes no file.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("device.log.times")));
    rig.toggleLogging(log);
    QVERIFY(rig.logger.isLogging());
    // Exactly one message box, mentioning arrival times, is raised when logging starts.
    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    QVERIFY2(rig.dialogs.messageBoxes.first().contains(QLatin1String("arrival times")),
             qPrintable(rig.dialogs.messageBoxes.first()));
    rig.receive("abc");
    rig.logger.logEvent(Event::Tx, 1000);
    rig.toggleLogging(log);
    // Still one box after more traffic and stopping: later events do not repeat the warning, and
    // the log holds its banners and data unchanged.
    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    QCOMPARE(TestFiles::contentOf(log), rig.start() + "abc" + rig.stop());
}

QTEST_GUILESS_MAIN(ArrivalTimesFileTest)
#include "tst_arrivaltimesfile.moc"
