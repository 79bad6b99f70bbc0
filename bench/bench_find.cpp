// Finds a word in a 100 MB session shown in a session area, as Find Next and Find Previous
// do, and prints how long the answer took, how long the event loop was kept busy at worst
// (the longest gap between the ticks of a 0 ms timer), and the time to select and show the
// match.

#include "NumberedLines.h"

#include "core/session/SessionBuffer.h"
#include "core/session/SessionSearch.h"
#include "ui/SessionTextArea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Decimal megabyte: the session is 100 × 1,000,000 = 100,000,000 bytes, and it is appended in
// pieces of this size.
constexpr qint64 kMegabyte = 1000 * 1000;

QByteArray deviceLines(qint64 size) {
    return numberedLines(
        size, " The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJ......\r\n");
}

// Runs one search to its answer, timing it and the event loop's longest stall, then times
// selecting the match and painting it.
void measure(SessionTextArea &area, const SessionBuffer &session, const char *label,
             const QByteArray &word, bool matchCase, SessionSearch::Direction direction,
             qint64 from) {
    SessionSearch search(session);
    qint64 found = -1;
    bool done = false;
    // Keeps the match's start offset; done ends the polling loop below.
    QObject::connect(&search, &SessionSearch::found, &search, [&](qint64 at, qint64, bool) {
        found = at;
        done = true;
    });
    // On no match, found stays -1, so nothing is selected and -1 is printed.
    QObject::connect(&search, &SessionSearch::notFound, &search, [&] { done = true; });

    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setInterval(0);
    // A 0 ms timer fires whenever the loop is free, so the longest gap between ticks is the
    // longest time the search held the loop.
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });

    QElapsedTimer total;
    total.start();
    sinceTick.start();
    ticker.start();
    search.start(word, matchCase, direction, from);
    // Returns only after found or notFound has fired.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const qint64 searchNs = total.nsecsElapsed();
    ticker.stop();

    QElapsedTimer showing;
    showing.start();
    if (found >= 0)
        area.selectAndShow(found, found + word.size());
    // repaint() paints at once rather than scheduling a paint, so showNs includes the painting.
    area.repaint();
    const qint64 showNs = showing.nsecsElapsed();
    std::printf("%-44s match at %10lld  answer %7.1f ms  longest block %5.1f ms  "
                "select and show %5.1f ms\n",
                label, static_cast<long long>(found), searchNs / 1e6, longestGapNs / 1e6,
                showNs / 1e6);
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const qint64 size = 100 * kMegabyte;
    SessionBuffer session;
    SessionTextArea area;
    area.setBuffer(session);
    area.resize(820, 389);
    area.show();
    QByteArray text = deviceLines(size);
    // Each replace overwrites 6 bytes without changing the size: "Needle" 200 bytes before the end
    // and "needle" at offset 300. Forward searches from 301 start past the lowercase one, and the
    // backward search from size - 200 with case matched can only find it.
    text.replace(size - 200, 6, "Needle");
    text.replace(300, 6, "needle");
    for (qint64 offset = 0; offset < size; offset += kMegabyte) {
        const QByteArray piece = text.mid(offset, kMegabyte);
        session.append(piece);
        area.showAppended();
    }
    // Releases this array's 100 MB before the searches are measured.
    text.clear();
    std::printf("session of %lld MB, %lld lines\n", static_cast<long long>(size / kMegabyte),
                static_cast<long long>(session.lineCount()));

    using Direction = SessionSearch::Direction;
    measure(area, session, "next from the top, near the end, match case", "Needle", true,
            Direction::Forward, 301);
    measure(area, session, "next from the top, near the end, any case", "NEEDLE", false,
            Direction::Forward, 301);
    measure(area, session, "previous from the end, near the top", "needle", true,
            Direction::Backward, size - 200);
    measure(area, session, "not there at all, any case", "haystack", false, Direction::Forward, 0);
    return 0;
}
