/*
 * Drives the adapters over Qt's file and message dialogs through real modal event loops.
 * `answerDialogs` polls every 10 ms for the active modal widget. It records each new one once (its
 * class, title, message text and override cursor) and then answers it from a queued call. One test
 * checks that the save dialog adds its own overwrite question only when the request sets
 * `confirmOverwrite`. The other checks that every kind of dialog shows a title and the arrow
 * pointer while the busy pointer is set, and that the busy pointer is back once the dialog closes.
 */
#include "TestFiles.h"

#include "app/App.h"
#include "app/ProductModules.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// What a dialog looked like while it waited for the user.
struct Seen {
    QString className;
    QString title;
    QString text;
    // `BitmapCursor` marks that no override cursor was set while the dialog showed, so that case
    // can never pass a comparison with `ArrowCursor`.
    Qt::CursorShape pointer = Qt::BitmapCursor;
};

// Runs show while each modal dialog it opens is recorded and then answered.
// The answer runs from a posted call, so a dialog that the answer opens in
// turn (a question inside a file dialog) is met as well.
QList<Seen> answerDialogs(const std::function<void()> &show,
                          const std::function<void(QWidget *)> &answer) {
    QList<Seen> seen;
    // Dialogs already recorded, so one that stays open across many ticks is recorded and answered
    // only once.
    QList<QPointer<QWidget>> met;
    QTimer poll;
    poll.setInterval(10);
    // The timer only gets to fire while `show()` runs a dialog's event loop, since this function
    // runs no loop of its own.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        // A dialog that is still being shown, or is closing, is left for a later tick.
        if (!dialog || !dialog->isVisible() || met.contains(dialog))
            return;
        met.append(dialog);
        const auto *box = qobject_cast<QMessageBox *>(dialog);
        const QCursor *pointer = QApplication::overrideCursor();
        seen.append({QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(),
                     box ? box->text() : QString(), pointer ? pointer->shape() : Qt::BitmapCursor});
        // The guard makes the queued answer do nothing if the dialog was closed and deleted before
        // the call ran.
        QPointer<QWidget> guarded(dialog);
        // The answer is posted rather than called here, so it runs from the dialog's own loop
        // after this tick returns. If the answer opens another modal dialog, that dialog's loop
        // keeps this timer firing and the new dialog is met too.
        QMetaObject::invokeMethod(
            qApp,
            [guarded, &answer] {
                if (guarded)
                    answer(guarded);
            },
            Qt::QueuedConnection);
    });
    poll.start();
    // `show()` blocks until its last dialog closes. The timer stops when `poll` goes out of scope.
    show();
    return seen;
}

// A message box gets its first button clicked, whichever that is. Any other dialog is rejected, so
// a file dialog returns as cancelled.
void closeDialog(QWidget *dialog) {
    if (auto *box = qobject_cast<QMessageBox *>(dialog))
        box->buttons().constFirst()->click();
    else if (auto *modal = qobject_cast<QDialog *>(dialog))
        modal->reject();
}

} // namespace

// The adapters over Qt's own modal dialogs, driven as a user would.
class QtDialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveDialogAsksAboutAnExistingFileOnlyWhenTold_data();
    void saveDialogAsksAboutAnExistingFileOnlyWhenTold();
    void dialogsShowTheNormalPointerAndATitle_data();
    void dialogsShowTheNormalPointerAndATitle();

private:
    QTemporaryDir m_dir;
};

void QtDialogsTest::saveDialogAsksAboutAnExistingFileOnlyWhenTold_data() {
    QTest::addColumn<bool>("confirmOverwrite");
    QTest::addRow("the log asks its own question") << false;
    QTest::addRow("export lets the dialog ask") << true;
}

// The suggested name is a file that already exists, so accepting the file dialog picks it. With
// `confirmOverwrite` set, the dialog then asks whether to replace it and gets Yes, giving two
// dialogs instead of one.
void QtDialogsTest::saveDialogAsksAboutAnExistingFileOnlyWhenTold() {
    QFETCH(bool, confirmOverwrite);
    const QString path = m_dir.filePath(QStringLiteral("existing.txt"));
    QVERIFY(TestFiles::writeFile(path, "earlier"));
    SaveDialogRequest request;
    request.title = QStringLiteral("Save Log");
    request.prompt = QStringLiteral("Please choose a file name and location.");
    request.suggestedName = path;
    request.confirmOverwrite = confirmOverwrite;

    QtFileDialogs fileDialogs(GeneralModule::applicationName());
    QString chosen;
    const QList<Seen> seen =
        answerDialogs([&] { chosen = fileDialogs.chooseSaveFile(request); },
                      [](QWidget *dialog) {
                          // The question is answered Yes; the file dialog is accepted with the
                          // suggested name still in it.
                          if (auto *box = qobject_cast<QMessageBox *>(dialog))
                              box->button(QMessageBox::Yes)->click();
                          else if (auto *files = qobject_cast<QFileDialog *>(dialog))
                              static_cast<QDialog *>(files)->accept();
                      });

    QCOMPARE(chosen, path);
    QCOMPARE(seen.size(), confirmOverwrite ? 2 : 1);
    QCOMPARE(seen.constFirst().title, QStringLiteral("Save Log"));
    if (confirmOverwrite)
        QVERIFY2(seen.constLast().text.contains(QStringLiteral("already exists")),
                 qPrintable(seen.constLast().text));
    // Choosing a name returns a path and nothing more: the existing file keeps its bytes.
    QCOMPARE(TestFiles::contentOf(path), QByteArray("earlier"));
}

// Where a row gives no title, the dialog is expected to show the product name instead.
void QtDialogsTest::dialogsShowTheNormalPointerAndATitle_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shownTitle");
    const QString product = QStringLiteral("TALMOREN TERMINAL");
    QTest::addRow("question without a title") << QStringLiteral("question") << QString() << product;
    QTest::addRow("question with a title")
        << QStringLiteral("question") << QStringLiteral("Baud Rate Change")
        << QStringLiteral("Baud Rate Change");
    QTest::addRow("message box") << QStringLiteral("message box") << QString() << product;
    QTest::addRow("save dialog") << QStringLiteral("save") << QStringLiteral("Export Terminal Log")
                                 << QStringLiteral("Export Terminal Log");
    QTest::addRow("open dialog") << QStringLiteral("open") << QStringLiteral("Select File")
                                 << QStringLiteral("Select File");
}

void QtDialogsTest::dialogsShowTheNormalPointerAndATitle() {
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, shownTitle);
    QtDialogs dialogs(GeneralModule::applicationName());
    QtFileDialogs fileDialogs(GeneralModule::applicationName());
    const auto show = [&] {
        if (kind == QLatin1String("question")) {
            MessageDialogRequest request;
            request.title = title;
            request.message = QStringLiteral("Restore the default preferences?");
            request.cancelVisible = true;
            dialogs.showMessageDialog(request);
        } else if (kind == QLatin1String("message box")) {
            dialogs.showMessageBox(QStringLiteral("Sorry."));
        } else if (kind == QLatin1String("save")) {
            // The first member of the request is the title; the rest are left empty.
            fileDialogs.chooseSaveFile({title, QString(), QString(), QString()});
        } else {
            fileDialogs.chooseOpenFile({title, QString(), QStringLiteral("Select"), QString()});
        }
    };

    // The application is busy (start-up sets the busy pointer) when the question comes.
    BusyPointer::set();
    const QList<Seen> seen = answerDialogs(show, closeDialog);
    // Read before `BusyPointer::clear()`, so this shows what the dialog left behind on closing.
    const QCursor *after = QApplication::overrideCursor();
    const Qt::CursorShape afterShape = after ? after->shape() : Qt::BitmapCursor;
    BusyPointer::clear();

    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.constFirst().title, shownTitle);
    // While the dialog waited, the busy pointer was replaced by the arrow. Afterwards it must be
    // back to the wait pointer.
    QCOMPARE(seen.constFirst().pointer, Qt::ArrowCursor);
    QCOMPARE(afterShape, Qt::WaitCursor);
}

QTEST_MAIN(QtDialogsTest)
#include "tst_qtdialogs.moc"
