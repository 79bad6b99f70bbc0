// Fills a shown session area with 100 MB and prints how long the user waits for what a long
// session asks of it: scrolling to the top, the middle and the end, dragging the scroll bar,
// Page Up and Page Down at each of those places, making the window narrower and wider (the
// rows wrap again), Select All, Copy (time and memory) and reading the copied text back.
// Every time runs until the area has painted; the process's CPU time is printed beside it, as
// other work on the machine stretches the wall-clock figure.
//
// Without arguments each kind of text runs in a child process of its own, so that every
// memory figure starts from a fresh process.

#include "NumberedLines.h"
#include "ProcessFigures.h"

#include "core/session/SessionBuffer.h"
#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtWidgets/qtestsupport_widgets.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr qint64 kMegabyte = 1000 * 1000;
constexpr qint64 kPiece = kMegabyte;
const QSize kWindow(820, 389);

QByteArray sessionText(const QString &kind, qint64 size) {
    if (kind == QLatin1String("oneline"))
        return QByteArray(size, 'x');
    const QByteArray rich = "\tThe quick \x1b[1mbrown\x1b[0m fox \xc3\xa9 \xe4\xb8\xad jumps; "
                            "0123.......................";
    if (kind == QLatin1String("rich"))
        return numberedLines(size, rich + "\r\n");
    if (kind == QLatin1String("richline"))
        return numberedLines(size, rich + "  ");
    return numberedLines(
        size, " The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJ......\r\n");
}

// Counts the paints of the area's viewport, so that a figure is known to include one.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Bench {
    SessionTextArea &area;
    PaintCounter &counter;

    // Milliseconds from the action until the event loop has nothing left to do (the repaint
    // included).
    double timed(const char *label, const std::function<void()> &action) {
        QCoreApplication::processEvents();
        const int paintsBefore = counter.paints;
        const qint64 cpuBefore = ProcessFigures::cpuNanoseconds();
        QElapsedTimer timer;
        timer.start();
        action();
        QCoreApplication::processEvents();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const double cpuMs = double(ProcessFigures::cpuNanoseconds() - cpuBefore) / 1e6;
        std::printf("  %-40s %9.1f ms %9.1f ms CPU%s\n", label, ms, cpuMs,
                    counter.paints == paintsBefore ? "  (no paint)" : "");
        std::fflush(stdout);
        return ms;
    }

    void key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&area, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&area, &release);
    }

    void pages(const char *where) {
        timed(qPrintable(QStringLiteral("Page Down at %1").arg(QLatin1String(where))),
              [this] { key(Qt::Key_PageDown); });
        timed(qPrintable(QStringLiteral("Page Up at %1").arg(QLatin1String(where))),
              [this] { key(Qt::Key_PageUp); });
    }

    // Presses the mouse on the slider, moves it by dy in steps as a hand would, and lets go.
    void drag(int dy, int steps) {
        QScrollBar *bar = area.verticalScrollBar();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        const QPoint start =
            bar->style()
                ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
                .center();
        const auto send = [bar](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, bar->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (int step = 1; step <= steps; ++step) {
            send(QEvent::MouseMove, start + QPoint(0, dy * step / steps), Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        send(QEvent::MouseButtonRelease, start + QPoint(0, dy), Qt::NoButton);
    }
};

int runCase(const QString &kind, qint64 megabytes) {
    SessionBuffer session;
    SessionTextArea area;
    PaintCounter counter;
    area.viewport()->installEventFilter(&counter);
    area.setBuffer(session);
    area.resize(kWindow);
    area.show();
    if (!QTest::qWaitForWindowExposed(&area))
        return 1;
    const qint64 size = megabytes * kMegabyte;
    {
        const QByteArray text = sessionText(kind, size);
        for (qint64 offset = 0; offset < size; offset += kPiece) {
            session.append(text.mid(offset, kPiece));
            area.showAppended();
        }
    }
    QCoreApplication::processEvents();
    // The rows of the lines the fill scrolled past are counted once it pauses, as after a
    // flood; the session is measured once they are.
    QElapsedTimer counting;
    counting.start();
    const qint64 countingCpuBefore = ProcessFigures::cpuNanoseconds();
    while (area.hasEstimatedRows())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("rows counted after the fill: %.1f ms (CPU %.1f ms)\n",
                double(counting.nsecsElapsed()) / 1e6,
                double(ProcessFigures::cpuNanoseconds() - countingCpuBefore) / 1e6);
    QScrollBar *bar = area.verticalScrollBar();
    std::printf("%s: %lld MB, %lld lines, %d rows below the first page\n", qPrintable(kind),
                static_cast<long long>(megabytes), static_cast<long long>(session.lineCount()),
                bar->maximum());

    Bench bench{area, counter};
    bench.timed("scroll to the top", [bar] { bar->setValue(0); });
    bench.pages("the top");
    bench.timed("scroll to the middle", [bar] { bar->setValue(bar->maximum() / 2); });
    bench.pages("the middle");
    bench.timed("scroll to the end", [bar] { bar->setValue(bar->maximum()); });
    bench.pages("the end");
    bench.timed("drag the slider up a third", [&] { bench.drag(-kWindow.height() / 3, 10); });
    bench.timed("drag the slider down a sixth", [&] { bench.drag(kWindow.height() / 6, 10); });
    bench.timed("narrower (820 to 500 pixels)", [&] { area.resize(500, kWindow.height()); });
    bench.timed("wider (500 to 1000 pixels)", [&] { area.resize(1000, kWindow.height()); });
    bench.timed("back to 820 pixels", [&] { area.resize(kWindow); });
    bench.timed("narrower at the end", [&] {
        bar->setValue(bar->maximum());
        area.resize(600, kWindow.height());
    });
    bench.timed("Select All", [&] { area.selectAll(); });

    const qint64 residentBefore = ProcessFigures::statusKilobytes("VmRSS:");
    ProcessFigures::resetPeakMemory();
    bench.timed("Copy", [&] { area.copy(); });
    const qint64 copyPeak = ProcessFigures::statusKilobytes("VmHWM:");
    const qint64 copyResident = ProcessFigures::statusKilobytes("VmRSS:");
    std::printf("  %-40s %9.1f MiB peak, %.1f MiB held\n", "Copy's memory growth",
                double(copyPeak - residentBefore) / 1024,
                double(copyResident - residentBefore) / 1024);

    ProcessFigures::resetPeakMemory();
    QString pasted;
    bench.timed("read the clipboard's text",
                [&] { pasted = QGuiApplication::clipboard()->text(); });
    const qint64 pastePeak = ProcessFigures::statusKilobytes("VmHWM:");
    std::printf("  %-40s %9.1f MiB peak\n", "reading's memory growth",
                double(pastePeak - residentBefore) / 1024);
    QByteArray utf8;
    bench.timed("read it as UTF-8 bytes", [&] {
        utf8 = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    });

    // What the session shows, converted the simple way, for the check.
    const QString shown = session.decode(0, session.size());
    std::printf("  pasted %lld characters, %lld UTF-8 bytes; the text shown has %lld: %s\n",
                static_cast<long long>(pasted.size()), static_cast<long long>(utf8.size()),
                static_cast<long long>(shown.size()),
                pasted == shown && utf8 == shown.toUtf8() ? "equal" : "DIFFERENT");
    std::fflush(stdout);
    return pasted == shown ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3) {
        QApplication application(argc, argv);
        const QStringList arguments = QApplication::arguments();
        return runCase(arguments.at(1), arguments.at(2).toLongLong());
    }
    QCoreApplication application(argc, argv);
    int failures = 0;
    for (const char *kind : {"lines", "rich", "oneline", "richline"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kind), "100"});
        child.waitForFinished(-1);
        failures += child.exitCode() != 0 ? 1 : 0;
    }
    return failures;
}
