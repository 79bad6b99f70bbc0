/*
 * Pins the exact bytes of the log marker blocks and of the connection lost and restored lines for
 * fixed times. It also pins the log file name suggested from a window title, and the single text
 * file type with its save-dialog filter. initTestCase fixes the time zone and default locale
 * first, because the blocks embed a locale-formatted long date and time that names the zone. The
 * German test switches the locale for one call and restores it straight after, so later tests
 * still see English.
 */
#include "core/records/LogBlocks.h"
#include "core/records/TerminalFileTypes.h"

#include <QLocale>
#include <QTest>

#include <ctime>

class LogBlocksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void blocksAreExactBytes_data();
    void blocksAreExactBytes();
    void localeTextsOutsideAsciiAreUtf8();
    void suggestedFileName_data();
    void suggestedFileName();
    void textFileTypeSettings();
    void saveDialogFilterListsEveryExtension();
};

void LogBlocksTest::initTestCase() {
    // The long time form names the local zone.
    qputenv("TZ", "UTC");
    // tzset makes the C library reread TZ now, so the change applies to this process before any
    // time is formatted.
    tzset();
    // The US English default gives the weekday, month names and AM/PM forms found in the expected
    // bytes.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void LogBlocksTest::blocksAreExactBytes_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("stop");
    // A start block opens with one CR and ends with two; a stop block opens with two and ends with
    // one.
    QTest::addRow("morning") << QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53))
                             << QByteArray(
                                    "\r-- Log started Saturday, March 14, 2026 9:26:53 AM UTC"
                                    " ------------\r\r")
                             << QByteArray("\r\r-- Log stopped Saturday, March 14, 2026 9:26:53 AM "
                                           "UTC ------------\r");
    // Midnight checks the 12-hour form: hour 0 prints as 12:00:00 AM.
    QTest::addRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0))
                              << QByteArray("\r-- Log started Friday, January 1, 2027 12:00:00 AM "
                                            "UTC ------------\r\r")
                              << QByteArray(
                                     "\r\r-- Log stopped Friday, January 1, 2027 12:00:00 AM "
                                     "UTC ------------\r");
}

void LogBlocksTest::blocksAreExactBytes() {
    QFETCH(QDateTime, now);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, stop);
    QCOMPARE(LogBlocks::startBlock(now), start);
    QCOMPARE(LogBlocks::stopBlock(now), stop);
    // The lines of a lost and a restored connection carry the same stamp, one CR either side.
    const QByteArray stamp = start.mid(16, start.size() - 16 - 15);
    QCOMPARE(LogBlocks::connectionLostLine(now),
             "\r-- Connection lost " + stamp + " ------------\r");
    QCOMPARE(LogBlocks::connectionRestoredLine(now),
             "\r-- Connection restored " + stamp + " ------------\r");
    // Line breaks are CR only; no LF may appear in either block.
    QVERIFY(!LogBlocks::startBlock(now).contains('\n'));
    QVERIFY(!LogBlocks::stopBlock(now).contains('\n'));
}

void LogBlocksTest::localeTextsOutsideAsciiAreUtf8() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray block = LogBlocks::startBlock(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The German form uses a zero-padded 24-hour clock, and the month's non-ASCII letter must
    // appear as its two-byte UTF-8 form.
    QCOMPARE(block, QByteArray("\r-- Log started Samstag, 14. M\xc3\xa4rz 2026 09:26:53 UTC "
                               "------------\r\r"));
}

void LogBlocksTest::suggestedFileName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::addRow("session window") << "TALMOREN TERMINAL: ttyUSB0 Session"
                                    << "TALMOREN TERMINAL ttyUSB0 Session Log.txt";
    QTest::addRow("no colon") << "Terminal 2"
                              << "Terminal 2 Log.txt";
    // Only the first colon is dropped, and the space after it is kept: "A:B:C" gives "AB:C
    // Log.txt", ":x" gives "x Log.txt".
    QTest::addRow("only the first colon") << "A:B:C"
                                          << "AB:C Log.txt";
    QTest::addRow("colon at the start") << ":x"
                                        << "x Log.txt";
    QTest::addRow("empty title") << ""
                                 << " Log.txt";
}

void LogBlocksTest::suggestedFileName() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(LogBlocks::suggestedFileName(title), name);
}

void LogBlocksTest::textFileTypeSettings() {
    const TerminalFileTypes::FileType &text = TerminalFileTypes::Text();
    QCOMPARE(text.name, QStringLiteral("text/plain"));
    QCOMPARE(text.extensions, QStringLiteral(".asc;.ascii;.bas;.c;.class;.cp;.cpp;.h;.hp;.hpp;.i3;"
                                             ".java;.m2;.m3;.mak;.text;.txt"));
    // 17 is the number of semicolon-separated entries above, and the ".txt" check below shows the
    // points are kept.
    QCOMPARE(text.extensionList().size(), 17);
    QCOMPARE(text.fileTypeCode, QStringLiteral("TEXT"));
    QCOMPARE(text.creatorCode, QStringLiteral("????"));
    QVERIFY(text.mimeType.isEmpty());
    QVERIFY(text.conformsTo.isEmpty());
    QVERIFY(text.imported);
    // Exactly one file type is registered, and it is the text type.
    QCOMPARE(TerminalFileTypes::all().size(), 1);
    QCOMPARE(TerminalFileTypes::all().constFirst().name, text.name);
    // The suggested log name must be one the filter shows.
    QVERIFY(text.extensionList().contains(QStringLiteral(".txt")));
}

void LogBlocksTest::saveDialogFilterListsEveryExtension() {
    // The filter is the type name followed by each extension as *.ext, space separated, in stored
    // order.
    QCOMPARE(TerminalFileTypes::Text().nameFilter(),
             QStringLiteral("text/plain (*.asc *.ascii *.bas *.c *.class *.cp *.cpp *.h *.hp *.hpp "
                            "*.i3 *.java *.m2 *.m3 *.mak *.text *.txt)"));
}

QTEST_GUILESS_MAIN(LogBlocksTest)
#include "tst_logblocks.moc"
