/*
 * Compares InstalledGlyphs::anyFontHas with fontconfig's fc-list for thirteen code points, and
 * checks that it reports every printable ASCII character and neither of two noncharacters.
 */
#include "ui/InstalledGlyphs.h"

#include <QProcess>
#include <QTest>

// The answer must be fontconfig's own, as its command-line tool gives it, for characters the
// fonts here have and for ones none has.
class InstalledGlyphsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreesWithFcList_data();
    void agreesWithFcList();
    void knowsTheSessionFontsCharactersAndNoNoncharacter();
};

void InstalledGlyphsTest::agreesWithFcList_data() {
    QTest::addColumn<char32_t>("character");
    const char32_t characters[] = {'A',    0x00E9, 0x03B1, 0x05D0, 0x0915, 0x0B95, 0x0E01,
                                   0x2400, 0x2500, 0x4E2D, 0xFFFD, 0xFDD0, 0x1F600};
    for (const char32_t character : characters)
        QTest::addRow("U+%04X", unsigned(character)) << character;
}

void InstalledGlyphsTest::agreesWithFcList() {
    QFETCH(char32_t, character);
    QProcess fcList;
    // The code point goes into the charset pattern as lower-case hex, such as ":charset=e9";
    // fc-list prints one file for each matching font, so empty output means none has it.
    fcList.start(
        QStringLiteral("fc-list"),
        {QStringLiteral(":charset=%1").arg(unsigned(character), 0, 16), QStringLiteral("file")});
    if (!fcList.waitForStarted())
        QSKIP("fc-list is not installed");
    QVERIFY(fcList.waitForFinished());
    QCOMPARE(fcList.exitCode(), 0);
    const bool listed = !fcList.readAllStandardOutput().trimmed().isEmpty();
    QCOMPARE(InstalledGlyphs::anyFontHas(character), listed);
}

void InstalledGlyphsTest::knowsTheSessionFontsCharactersAndNoNoncharacter() {
    for (char32_t character = 0x20; character < 0x7F; ++character)
        QVERIFY2(InstalledGlyphs::anyFontHas(character), qPrintable(QString::number(character)));
    // U+FDD0 and U+10FFFF are Unicode noncharacters, which no font should claim.
    QVERIFY(!InstalledGlyphs::anyFontHas(0xFDD0));
    QVERIFY(!InstalledGlyphs::anyFontHas(0x10FFFF));
}

QTEST_MAIN(InstalledGlyphsTest)
#include "tst_installedglyphs.moc"
