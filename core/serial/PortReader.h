#pragma once

#include "core/serial/ReadStamp.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Reads a port's descriptor on a thread of its own, as soon as the kernel has bytes, and keeps
// them until the owner takes them. The kernel throws away what is unread when a line hangs up
// (a device that reboots, an adapter pulled out), so reading must never wait for the window:
// not for a frame, a paint, a modal dialog or a file being written.
//
// The owner is told at most once a frame that there is something to take: the first bytes
// after a quiet frame at once, then at the end of each frame that brought more. A failure is
// told at once. Telling happens on the reading thread; the owner hands it to its own thread.
class PortReader {
public:
    // Called on the reading thread; must only post to the owner's thread.
    using Announce = std::function<void()>;

    struct Taken {
        QByteArray bytes;
        // When the bytes were read, in order; their sizes add up to the bytes'.
        QList<ReadStamp> stamps;
        // More is waiting than was asked for: take again after the event loop's turn.
        bool more = false;
        // The port failed after these bytes; nothing more will be read.
        bool failed = false;
        // The line hung up (an unplugged adapter, a closed pseudo-terminal).
        bool hungUp = false;
        // The system's reason when it did not hang up.
        QString failure;
    };

    // Far more than a serial line brings while a window is held up, so that only a pseudo-
    // terminal flooding a stalled window ever meets it: the kernel then holds the rest back.
    static constexpr qint64 kMostHeld = 64 * 1024 * 1024;

    PortReader(std::chrono::milliseconds frame, Announce announce, qint64 mostHeld = kMostHeld);

    // Whether the line behind the descriptor has hung up. A terminal that waits for no byte
    // (VMIN and VTIME 0) reads a hung-up line as it reads an empty one; poll() tells them apart.
    static bool lineHungUp(int descriptor);
    PortReader(const PortReader &) = delete;
    PortReader &operator=(const PortReader &) = delete;
    ~PortReader();

    // What the descriptor is: a terminal reads nothing where a stream (a connected socket)
    // has ended.
    enum class Source { Terminal, Stream };

    // Starts reading the descriptor, which must be non-blocking; forgets what an earlier run
    // left. False (with the system's reason) when no thread could be started. A stream that
    // ends counts as a line that hangs up.
    bool start(int descriptor, QString *error, Source source = Source::Terminal);
    // Stops reading and waits for the thread; what was read stays to be taken.
    void stop();
    // Bytes read and not yet taken.
    qint64 held() const;
    // Takes up to most bytes in the order read (all of them when most is negative).
    Taken take(qint64 most = -1);
    // While true, every read is told at once instead of once a frame.
    void setAnnounceAtOnce(bool atOnce);
    // Drops everything read so far, with flushKernel run while no read can happen, so that no
    // byte from before the flush arrives after it.
    void discard(const std::function<void()> &flushKernel);

private:
    using Clock = std::chrono::steady_clock;

    void run(int descriptor);
    // Reads what the kernel holds; false when the port failed, which is then recorded.
    bool readAvailable(int descriptor, short events);
    // With m_mutex held: got bytes were read at the moment of stamp.
    void stampRead(const ReadStamp &stamp, qint64 got);
    void recordFailure(const QString &reason, bool hangUp);
    // With m_mutex held: whether to tell the owner now, and when otherwise.
    bool announceDue(Clock::time_point now);
    int pollTimeoutMs(Clock::time_point now) const;
    void wakeThread();

    const Clock::duration m_frame;
    const Announce m_announce;
    const qint64 m_mostHeld;
    std::thread m_thread;
    // Wakes the thread from poll(): to stop, or to read again once the owner has taken from a
    // full store.
    int m_wakeDescriptor = -1;

    mutable std::mutex m_mutex;
    std::deque<QByteArray> m_chunks;
    std::deque<ReadStamp> m_stamps;
    qint64 m_held = 0;
    bool m_announced = false;
    Clock::time_point m_lastAnnounce;
    bool m_failed = false;
    QString m_failure;
    bool m_hungUp = false;
    bool m_stopping = false;
    bool m_announceAtOnce = false;
    Source m_source = Source::Terminal;
};
