// Exports a 100 MB session of a real terminal window through its menu item, as File > Export
// Session Log... does, and prints how long until the file was complete, the longest time the
// event loop was kept busy meanwhile (the longest gap between the ticks of a 0 ms timer), and
// whether the file holds exactly the session as it was when the export was chosen, although
// the device goes on sending while it is written.
//
//     bench_export [megabytes] [folder]     # 100 MB into a temporary folder under the current one

#include "NumberedLines.h"
#include "TerminalWindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kMegabyte = 1000 * 1000;
constexpr qint64 kPiece = kMegabyte;
constexpr int kBudgetMs = 120 * 1000;

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const qint64 size =
        qint64((arguments.size() > 1 ? arguments.at(1).toDouble() : 100) * kMegabyte);
    QTemporaryDir folder(QDir(arguments.size() > 2 ? arguments.at(2) : QDir::currentPath())
                             .filePath(QStringLiteral("bench-export-XXXXXX")));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    TerminalWindowFixture fixture;
    fixture.serial.addPort(QStringLiteral("ttyS0"));
    fixture.simulateDevice(115200);
    std::unique_ptr<TerminalWindow> window = fixture.makeWindow();
    window->show();
    window->ContinueButton->click();
    fixture.clock.advanceMs(100);
    if (window->currentPage() != TerminalWindow::kSessionPage) {
        std::fprintf(stderr, "the session did not open\n");
        return 1;
    }
    FakeSerialConnection &device = *fixture.serial.lastConnection();
    const QByteArray session =
        numberedLines(size, " The quick brown fox jumps over the lazy dog; 0123456789 ...\r\n");
    for (qint64 at = 0; at < session.size(); at += kPiece)
        device.receive(session.mid(at, kPiece));
    QCoreApplication::processEvents();

    const QString path = folder.filePath(QStringLiteral("export.txt"));
    fixture.fileDialogs.queueSaveAnswer(path);
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
        // The device goes on sending: none of it belongs in the file.
        device.receive("more\r\n");
    });
    QElapsedTimer total;
    QTimer::singleShot(0, window.get(), [&] {
        total.start();
        window->_FileExportTerminalLog_Action();
    });
    sinceTick.start();
    ticker.start();
    QElapsedTimer budget;
    budget.start();
    // The file takes its name only once it is whole.
    while (QFileInfo(path).size() < session.size() && budget.elapsed() < kBudgetMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const qint64 totalNs = total.nsecsElapsed();
    ticker.stop();

    const bool exact = readFile(path) == session && fixture.dialogs.messageBoxes.isEmpty();
    std::printf("export of %lld MB to %s: file complete after %.1f ms, longest block %.1f ms, %s\n",
                static_cast<long long>(size / kMegabyte),
                qPrintable(QDir::toNativeSeparators(path)), totalNs / 1e6, longestGapNs / 1e6,
                exact ? "exact" : "NOT EXACT");
    return exact ? 0 : 1;
}
