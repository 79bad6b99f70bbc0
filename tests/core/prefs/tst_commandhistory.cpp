#include "core/modules/GeneralModule.h"
#include "core/prefs/CommandHistory.h"
#include "core/prefs/CommandHistoryFile.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using TestFiles::contentOf;
using TestFiles::writeFile;

// The walk through the sent commands, and the file that keeps them between runs.
class CommandHistoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void walkGoesOlderThenBackToTheDraft();
    void addingKeepsRepeatsOnceAndTheNewestFiveHundred();
    void commandsReadBackExactly_data();
    void commandsReadBackExactly();
    void eachPortKeepsItsOwnCommands();
    void fileKeepsTheNewestFiveHundredOfAPort();
    void linesThatAreNoEntryAreSkipped();
    void unreadableFileIsLeftAlone();
};

void CommandHistoryTest::initTestCase() {
    GeneralModule::applicationName = QStringLiteral("TALMOREN TERMINAL");
}

void CommandHistoryTest::walkGoesOlderThenBackToTheDraft() {
    CommandHistory history({"ver", "list", "rate"});
    QCOMPARE(history.newer(), std::nullopt);
    QCOMPARE(history.older("half typed"), QString("rate"));
    QCOMPARE(history.older("rate"), QString("list"));
    QCOMPARE(history.older("list"), QString("ver"));
    QCOMPARE(history.older("ver"), std::nullopt);
    QCOMPARE(history.newer(), QString("list"));
    QCOMPARE(history.newer(), QString("rate"));
    QCOMPARE(history.newer(), QString("half typed"));
    QCOMPARE(history.newer(), std::nullopt);

    // Sending ends the walk: the next Up starts at the newest again.
    QCOMPARE(history.older(QString()), QString("rate"));
    QCOMPARE(history.older("rate"), QString("list"));
    history.add("list 2");
    QCOMPARE(history.older(QString()), QString("list 2"));

    CommandHistory empty;
    QCOMPARE(empty.older("typed"), std::nullopt);
    QCOMPARE(empty.newer(), std::nullopt);
}

void CommandHistoryTest::addingKeepsRepeatsOnceAndTheNewestFiveHundred() {
    CommandHistory history;
    for (const char *command : {"ver", "ver", "", "list", "ver", "VER", "ver "})
        history.add(command);
    QCOMPARE(history.commands(), QStringList({"ver", "list", "ver", "VER", "ver "}));

    QStringList many;
    for (int number = 1; number <= 600; ++number)
        many << QString::number(number);
    CommandHistory loaded(many);
    QCOMPARE(loaded.commands().size(), CommandHistory::kLimit);
    QCOMPARE(loaded.commands().constFirst(), QStringLiteral("101"));
    loaded.add("601");
    QCOMPARE(loaded.commands().size(), CommandHistory::kLimit);
    QCOMPARE(loaded.commands().constFirst(), QStringLiteral("102"));
    QCOMPARE(loaded.commands().constLast(), QStringLiteral("601"));
}

void CommandHistoryTest::commandsReadBackExactly_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("command");
    const QString port = QStringLiteral("ttyUSB0");
    QTest::newRow("carriage return") << port << QStringLiteral("set a\rset b");
    QTest::newRow("line feeds") << port << QStringLiteral("\nline\n\n");
    QTest::newRow("CR LF at the end") << port << QStringLiteral("ver\r\n");
    QTest::newRow("tab, ESC, DEL, BEL") << port << QStringLiteral("a\tb\x1b[0m\x7f\x07");
    QTest::newRow("backslashes") << port << QStringLiteral("C:\\dir\\\\ end\\");
    QTest::newRow("text that looks escaped") << port << QStringLiteral("\\x41 \\x0D \\\\x");
    QTest::newRow("blanks around") << port << QStringLiteral("  padded  ");
    QTest::newRow("not ASCII") << port << QStringLiteral("Grüße, 日本語, \U0001F600, \u00A0");
    QTest::newRow("a port name with a tab and a backslash")
        << QStringLiteral("My\tport\\1") << QStringLiteral("ver");
    QTest::newRow("a port name with non-ASCII")
        << QStringLiteral("Prüfstand 2") << QStringLiteral("=x = y");
}

void CommandHistoryTest::commandsReadBackExactly() {
    QFETCH(QString, port);
    QFETCH(QString, command);
    QTemporaryDir folder;
    const QString path = CommandHistoryFile::filePathIn(folder.path());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("TALMOREN TERMINAL Command History.txt"));

    for (const QString &sent : {QStringLiteral("before"), command, QStringLiteral("after")}) {
        const CheckedFile::Result written = CommandHistoryFile::add(path, port, sent);
        QVERIFY2(written.ok, qPrintable(written.error));
    }

    QCOMPARE(CommandHistoryFile::read(path, port), QStringList({"before", command, "after"}));
    // One line of text for the heading and one for each command, whatever the command holds.
    const QByteArray content = contentOf(path);
    QCOMPARE(content.count('\n'), 4);
    QVERIFY(!content.contains('\r'));
    QCOMPARE(CommandHistoryFile::unescaped(CommandHistoryFile::escaped(command)), command);
}

void CommandHistoryTest::eachPortKeepsItsOwnCommands() {
    QTemporaryDir folder;
    const QString path = CommandHistoryFile::filePathIn(folder.path());
    QCOMPARE(CommandHistoryFile::read(path, "ttyS0"), QStringList());
    const QList<std::pair<QString, QString>> sent = {
        {"ttyS0", "ver"},  {"ttyUSB0", "list"}, {"ttyS0", "ver"},
        {"ttyS0", "rate"}, {"TTYS0", "help"},   {"ttyUSB0", "ver"},
    };
    for (const auto &[port, command] : sent)
        QVERIFY(CommandHistoryFile::add(path, port, command).ok);

    QCOMPARE(CommandHistoryFile::read(path, "ttyS0"), QStringList({"ver", "rate"}));
    QCOMPARE(CommandHistoryFile::read(path, "ttyUSB0"), QStringList({"list", "ver"}));
    QCOMPARE(CommandHistoryFile::read(path, "TTYS0"), QStringList({"help"}));
    QCOMPARE(CommandHistoryFile::read(path, "ttyACM0"), QStringList());
}

void CommandHistoryTest::fileKeepsTheNewestFiveHundredOfAPort() {
    QTemporaryDir folder;
    const QString path = CommandHistoryFile::filePathIn(folder.path());
    QVERIFY(CommandHistoryFile::add(path, "other", "kept").ok);
    for (int number = 1; number <= 505; ++number)
        QVERIFY(CommandHistoryFile::add(path, "ttyS0", QString::number(number)).ok);

    const QStringList commands = CommandHistoryFile::read(path, "ttyS0");
    QCOMPARE(commands.size(), CommandHistory::kLimit);
    QCOMPARE(commands.constFirst(), QStringLiteral("6"));
    QCOMPARE(commands.constLast(), QStringLiteral("505"));
    QCOMPARE(CommandHistoryFile::read(path, "other"), QStringList({"kept"}));
}

void CommandHistoryTest::linesThatAreNoEntryAreSkipped() {
    QTemporaryDir folder;
    const QString path = CommandHistoryFile::filePathIn(folder.path());
    QVERIFY(writeFile(path, "a heading without a tab\n"
                            "ttyS0\tgood\r\n"
                            "ttyS0\tbad \\q escape\n"
                            "ttyS0\tcut \\x4\n"
                            "ttyS0\t\n"
                            "\n"
                            "ttyS0\tlast\\x21"));
    QCOMPARE(CommandHistoryFile::read(path, "ttyS0"), QStringList({"good", "last!"}));
    QVERIFY(CommandHistoryFile::add(path, "ttyS0", "new").ok);
    QCOMPARE(CommandHistoryFile::read(path, "ttyS0"), QStringList({"good", "last!", "new"}));
}

void CommandHistoryTest::unreadableFileIsLeftAlone() {
    QTemporaryDir folder;
    const QString path = CommandHistoryFile::filePathIn(folder.path());
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const CheckedFile::Result written = CommandHistoryFile::add(path, "ttyS0", "ver");
    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    QCOMPARE(CommandHistoryFile::read(path, "ttyS0"), QStringList());
    QVERIFY(QFileInfo(path).exists());
    QVERIFY(!QFileInfo(path).isFile());
}

QTEST_GUILESS_MAIN(CommandHistoryTest)
#include "tst_commandhistory.moc"
