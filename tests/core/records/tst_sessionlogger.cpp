/*
 * Tests SessionLogger through a RecordsRig: before each toggleLogging call a test loads the rig's
 * save dialog and message dialogs with answers, and it moves the rig's clock by hand. The tests
 * then check the questions asked, the caption and its signal, the logging state, the text-arrived
 * flag and the exact bytes on disk. rig.start() and rig.stop() give the expected start and stop
 * blocks, and they depend on the clock, so a test takes them at the time the logger wrote them.
 * Failure cases aim the log at /dev/full, a named pipe, a folder or a read-only folder, and expect
 * both a message box and an info diagnostic.
 */
#include "TestFiles.h"
#include "core/records/TerminalFileTypes.h"
#include "support/ReadOnlyFolder.h"
#include "support/RecordsRig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

using TestFiles::contentOf;
using TestFiles::everyByteValue;
using TestFiles::writeFile;

// Asked first, and only when the chosen file already exists. Action appends and Alternate
// replaces.
const QString kAppendQuestion = QStringLiteral(
    "Do you want to append session content to the existing file, or replace the file?");
// Asked when the session holds text other than white space, whether or not the file exists. Action
// logs only new content and Alternate records all of it.
const QString kScopeQuestion =
    QStringLiteral("Do you want to record all session content to the log, or only new content?");
// Logged at info level when starting or stopping fails, including a quiet stop. Tests expect it
// through QTest::ignoreMessage.
const char *const kPressDiagnostic =
    "Sorry, but an error occurred at TerminalWindow.SaveLogButton.Action.";
// Logged at info level when a received batch cannot be written to the log.
const char *const kBatchDiagnostic =
    "Sorry, but an error occurred at TerminalWindow.logReceivedSessionText.";
// Marks a data-row answer as absent: no answer is queued, and the matching question must not
// appear in the asked list.
constexpr int kNoQuestion = -1;

// How many of this process's descriptors are open on the file at path.
int descriptorsOn(const QString &path) {
    // canonicalFilePath is empty when the file does not exist. The check below then keeps the
    // count at zero, because symLinkTarget of a non-link entry is also empty and would otherwise
    // match.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    // On Linux, each entry here is a link from an open descriptor number to the file it has open.
    // Adding System keeps entries whose targets are not regular files in the listing.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::Files | QDir::System)) {
        if (!target.isEmpty() && QFileInfo(descriptors.filePath(name)).symLinkTarget() == target)
            ++count;
    }
    // For example, 1 while the logger holds the log between batches, and 0 after flushLog or a
    // stop.
    return count;
}

} // namespace

// Each private slot is one test. All tests share m_dir, so each one picks its own file name to
// keep the others' files out of its way.
class SessionLoggerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startFollowsTheAnswers_data();
    void startFollowsTheAnswers();
    void cancelledSaveDialogChangesNothing();
    void dialogsAskWhatTheyShould();
    void captionsFollowTheState();
    void stopThenResumeOnTheSameFile();
    void batchesReachTheFileUnchanged();
    void systemLinesGoOnlyIntoALiveLog();
    void emptyBatchWhileLoggingOpensTheFile();
    void logFileMovedAsideIsMadeAgain_data();
    void logFileMovedAsideIsMadeAgain();
    void logFileIsHeldOnlyWhileBatchesFlow();
    void textArrivedFlag();
    void logTargetThatTakesNoLog_data();
    void logTargetThatTakesNoLog();
    void unwritableFolderLeavesStateAlone();
    void failedStopKeepsLogging();
    void quietStopWritesTheStopBlockAndTellsNoOne();
    void failedBatchEndsLoggingAndTellsOnce();

private:
    // Created once for the whole run and removed with the test object. Files from earlier tests
    // stay in it until then.
    QTemporaryDir m_dir;
};

void SessionLoggerTest::initTestCase() {
    // Fixes the locale so locale-dependent text compares the same on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Turns on the info diagnostics. Without them, the messages that QTest::ignoreMessage expects
    // would never be emitted and those tests would fail.
    QLoggingCategory::setFilterRules(QStringLiteral("talmoren.diagnostics.info=true"));
}

// Each row gives an existing file, the session text and the answers to both questions, and then
// the expected logging state and file bytes.
void SessionLoggerTest::startFollowsTheAnswers_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<int>("firstAnswer");
    QTest::addColumn<int>("secondAnswer");
    QTest::addColumn<bool>("logging");
    // The expected file: the start block stands where "<start>" is.
    QTest::addColumn<QByteArray>("expected");

    // A null array means no file is written before the start. An empty but non-null array would
    // still create one.
    const QByteArray missing;
    const QByteArray old("earlier log\r");
    // Blank lines around the prompt and listing show that record-all keeps white space byte for
    // byte, while only-new drops the session entirely.
    const QByteArray text("  \r\nNV40> ls\r\nfile1\r\n\t \r\n");
    // The same button means different things per question. Action is Append in the first question
    // and Only New in the second. Alternate is Replace and then Record All.
    const int append = int(DialogButton::Action);
    const int replace = int(DialogButton::Alternate);
    const int onlyNew = int(DialogButton::Action);
    const int recordAll = int(DialogButton::Alternate);
    const int cancel = int(DialogButton::Cancel);

    // A new file with a blank session asks nothing: logging begins and the file holds only the
    // start block.
    QTest::addRow("new file, empty session")
        << missing << QByteArray() << kNoQuestion << kNoQuestion << true << QByteArray("<start>");
    QTest::addRow("new file, white-space session")
        << missing << QByteArray(" \r\n\t\r ") << kNoQuestion << kNoQuestion << true
        << QByteArray("<start>");
    QTest::addRow("new file, only new content")
        << missing << text << kNoQuestion << onlyNew << true << QByteArray("<start>");
    QTest::addRow("new file, record all keeps the white space")
        << missing << text << kNoQuestion << recordAll << true << "<start>" + text;
    QTest::addRow("new file, record all of every byte value")
        << missing << everyByteValue() << kNoQuestion << recordAll << true
        << "<start>" + everyByteValue();
    // Cancelling the scope question for a new file must leave no file behind. A null expected
    // value checks exactly that.
    QTest::addRow("new file, scope cancelled")
        << missing << text << kNoQuestion << cancel << false << QByteArray();
    QTest::addRow("replace, blank session")
        << old << QByteArray("\r\n") << replace << kNoQuestion << true << QByteArray("<start>");
    QTest::addRow("replace, record all")
        << old << text << replace << recordAll << true << "<start>" + text;
    // Append with only new content leaves the old bytes and adds the start block after them. The
    // session text is not written.
    QTest::addRow("append, only new content")
        << old << text << append << onlyNew << true << old + "<start>";
    QTest::addRow("append, record all")
        << old << text << append << recordAll << true << old + "<start>" + text;
    QTest::addRow("append, scope cancelled") << old << text << append << cancel << false << old;
    QTest::addRow("first cancelled, blank session")
        << old << QByteArray() << cancel << kNoQuestion << false << old;
    // Cancelling the append question still leads to the scope question. The file stays as it was
    // whatever the second answer.
    QTest::addRow("first cancelled, then only new content")
        << old << text << cancel << onlyNew << false << old;
    QTest::addRow("first cancelled, then record all")
        << old << text << cancel << recordAll << false << old;
}

void SessionLoggerTest::startFollowsTheAnswers() {
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, session);
    QFETCH(int, firstAnswer);
    QFETCH(int, secondAnswer);
    QFETCH(bool, logging);
    QFETCH(QByteArray, expected);

    RecordsRig rig;
    rig.session = session;
    // Naming the file after the data tag gives each row its own file in the shared folder.
    const QString path = m_dir.filePath(QStringLiteral("%1.txt").arg(QTest::currentDataTag()));
    if (!existing.isNull())
        QVERIFY(writeFile(path, existing));
    rig.fileDialogs.queueSaveAnswer(path);
    QStringList expectedQuestions;
    if (firstAnswer != kNoQuestion) {
        rig.dialogs.queueAnswer(DialogButton(firstAnswer));
        expectedQuestions.append(kAppendQuestion);
    }
    if (secondAnswer != kNoQuestion) {
        rig.dialogs.queueAnswer(DialogButton(secondAnswer));
        expectedQuestions.append(kScopeQuestion);
    }

    // One toggle consumes the save answer first and then the queued answers in order.
    rig.logger.toggleLogging();

    QStringList asked;
    for (const MessageDialogRequest &request : rig.dialogs.asked)
        asked.append(request.message);
    QCOMPARE(asked, expectedQuestions);
    // Zero left over, together with the matching asked list, shows that no question was skipped
    // and none came extra.
    QCOMPARE(rig.dialogs.unansweredCount(), 0);
    QCOMPARE(rig.logger.isLogging(), logging);
    QCOMPARE(rig.logger.caption(),
             logging ? QStringLiteral("Stop Logging") : QStringLiteral("Begin Logging..."));
    // The chosen path is kept as the log file even when a cancel stopped logging from beginning.
    QCOMPARE(rig.logger.logFile(), path);
    QVERIFY(!rig.logger.textHasArrivedSinceLoggingEnded());
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    // A null expected value means the file must not exist at all. Otherwise "<start>" is replaced
    // by the rig's start block before comparing.
    if (expected.isNull())
        QVERIFY(!QFile::exists(path));
    else
        QCOMPARE(contentOf(path), expected.replace("<start>", rig.start()));
}

// The first toggle picks a path, and its scope question is cancelled. The second toggle cancels
// the save dialog itself.
void SessionLoggerTest::cancelledSaveDialogChangesNothing() {
    RecordsRig rig;
    rig.session = "NV40>";
    const QString path = m_dir.filePath(QStringLiteral("cancelled.txt"));
    rig.fileDialogs.queueSaveAnswer(path);
    rig.dialogs.queueAnswer(DialogButton::Cancel);
    rig.logger.toggleLogging();
    QCOMPARE(rig.logger.logFile(), path);

    // The spy is created after the first toggle, so it counts only what the cancelled save dialog
    // does.
    QSignalSpy captions(&rig.logger, &SessionLogger::captionChanged);
    rig.fileDialogs.queueSaveAnswer(QString());
    rig.logger.toggleLogging();

    // An empty save answer clears the remembered log file, but emits no caption change and asks
    // nothing more.
    QVERIFY(rig.logger.logFile().isEmpty());
    QVERIFY(!rig.logger.isLogging());
    QCOMPARE(rig.logger.caption(), QStringLiteral("Begin Logging..."));
    QCOMPARE(captions.count(), 0);
    QCOMPARE(rig.dialogs.asked.size(), 1);
    QVERIFY(!QFile::exists(path));
}

void SessionLoggerTest::dialogsAskWhatTheyShould() {
    RecordsRig rig;
    rig.session = "NV40>";
    const QString path = m_dir.filePath(QStringLiteral("asked.txt"));
    // The file exists and the session is not blank, so both questions come and their full wording
    // can be checked.
    QVERIFY(writeFile(path, "x"));
    rig.fileDialogs.queueSaveAnswer(path);
    rig.dialogs.queueAnswer(DialogButton::Action);
    rig.dialogs.queueAnswer(DialogButton::Action);
    rig.logger.toggleLogging();

    QCOMPARE(rig.fileDialogs.saveRequests.size(), 1);
    const SaveDialogRequest &save = rig.fileDialogs.saveRequests.constFirst();
    QCOMPARE(save.title, QStringLiteral("Save Log"));
    QCOMPARE(save.prompt, QStringLiteral("Please choose a file name and location."));
    QCOMPARE(save.suggestedName, QStringLiteral("TALMOREN TERMINAL ttyUSB0 Session Log.txt"));
    QCOMPARE(save.filter, TerminalFileTypes::Text().nameFilter());
    // The log asks Append or Replace itself; the save dialog must not ask first.
    QVERIFY(!save.confirmOverwrite);

    // The two questions share their layout: no title, a caution icon, a visible alternate button
    // and a visible cancel button with its default caption.
    QCOMPARE(rig.dialogs.asked.size(), 2);
    const MessageDialogRequest &first = rig.dialogs.asked.at(0);
    QVERIFY(first.title.isEmpty());
    QCOMPARE(first.icon, MessageDialogRequest::Icon::Caution);
    QCOMPARE(first.message, kAppendQuestion);
    QVERIFY(first.explanation.isEmpty());
    QCOMPARE(first.actionCaption, QStringLiteral("Append to File"));
    QVERIFY(first.alternateVisible);
    QCOMPARE(first.alternateCaption, QStringLiteral("Replace File"));
    QVERIFY(first.cancelVisible);
    QVERIFY(first.cancelCaption.isEmpty());

    const MessageDialogRequest &second = rig.dialogs.asked.at(1);
    QVERIFY(second.title.isEmpty());
    QCOMPARE(second.icon, MessageDialogRequest::Icon::Caution);
    QCOMPARE(second.message, kScopeQuestion);
    QCOMPARE(second.explanation,
             QStringLiteral("If you record all content to the log, the accumulated session "
                            "content will be written to disk, in addition to any future content."));
    QCOMPARE(second.actionCaption, QStringLiteral("Only New Content"));
    QVERIFY(second.alternateVisible);
    QCOMPARE(second.alternateCaption, QStringLiteral("Record All Content"));
    QVERIFY(second.cancelVisible);
    QVERIFY(second.cancelCaption.isEmpty());
}

// No session text and a fresh file each round, so no question is asked. Each toggle changes the
// caption once, and after the first stop the caption reads Resume rather than Begin.
void SessionLoggerTest::captionsFollowTheState() {
    RecordsRig rig;
    QSignalSpy captions(&rig.logger, &SessionLogger::captionChanged);
    QCOMPARE(rig.logger.caption(), QStringLiteral("Begin Logging..."));
    for (int round = 0; round < 2; ++round) {
        rig.fileDialogs.queueSaveAnswer(
            m_dir.filePath(QStringLiteral("captions%1.txt").arg(round)));
        rig.logger.toggleLogging();
        QCOMPARE(rig.logger.caption(), QStringLiteral("Stop Logging"));
        rig.logger.toggleLogging();
        QCOMPARE(rig.logger.caption(), QStringLiteral("Resume Logging..."));
    }
    // Four toggles, four signals. The first and last signals carry the caption set by that toggle.
    QCOMPARE(captions.count(), 4);
    QCOMPARE(captions.at(0).at(0).toString(), QStringLiteral("Stop Logging"));
    QCOMPARE(captions.at(3).at(0).toString(), QStringLiteral("Resume Logging..."));
}

void SessionLoggerTest::stopThenResumeOnTheSameFile() {
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("resumed.txt"));
    QByteArray expected;

    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    expected += rig.start();
    rig.receive("first\r\n");
    expected += "first\r\n";
    // The clock is moved before stopping, so the stop block carries a later time than the start
    // block.
    rig.clock.advanceMs(61000);
    rig.logger.toggleLogging();
    expected += rig.stop();

    // Text received while stopped must not reach the file.
    rig.receive("unlogged\r\n");

    // On resume the file exists, so both questions come. Action twice appends and logs only new
    // content, which leaves out the unlogged text.
    rig.clock.advanceMs(3600 * 1000);
    rig.fileDialogs.queueSaveAnswer(path);
    rig.dialogs.queueAnswer(DialogButton::Action);
    rig.dialogs.queueAnswer(DialogButton::Action);
    rig.logger.toggleLogging();
    expected += rig.start();
    rig.logger.logReceivedSessionText("second");
    expected += "second";
    rig.clock.advanceMs(1000);
    rig.logger.toggleLogging();
    expected += rig.stop();

    QCOMPARE(rig.fileDialogs.saveRequests.size(), 2);
    // The second save dialog suggests the same name as the first.
    QCOMPARE(rig.fileDialogs.saveRequests.at(1).suggestedName,
             rig.fileDialogs.saveRequests.at(0).suggestedName);
    QCOMPARE(contentOf(path), expected);
    // Each start block and each stop block holds its marker phrase once, so two sessions give two
    // of each.
    QCOMPARE(expected.count("-- Log started "), 2);
    QCOMPARE(expected.count("-- Log stopped "), 2);
    QVERIFY(!rig.logger.isLogging());
}

// The lines of a lost and a restored connection stand between the batches they came between, and
// only while logging: they are no session text that a close would offer to save.
void SessionLoggerTest::systemLinesGoOnlyIntoALiveLog() {
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("system lines.txt"));
    // Before logging begins, a system line is dropped and does not count as arrived text.
    rig.logger.logSystemText(LogBlocks::connectionLostLine(rig.clock.currentDateTime()));
    QVERIFY(!rig.logger.textHasArrivedSinceLoggingEnded());

    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    QByteArray expected = rig.start();
    rig.receive("before\r\n");
    const QByteArray lost = LogBlocks::connectionLostLine(rig.clock.currentDateTime());
    rig.logger.logSystemText(lost);
    rig.clock.advanceMs(5000);
    const QByteArray restored = LogBlocks::connectionRestoredLine(rig.clock.currentDateTime());
    rig.logger.logSystemText(restored);
    rig.receive("after");
    rig.logger.toggleLogging();
    // System lines land in order between the batches, with the lost and restored lines from the
    // rig's clock.
    expected += "before\r\n" + lost + restored + "after" + rig.stop();
    QCOMPARE(contentOf(path), expected);

    // After the stop, a system line is dropped again, and flushLog has nothing to add.
    rig.logger.logSystemText(lost);
    rig.logger.flushLog();
    QCOMPARE(contentOf(path), expected);
    QVERIFY(!rig.logger.textHasArrivedSinceLoggingEnded());
}

// Every byte value, lone CR and LF, NUL, an empty batch and bytes that are not valid UTF-8 are
// written exactly as received.
void SessionLoggerTest::batchesReachTheFileUnchanged() {
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("batches.txt"));
    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    const QList<QByteArray> batches{
        everyByteValue(), "\r", "\n", QByteArray(1, '\0'), "\r\n", QByteArray(), "\x80\xff\xfe"};
    for (const QByteArray &batch : batches)
        rig.logger.logReceivedSessionText(batch);
    // join with no separator gives the batches back to back, which is what the file must hold
    // after the start block.
    QCOMPARE(contentOf(path), rig.start() + batches.join());
}

void SessionLoggerTest::emptyBatchWhileLoggingOpensTheFile() {
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("empty-batch.txt"));
    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    // Removing the log after the start block is written shows what an empty batch does on its own.
    QVERIFY(QFile::remove(path));

    // An empty batch while logging recreates the file but writes nothing, not even the start block
    // again.
    rig.logger.logReceivedSessionText(QByteArray());
    QVERIFY(QFile::exists(path));
    QCOMPARE(contentOf(path), QByteArray(""));
    QVERIFY(rig.logger.isLogging());
    // While logging, this empty batch leaves the flag clear, unlike the same batch when not
    // logging in textArrivedFlag.
    QVERIFY(!rig.logger.textHasArrivedSinceLoggingEnded());
}

void SessionLoggerTest::logFileMovedAsideIsMadeAgain_data() {
    QTest::addColumn<bool>("keepAside");
    QTest::newRow("removed") << false;
    QTest::newRow("renamed") << true;
}

// The file stays open between batches; a batch must still land where the name leads, not in
// a file that is gone from it.
void SessionLoggerTest::logFileMovedAsideIsMadeAgain() {
    // Each row either removes the log file or renames it aside while the logger holds it open.
    QFETCH(bool, keepAside);
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("moved-%1.txt").arg(keepAside));
    const QString aside = path + QStringLiteral(".aside");
    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    // This first batch opens the log and leaves it open for the next batch.
    rig.logger.logReceivedSessionText("before ");
    QVERIFY(keepAside ? QFile::rename(path, aside) : QFile::remove(path));

    // The logger must notice that the name no longer leads to its open file and make a new one.
    // The new file gets no start block.
    rig.logger.logReceivedSessionText("after ");
    rig.logger.logReceivedSessionText("and more");
    QVERIFY(rig.logger.isLogging());
    QCOMPARE(contentOf(path), QByteArray("after and more"));
    if (keepAside)
        QCOMPARE(contentOf(aside), rig.start() + "before ");
    rig.logger.toggleLogging();
    // The stop block follows the batches in the new file, not in the file moved aside.
    QCOMPARE(contentOf(path), "after and more" + rig.stop());
}

void SessionLoggerTest::logFileIsHeldOnlyWhileBatchesFlow() {
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("held.txt"));
    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    // Starting writes the start block and does not keep the file open.
    QCOMPARE(descriptorsOn(path), 0);
    rig.logger.logReceivedSessionText("one");
    rig.logger.logReceivedSessionText("two");
    QCOMPARE(descriptorsOn(path), 1);
    QCOMPARE(contentOf(path), rig.start() + "onetwo");

    // flushLog releases the file but logging goes on, and the next batch opens it again.
    rig.logger.flushLog();
    QCOMPARE(descriptorsOn(path), 0);
    QVERIFY(rig.logger.isLogging());
    rig.logger.logReceivedSessionText("three");
    QCOMPARE(descriptorsOn(path), 1);
    // Taken before the clock moves, since the start block shows the time logging began.
    const QByteArray start = rig.start();
    rig.clock.advanceMs(SessionLogger::kSyncIntervalMs);
    rig.logger.toggleLogging();
    QCOMPARE(descriptorsOn(path), 0);
    // Stopping releases the file, and all three batches sit between the blocks.
    QCOMPARE(contentOf(path), start + "onetwothree" + rig.stop());
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
}

void SessionLoggerTest::textArrivedFlag() {
    RecordsRig rig;
    QVERIFY(!rig.logger.textHasArrivedSinceLoggingEnded());
    // When not logging, even an empty batch sets the flag.
    rig.logger.logReceivedSessionText(QByteArray());
    QVERIFY2(rig.logger.textHasArrivedSinceLoggingEnded(), "an empty batch counts too");

    rig.fileDialogs.queueSaveAnswer(m_dir.filePath(QStringLiteral("flag.txt")));
    rig.logger.toggleLogging();
    // Starting does not clear the flag. Only a completed stop does, as the next steps show.
    QVERIFY2(rig.logger.textHasArrivedSinceLoggingEnded(), "a start leaves it");
    rig.logger.logReceivedSessionText("logged");
    QVERIFY(rig.logger.textHasArrivedSinceLoggingEnded());

    rig.logger.toggleLogging();
    QVERIFY2(!rig.logger.textHasArrivedSinceLoggingEnded(), "a completed stop clears it");
    rig.logger.logReceivedSessionText("after the stop");
    QVERIFY(rig.logger.textHasArrivedSinceLoggingEnded());

    // A cancelled save dialog starts nothing, so the flag stays set.
    rig.fileDialogs.queueSaveAnswer(QString());
    rig.logger.toggleLogging();
    QVERIFY(rig.logger.textHasArrivedSinceLoggingEnded());
}

void SessionLoggerTest::logTargetThatTakesNoLog_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<DialogButton>>("answers");
    QTest::addColumn<QString>("reason");
    // Writing to /dev/full fails with "No space left on device". It opens like any file, so both
    // questions come before the failure.
    const QString full = QStringLiteral("/dev/full");
    const QString noSpace = QStringLiteral("No space left on device");
    using B = DialogButton;
    // A device is written as it is, so only the writing shows that it takes nothing.
    QTest::addRow("/dev/full, append") << full << QList<B>{B::Action, B::Action} << noSpace;
    QTest::addRow("/dev/full, replace") << full << QList<B>{B::Alternate, B::Action} << noSpace;
    // A pipe without a reader would hold the window until one came; it, and a folder, are
    // refused for what they are before any question.
    const QString pipe = m_dir.filePath(QStringLiteral("pipe Log.txt"));
    // The pipe is made in the shared folder while the table is built. If mkfifo fails, the data
    // function stops there.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // No answers are queued, because the pipe and the folder are refused before either question.
    QTest::addRow("named pipe") << pipe << QList<B>{}
                                << QStringLiteral("The file is a named pipe, not a regular file");
    const QString folder = m_dir.filePath(QStringLiteral("folder Log.txt"));
    QVERIFY(QDir().mkpath(folder));
    QTest::addRow("folder") << folder << QList<B>{}
                            << QStringLiteral("The file is a folder, not a regular file");
}

void SessionLoggerTest::logTargetThatTakesNoLog() {
    QFETCH(QString, path);
    QFETCH(QList<DialogButton>, answers);
    QFETCH(QString, reason);
    // Only the /dev/full rows can be missing. The pipe and folder rows were created by the data
    // function.
    if (!QFile::exists(path))
        QSKIP("this machine has no /dev/full");
    RecordsRig rig;
    // Text in the session: both questions would come.
    rig.session = "earlier text\r\n";
    rig.fileDialogs.queueSaveAnswer(path);
    for (DialogButton answer : answers)
        rig.dialogs.queueAnswer(answer);
    QTest::ignoreMessage(QtInfoMsg, kPressDiagnostic);
    rig.logger.toggleLogging();

    // Zero questions for the pipe and folder rows, and both questions for /dev/full.
    QCOMPARE(rig.dialogs.asked.size(), answers.size());
    QVERIFY(!rig.logger.isLogging());
    QCOMPARE(rig.logger.caption(), QStringLiteral("Begin Logging..."));
    QCOMPARE(rig.logger.logFile(), path);
    // One box names the file and the reason. The logger does not start, and the caption stays
    // Begin.
    QCOMPARE(rig.dialogs.messageBoxes,
             QStringList{QStringLiteral("Sorry, but logging could not begin.\n\nFile: %1\n"
                                        "Reason: %2")
                             .arg(path, reason)});
}

void SessionLoggerTest::unwritableFolderLeavesStateAlone() {
    QTemporaryDir dir;
    // ReadOnlyFolder reports whether it could make the folder read-only. The test is skipped with
    // its explanation when it could not.
    ReadOnlyFolder folder(dir.path());
    if (!folder.isReadOnly())
        QSKIP(qPrintable(folder.whyNot()));
    RecordsRig rig;
    const QString path = folder.filePath(QStringLiteral("talmoren-records-test Log.txt"));
    rig.fileDialogs.queueSaveAnswer(path);
    QTest::ignoreMessage(QtInfoMsg, kPressDiagnostic);
    rig.logger.toggleLogging();
    QVERIFY(!rig.logger.isLogging());
    QCOMPARE(rig.logger.caption(), QStringLiteral("Begin Logging..."));
    // The reason in the box must match the one the folder helper expects for writing there.
    QCOMPARE(rig.dialogs.messageBoxes,
             QStringList{QStringLiteral("Sorry, but logging could not begin.\n\nFile: %1\n"
                                        "Reason: %2")
                             .arg(path, folder.reason())});
}

void SessionLoggerTest::failedStopKeepsLogging() {
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("this machine has no /dev/full");
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("failed-stop.txt"));
    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    const QByteArray logged = contentOf(path);
    // The real log is moved aside, and its name now points at /dev/full, so writing the stop block
    // fails.
    QVERIFY(QFile::rename(path, path + QStringLiteral(".kept")));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));

    QTest::ignoreMessage(QtInfoMsg, kPressDiagnostic);
    rig.logger.toggleLogging();
    // A failed stop leaves logging on with the Stop caption, and shows one box saying so.
    QVERIFY(rig.logger.isLogging());
    QCOMPARE(rig.logger.caption(), QStringLiteral("Stop Logging"));
    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    QVERIFY(rig.dialogs.messageBoxes.constFirst().startsWith(
        QStringLiteral("Sorry, but logging could not be stopped. Logging goes on.")));

    // Restoring the real file lets the next toggle stop normally, and the stop block follows what
    // was already logged.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(path + QStringLiteral(".kept"), path));
    rig.logger.toggleLogging();
    QVERIFY(!rig.logger.isLogging());
    QCOMPARE(contentOf(path), logged + rig.stop());
}

void SessionLoggerTest::quietStopWritesTheStopBlockAndTellsNoOne() {
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("this machine has no /dev/full");
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("quiet-stop.txt"));

    // Not logging: nothing is written.
    rig.logger.stopLoggingQuietly();
    QVERIFY(!QFile::exists(path));

    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    rig.logger.logReceivedSessionText("last batch\r\n");
    rig.logger.stopLoggingQuietly();
    QVERIFY(!rig.logger.isLogging());
    QCOMPARE(rig.logger.caption(), QStringLiteral("Resume Logging..."));
    QCOMPARE(contentOf(path), rig.start() + "last batch\r\n" + rig.stop());
    // A second quiet stop finds logging already off and leaves the file unchanged.
    rig.logger.stopLoggingQuietly();
    QCOMPARE(contentOf(path), rig.start() + "last batch\r\n" + rig.stop());

    // A stop block the file cannot take goes to the diagnostics, with no message box.
    QVERIFY(QFile::remove(path));
    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    QVERIFY(rig.logger.isLogging());
    // Again the name now points at /dev/full, so the quiet stop's block cannot be written.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    QTest::ignoreMessage(QtInfoMsg, kPressDiagnostic);
    rig.logger.stopLoggingQuietly();
    // A quiet stop reports its failure only through the diagnostic: no box and no question.
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    QVERIFY(rig.dialogs.asked.isEmpty());
}

void SessionLoggerTest::failedBatchEndsLoggingAndTellsOnce() {
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("this machine has no /dev/full");
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("failed-batch.txt"));
    rig.fileDialogs.queueSaveAnswer(path);
    rig.logger.toggleLogging();
    rig.logger.logReceivedSessionText("kept");
    // The logged file is kept aside, and the next batch is aimed at /dev/full.
    QVERIFY(QFile::rename(path, path + QStringLiteral(".kept")));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    // The spy starts after setup, so it counts only the caption change caused by the failure.
    QSignalSpy captions(&rig.logger, &SessionLogger::captionChanged);

    QTest::ignoreMessage(QtInfoMsg, kBatchDiagnostic);
    // The first failing batch ends logging and shows the box. The next batch arrives with logging
    // already off.
    rig.logger.logReceivedSessionText("lost from the log");
    rig.logger.logReceivedSessionText("more");

    QVERIFY(!rig.logger.isLogging());
    QCOMPARE(rig.logger.caption(), QStringLiteral("Resume Logging..."));
    QCOMPARE(captions.count(), 1);
    // The failure leaves the flag set, and both batches count as text arrived after logging ended.
    QVERIFY2(rig.logger.textHasArrivedSinceLoggingEnded(), "so that closing asks to save");
    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    QVERIFY(rig.dialogs.messageBoxes.constFirst().contains(
        QStringLiteral("Reason: No space left on device")));
    QVERIFY(rig.dialogs.messageBoxes.constFirst().contains(QStringLiteral("File: ") + path));
    // What was logged before the failure stays in the file moved aside, with no stop block after
    // it.
    QCOMPARE(contentOf(path + QStringLiteral(".kept")), rig.start() + "kept");
}

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(SessionLoggerTest)
#include "tst_sessionlogger.moc"
