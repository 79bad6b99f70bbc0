/*
 * Exercises the history of sent commands kept per port. CommandHistory walks older and newer
 * through the commands in memory. CommandHistoryFile formats and parses the text file, a heading
 * and then one line per command. CommandHistoryStore joins the two: it appends each sent command
 * to the file and answers a port's commands from what it read. The tests run from the walk in
 * memory, through exact round trips of awkward text, to the file's limits, damaged or foreign
 * content, and large files. In those large files an append must stay in place, and compaction runs
 * in the background while commands keep arriving.
 */
#include "core/prefs/CommandHistory.h"
#include "core/prefs/CommandHistoryFile.h"
#include "core/prefs/CommandHistoryStore.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using TestFiles::contentOf;
using TestFiles::writeFile;

namespace {

// Built once from the application name, so every check compares against exactly the heading the
// store itself writes.
const QByteArray kHeading = CommandHistoryFile::heading(QStringLiteral("TALMOREN TERMINAL"));

// Where the store keeps the file in the folder, as the application names it.
QString historyPath(const QTemporaryDir &folder) {
    return folder.filePath(QStringLiteral("TALMOREN TERMINAL Command History.txt"));
}

// What the file holds for the port, read as a later run reads it.
QStringList inFile(const QString &path, const QString &port) {
    return CommandHistoryFile::commandsIn(contentOf(path), port);
}

// Returns 0 if stat fails. The same inode afterwards means the file was written in place; a new
// one means another file was renamed over the name.
ino_t inodeOf(const QString &path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// A history file such as a bench of many ports leaves after a long while: ports ports of
// perPort commands each, every line about forty bytes.
QByteArray bigHistory(int ports, int perPort) {
    // Commands are laid out round-robin by port, so each port's lines are spread across the whole
    // file, as after long interleaved use.
    QByteArray content = kHeading;
    // About 42 bytes per line, reserved up front so tens of megabytes are not reallocated step by
    // step.
    content.reserve(qsizetype(ports) * perPort * 42);
    for (int command = 0; command < perPort; ++command) {
        // The command number is padded to four digits, so command 499 becomes "0499"; the
        // compaction test relies on that exact text for port 1999.
        for (int port = 0; port < ports; ++port)
            content += CommandHistoryFile::line(QStringLiteral("ttyUSB%1").arg(port),
                                                QStringLiteral("set channel %1 level %2 mode A")
                                                    .arg(command, 4, 10, QLatin1Char('0'))
                                                    .arg(port));
    }
    return content;
}

} // namespace

// The walk through the sent commands, and the file that keeps them between runs.
class CommandHistoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void walkGoesOlderThenBackToTheDraft();
    void addingKeepsRepeatsOnceAndTheNewestFiveHundred();
    void commandsReadBackExactly_data();
    void commandsReadBackExactly();
    void eachPortKeepsItsOwnCommands();
    void fileKeepsTheNewestFiveHundredOfAPort();
    void linesThatAreNoEntryAreSkipped();
    void unreadableFileIsLeftAlone();
    void aCommandIsAddedAtTheEndOfABigFile();
    void aBigFileIsCompactedWhileCommandsGoOn();
    void aFileOverwrittenBySomethingElseGetsThisRunsCommandsBack_data();
    void aFileOverwrittenBySomethingElseGetsThisRunsCommandsBack();
};

void CommandHistoryTest::walkGoesOlderThenBackToTheDraft() {
    CommandHistory history({"ver", "list", "rate"});
    // Before any Up there is nothing newer to go to.
    QCOMPARE(history.newer(), std::nullopt);
    // The first older() keeps the text being typed as a draft and returns the newest command.
    QCOMPARE(history.older("half typed"), QString("rate"));
    QCOMPARE(history.older("rate"), QString("list"));
    QCOMPARE(history.older("list"), QString("ver"));
    // At the oldest, older() gives nothing and the walk stays on "ver", so the next newer() gives
    // "list".
    QCOMPARE(history.older("ver"), std::nullopt);
    QCOMPARE(history.newer(), QString("list"));
    QCOMPARE(history.newer(), QString("rate"));
    // Going down past the newest returns the draft saved at the first Up.
    QCOMPARE(history.newer(), QString("half typed"));
    QCOMPARE(history.newer(), std::nullopt);

    // Sending ends the walk: the next Up starts at the newest again.
    QCOMPARE(history.older(QString()), QString("rate"));
    QCOMPARE(history.older("rate"), QString("list"));
    // add() ends the walk begun just above, so the next older() starts from the added command and
    // not from "list".
    history.add("list 2");
    QCOMPARE(history.older(QString()), QString("list 2"));

    // An empty history has nothing in either direction, whatever draft is passed.
    CommandHistory empty;
    QCOMPARE(empty.older("typed"), std::nullopt);
    QCOMPARE(empty.newer(), std::nullopt);
}

void CommandHistoryTest::addingKeepsRepeatsOnceAndTheNewestFiveHundred() {
    CommandHistory history;
    // Empty commands are dropped, and so is a command equal to the one just before it. The third
    // "ver" follows "list" and is kept, and the comparison is exact, so "VER" and "ver " count as
    // new.
    for (const char *command : {"ver", "ver", "", "list", "ver", "VER", "ver "})
        history.add(command);
    QCOMPARE(history.commands(), QStringList({"ver", "list", "ver", "VER", "ver "}));

    QStringList many;
    for (int number = 1; number <= 600; ++number)
        many << QString::number(number);
    // Loading 600 keeps the newest kLimit of 500: 600 - 500 + 1 = 101 is the oldest kept.
    CommandHistory loaded(many);
    QCOMPARE(loaded.commands().size(), CommandHistory::kLimit);
    QCOMPARE(loaded.commands().constFirst(), QStringLiteral("101"));
    // Adding beyond the limit drops the oldest, so "102" becomes the first.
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
    // Text that already looks like an escape sequence must come back exactly as written, not
    // decoded.
    QTest::newRow("text that looks escaped") << port << QStringLiteral("\\x41 \\x0D \\\\x");
    QTest::newRow("blanks around") << port << QStringLiteral("  padded  ");
    QTest::newRow("not ASCII") << port << QStringLiteral("Grüße, 日本語, \U0001F600, \u00A0");
    // The port name goes into the same line as the command, so awkward characters in it must
    // survive too.
    QTest::newRow("a port name with a tab and a backslash")
        << QStringLiteral("My\tport\\1") << QStringLiteral("ver");
    QTest::newRow("a port name with non-ASCII")
        << QStringLiteral("Prüfstand 2") << QStringLiteral("=x = y");
}

void CommandHistoryTest::commandsReadBackExactly() {
    QFETCH(QString, port);
    QFETCH(QString, command);
    QTemporaryDir folder;
    const QString path = historyPath(folder);

    CommandHistoryStore store(path, kHeading);
    // A command before and after the tested one shows that the odd text does not run into its
    // neighbours.
    for (const QString &sent : {QStringLiteral("before"), command, QStringLiteral("after")}) {
        const CheckedFile::Result written = store.add(port, sent);
        QVERIFY2(written.ok, qPrintable(written.error));
    }

    // Read back twice: once by parsing the bytes, and once through a fresh store on the same path,
    // as a later run would.
    QCOMPARE(inFile(path, port), QStringList({"before", command, "after"}));
    QCOMPARE(CommandHistoryStore(path, kHeading).commands(port),
             QStringList({"before", command, "after"}));
    // One line of text for the heading and one for each command, whatever the command holds.
    const QByteArray content = contentOf(path);
    // Heading plus three commands makes four line feeds, so a line feed inside a command must
    // never be written raw.
    QCOMPARE(content.count('\n'), 4);
    QVERIFY(!content.contains('\r'));
    // Escaping and unescaping on their own must also be exact inverses for this text.
    QCOMPARE(CommandHistoryFile::unescaped(CommandHistoryFile::escaped(command)), command);
}

void CommandHistoryTest::eachPortKeepsItsOwnCommands() {
    QTemporaryDir folder;
    const QString path = historyPath(folder);
    CommandHistoryStore store(path, kHeading);
    // A store whose file does not exist yet has no commands for any port.
    QCOMPARE(store.commands("ttyS0"), QStringList());
    const QList<std::pair<QString, QString>> sent = {
        {"ttyS0", "ver"},  {"ttyUSB0", "list"}, {"ttyS0", "ver"},
        {"ttyS0", "rate"}, {"TTYS0", "help"},   {"ttyUSB0", "ver"},
    };
    for (const auto &[port, command] : sent)
        QVERIFY(store.add(port, command).ok);

    // The second "ver" to ttyS0 comes after "list" on another port, yet it is dropped: repeats are
    // judged per port. Port names are compared with their case, so TTYS0 is a separate port.
    QCOMPARE(inFile(path, "ttyS0"), QStringList({"ver", "rate"}));
    QCOMPARE(inFile(path, "ttyUSB0"), QStringList({"list", "ver"}));
    QCOMPARE(inFile(path, "TTYS0"), QStringList({"help"}));
    QCOMPARE(inFile(path, "ttyACM0"), QStringList());
}

void CommandHistoryTest::fileKeepsTheNewestFiveHundredOfAPort() {
    QTemporaryDir folder;
    const QString path = historyPath(folder);
    CommandHistoryStore store(path, kHeading);
    // One command on another port, written before the flood, must survive the trimming of ttyS0.
    QVERIFY(store.add("other", "kept").ok);
    // 505 commands is five more than kLimit, so 1 through 5 drop out of the view.
    for (int number = 1; number <= 505; ++number)
        QVERIFY(store.add("ttyS0", QString::number(number)).ok);

    // The appended file and its compacted form must give the same newest 500 for ttyS0 and keep
    // the other port's command.
    for (const QByteArray &content :
         {contentOf(path), CommandHistoryFile::compacted(contentOf(path), kHeading)}) {
        const QStringList commands = CommandHistoryFile::commandsIn(content, "ttyS0");
        QCOMPARE(commands.size(), CommandHistory::kLimit);
        QCOMPARE(commands.constFirst(), QStringLiteral("6"));
        QCOMPARE(commands.constLast(), QStringLiteral("505"));
        QCOMPARE(CommandHistoryFile::commandsIn(content, "other"), QStringList({"kept"}));
    }
    // Compacted, the file holds the heading and the 501 lines that count.
    QCOMPARE(CommandHistoryFile::compacted(contentOf(path), kHeading).count('\n'), 502);
}

void CommandHistoryTest::linesThatAreNoEntryAreSkipped() {
    QTemporaryDir folder;
    const QString path = historyPath(folder);
    // After the first line, a line counts only if it is a port, a tab and a validly escaped
    // command. CR LF is accepted. Skipped here are an unknown escape, a cut-off \x escape, raw DEL
    // and ESC, an empty command and a blank line. The last line is read even without a line end.
    QVERIFY(writeFile(path, "a heading without a tab\n"
                            "ttyS0\tgood\r\n"
                            "ttyS0\tbad \\q escape\n"
                            "ttyS0\tcut \\x4\n"
                            "ttyS0\traw DEL \x7f\n"
                            "ttyS0\traw ESC \x1b[0m\n"
                            "ttyS0\t\n"
                            "\n"
                            "ttyS0\tlast\\x21"));
    QCOMPARE(inFile(path, "ttyS0"), QStringList({"good", "last!"}));
    CommandHistoryStore store(path, kHeading);
    // The store can still append to a file holding skipped lines, and the good lines stay readable
    // ahead of the new one.
    QVERIFY(store.add("ttyS0", "new").ok);
    QCOMPARE(inFile(path, "ttyS0"), QStringList({"good", "last!", "new"}));
}

void CommandHistoryTest::unreadableFileIsLeftAlone() {
    QTemporaryDir folder;
    const QString path = historyPath(folder);
    // A named pipe at the file's name is not a regular file; the store must refuse it and say why.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    CommandHistoryStore store(path, kHeading);
    const CheckedFile::Result written = store.add("ttyS0", "ver");
    QVERIFY(!written.ok);
    QCOMPARE(written.error, QStringLiteral("The file is a named pipe, not a regular file"));
    // The command is still held in memory for this run, although the file was not written.
    QCOMPARE(store.commands("ttyS0"), QStringList({"ver"}));
    // The pipe is left where it was, not replaced by a regular file.
    QVERIFY(QFileInfo(path).exists());
    QVERIFY(!QFileInfo(path).isFile());
}

void CommandHistoryTest::aCommandIsAddedAtTheEndOfABigFile() {
    // A thousand ports of five hundred commands: about 20 MB, short of a compaction.
    QTemporaryDir folder;
    const QString path = historyPath(folder);
    const QByteArray content = bigHistory(1000, 500);
    // Below kCompactAbove, so this add only appends.
    QVERIFY(content.size() < CommandHistoryStore::kCompactAbove);
    QVERIFY(writeFile(path, content));
    const ino_t inode = inodeOf(path);

    CommandHistoryStore store(path, kHeading);
    // Loading such a file gives the port its full 500 commands.
    QCOMPARE(store.commands("ttyUSB7").size(), CommandHistory::kLimit);
    QElapsedTimer timer;
    timer.start();
    // The time is only logged, never asserted.
    QVERIFY(store.add("ttyUSB7", "ver").ok);
    qInfo("one command kept with a file of %lld bytes: %.3f ms", qint64(content.size()),
          double(timer.nsecsElapsed()) / 1e6);

    // The same file, the earlier lines untouched and the command after them, on disk already.
    QCOMPARE(inodeOf(path), inode);
    QByteArray expected = content + CommandHistoryFile::line("ttyUSB7", "ver");
    // Compared byte for byte: the earlier content is unchanged and one line is added after it.
    QVERIFY(contentOf(path) == expected);
    // The repeated "ver" on the same port writes nothing, so only the ttyUSB8 line is expected
    // after it.
    QVERIFY(store.add("ttyUSB7", "ver").ok);
    QVERIFY(store.add("ttyUSB8", "list").ok);
    expected += CommandHistoryFile::line("ttyUSB8", "list");
    QVERIFY(contentOf(path) == expected);
    QCOMPARE(inFile(path, "ttyUSB7").constLast(), QStringLiteral("ver"));
    // The port had 500 lines in the file already; with one more appended, reading still yields
    // only the newest 500.
    QCOMPARE(inFile(path, "ttyUSB7").size(), CommandHistory::kLimit);
    // Waits for any background work; the inode must still be the same afterwards, so the file was
    // not replaced.
    store.waitForCompaction();
    QCOMPARE(inodeOf(path), inode);
}

void CommandHistoryTest::aBigFileIsCompactedWhileCommandsGoOn() {
    // Two thousand ports of five hundred commands: about 40 MB.
    QTemporaryDir folder;
    const QString path = historyPath(folder);
    const QByteArray content = bigHistory(2000, 500);
    // Above kCompactAbove, so the first add also starts a compaction.
    QVERIFY(content.size() > CommandHistoryStore::kCompactAbove);
    QVERIFY(writeFile(path, content));
    // An unusual mode, checked after compaction to show that the new file takes over the old
    // file's permissions.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

    CommandHistoryStore store(path, kHeading);
    QCOMPARE(store.commands("ttyUSB5").size(), CommandHistory::kLimit);
    // These ports are absent from the big file and receive commands while the compaction runs.
    for (const char *port : {"ttyS0", "ttyS1", "ttyS2"})
        QCOMPARE(store.commands(port), QStringList());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(store.add("ttyUSB5", "first").ok);
    qInfo("one command kept with a file of %lld bytes, starting its compaction: %.3f ms",
          qint64(content.size()), double(timer.nsecsElapsed()) / 1e6);
    // Commands go on until the compacted file has taken the name, so some arrive while it is
    // being made.
    const ino_t before = inodeOf(path);
    QStringList during[3];
    QElapsedTimer deadline;
    deadline.start();
    // Adds until the inode changes, that is, until the compacted file has been renamed over the
    // name. A 60-second cap keeps a compaction that never lands from hanging the test.
    for (int number = 0; inodeOf(path) == before && deadline.elapsed() < 60000; ++number) {
        const QString command = QStringLiteral("during %1").arg(number);
        QVERIFY(store.add(QStringLiteral("ttyS%1").arg(number % 3), command).ok);
        during[number % 3].append(command);
    }
    // If the name was never replaced, the check after this wait fails.
    store.waitForCompaction();
    QVERIFY(inodeOf(path) != before);
    qInfo("compacted in the background within %lld ms", qint64(timer.elapsed()));

    const QByteArray compacted = contentOf(path);
    QVERIFY(compacted.startsWith(kHeading));
    // The compacted file must fit within kKeptBytes, with up to one MiB to spare for commands
    // appended while and after it was made.
    QVERIFY2(compacted.size() < CommandHistoryFile::kKeptBytes + (qint64(1) << 20),
             qPrintable(QString::number(compacted.size())));
    // Each new port must get every command sent during compaction, or its newest 500 if more were
    // sent; none may be lost in the hand-over.
    for (int port = 0; port < 3; ++port)
        QCOMPARE(inFile(path, QStringLiteral("ttyS%1").arg(port)),
                 during[port].mid(std::max<qsizetype>(0, during[port].size() - 500)));
    // The command that set off the compaction is kept as well.
    QCOMPARE(inFile(path, "ttyUSB5").constLast(), QStringLiteral("first"));
    // The budget goes to the newest commands: every port keeps its latest ones.
    const QStringList last = inFile(path, "ttyUSB1999");
    QVERIFY(!last.isEmpty() && last.size() < CommandHistory::kLimit);
    // The last line bigHistory wrote for this port: command 499, padded to 0499, on port 1999.
    QCOMPARE(last.constLast(), QStringLiteral("set channel 0499 level 1999 mode A"));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    // Only the history file is left in the folder, with no temporary beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QFileInfo(path).fileName()}));

    // After it, commands are added at the end of the compacted file again.
    const ino_t inode = inodeOf(path);
    // The append after compaction goes into the compacted file itself: the same inode, and exactly
    // one line more.
    QVERIFY(store.add("ttyS0", "after").ok);
    QCOMPARE(inodeOf(path), inode);
    QVERIFY(contentOf(path) == compacted + CommandHistoryFile::line("ttyS0", "after"));
}

void CommandHistoryTest::aFileOverwrittenBySomethingElseGetsThisRunsCommandsBack_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("binary garbage written over it") << QStringLiteral("in place");
    QTest::newRow("binary garbage moved over it") << QStringLiteral("renamed");
    QTest::newRow("cut in the middle of a line") << QStringLiteral("cut");
    QTest::newRow("emptied but for its heading") << QStringLiteral("heading");
}

void CommandHistoryTest::aFileOverwrittenBySomethingElseGetsThisRunsCommandsBack() {
    QFETCH(QString, how);
    QTemporaryDir folder;
    const QString path = historyPath(folder);
    // The file starts with one command from an earlier run and one for a port this run never uses.
    QVERIFY(writeFile(path, kHeading + CommandHistoryFile::line("ttyS0", "from before") +
                                CommandHistoryFile::line("ttyACM0", "another port's")));
    CommandHistoryStore store(path, kHeading);
    QCOMPARE(store.commands("ttyS0"), QStringList({"from before"}));
    for (const auto &[port, command] :
         QList<std::pair<QString, QString>>{{"ttyS0", "a1"}, {"ttyUSB0", "b1"}, {"ttyS0", "a2"}})
        QVERIFY(store.add(port, command).ok);

    // A fixed seed, so the garbage is the same bytes on every run.
    QRandomGenerator random(42);
    QByteArray garbage(8192, Qt::Uninitialized);
    for (char &byte : garbage)
        byte = char(random.bounded(256));
    // "in place" writes into the same file, while "renamed" puts a different file at the name.
    // "cut" drops the last two bytes, leaving the other port's line without its end and short of
    // one character. The last case leaves only the heading.
    if (how == QLatin1String("in place")) {
        QVERIFY(writeFile(path, garbage));
    } else if (how == QLatin1String("renamed")) {
        const QString other = folder.filePath("garbage");
        QVERIFY(writeFile(other, garbage));
        QCOMPARE(
            ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    } else if (how == QLatin1String("cut")) {
        QVERIFY(QFile::resize(path, QFileInfo(path).size() - 2));
    } else {
        QVERIFY(writeFile(path, kHeading));
    }

    // The next add must find that the file no longer holds what this store wrote, and write it
    // again from what the store knows.
    QVERIFY(store.add("ttyUSB0", "b2").ok);
    const QByteArray content = contentOf(path);
    QVERIFY(content.startsWith(kHeading));
    // "from before" was read from the file at the start, so it is part of what is written back.
    QCOMPARE(inFile(path, "ttyS0"), QStringList({"from before", "a1", "a2"}));
    QCOMPARE(inFile(path, "ttyUSB0"), QStringList({"b1", "b2"}));
    // Once the file is whole again, later adds go on normally.
    QVERIFY(store.add("ttyS0", "a3").ok);
    QCOMPARE(inFile(path, "ttyS0"), QStringList({"from before", "a1", "a2", "a3"}));
    // No temporary or stray file is left beside the history.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QFileInfo(path).fileName()}));
}

QTEST_GUILESS_MAIN(CommandHistoryTest)
#include "tst_commandhistory.moc"
