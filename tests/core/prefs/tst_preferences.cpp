/*
 * Tests Preferences, which loads and saves a small text file of settings. The file holds a first
 * line with the application name, version and build date, then "name = value" lines for the serial
 * device, the rate, the arrival-time settings and the pacing of Send File Line by Line. init()
 * gives each test a fresh temporary folder, notes where the shared debug log stands, and clears
 * the texts caught from the diagnostics category. So each test checks only the log lines and
 * diagnostics of its own loads and saves. Scripted dialogs and keyboard state are passed to the
 * constructor, or null where no prompt should appear. The cases cover exact saved bytes, lenient
 * parsing, missing and huge files, the restore prompt, links and special files, failures that must
 * leave the old file, and the file names handed in.
 */
#include "core/modules/AppVersion.h"
#include "core/modules/ApplicationStateModule.h"
#include "core/prefs/CommandHistoryStore.h"
#include "core/prefs/Preferences.h"
#include "tests/support/Mounted.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ScriptedKeyboardState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <unistd.h>

namespace {

const QString kFileName = QStringLiteral("TALMOREN TERMINAL Preferences.txt");
// The product name and the two file names. Every test uses these except filesTakeTheNamesHandedIn,
// which hands in others.
const KeptFileNames kNames{QStringLiteral("TALMOREN TERMINAL"), kFileName,
                           QStringLiteral("TALMOREN TERMINAL Command History.txt")};
const QString kLoaded = QStringLiteral("The preferences have been loaded.");
const QString kDefaultsLoaded = QStringLiteral("The default preferences have been loaded.");
const QString kSaved = QStringLiteral("The preferences have been saved.");
// Successful loads and saves go to the debug log; the tests expect failures to show up only in the
// diagnostics category.
const QString kSaveFailed =
    QStringLiteral("Sorry, but an error occurred at preferences.savePreferences.");

// Filled by the message handler and emptied in init().
QStringList sinkTexts;

void collectSinkTexts(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    // Only info messages of the diagnostics category are kept; other messages are dropped here and
    // not passed on to the previous handler.
    if (type == QtInfoMsg && qstrcmp(context.category, "talmoren.diagnostics") == 0)
        sinkTexts.append(text);
}

QByteArray readBytes(const QString &path) {
    QFile file(path);
    // A marker instead of an empty array, so a missing file never equals an expected empty
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // Truncate, so a shorter content fully replaces a longer one.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// How a file ends that holds the default pacing of Send File Line by Line, after the port and
// the rate.
const QByteArray kDefaultTimesLines = "showTimes = false\n"
                                      "timeFormat = timeOfDay\n"
                                      "logArrivalTimes = false\n";
// Their keys, in this order, also give the property names the constructor test expects after the
// first five.
const QByteArray kDefaultPacingLines = "pacingWaitForPrompt = true\n"
                                       "pacingSkipEmptyLines = false\n"
                                       "pacingSkipCommentLines = false\n"
                                       "pacingCommentMarker = #\n"
                                       "pacingLineTimeoutSeconds = 10\n"
                                       "pacingErrorPattern = \n"
                                       "pacingErrorPatternIsRegularExpression = false\n"
                                       "pacingLineDelayMs = 0\n"
                                       "pacingCharacterDelayMs = 0\n";

// The whole file a save should write. The build date is in the current locale's long form, and
// only device and rate vary; time and pacing settings are at their defaults. With an empty device,
// the second line ends in a blank after the '='.
QByteArray expectedFile(const QString &device, qint64 rate) {
    const QString date =
        QLocale().toString(AppVersion::BuildDateTime().date(), QLocale::LongFormat);
    return (QStringLiteral("TALMOREN TERMINAL 1.2.0: ") + date + QStringLiteral("\n") +
            QStringLiteral("SerialDeviceName = ") + device + QStringLiteral("\n") +
            QStringLiteral("baudRate = ") + QString::number(rate) + QStringLiteral("\n"))
               .toUtf8() +
           kDefaultTimesLines + kDefaultPacingLines;
}

// The names in the folder other than the preferences file: a save leaves no temporary behind.
QStringList strayFiles(const QString &folder) {
    // Hidden and System are included, so a leftover temporary file of any kind shows up.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(kFileName);
    return names;
}

} // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void constructorListsThePropertiesInOrder();
    void savedFileHasTheExactLines_data();
    void savedFileHasTheExactLines();
    void fileLines_data();
    void fileLines();
    void rateThatIsNoRateIsSavedAsTheDefault_data();
    void rateThatIsNoRateIsSavedAsTheDefault();
    void noReadableFileGivesTheDefaults_data();
    void noReadableFileGivesTheDefaults();
    void loadFollowsASymbolicLink();
    void hugeFileIsReadOnlyAtItsStart_data();
    void hugeFileIsReadOnlyAtItsStart();
    void restorePrompt_data();
    void restorePrompt();
    void saveThroughASymbolicLinkWritesItsTargetAndKeepsTheLink();
    void saveCreatesTheFolderAndKeepsPermissions();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void saveOnAFullDiskKeepsTheOldFile();
    void saveOnAReadOnlyFolderKeepsTheOldFile();
    void errorWhileLoadingKeepsWhatWasAssigned();
    void errorWhileSavingKeepsTheOldFile();
    void defaultFolderIsTheUsersConfigurationFolder();
    void filesTakeTheNamesHandedIn();
    void pacingIsReadInAnyOrder_data();
    void pacingIsReadInAnyOrder();
    void timesSettings_data();
    void timesSettings();

private:
    // Where the preferences file lies in this test's folder.
    QString filePath() const { return m_dir->filePath(kFileName); }
    // The texts this test added to the debug log.
    QStringList debugLogAdded() const {
        return ApplicationStateModule::debugLogStrings().mid(m_debugLogBefore);
    }

    // Replaced in init() for each test, so no file from one test is seen by the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Restored in cleanupTestCase().
    QtMessageHandler m_previousHandler = nullptr;
    // The log belongs to the whole process; each test looks only at entries from this index on.
    qsizetype m_debugLogBefore = 0;
};

void PreferencesTest::initTestCase() {
    // Test mode sends QStandardPaths to test folders instead of the user's real ones; the
    // default-folder test compares against those.
    QStandardPaths::setTestModeEnabled(true);
    // Turns on the category's info messages, so the failure texts reach the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("talmoren.diagnostics.info=true"));
    m_previousHandler = qInstallMessageHandler(collectSinkTexts);
}

void PreferencesTest::cleanupTestCase() {
    qInstallMessageHandler(m_previousHandler);
}

void PreferencesTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_debugLogBefore = ApplicationStateModule::debugLogStrings().size();
    sinkTexts.clear();
}

void PreferencesTest::constructorListsThePropertiesInOrder() {
    // Each record has its own list: what one record's list gained, the next does not hold.
    Preferences earlier(kNames, nullptr, nullptr, m_dir->path());
    earlier._preferencesClassIntrospectionProperties.append(
        {QStringLiteral("stale"), nullptr, nullptr});
    Preferences preferences(kNames, nullptr, nullptr, m_dir->path());
    QStringList names;
    for (const PreferenceProperty &property :
         std::as_const(preferences._preferencesClassIntrospectionProperties))
        names.append(property.name);
    // Device, rate and the three time settings come first, in this order.
    QCOMPARE(names.mid(0, 5),
             QStringList({QStringLiteral("SerialDeviceName"), QStringLiteral("baudRate"),
                          QStringLiteral("showTimes"), QStringLiteral("timeFormat"),
                          QStringLiteral("logArrivalTimes")}));
    // The pacing names are cut from kDefaultPacingLines at " = ", so the property order must match
    // the saved line order.
    QStringList pacingNames;
    for (const QByteArray &line : kDefaultPacingLines.split('\n'))
        if (!line.isEmpty())
            pacingNames.append(QString::fromLatin1(line.left(line.indexOf(" = "))));
    QCOMPARE(names.mid(5), pacingNames);
    // A new record starts with an empty device and a rate of 1200.
    QCOMPARE(preferences.SerialDeviceName, QString());
    QCOMPARE(preferences.baudRate, qint64(1200));
}

void PreferencesTest::savedFileHasTheExactLines_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("loadedRate");
    QTest::newRow("defaults: line 2 ends in a blank") << QString() << qint64(1200) << qint64(1200);
    QTest::newRow("usb device") << QStringLiteral("/dev/ttyUSB0") << qint64(9600) << qint64(9600);
    QTest::newRow("blanks and non-ASCII")
        << QStringLiteral("Gerät 2 (Büro)") << qint64(115200) << qint64(115200);
    QTest::newRow("equals signs in the name")
        << QStringLiteral("a = b == c") << qint64(19200) << qint64(19200);
    // Written as held, read back as no rate.
    QTest::newRow("negative rate") << QStringLiteral("x") << qint64(-5) << qint64(1200);
}

void PreferencesTest::savedFileHasTheExactLines() {
    QFETCH(QString, device);
    QFETCH(qint64, rate);
    QFETCH(qint64, loadedRate);
    // Old content longer than the new file: a save that left its tail behind would fail the byte
    // comparison.
    writeBytes(filePath(), "older content that is longer than the new one\n"
                           "older content that is longer than the new one\n"
                           "older content that is longer than the new one\n");

    Preferences saved(kNames, nullptr, nullptr, m_dir->path());
    saved.SerialDeviceName = device;
    saved.baudRate = rate;
    saved.savePreferences();
    QCOMPARE(debugLogAdded(), QStringList{kSaved});
    // The file must hold exactly the expected bytes, and nothing more after them.
    QCOMPARE(readBytes(filePath()), expectedFile(device, rate));
    QCOMPARE(strayFiles(m_dir->path()), QStringList());

    // A second object reads the file back, as a later run would.
    Preferences loaded(kNames, nullptr, nullptr, m_dir->path());
    loaded.loadPreferences();
    QCOMPARE(loaded.SerialDeviceName, device);
    QCOMPARE(loaded.baudRate, loadedRate);
    QCOMPARE(debugLogAdded(), QStringList({kSaved, kLoaded}));
    QCOMPARE(sinkTexts, QStringList());
}

void PreferencesTest::fileLines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("device");
    QTest::addColumn<qint64>("rate");
    // Its text matches no property name, so it changes nothing on loading; its date is never
    // checked.
    const QByteArray header = "TALMOREN TERMINAL 1.2.0: Friday, 1 May 2026\n";

    // Names match in any case, and blanks around the name and the value are trimmed.
    QTest::newRow("name in capitals, blanks around everything")
        << header + "  BAUDRATE   =   9600  \n"
        << QString() << qint64(9600);
    QTest::newRow("nothing after the equals sign")
        << header + "SerialDeviceName =\nbaudRate = 2400\n"
        << QString() << qint64(2400);
    QTest::newRow("two equals signs: the second belongs to the value")
        << header + "SerialDeviceName == /dev/ttyS0\n"
        << QStringLiteral("= /dev/ttyS0") << qint64(1200);
    QTest::newRow("blanks inside the value stay") << header + "serialdevicename =   My  Port \n"
                                                  << QStringLiteral("My  Port") << qint64(1200);
    // A later line for a property already set does not override the first.
    QTest::newRow("two lines for one property: the first wins")
        << header +
               "baudRate = 4800\nSerialDeviceName = a\nbaudRate = 19200\nSerialDeviceName = b\n"
        << QStringLiteral("a") << qint64(4800);
    // With no '=', the whole line is both name and value, so the device takes its own name as its
    // value.
    QTest::newRow("bare name is key and value")
        << header + "SerialDeviceName\n"
        << QStringLiteral("SerialDeviceName") << qint64(1200);
    // Untrimmed, "SerialDeviceName " with its blank matches no name.
    QTest::newRow("bare name with a trailing blank matches nothing")
        << header + "SerialDeviceName \n"
        << QString() << qint64(1200);
    // The value "baudRate" holds no number, so the rate stays at 1200.
    QTest::newRow("bare integer name converts to nothing") << header + "baudRate\n"
                                                           << QString() << qint64(1200);
    // " = 300" has an empty name and is ignored.
    QTest::newRow("line 1, unknown names and empty lines change nothing")
        << header + "\nColour = red\n\n = 300\nbaudRate = 19200\n\n"
        << QString() << qint64(19200);
    QTest::newRow("line 1 alone") << header << QString() << qint64(1200);
    QTest::newRow("CR LF line ends")
        << header.chopped(1) + "\r\nSerialDeviceName = /dev/a\r\nbaudRate = 2400\r\n"
        << QStringLiteral("/dev/a") << qint64(2400);
    QTest::newRow("CR line ends") << header.chopped(1) +
                                         "\rSerialDeviceName = /dev/a\rbaudRate = 2400\r"
                                  << QStringLiteral("/dev/a") << qint64(2400);
    QTest::newRow("no line end after the last line")
        << header + "baudRate = 4800" << QString() << qint64(4800);
    // No heading line at all: the mark is passed over, so the first line's name is still
    // recognised.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "baudRate = 4800\n")
                                     << QString() << qint64(4800);
    // An existing empty file still counts as loaded, not as defaults.
    QTest::newRow("empty file") << QByteArray() << QString() << qint64(1200);

    // Leading digits are taken and the rest is ignored, so "9600abc" gives 9600 and "2400.5" gives
    // 2400. The number must then be a known line speed or the rate is 1200: "12.5" gives 12, which
    // is no rate, and 9601 is none either. Values beyond 64 bits give 1200 as well.
    const struct {
        const char *tag;
        const char *value;
        qint64 rate;
    } rates[] = {
        {"trailing letters", "9600abc", 9600},
        {"fraction", "2400.5", 2400},
        {"slowest", "300", 300},
        {"fastest", "230400", 230400},
        {"not offered by hand but a rate", "57600", 57600},
        // Numbers that are no line speed give the default.
        {"negative", "-5", 1200},
        {"zero", "0", 1200},
        {"a digit short", "96", 1200},
        {"fraction of no rate", "12.5", 1200},
        {"between rates", "9601", 1200},
        {"letters", "abc", 1200},
        {"minus sign alone", "-", 1200},
        {"empty", "", 1200},
        {"largest", "9223372036854775807", 1200},
        {"smallest", "-9223372036854775808", 1200},
        {"overflow", "9223372036854775808", 1200},
        {"negative overflow", "-99999999999999999999", 1200},
    };
    for (const auto &row : rates)
        QTest::addRow("rate %s", row.tag) << header + "baudRate = " + row.value + "\n"
                                          << QString() << row.rate;
}

void PreferencesTest::fileLines() {
    QFETCH(QByteArray, content);
    QFETCH(QString, device);
    QFETCH(qint64, rate);
    writeBytes(filePath(), content);

    Preferences preferences(kNames, nullptr, nullptr, m_dir->path());
    // Values set before loading must not survive it: rows without a device line expect an empty
    // device, not "left over".
    preferences.SerialDeviceName = QStringLiteral("left over");
    preferences.baudRate = 57600;
    preferences.loadPreferences();
    QCOMPARE(preferences.SerialDeviceName, device);
    QCOMPARE(preferences.baudRate, rate);
    QCOMPARE(debugLogAdded(), QStringList{kLoaded});
    QCOMPARE(sinkTexts, QStringList());
    // Loading never rewrites the file.
    QCOMPARE(readBytes(filePath()), content);
}

void PreferencesTest::rateThatIsNoRateIsSavedAsTheDefault_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("96") << QByteArray("96");
    QTest::newRow("-5") << QByteArray("-5");
    QTest::newRow("0") << QByteArray("0");
}

void PreferencesTest::rateThatIsNoRateIsSavedAsTheDefault() {
    QFETCH(QByteArray, stored);
    const QByteArray header = "TALMOREN TERMINAL 1.2.0: Friday, 1 May 2026\n";
    writeBytes(filePath(), header + "SerialDeviceName = /dev/ttyUSB0\nbaudRate = " + stored + "\n");

    Preferences preferences(kNames, nullptr, nullptr, m_dir->path());
    preferences.loadPreferences();
    // 96, -5 and 0 all load as 1200.
    QCOMPARE(preferences.baudRate, qint64(1200));
    preferences.savePreferences();
    // The save writes 1200, not the text that was stored.
    QCOMPARE(readBytes(filePath()), expectedFile(QStringLiteral("/dev/ttyUSB0"), 1200));
}

void PreferencesTest::noReadableFileGivesTheDefaults_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("no file") << QStringLiteral("none");
    QTest::newRow("a folder at the name") << QStringLiteral("folder");
    QTest::newRow("a link to nowhere") << QStringLiteral("dangling");
}

void PreferencesTest::noReadableFileGivesTheDefaults() {
    QFETCH(QString, what);
    // A folder takes the file's name.
    if (what == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(kFileName));
    // A link pointing at a file that does not exist.
    if (what == QLatin1String("dangling"))
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone.txt")), filePath()));

    Preferences preferences(kNames, nullptr, nullptr, m_dir->path());
    preferences.SerialDeviceName = QStringLiteral("left over");
    preferences.baudRate = 57600;
    preferences.loadPreferences();
    QCOMPARE(preferences.SerialDeviceName, QString());
    QCOMPARE(preferences.baudRate, qint64(1200));
    // Here kDefaultsLoaded is logged, unlike an existing empty file, which logs kLoaded.
    QCOMPARE(debugLogAdded(), QStringList{kDefaultsLoaded});
    QCOMPARE(sinkTexts, QStringList());

    // Saving is checked only when nothing at all lies at the name.
    if (what == QLatin1String("none")) {
        preferences.savePreferences();
        QCOMPARE(readBytes(filePath()), expectedFile(QString(), 1200));
        // The three lines every file has, then the arrival times' three and the pacing's.
        QCOMPARE(readBytes(filePath()).count('\n'), 6 + kDefaultPacingLines.count('\n'));
    }
}

void PreferencesTest::loadFollowsASymbolicLink() {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("real.txt"));
    // The target has no heading line, yet both settings are read through the link.
    writeBytes(target, "baudRate = 4800\nSerialDeviceName = /dev/linked\n");
    QVERIFY(QFile::link(target, filePath()));

    Preferences preferences(kNames, nullptr, nullptr, m_dir->path());
    preferences.loadPreferences();
    QCOMPARE(preferences.SerialDeviceName, QStringLiteral("/dev/linked"));
    QCOMPARE(preferences.baudRate, qint64(4800));
}

void PreferencesTest::hugeFileIsReadOnlyAtItsStart_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("device");
    QTest::addColumn<qint64>("rate");
    const QByteArray lines =
        "TALMOREN TERMINAL 1.2.0: x\nSerialDeviceName = /dev/a\nbaudRate = 9600\n";
    // Sparse: the gigabyte costs the test nothing, but a reader that takes it whole waits
    // and runs out of memory.
    QTest::newRow("a gigabyte of nothing after the lines")
        << lines << (qint64(1) << 30) << QStringLiteral("/dev/a") << qint64(9600);
    // The device name runs past the first 64 KiB: a cut name would be a wrong one.
    const QByteArray longName =
        "baudRate = 2400\nSerialDeviceName = /dev/" + QByteArray(70 * 1024, 'n') + "\n";
    // The rate line at the start is read, but the device line is cut off by the limit on reading,
    // so it is dropped and the device stays empty.
    QTest::newRow("a line cut at the end of what is read is left out")
        << longName << qint64(longName.size()) << QString() << qint64(2400);
}

void PreferencesTest::hugeFileIsReadOnlyAtItsStart() {
    QFETCH(QByteArray, start);
    QFETCH(qint64, size);
    QFETCH(QString, device);
    QFETCH(qint64, rate);
    writeBytes(filePath(), start);
    // Extends the first file with a hole up to a gigabyte; for the long name the size is
    // unchanged.
    QVERIFY(QFile::resize(filePath(), size));

    Preferences preferences(kNames, nullptr, nullptr, m_dir->path());
    preferences.loadPreferences();
    QCOMPARE(preferences.SerialDeviceName, device);
    QCOMPARE(preferences.baudRate, rate);
    QCOMPARE(debugLogAdded(), QStringList{kLoaded});
}

void PreferencesTest::restorePrompt_data() {
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<DialogButton>("answer");
    QTest::addColumn<bool>("defaults");
    // Only Control and Shift together bring up the question. Restore, the action button, loads the
    // defaults; cancel keeps the file's values.
    QTest::newRow("Control+Shift, Restore") << true << true << true << DialogButton::Action << true;
    QTest::newRow("Control+Shift, cancel") << true << true << true << DialogButton::Cancel << false;
    QTest::newRow("Control only") << true << false << false << DialogButton::Cancel << false;
    QTest::newRow("Shift only") << false << true << false << DialogButton::Cancel << false;
    QTest::newRow("neither") << false << false << false << DialogButton::Cancel << false;
}

void PreferencesTest::restorePrompt() {
    QFETCH(bool, control);
    QFETCH(bool, shift);
    QFETCH(bool, asked);
    QFETCH(DialogButton, answer);
    QFETCH(bool, defaults);
    const QByteArray content = expectedFile(QStringLiteral("/dev/ttyUSB1"), 9600);
    writeBytes(filePath(), content);
    // Recorded to show that the file is not rewritten during loading, even when Restore is chosen.
    const QDateTime modified = QFileInfo(filePath()).lastModified();

    ScriptedDialogs dialogs;
    ScriptedKeyboardState keyboard;
    keyboard.control = control;
    keyboard.shift = shift;
    // An answer is queued only when the question is expected.
    if (asked)
        dialogs.queueAnswer(answer);
    Preferences preferences(kNames, &dialogs, &keyboard, m_dir->path());
    preferences.loadPreferences();

    QCOMPARE(dialogs.asked.size(), asked ? 1 : 0);
    // Every queued answer was used.
    QCOMPARE(dialogs.unansweredCount(), 0);
    if (asked) {
        const MessageDialogRequest &request = dialogs.asked.first();
        QCOMPARE(request.icon, MessageDialogRequest::Icon::Caution);
        QCOMPARE(request.message, QStringLiteral("Do you want restore the default Preferences?"));
        QCOMPARE(request.explanation,
                 QStringLiteral("If you restore the default preferences, your current settings "
                                "will be lost. "));
        QCOMPARE(request.actionCaption, QStringLiteral("Restore"));
        QVERIFY(request.cancelVisible);
        QCOMPARE(request.cancelCaption, QString());
        QVERIFY(!request.alternateVisible);
    }
    QCOMPARE(preferences.SerialDeviceName, defaults ? QString() : QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(preferences.baudRate, defaults ? qint64(1200) : qint64(9600));
    QCOMPARE(debugLogAdded(), QStringList{defaults ? kDefaultsLoaded : kLoaded});
    // Restore changes only the values in memory; the file stays as it was until the next save.
    QCOMPARE(readBytes(filePath()), content);
    QCOMPARE(QFileInfo(filePath()).lastModified(), modified);

    preferences.savePreferences();
    // After Restore the save writes the defaults; otherwise it writes the same bytes again.
    QCOMPARE(readBytes(filePath()), defaults ? expectedFile(QString(), 1200) : content);
}

void PreferencesTest::saveThroughASymbolicLinkWritesItsTargetAndKeepsTheLink() {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("real.txt"));
    writeBytes(target, "old\n");
    const QString middle = m_dir->filePath(QStringLiteral("middle link"));
    QVERIFY(QFile::link(target, middle));
    // A chain: the preferences name leads by a relative link to "middle link", which leads to a
    // file in another folder.
    QVERIFY(QFile::link(QStringLiteral("middle link"), filePath()));

    Preferences preferences(kNames, nullptr, nullptr, m_dir->path());
    preferences.SerialDeviceName = QStringLiteral("/dev/ttyACM0");
    preferences.savePreferences();

    // Both links are still links after the save, so it wrote through them instead of replacing
    // them.
    QVERIFY(QFileInfo(filePath()).isSymLink());
    QVERIFY(QFileInfo(middle).isSymLink());
    QCOMPARE(readBytes(target), expectedFile(QStringLiteral("/dev/ttyACM0"), 1200));
    // Nothing besides the target is left in its folder.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("real.txt")});
    QCOMPARE(debugLogAdded(), QStringList{kSaved});
}

void PreferencesTest::saveCreatesTheFolderAndKeepsPermissions() {
    // Neither folder exists yet; the save must make both.
    const QString folder = m_dir->filePath(QStringLiteral("config/deeper"));
    Preferences preferences(kNames, nullptr, nullptr, folder);
    preferences.savePreferences();
    const QString path = folder + QLatin1Char('/') + kFileName;
    QCOMPARE(readBytes(path), expectedFile(QString(), 1200));
    // A newly made file must be readable by others.
    QVERIFY(QFileInfo(path).permissions().testFlag(QFileDevice::ReadOther));

    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QVERIFY(QFile::setPermissions(path, ownerOnly));
    preferences.baudRate = 2400;
    preferences.savePreferences();
    QCOMPARE(readBytes(path), expectedFile(QString(), 2400));
    // The second save keeps the owner-only mode. Qt also reports the User flags because the test's
    // user owns the file.
    QCOMPARE(QFileInfo(path).permissions(),
             ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

void PreferencesTest::failedSaveKeepsTheOldFile_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("a folder in the way of the file") << QStringLiteral("folder");
    QTest::newRow("a file in the way of the folder") << QStringLiteral("file");
    QTest::newRow("a link to a pipe") << QStringLiteral("pipe");
    QTest::newRow("a link to a device") << QStringLiteral("device");
    QTest::newRow("a link loop") << QStringLiteral("loop");
    QTest::newRow("a file its owner made read-only") << QStringLiteral("read-only");
}

void PreferencesTest::failedSaveKeepsTheOldFile() {
    QFETCH(QString, what);
    // May be swapped for a regular file below, so the folder itself cannot be made.
    QString folder = m_dir->path();
    const QString plain = m_dir->filePath(QStringLiteral("plain"));
    const QString pipe = m_dir->filePath(QStringLiteral("pipe"));
    // A bystander file whose content must come through every failure unchanged.
    writeBytes(plain, "plain\n");
    if (what == QLatin1String("folder")) {
        QVERIFY(QDir(folder).mkdir(kFileName));
    } else if (what == QLatin1String("file")) {
        folder = plain;
    } else if (what == QLatin1String("pipe")) {
        // Replacing a special file with a regular one would break whatever reads it.
        QVERIFY(runProgram(QStringLiteral("mkfifo"), {pipe}));
        QVERIFY(QFile::link(pipe, filePath()));
    } else if (what == QLatin1String("device")) {
        // A device takes writes in place; the preferences are no device's.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), filePath()));
    } else if (what == QLatin1String("read-only")) {
        writeBytes(filePath(), "mine\n");
        // The folder stays writable, yet the save must not replace a file its owner made
        // read-only.
        QVERIFY(QFile::setPermissions(filePath(), QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                                      QFileDevice::ReadOther));
    } else {
        // A link to its own name: following it loops.
        QVERIFY(QFile::link(kFileName, filePath()));
    }
    // Every entry of the folder, special ones included, so that anything added or removed shows.
    const QStringList before =
        QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

    Preferences preferences(kNames, nullptr, nullptr, folder);
    preferences.baudRate = 2400;
    preferences.savePreferences();

    // Each failure is reported once in diagnostics, and nothing goes to the debug log.
    QCOMPARE(sinkTexts, QStringList{kSaveFailed});
    QCOMPARE(debugLogAdded(), QStringList());
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             before);
    QCOMPARE(readBytes(plain), QByteArray("plain\n"));
    if (what == QLatin1String("read-only"))
        QCOMPARE(readBytes(filePath()), QByteArray("mine\n"));
    if (what == QLatin1String("pipe")) {
        // The link still points at the pipe, and the pipe is still a pipe.
        QVERIFY(QFileInfo(filePath()).isSymLink());
        QVERIFY(!QFileInfo(pipe).isFile());
        QVERIFY(QFileInfo(pipe).exists());
    }
}

void PreferencesTest::saveOnAFullDiskKeepsTheOldFile() {
    const QString point = m_dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(point));
    // The mount point is made before this check.
    if (geteuid() != 0)
        QSKIP("needs root to mount a small tmpfs");
    if (!runProgram(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=64k"), QStringLiteral("tmpfs"), point}))
        QSKIP("this machine refuses to mount a small tmpfs");
    Mounted mounted(point);

    const QString path = point + QLatin1Char('/') + kFileName;
    const QByteArray old = expectedFile(QStringLiteral("/dev/old"), 4800);
    writeBytes(path, old);
    QFile filler(point + QStringLiteral("/filler"));
    // Unbuffered, so a failing write shows up at the call that failed.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(1024, 'x');
    // Fills in 1 KiB blocks and then byte by byte until a write fails, leaving no free space at
    // all.
    while (filler.write(block) == block.size()) {
    }
    while (filler.write("x", 1) == 1) {
    }
    filler.close();

    Preferences preferences(kNames, nullptr, nullptr, point);
    preferences.SerialDeviceName = QStringLiteral("/dev/new");
    preferences.savePreferences();

    QCOMPARE(sinkTexts, QStringList{kSaveFailed});
    QCOMPARE(debugLogAdded(), QStringList());
    QCOMPARE(readBytes(path), old);
    // Only the old file and the filler are there: the failed save left no partial temporary file.
    QCOMPARE(QDir(point).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({kFileName, QStringLiteral("filler")}));
}

void PreferencesTest::saveOnAReadOnlyFolderKeepsTheOldFile() {
    const QString point = m_dir->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(point));
    const QString path = point + QLatin1Char('/') + kFileName;
    const QByteArray old = expectedFile(QStringLiteral("/dev/old"), 4800);
    writeBytes(path, old);
    ReadOnlyFolder folder(point);
    // If the folder could not be made read-only, the test is skipped with the reason
    // ReadOnlyFolder gives.
    if (!folder.isReadOnly())
        QSKIP(qPrintable(folder.whyNot()));

    Preferences preferences(kNames, nullptr, nullptr, point);
    // Loading still works from a folder that cannot be written.
    preferences.loadPreferences();
    QCOMPARE(preferences.baudRate, qint64(4800));
    preferences.baudRate = 9600;
    preferences.savePreferences();

    QCOMPARE(sinkTexts, QStringList{kSaveFailed});
    // Only the load was logged; the failed save went to diagnostics alone.
    QCOMPARE(debugLogAdded(), QStringList{kLoaded});
    QCOMPARE(readBytes(path), old);
}

void PreferencesTest::errorWhileLoadingKeepsWhatWasAssigned() {
    writeBytes(filePath(), "SerialDeviceName = /dev/first\nbaudRate = 9600\nBroken = x\n");
    Preferences preferences(kNames, nullptr, nullptr, m_dir->path());
    // A property whose setter throws, placed at index 1, between SerialDeviceName and baudRate.
    preferences._preferencesClassIntrospectionProperties.insert(
        1, {QStringLiteral("Broken"), [](const Preferences &) { return QString(); },
            [](Preferences &, const QString &) { throw std::runtime_error("broken"); }});
    preferences.loadPreferences();

    // Properties are assigned in list order, not in the order of the file's lines. The device,
    // assigned before the throw, keeps its value. The rate, after it, stays at 1200, though its
    // line comes before the Broken line.
    QCOMPARE(preferences.SerialDeviceName, QStringLiteral("/dev/first"));
    QCOMPARE(preferences.baudRate, qint64(1200));
    QCOMPARE(sinkTexts,
             QStringList{QStringLiteral("Sorry, but an error occurred at LoadPreferences.")});
    // A load that failed logs no kLoaded.
    QCOMPARE(debugLogAdded(), QStringList());
}

void PreferencesTest::errorWhileSavingKeepsTheOldFile() {
    writeBytes(filePath(), "SerialDeviceName = /dev/old\n");
    Preferences preferences(kNames, nullptr, nullptr, m_dir->path());
    // A getter that throws, so no text for the file can be built.
    preferences._preferencesClassIntrospectionProperties.append(
        {QStringLiteral("Broken"),
         [](const Preferences &) -> QString { throw std::runtime_error("broken"); },
         [](Preferences &, const QString &) {}});
    preferences.savePreferences();

    QCOMPARE(sinkTexts, QStringList{kSaveFailed});
    QCOMPARE(debugLogAdded(), QStringList());
    // The old bytes remain: nothing was written once a value could not be produced.
    QCOMPARE(readBytes(filePath()), QByteArray("SerialDeviceName = /dev/old\n"));
}

void PreferencesTest::defaultFolderIsTheUsersConfigurationFolder() {
    const Preferences preferences(kNames);
    // With only names handed in, the file lies in the writable generic configuration folder, here
    // in its test-mode form.
    QCOMPARE(preferences.filePath(),
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QLatin1Char('/') + kFileName);
}

void PreferencesTest::filesTakeTheNamesHandedIn() {
    const KeptFileNames names{QStringLiteral("OTHER PRODUCT"), QStringLiteral("other.prefs"),
                              QStringLiteral("other.history")};
    Preferences preferences(names, nullptr, nullptr, m_dir->path());
    preferences.baudRate = 4800;
    preferences.savePreferences();
    // The store returned by commandHistory() writes its file into the same folder.
    QVERIFY(preferences.commandHistory().add(QStringLiteral("ttyS0"), QStringLiteral("ver")).ok);

    // Exactly these two files, under the names handed in.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({QStringLiteral("other.history"), QStringLiteral("other.prefs")}));
    const QByteArray saved = readBytes(m_dir->filePath(QStringLiteral("other.prefs")));
    // The first line starts with the name handed in, followed by the version.
    QVERIFY2(saved.startsWith("OTHER PRODUCT 1.2.0: "), saved.constData());
    QVERIFY(saved.endsWith("\nbaudRate = 4800\n" + kDefaultTimesLines + kDefaultPacingLines));
    QVERIFY(readBytes(m_dir->filePath(QStringLiteral("other.history")))
                .startsWith("OTHER PRODUCT command history: "));

    Preferences again(names, nullptr, nullptr, m_dir->path());
    again.loadPreferences();
    QCOMPARE(again.baudRate, qint64(4800));
}

void PreferencesTest::pacingIsReadInAnyOrder_data() {
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("changed");
    // The file ends after the time lines, with no pacing lines at all, so every pacing setting
    // keeps its default.
    QTest::newRow("a file of the three lines before pacing") << QByteArray() << false;
    // The keys come in another order, between other keys, and with their case ignored. "no", "1"
    // and "yes" count as switches here. The later timeFormat and logArrivalTimes lines lose to
    // those already in the file.
    QTest::newRow("keys in another order, with keys of other settings")
        << QByteArray(
               "pacingLineDelayMs = 250\nlogArrivalTimes = false\npacingErrorPattern = ^ERR \\d+\n"
               "PACINGWAITFORPROMPT = no\ntimeFormat = hh:mm\n"
               "pacingErrorPatternIsRegularExpression = true\npacingCommentMarker = ;\n"
               "pacingSkipCommentLines = 1\npacingSkipEmptyLines = yes\n"
               "pacingLineTimeoutSeconds = 30\npacingCharacterDelayMs = 5\n")
        << true;
    // "perhaps", a timeout of 0, a negative delay and "many" are all refused, and the defaults
    // stay.
    QTest::newRow("values that are none keep the defaults")
        << QByteArray("pacingWaitForPrompt = perhaps\npacingLineTimeoutSeconds = 0\n"
                      "pacingLineDelayMs = -4\npacingCharacterDelayMs = many\n")
        << false;
}

void PreferencesTest::pacingIsReadInAnyOrder() {
    QFETCH(QByteArray, lines);
    QFETCH(bool, changed);
    // The expected file without its pacing lines, followed by the row's lines.
    writeBytes(filePath(), expectedFile(QStringLiteral("ttyUSB0"), 9600)
                                   .left(expectedFile(QStringLiteral("ttyUSB0"), 9600).size() -
                                         kDefaultPacingLines.size()) +
                               lines);
    Preferences loaded(kNames, nullptr, nullptr, m_dir->path());
    loaded.loadPreferences();
    QCOMPARE(loaded.SerialDeviceName, QStringLiteral("ttyUSB0"));
    QCOMPARE(loaded.baudRate, qint64(9600));
    // A default SendPacing equals what the default lines describe.
    SendPacing expected;
    if (changed) {
        expected.waitForPrompt = false;
        expected.skipEmptyLines = true;
        expected.skipCommentLines = true;
        expected.commentMarker = QStringLiteral(";");
        expected.lineTimeoutSeconds = 30;
        expected.errorPattern = QStringLiteral("^ERR \\d+");
        expected.errorPatternIsRegularExpression = true;
        expected.lineDelayMs = 250;
        expected.characterDelayMs = 5;
    }
    QVERIFY(loaded.pacing == expected);

    // Saved, the three lines keep their form and the settings read back the same.
    loaded.savePreferences();
    const QByteArray saved = readBytes(filePath());
    // The index of the first "pacing" in the saved bytes cuts the expected file at the same point,
    // so any change in the lines before it fails this check.
    QVERIFY(saved.startsWith(
        expectedFile(QStringLiteral("ttyUSB0"), 9600).left(saved.indexOf("pacing"))));
    Preferences again(kNames, nullptr, nullptr, m_dir->path());
    again.loadPreferences();
    QVERIFY(again.pacing == expected);
}

void PreferencesTest::timesSettings_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("showTimes");
    QTest::addColumn<ArrivalTimeFormat>("format");
    QTest::addColumn<bool>("logTimes");
    const QByteArray header = "TALMOREN TERMINAL 1.2.0: Friday, 1 May 2026\n";
    using F = ArrivalTimeFormat;
    // A file from before the time settings existed: all three keep their defaults.
    QTest::newRow("an older file: the defaults")
        << header + "SerialDeviceName = /dev/a\nbaudRate = 2400\n"
        << false << F::TimeOfDay << false;
    QTest::newRow("after the three")
        << header + "SerialDeviceName = /dev/a\nbaudRate = 2400\nshowTimes = true\n"
                    "timeFormat = sinceLastCommand\nlogArrivalTimes = true\n"
        << true << F::SinceLastCommand << true;
    // An unknown key between them changes nothing, and values such as TRUE and DateAndTime match
    // in any case.
    QTest::newRow("in any order, between others, in any case")
        << header + "LOGARRIVALTIMES = TRUE\npacing = 10\ntimeformat = DateAndTime\n"
                    "baudRate = 2400\nShowTimes = true\nSerialDeviceName = /dev/a\n"
        << true << F::DateAndTime << true;
    // Unlike the pacing switches, "yes" and "1" are not taken for showTimes or logArrivalTimes,
    // and an unknown format name keeps TimeOfDay.
    QTest::newRow("values of nothing known keep the defaults")
        << header + "showTimes = yes\ntimeFormat = sundial\nlogArrivalTimes = 1\n"
        << false << F::TimeOfDay << false;
    QTest::newRow("every format by name") << header + "timeFormat = sincePreviousLine\n"
                                          << false << F::SincePreviousLine << false;
    QTest::newRow("since connected") << header + "timeFormat = sinceConnected\n"
                                     << false << F::SinceConnected << false;
}

void PreferencesTest::timesSettings() {
    QFETCH(QByteArray, content);
    QFETCH(bool, showTimes);
    QFETCH(ArrivalTimeFormat, format);
    QFETCH(bool, logTimes);
    writeBytes(filePath(), content);
    Preferences loaded(kNames, nullptr, nullptr, m_dir->path());
    loaded.loadPreferences();
    QCOMPARE(loaded.showTimes, showTimes);
    QCOMPARE(loaded.timeFormat, format);
    QCOMPARE(loaded.logArrivalTimes, logTimes);

    // Saved after the three lines every file has, and read back as they were.
    loaded.savePreferences();
    const QList<QByteArray> lines = readBytes(filePath()).split('\n');
    // Three first lines, three time lines and the pacing lines, plus the empty piece split()
    // returns after the final line feed.
    QCOMPARE(lines.size(), 7 + kDefaultPacingLines.count('\n'));
    // The three time lines come right after the heading, device and rate lines.
    QCOMPARE(lines.at(3), QByteArray("showTimes = ") + (showTimes ? "true" : "false"));
    // The format is written with the name ArrivalTimeFormats gives it.
    QCOMPARE(lines.at(4), "timeFormat = " + ArrivalTimeFormats::name(format).toUtf8());
    QCOMPARE(lines.at(5), QByteArray("logArrivalTimes = ") + (logTimes ? "true" : "false"));
    Preferences again(kNames, nullptr, nullptr, m_dir->path());
    again.loadPreferences();
    QCOMPARE(again.showTimes, showTimes);
    QCOMPARE(again.timeFormat, format);
    QCOMPARE(again.logArrivalTimes, logTimes);
}

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
