// Appends a device stream to a shown session area in 4 KiB pieces, as a flood
// of receptions would, letting the event loop paint after every piece, and
// prints the throughput, the peak memory growth, the longest event-loop block
// and the time to repaint the end. A plain QPlainTextEdit is measured the same
// way for comparison.
//
// Without arguments every case runs in a child process of its own, so that
// each peak memory figure starts from a fresh process.

#include "ProcessFigures.h"
#include "core/session/ConnectionMark.h"
#include "core/session/SessionBuffer.h"
#include "ui/SessionFont.h"
#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QtWidgets/qtestsupport_widgets.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

#include <time.h>

namespace {

constexpr qsizetype kPieceSize = 4096;
constexpr qint64 kMegabyte = 1000 * 1000;
constexpr int kRepaints = 5;
constexpr qint64 kMarkedBytes = 5 * kMegabyte;

// 80-column lines: 78 characters and CR LF, numbered so no two are alike.
// Rich lines also hold a tab, an escape sequence, an accented letter and a
// wide character, which are laid out cell by cell.
QByteArray nextLines(QByteArray &pending, qint64 &lineNumber, qsizetype size, bool rich) {
    while (pending.size() < size) {
        QByteArray line = QByteArray::number(lineNumber++).rightJustified(8, '0');
        line.append(rich ? "\tThe quick \x1b[1mbrown\x1b[0m fox \xc3\xa9 \xe4\xb8\xad jumps; 0123"
                         : " The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJ");
        line.append(QByteArray(78 - line.size(), '.'));
        line.append("\r\n");
        pending.append(line);
    }
    QByteArray piece = pending.left(size);
    pending.remove(0, size);
    return piece;
}

// Random bytes: mostly marks, with controls, line breaks, broken and whole UTF-8 sequences and
// characters of many scripts, each drawn on its own.
QByteArray randomBytes(std::mt19937 &generator, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype at = 0; at < size; ++at)
        bytes[at] = char(generator() & 0xFF);
    return bytes;
}

int runCase(const QString &areaKind, const QString &textKind, double megabytes, int budgetSeconds) {
    std::unique_ptr<QAbstractScrollArea> area;
    std::function<void(const QByteArray &)> append;
    std::function<qint64()> held;
    if (areaKind == QLatin1String("session") || areaKind == QLatin1String("marked")) {
        auto *session = new SessionTextArea;
        area.reset(session);
        auto buffer = std::make_shared<SessionBuffer>();
        session->setBuffer(*buffer);
        // A connection lost and restored every few megabytes: the rows of the marks go with
        // the stream.
        const bool marked = areaKind == QLatin1String("marked");
        auto marks = std::make_shared<QList<ConnectionMark>>();
        append = [session, buffer, marked, marks](const QByteArray &piece) {
            const qint64 before = buffer->size();
            buffer->append(piece);
            session->showAppended();
            if (marked && before / kMarkedBytes != buffer->size() / kMarkedBytes) {
                const QDateTime now = QDateTime::currentDateTime();
                marks->append({ConnectionMark::Kind::Lost, buffer->size(), now});
                marks->append({ConnectionMark::Kind::Restored, buffer->size(), now});
                session->showConnectionMarks(*marks);
            }
        };
        held = [session] { return qint64(session->byteCount()); };
    } else {
        auto *plain = new QPlainTextEdit;
        area.reset(plain);
        plain->setReadOnly(true);
        plain->setFont(SessionFont::font());
        plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        append = [plain](const QByteArray &piece) {
            QString text = QString::fromLatin1(piece);
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            plain->moveCursor(QTextCursor::End);
            plain->insertPlainText(text);
            plain->verticalScrollBar()->setValue(plain->verticalScrollBar()->maximum());
        };
        held = [plain] { return qint64(plain->document()->characterCount()); };
    }
    area->resize(820, 389);
    area->show();
    if (!QTest::qWaitForWindowExposed(area.get()))
        return 1;
    QCoreApplication::processEvents();

    const qint64 target = qint64(megabytes * kMegabyte);
    QByteArray pending;
    qint64 lineNumber = 0;
    std::mt19937 generator(11);
    const QByteArray unbroken(kPieceSize, 'x');
    const qint64 baseKilobytes = ProcessFigures::statusKilobytes("VmRSS:");
    ProcessFigures::resetPeakMemory();

    qint64 appended = 0;
    qint64 busyNanoseconds = 0;
    qint64 longestNanoseconds = 0;
    bool stoppedByBudget = false;
    qint64 cpuNanoseconds = 0;
    QElapsedTimer step;
    while (appended < target) {
        const qsizetype size = qsizetype(std::min<qint64>(kPieceSize, target - appended));
        QByteArray piece;
        if (textKind == QLatin1String("oneline"))
            piece = unbroken.left(size);
        else if (textKind == QLatin1String("random"))
            piece = randomBytes(generator, size);
        else
            piece = nextLines(pending, lineNumber, size, textKind == QLatin1String("rich"));
        const qint64 cpuBefore = ProcessFigures::cpuNanoseconds();
        step.start();
        append(piece);
        QCoreApplication::processEvents();
        const qint64 took = step.nsecsElapsed();
        cpuNanoseconds += ProcessFigures::cpuNanoseconds() - cpuBefore;
        busyNanoseconds += took;
        longestNanoseconds = std::max(longestNanoseconds, took);
        appended += piece.size();
        if (busyNanoseconds > qint64(budgetSeconds) * 1000 * 1000 * 1000) {
            stoppedByBudget = appended < target;
            break;
        }
    }
    const qint64 peakKilobytes = ProcessFigures::statusKilobytes("VmHWM:");

    qint64 repaintNanoseconds = -1;
    for (int repaint = 0; repaint < kRepaints; ++repaint) {
        step.start();
        area->viewport()->repaint();
        const qint64 took = step.nsecsElapsed();
        repaintNanoseconds = repaintNanoseconds < 0 ? took : std::min(repaintNanoseconds, took);
    }

    const double appendedMegabytes = double(appended) / kMegabyte;
    const double growthPerMegabyte =
        double(peakKilobytes - baseKilobytes) * 1024 / double(std::max<qint64>(1, appended));
    std::printf("%-8s %-8s %9.2f %9.1f %9.1f %12.2f %11.1f %11.2f %10lld%s\n", qPrintable(areaKind),
                qPrintable(textKind), appendedMegabytes,
                appendedMegabytes / (double(busyNanoseconds) / 1e9),
                appendedMegabytes / (double(cpuNanoseconds) / 1e9), growthPerMegabyte,
                double(longestNanoseconds) / 1e6, double(repaintNanoseconds) / 1e6,
                static_cast<long long>(held()),
                stoppedByBudget ? "  (stopped at the time budget)" : "");
    std::fflush(stdout);
    return 0;
}

int runAll(const QString &program) {
    // The plain editor gets a time budget: it slows down as it grows.
    const QList<QStringList> cases = {
        {"session", "lines", "10", "600"},
        {"session", "lines", "100", "600"},
        {"session", "oneline", "1.048576", "600"},
        {"session", "rich", "10", "600"},
        {"session", "random", "10", "600"},
        {"marked", "lines", "100", "600"},
        {"plain", "lines", "10", "60"},
        {"plain", "lines", "100", "60"},
        {"plain", "oneline", "1.048576", "60"},
    };
    std::printf("%-8s %-8s %9s %9s %9s %12s %11s %11s %10s\n", "area", "text", "MB", "MB/s",
                "cpu MB/s", "mem x bytes", "longest ms", "repaint ms", "held");
    std::fflush(stdout);
    int failures = 0;
    for (const QStringList &arguments : cases) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(program, arguments);
        child.waitForFinished(-1);
        failures += child.exitCode() != 0 ? 1 : 0;
    }
    return failures;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 5) {
        QApplication application(argc, argv);
        const QStringList arguments = QApplication::arguments();
        return runCase(arguments.at(1), arguments.at(2), arguments.at(3).toDouble(),
                       arguments.at(4).toInt());
    }
    QCoreApplication application(argc, argv);
    return runAll(QCoreApplication::applicationFilePath());
}
