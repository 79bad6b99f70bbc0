/*
 * Runs CommandLineInfo::answer over a table of argument lists, each paired with the kind of reply
 * expected. An empty expectation means no reply at all, which leaves the arguments to the
 * application. Help is checked by its first line and by its listing of the version option; version
 * is checked against its whole text. The rows cover each option spelling, options placed after
 * Qt's own options, help winning when both options are given, and near misses that must not match.
 */
#include "app/CommandLineInfo.h"

#include <QTest>

class CommandLineInfoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
};

void CommandLineInfoTest::answers_data() {
    QTest::addColumn<QStringList>("arguments");
    // "help", "version", or empty for arguments left to the application.
    QTest::addColumn<QString>("answer");
    QTest::addRow("none") << QStringList() << QString();
    QTest::addRow("--help") << QStringList{"--help"} << "help";
    QTest::addRow("-h") << QStringList{"-h"} << "help";
    QTest::addRow("-?") << QStringList{"-?"} << "help";
    QTest::addRow("--version") << QStringList{"--version"} << "version";
    QTest::addRow("-v") << QStringList{"-v"} << "version";
    QTest::addRow("after Qt's options")
        << QStringList{"-platform", "offscreen", "--version"} << "version";
    QTest::addRow("help before the version") << QStringList{"--version", "--help"} << "help";
    QTest::addRow("Qt's options alone") << QStringList{"-platform", "offscreen"} << QString();
    // Neither a longer word that begins with help nor a single-dash spelling of version counts as
    // an option.
    QTest::addRow("a value that looks like one")
        << QStringList{"--helpful", "-version"} << QString();
}

void CommandLineInfoTest::answers() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    const std::optional<QString> text = CommandLineInfo::answer(arguments);
    if (answer.isEmpty()) {
        QVERIFY(!text);
    } else if (answer == QLatin1String("help")) {
        QVERIFY(text);
        QVERIFY(text->startsWith(QStringLiteral("Usage: talmoren-terminal [options]\n")));
        QVERIFY(text->contains(QStringLiteral("-v, --version")));
    } else {
        QCOMPARE(text, std::optional<QString>(QStringLiteral("talmoren-terminal 1.2.0\n")));
    }
}

QTEST_GUILESS_MAIN(CommandLineInfoTest)
#include "tst_commandlineinfo.moc"
