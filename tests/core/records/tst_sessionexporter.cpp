/*
 * Tests the session exporter on a RecordsRig. It covers exporting the shown session bytes to a
 * chosen file, either in the background through startExport or before returning through
 * exportTerminalLog, and the question asked when the window closes or the app quits. The live
 * helper replays a logging history and then clears the recorded dialogs, so each test sees only
 * what its own call asks. Tests queue scripted save-dialog and message answers before the call,
 * then compare the written file, the recorded requests and the message boxes, with QTRY macros
 * waiting for background writes. The last test checks that a close, or destroying the exporter,
 * waits for a running export.
 */
#include "TestFiles.h"
#include "core/records/TerminalFileTypes.h"
#include "support/ReadOnlyFolder.h"
#include "support/RecordsRig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sys/stat.h>

namespace {

using TestFiles::contentOf;
using TestFiles::everyByteValue;
using TestFiles::writeFile;

const QString kCloseQuestion =
    QStringLiteral("Do you want to save the session log before closing?");
// Logged when a menu export fails; the failure tests register it with ignoreMessage.
const char *const kExportDiagnostic =
    "Sorry, but an error occurred at TerminalWindow.FileExportTerminalLog";
// Logged when the save chosen from the close question fails to write.
const char *const kCloseDiagnostic = "Sorry, but an error occurred at TerminalWindow.CancelClose";

// What the window went through before the close request.
enum class History { NeverLogged, Logging, StoppedQuiet, StoppedThenArrived, ArrivedThenLogging };

// Brings the rig to the state that history describes.
void live(RecordsRig &rig, History history, const QString &logPath) {
    // Every history receives the same prompt text once; what differs is whether logging runs
    // around it. StoppedQuiet stops with nothing arriving afterwards, StoppedThenArrived receives
    // more text after the stop, and ArrivedThenLogging starts logging only after the text.
    switch (history) {
    case History::NeverLogged:
        rig.receive("NV40>");
        break;
    case History::Logging:
        rig.toggleLogging(logPath);
        rig.receive("NV40>");
        break;
    case History::StoppedQuiet:
        rig.toggleLogging(logPath);
        rig.receive("NV40>");
        rig.toggleLogging(logPath);
        break;
    case History::StoppedThenArrived:
        rig.toggleLogging(logPath);
        rig.receive("NV40>");
        rig.toggleLogging(logPath);
        rig.receive("more\r\n");
        break;
    case History::ArrivedThenLogging:
        rig.receive("NV40>");
        rig.toggleLogging(logPath);
        break;
    }
    // Clearing drops whatever the toggling itself recorded, so the dialog and save-request counts
    // in each test start from zero.
    rig.dialogs.asked.clear();
    rig.fileDialogs.saveRequests.clear();
}

} // namespace

class SessionExporterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void exportWritesTheSessionBytes_data();
    void exportWritesTheSessionBytes();
    void exportCancelledTouchesNothing();
    void exportAsksWithItsOwnTitle();
    void exportFailureIsTold_data();
    void exportFailureIsTold();
    void exportChangesNoLoggingState();
    void closeAsksOnlyForUnsavedText_data();
    void closeAsksOnlyForUnsavedText();
    void closeQuestionTexts();
    void closeAnswers_data();
    void closeAnswers();
    void exportBeingWrittenIsFinishedFirst_data();
    void exportBeingWrittenIsFinishedFirst();

private:
    QTemporaryDir m_dir;
};

void SessionExporterTest::initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("talmoren.diagnostics.info=true"));
}

void SessionExporterTest::exportWritesTheSessionBytes_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("session");
    // "replaces a longer file" checks that the old 4096 bytes are cut away, not partly
    // overwritten. "empty session" checks that an existing file ends up empty.
    QTest::addRow("new file") << QByteArray() << QByteArray("  NV40> ls\r\nfile1\r\n  ");
    QTest::addRow("every byte value") << QByteArray() << everyByteValue();
    QTest::addRow("replaces a longer file") << QByteArray(4096, 'o') << QByteArray("\r\nnew\r");
    QTest::addRow("empty session makes an empty file") << QByteArray("old") << QByteArray("");
}

void SessionExporterTest::exportWritesTheSessionBytes() {
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, session);
    RecordsRig rig;
    rig.session = session;
    const QString path = m_dir.filePath(QStringLiteral("%1.txt").arg(QTest::currentDataTag()));
    // isNull, not isEmpty: QByteArray() rows create no file, while a non-null value, even an empty
    // one, is written first.
    if (!existing.isNull())
        QVERIFY(writeFile(path, existing));
    rig.fileDialogs.queueSaveAnswer(path);

    // The file is compared straight after this call returns, so this path finishes writing before
    // it returns.
    QVERIFY(rig.exporter.exportTerminalLog());
    QVERIFY(QFile::exists(path));
    QCOMPARE(contentOf(path), session);
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
}

void SessionExporterTest::exportCancelledTouchesNothing() {
    RecordsRig rig;
    rig.session = "NV40>";
    // Both entry points are cancelled in turn. Each asks once, giving two save requests, and
    // exportTerminalLog reports false.
    rig.fileDialogs.queueSaveAnswer(QString());
    rig.exporter.startExport();
    rig.fileDialogs.queueSaveAnswer(QString());
    QVERIFY(!rig.exporter.exportTerminalLog());
    QCOMPARE(rig.fileDialogs.saveRequests.size(), 2);
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
}

void SessionExporterTest::exportAsksWithItsOwnTitle() {
    RecordsRig rig;
    const QString path = m_dir.filePath(QStringLiteral("menu.txt"));
    rig.fileDialogs.queueSaveAnswer(path);
    rig.session = "x";
    rig.exporter.startExport();
    // startExport writes in the background, so the test waits for isWriting to turn false before
    // reading the file.
    QTRY_VERIFY(!rig.exporter.isWriting());
    QCOMPARE(contentOf(path), QByteArray("x"));
    const SaveDialogRequest &request = rig.fileDialogs.saveRequests.constFirst();
    QCOMPARE(request.title, QStringLiteral("Export Terminal Log"));
    QCOMPARE(request.prompt, QStringLiteral("Please choose a file name and location."));
    // The suggested name follows the suggestedFileName rule applied to the window title.
    QCOMPARE(request.suggestedName, QStringLiteral("TALMOREN TERMINAL ttyUSB0 Session Log.txt"));
    QCOMPARE(request.filter, TerminalFileTypes::Text().nameFilter());
    QVERIFY(request.confirmOverwrite);
}

void SessionExporterTest::exportFailureIsTold_data() {
    QTest::addColumn<QString>("path");
    // Empty: the path's folder is made read-only and gives the reason.
    QTest::addColumn<QString>("reason");
    // /dev/full opens but fails every write with ENOSPC.
    QTest::addRow("full device") << "/dev/full"
                                 << "No space left on device";
    const QString locked = m_dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(locked));
    QTest::addRow("folder that takes no files")
        << QDir(locked).filePath(QStringLiteral("talmoren-records-test.txt")) << QString();
    QTest::addRow("folder that does not exist")
        << m_dir.filePath(QStringLiteral("gone/talmoren-records-test.txt"))
        << "No such file or directory";
    const QString pipe = m_dir.filePath(QStringLiteral("pipe.txt"));
    // The pipe has no reader, so it must be refused by its type.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QTest::addRow("named pipe without a reader")
        << pipe << "The file is a named pipe, not a regular file";
}

void SessionExporterTest::exportFailureIsTold() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    if (path == QLatin1String("/dev/full") && !QFile::exists(path))
        QSKIP("this machine has no /dev/full");
    // The optional keeps the ReadOnlyFolder alive for the whole test, so the folder stays locked
    // until the failure has been told.
    std::optional<ReadOnlyFolder> folder;
    if (reason.isEmpty()) {
        folder.emplace(QFileInfo(path).path());
        // If the folder cannot be made read-only, the row is skipped with the reason whyNot gives.
        if (!folder->isReadOnly())
            QSKIP(qPrintable(folder->whyNot()));
        reason = folder->reason();
    }
    RecordsRig rig;
    rig.session = "session text";
    rig.fileDialogs.queueSaveAnswer(path);
    QTest::ignoreMessage(QtInfoMsg, kExportDiagnostic);
    rig.exporter.startExport();
    // Told once the writing has ended, never before.
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    // QTRY_COMPARE polls until the background write has ended and the message box appears.
    QTRY_COMPARE(rig.dialogs.messageBoxes,
                 QStringList{QStringLiteral("Sorry, but the session log could not be exported.\n\n"
                                            "File: %1\nReason: %2")
                                 .arg(path, reason)});
    QVERIFY(!rig.exporter.isWriting());
}

void SessionExporterTest::exportChangesNoLoggingState() {
    RecordsRig rig;
    live(rig, History::NeverLogged, QString());
    rig.fileDialogs.queueSaveAnswer(m_dir.filePath(QStringLiteral("exported.txt")));
    rig.exporter.startExport();
    // An export does not count as logging: text shown with no logging ever started still counts as
    // unsaved, so the close question is still asked.
    QVERIFY(rig.logger.textHasArrivedSinceLoggingEnded());

    rig.dialogs.queueAnswer(DialogButton::Cancel);
    QVERIFY(rig.exporter.keepOpenOnClose(false));
    QCOMPARE(rig.dialogs.asked.size(), 1);
}

void SessionExporterTest::closeAsksOnlyForUnsavedText_data() {
    QTest::addColumn<History>("history");
    QTest::addColumn<QByteArray>("sessionAfter");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("appQuitting");
    // Every row runs twice, as a window close and as an app quit; the expected result is the same
    // for both.
    for (const bool quitting : {false, true}) {
        const char *how = quitting ? "quit" : "close";
        // A null sessionAfter keeps the text from live. An empty or whitespace-only value replaces
        // it, and then nothing is asked.
        QTest::addRow("%s: never logged, text shown", how)
            << History::NeverLogged << QByteArray() << true << quitting;
        QTest::addRow("%s: never logged, area cleared", how)
            << History::NeverLogged << QByteArray("") << false << quitting;
        QTest::addRow("%s: only white space left", how)
            << History::NeverLogged << QByteArray(" \r\n\t") << false << quitting;
        // Nothing is unsaved while logging runs or after a stop with nothing new. Only text with
        // no logging at all, or text that arrived after logging ended, triggers the question.
        QTest::addRow("%s: logging", how) << History::Logging << QByteArray() << false << quitting;
        QTest::addRow("%s: logging, text arrived before the start", how)
            << History::ArrivedThenLogging << QByteArray() << false << quitting;
        QTest::addRow("%s: stopped, nothing since", how)
            << History::StoppedQuiet << QByteArray() << false << quitting;
        QTest::addRow("%s: stopped, text since", how)
            << History::StoppedThenArrived << QByteArray() << true << quitting;
    }
}

void SessionExporterTest::closeAsksOnlyForUnsavedText() {
    QFETCH(History, history);
    QFETCH(QByteArray, sessionAfter);
    QFETCH(bool, asks);
    QFETCH(bool, appQuitting);
    RecordsRig rig;
    live(rig, history, m_dir.filePath(QStringLiteral("live-%1.txt").arg(QTest::currentDataTag())));
    if (!sessionAfter.isNull())
        rig.session = sessionAfter;
    if (asks)
        rig.dialogs.queueAnswer(DialogButton::Cancel);

    // With Cancel queued, asking makes keepOpenOnClose return true, and not asking lets the close
    // proceed; so its result equals asks.
    QCOMPARE(rig.exporter.keepOpenOnClose(appQuitting), asks);
    QCOMPARE(rig.dialogs.asked.size(), asks ? 1 : 0);
    // No answer here leads to a save, so the save dialog never opens.
    QVERIFY(rig.fileDialogs.saveRequests.isEmpty());
}

void SessionExporterTest::closeQuestionTexts() {
    RecordsRig rig;
    live(rig, History::NeverLogged, QString());
    rig.dialogs.queueAnswer(DialogButton::Cancel);
    rig.exporter.keepOpenOnClose(false);
    const MessageDialogRequest &question = rig.dialogs.asked.constFirst();
    QVERIFY(question.title.isEmpty());
    QCOMPARE(question.icon, MessageDialogRequest::Icon::Default);
    QCOMPARE(question.message, kCloseQuestion);
    QCOMPARE(question.explanation,
             QStringLiteral("Your session log will be lost if you don't save it."));
    QCOMPARE(question.actionCaption, QStringLiteral("Save..."));
    // Three buttons are expected: Save... as the action, Don't Save as the alternate, and Cancel
    // with its default caption.
    QVERIFY(question.alternateVisible);
    QCOMPARE(question.alternateCaption, QStringLiteral("Don't Save"));
    QVERIFY(question.cancelVisible);
    QVERIFY(question.cancelCaption.isEmpty());
}

void SessionExporterTest::closeAnswers_data() {
    QTest::addColumn<int>("answer");
    // Empty: the save dialog is not shown; "-": it is cancelled.
    QTest::addColumn<QString>("saveAs");
    QTest::addColumn<bool>("keepsOpen");
    QTest::addColumn<bool>("appQuitting");
    const int save = int(DialogButton::Action);
    for (const bool quitting : {false, true}) {
        const char *how = quitting ? "quit" : "close";
        QTest::addRow("%s: Save..., file written", how)
            << save << "written.txt" << false << quitting;
        // Only a file actually written lets the close go on; a cancelled save dialog or a failed
        // write keeps the window open.
        QTest::addRow("%s: Save..., save dialog cancelled", how) << save << "-" << true << quitting;
        QTest::addRow("%s: Save..., write fails", how) << save << "/dev/full" << true << quitting;
        QTest::addRow("%s: Don't Save", how)
            << int(DialogButton::Alternate) << QString() << false << quitting;
        QTest::addRow("%s: Cancel", how)
            << int(DialogButton::Cancel) << QString() << true << quitting;
    }
}

void SessionExporterTest::closeAnswers() {
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, keepsOpen);
    QFETCH(bool, appQuitting);
    if (saveAs == QLatin1String("/dev/full") && !QFile::exists(saveAs))
        QSKIP("this machine has no /dev/full");
    RecordsRig rig;
    live(rig, History::StoppedThenArrived,
         m_dir.filePath(QStringLiteral("live-%1.txt").arg(QTest::currentDataTag())));
    rig.dialogs.queueAnswer(DialogButton(answer));
    // Absolute entries such as /dev/full are used as given; other names go into the temporary
    // folder.
    const QString path = saveAs.startsWith(QLatin1Char('/')) ? saveAs : m_dir.filePath(saveAs);
    // "-" queues an empty answer to cancel the save dialog; an empty saveAs queues nothing,
    // because no save dialog is expected.
    if (saveAs == QLatin1String("-"))
        rig.fileDialogs.queueSaveAnswer(QString());
    else if (!saveAs.isEmpty())
        rig.fileDialogs.queueSaveAnswer(path);
    if (saveAs == QLatin1String("/dev/full"))
        QTest::ignoreMessage(QtInfoMsg, kCloseDiagnostic);

    QCOMPARE(rig.exporter.keepOpenOnClose(appQuitting), keepsOpen);
    QCOMPARE(rig.fileDialogs.saveRequests.size(), saveAs.isEmpty() ? 0 : 1);
    if (saveAs == QLatin1String("written.txt"))
        QCOMPARE(contentOf(path), rig.session);
    if (saveAs == QLatin1String("/dev/full")) {
        // This message differs from the export failure's: it says the window stays open.
        QCOMPARE(rig.dialogs.messageBoxes,
                 QStringList{QStringLiteral("Sorry, but the session log could not be saved. The "
                                            "window stays open.\n\nFile: /dev/full\nReason: No "
                                            "space left on device")});
    } else {
        QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    }
}

void SessionExporterTest::exportBeingWrittenIsFinishedFirst_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("destroyed");
    QTest::addRow("close question") << "long.txt" << false;
    QTest::addRow("close question, write fails") << "/dev/full" << false;
    QTest::addRow("exporter destroyed") << "long.txt" << true;
}

// Closing while the menu's export is being written waits for the file and tells a failure
// before anything else; it never leaves a file cut short.
void SessionExporterTest::exportBeingWrittenIsFinishedFirst() {
    QFETCH(QString, target);
    QFETCH(bool, destroyed);
    const bool fails = target == QLatin1String("/dev/full");
    if (fails && !QFile::exists(target))
        QSKIP("this machine has no /dev/full");
    const QString path = fails ? target : m_dir.filePath(target);
    // Held in a unique_ptr so the destroyed row can delete the rig, and its exporter, while the
    // write is still running.
    auto rig = std::make_unique<RecordsRig>();
    live(*rig, History::NeverLogged, QString());
    // 48 << 20 is 48 MiB of 'x', enough for isWriting to still be true right after startExport.
    // The "\r\nend" tail makes a cut-short file differ.
    rig->session += QByteArray(48 << 20, 'x') + "\r\nend";
    // Taken before the session is replaced with "later", so the file must hold the bytes as they
    // were at startExport.
    const QByteArray exported = rig->session;
    rig->fileDialogs.queueSaveAnswer(path);
    rig->exporter.startExport();
    QVERIFY(rig->exporter.isWriting());
    rig->session = "later";

    if (destroyed) {
        // Destroying the rig must finish the write first: the file is complete as soon as reset
        // returns.
        rig.reset();
        QCOMPARE(contentOf(path), exported);
        return;
    }
    if (fails)
        QTest::ignoreMessage(QtInfoMsg, kExportDiagnostic);
    rig->dialogs.queueAnswer(DialogButton::Cancel);
    // The close waits for the export: when it returns nothing is writing, and a failed export's
    // message box is already recorded alongside the one question.
    QVERIFY(rig->exporter.keepOpenOnClose(false));
    QVERIFY(!rig->exporter.isWriting());
    QCOMPARE(rig->dialogs.asked.size(), 1);
    if (fails) {
        QCOMPARE(rig->dialogs.messageBoxes,
                 QStringList{QStringLiteral("Sorry, but the session log could not be exported.\n\n"
                                            "File: /dev/full\nReason: No space left on device")});
    } else {
        QCOMPARE(contentOf(path), exported);
        QVERIFY(rig->dialogs.messageBoxes.isEmpty());
    }
}

QTEST_GUILESS_MAIN(SessionExporterTest)
#include "tst_sessionexporter.moc"
