#include "SimulatedDeviceFixture.h"
#include "TestFiles.h"

#include "core/records/SessionExporter.h"
#include "core/serial/ReadStamp.h"
#include "core/session/ArrivalTimes.h"
#include "menus/MenuBar.h"
#include "ui/SessionTextArea.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kTimeout = 10000;

// The simulated NV40's answer to "ver" typed and sent with its carriage return, echo included.
const QByteArray kVersionReply("ver\r\nNV40 firmware 4.02 (simulated)\r\nNV40>");

// Text a printout can be searched for, then every byte value, so a path that decodes, trims or
// converts line endings shows.
QByteArray deviceOutput() {
    return QByteArray("Pressure log 4711 begins\r\n") + TestFiles::everyByteValue() +
           QByteArray("\r\nPressure log 4711 ends\r\n");
}

// The simulator's "send" control line for the bytes: every byte escaped.
QString sendRequest(const QByteArray &bytes) {
    QString request = QStringLiteral("send ");
    for (const char byte : bytes)
        request += QStringLiteral("\\x%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
    return request;
}

// The text of the whole PDF, or a null string without pdftotext.
QString pdfText(const QString &path) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return QString();
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// The session's records driven through the window's own controls and menu items, with the
// device simulator on a pseudo-terminal: what the device sent must come out of the log, the
// export and the printout, and nothing of the connection details may take its place.
class TerminalWindowRecordsE2ETest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void liveLogHoldsExactlyWhatTheDeviceSent();
    void exportThroughTheMenuHoldsExactlyTheSession();
    void printThroughTheMenuShowsTheSession();
    void linesEvery400MillisecondsKeepTheirPace();

private:
    bool openSessionAndReceive(const QByteArray &bytes);
    void choose(const char *itemName);

    std::unique_ptr<SimulatedDeviceFixture> m_fixture;
    std::unique_ptr<TerminalWindow> m_window;
    QTemporaryDir m_folder;
};

void TerminalWindowRecordsE2ETest::init() {
    QVERIFY(m_folder.isValid());
    m_fixture = std::make_unique<SimulatedDeviceFixture>();
    SimulatorProcess &simulator = m_fixture->simulator;
    QVERIFY2(simulator.start(QStringLiteral("NV40"), 115200), qPrintable(simulator.errorString()));
    m_window = m_fixture->makeWindow();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(m_fixture->detect(*m_window));
}

void TerminalWindowRecordsE2ETest::cleanup() {
    m_window.reset();
    m_fixture.reset();
}

// The device sends the bytes; true once the session area ends with them.
bool TerminalWindowRecordsE2ETest::openSessionAndReceive(const QByteArray &bytes) {
    if (!m_fixture->simulator.request(sendRequest(bytes)).startsWith(QLatin1String("ok"))) {
        QTest::qFail("the simulator did not send", __FILE__, __LINE__);
        return false;
    }
    if (!QTest::qWaitFor(
            [this, &bytes] { return m_window->SessionLogTextArea->bytes().endsWith(bytes); },
            kTimeout)) {
        QTest::qFail("the bytes did not reach the session area", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// As a user picks the item from the menu bar, with the window in front.
void TerminalWindowRecordsE2ETest::choose(const char *itemName) {
    m_fixture->menuBar.refresh();
    QAction *item = m_fixture->menuBar.item(QLatin1String(itemName));
    QVERIFY(item);
    QVERIFY2(item->isEnabled(), itemName);
    item->trigger();
}

void TerminalWindowRecordsE2ETest::liveLogHoldsExactlyWhatTheDeviceSent() {
    const QString path = m_folder.filePath(QStringLiteral("session.log"));
    m_fixture->fileDialogs.queueSaveAnswer(path);

    m_window->SaveLogButton->click();
    QCOMPARE(m_window->SaveLogButton->text(), QStringLiteral("Stop Logging"));
    QVERIFY(openSessionAndReceive(deviceOutput()));
    QTest::keyClicks(m_window->CommandField, QStringLiteral("ver"));
    QTest::keyClick(m_window->CommandField, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->SessionLogTextArea->bytes().endsWith(kVersionReply),
                             kTimeout);
    m_window->SaveLogButton->click();
    QCOMPARE(m_window->SaveLogButton->text(), QStringLiteral("Resume Logging..."));

    const QByteArray received = deviceOutput() + kVersionReply;
    QCOMPARE(m_window->SessionLogTextArea->bytes(), received);
    const QByteArray logged = TestFiles::contentOf(path);
    const QByteArray startEnd(" ------------\r\r");
    const QByteArray stopStart("\r\r-- Log stopped ");
    QVERIFY2(logged.startsWith("\r-- Log started "), logged.left(40).constData());
    QVERIFY(logged.endsWith(" ------------\r"));
    const qsizetype bodyStart = logged.indexOf(startEnd) + startEnd.size();
    const qsizetype bodyEnd = logged.lastIndexOf(stopStart);
    QVERIFY(bodyStart >= startEnd.size() && bodyEnd >= bodyStart);
    QCOMPARE(logged.mid(bodyStart, bodyEnd - bodyStart), received);
    QCOMPARE(m_fixture->dialogs.asked.size(), 0);
    QCOMPARE(m_fixture->dialogs.messageBoxes, QStringList());
}

void TerminalWindowRecordsE2ETest::exportThroughTheMenuHoldsExactlyTheSession() {
    QVERIFY(openSessionAndReceive(deviceOutput()));
    const QString path = m_folder.filePath(QStringLiteral("export.txt"));
    m_fixture->fileDialogs.queueSaveAnswer(path);

    choose("FileExportTerminalLog");

    QCOMPARE(m_fixture->fileDialogs.saveRequests.size(), 1);
    QTRY_VERIFY(!m_window->session().exporter().isWriting());
    QCOMPARE(TestFiles::contentOf(path), deviceOutput());
    QCOMPARE(m_fixture->dialogs.messageBoxes, QStringList());
}

void TerminalWindowRecordsE2ETest::printThroughTheMenuShowsTheSession() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    QVERIFY(openSessionAndReceive(deviceOutput()));
    const QString path = m_folder.filePath(QStringLiteral("session.pdf"));
    m_fixture->printDialogs.queuePrintToPdf(path);

    choose("FilePrint");

    const QString text = pdfText(path);
    QVERIFY2(text.contains(QLatin1String("Pressure log 4711 begins")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Pressure log 4711 ends")), qPrintable(text));
    // The connection details of the connecting page are not the session.
    QVERIFY2(!text.contains(QLatin1String("Testing Baud Rate")), qPrintable(text));
    QCOMPARE(m_fixture->dialogs.messageBoxes, QStringList());
}

// A device that sends a line every 400 ms: the gutter and the times file both say so, to
// within 20 ms, and the log is byte for byte what the device sent. The test paces the device
// itself and notes when each line was written, so that on a loaded machine, where the device
// too may send late, the times are held to when the lines really went.
void TerminalWindowRecordsE2ETest::linesEvery400MillisecondsKeepTheirPace() {
    constexpr int kLines = 8;
    constexpr qint64 kInterval = 400;
    constexpr qint64 kTolerance = 20;
    const QString path = m_folder.filePath(QStringLiteral("paced.log"));
    choose("SessionTimeFormatSincePreviousLine");
    choose("SessionShowTimes");
    choose("SessionLogArrivalTimes");
    QVERIFY(m_window->SessionLogTextArea->timesShown());
    m_fixture->fileDialogs.queueSaveAnswer(path);
    m_window->SaveLogButton->click();
    QCOMPARE(m_window->SaveLogButton->text(), QStringLiteral("Stop Logging"));
    const SessionBuffer &text = m_window->session().sessionText();
    const qint64 before = text.size();

    // When each line was written: after the first moment, before the second.
    QList<std::pair<qint64, qint64>> written;
    QByteArray sent;
    QElapsedTimer pace;
    pace.start();
    for (int line = 1; line <= kLines; ++line) {
        QTest::qWait(int(std::max<qint64>(0, (line - 1) * kInterval - pace.elapsed())));
        const QByteArray bytes =
            QByteArray::number(line).rightJustified(8, '0') + " The quick brown fox\r\n";
        const qint64 from = ReadStamp::now().monotonicMs;
        QVERIFY(m_fixture->simulator
                    .request(QStringLiteral("send ") +
                             QString::fromLatin1(bytes).replace(QLatin1String("\r\n"),
                                                                QLatin1String("\\r\\n")))
                    .startsWith(QLatin1String("ok")));
        written.append({from, ReadStamp::now().monotonicMs});
        sent += bytes;
    }
    QTRY_VERIFY_WITH_TIMEOUT(text.size() - before == sent.size(), kTimeout);
    m_window->SaveLogButton->click();
    QCOMPARE(text.bytes().mid(before), sent);
    // The time between two lines is held to the time between their writes.
    const auto paced = [&](qsizetype line, qint64 gap) {
        const qint64 least = written.at(line).first - written.at(line - 1).second;
        const qint64 most = written.at(line).second - written.at(line - 1).first;
        return gap >= least - kTolerance && gap <= most + kTolerance;
    };

    // The gutter: each line's time since the one before.
    const ArrivalTimes &times = m_window->session().arrivalTimes();
    const qint64 first = text.lineAt(before);
    for (qsizetype line = 1; line < kLines; ++line) {
        const QString shown = times.lineTime(first + line);
        QVERIFY2(shown.startsWith(QLatin1Char('+')), qPrintable(shown));
        QVERIFY2(paced(line, qRound64(shown.mid(1).toDouble() * 1000)), qPrintable(shown));
    }

    // The log: exactly what the device sent, between its blocks.
    const QByteArray logged = TestFiles::contentOf(path);
    const QByteArray startEnd(" ------------\r\r");
    const qsizetype bodyStart = logged.indexOf(startEnd) + startEnd.size();
    const qsizetype bodyEnd = logged.lastIndexOf("\r\r-- Log stopped ");
    QCOMPARE(logged.mid(bodyStart, bodyEnd - bodyStart), sent);

    // The times file: the read that brought each line's first byte.
    QList<std::pair<qint64, qint64>> reads;
    const QList<QByteArray> lines = TestFiles::contentOf(path + ".times").split('\n');
    QCOMPARE(lines.first(), QByteArray("offset\ttime (UTC)\tevent"));
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 3 && fields.at(2) == "rx")
            reads.append(
                {fields.at(0).toLongLong(),
                 QDateTime::fromString(QString::fromLatin1(fields.at(1)), Qt::ISODateWithMs)
                     .toMSecsSinceEpoch()});
    }
    const auto readTime = [&reads](qint64 offset) {
        qint64 time = -1;
        for (const auto &[at, utcMs] : reads) {
            if (at <= offset)
                time = utcMs;
        }
        return time;
    };
    const qsizetype lineBytes = sent.size() / kLines;
    for (qsizetype line = 1; line < kLines; ++line) {
        const qint64 gap =
            readTime(bodyStart + line * lineBytes) - readTime(bodyStart + (line - 1) * lineBytes);
        QVERIFY2(paced(line, gap), qPrintable(QString::number(gap)));
    }
    QCOMPARE(m_fixture->dialogs.messageBoxes, QStringList());
}

QTEST_MAIN(TerminalWindowRecordsE2ETest)
#include "tst_terminalwindow_records_e2e.moc"
