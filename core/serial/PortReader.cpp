/*
 * A thread of its own polls a non-blocking descriptor together with an eventfd, reads into blocks
 * under m_mutex and stamps each wake-up's reads; the owner's thread calls take() or discard() and
 * is told through the announce callback, which runs outside the mutex. The chunks, stamps, held
 * count, failure and announce flags are all shared under m_mutex. When m_held reaches m_mostHeld
 * the descriptor is left out of poll() until take() or discard() wakes the thread. start() stops
 * any earlier thread first, and stop() joins before the eventfd is closed.
 */
#include "core/serial/PortReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads go straight into blocks of this size, which the owner takes whole: a flood is handed
// over without copying, and a pseudo-terminal's 4 KiB reads fill a block in a few wake-ups.
constexpr qsizetype kChunk = 128 * 1024;
// A block with less room than one read of a terminal is closed and a new one begun.
constexpr qsizetype kLeastRoom = 4096;

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

PortReader::PortReader(std::chrono::milliseconds frame, Announce announce, qint64 mostHeld)
    : m_frame(frame), m_announce(std::move(announce)), m_mostHeld(mostHeld) {}

bool PortReader::lineHungUp(int descriptor) {
    pollfd port{descriptor, POLLIN, 0};
    return ::poll(&port, 1, 0) > 0 && (port.revents & POLLHUP);
}

PortReader::~PortReader() {
    stop();
}

bool PortReader::start(int descriptor, QString *error, Source source) {
    // An earlier thread is joined before the shared state is reset, so it cannot read into the new
    // run's store.
    stop();
    m_source = source;
    {
        const std::lock_guard lock(m_mutex);
        m_chunks.clear();
        m_stamps.clear();
        m_held = 0;
        m_announced = false;
        m_lastAnnounce = Clock::time_point();
        m_failed = false;
        m_failure.clear();
        m_hungUp = false;
        m_stopping = false;
    }
    // Non-blocking, so neither wakeThread() nor the drain in run() ever waits; the counter adds
    // up, and one read clears every pending wake.
    m_wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeDescriptor < 0) {
        *error = systemReason(errno);
        return false;
    }
    try {
        m_thread = std::thread([this, descriptor] { run(descriptor); });
    } catch (const std::system_error &failure) {
        *error = QString::fromLocal8Bit(failure.what());
        ::close(m_wakeDescriptor);
        m_wakeDescriptor = -1;
        return false;
    }
    return true;
}

void PortReader::stop() {
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // The wake that follows leaves the eventfd readable, so a thread that checked m_stopping
        // just before this still returns from poll() at once.
        m_stopping = true;
    }
    wakeThread();
    m_thread.join();
    ::close(m_wakeDescriptor);
    m_wakeDescriptor = -1;
}

qint64 PortReader::held() const {
    const std::lock_guard lock(m_mutex);
    return m_held;
}

PortReader::Taken PortReader::take(qint64 most) {
    Taken taken;
    bool wasFull = false;
    {
        const std::lock_guard lock(m_mutex);
        // A full store kept the descriptor out of poll(), so once bytes are taken the thread must
        // be woken to read again.
        wasFull = m_held >= m_mostHeld;
        while (!m_chunks.empty() && (most < 0 || taken.bytes.size() < most)) {
            QByteArray &front = m_chunks.front();
            // With a 100-byte front block, most 150 and 120 bytes already taken, wanted is 30 and
            // the block is cut instead of popped.
            const qsizetype wanted =
                most < 0 ? front.size()
                         : std::min<qsizetype>(front.size(), most - taken.bytes.size());
            if (wanted == front.size()) {
                if (taken.bytes.isEmpty())
                    taken.bytes = std::move(front);
                else
                    taken.bytes += front;
                m_chunks.pop_front();
            } else {
                taken.bytes += QByteArrayView(front).first(wanted);
                front.remove(0, wanted);
            }
            m_held -= wanted;
        }
        // The stamps' sizes add up to m_held, so front() always exists here: stamps of 300 and 500
        // bytes and 400 taken give 300 and 100, leaving 400 in the second.
        for (qint64 stamped = 0; stamped < taken.bytes.size();) {
            ReadStamp &front = m_stamps.front();
            const qint64 part = std::min(front.size, taken.bytes.size() - stamped);
            taken.stamps.append({part, front.utcMs, front.monotonicMs});
            stamped += part;
            front.size -= part;
            if (front.size == 0)
                m_stamps.pop_front();
        }
        taken.more = !m_chunks.empty();
        // Told again only for bytes read after this, whose frame starts now.
        if (!taken.more)
            m_announced = false;
        // The failure is handed over only with the last bytes, so the owner has everything read
        // before it.
        taken.failed = !taken.more && m_failed;
        taken.hungUp = taken.failed && m_hungUp;
        taken.failure = taken.failed ? m_failure : QString();
    }
    if (wasFull)
        wakeThread();
    return taken;
}

void PortReader::discard(const std::function<void()> &flushKernel) {
    bool wasFull = false;
    {
        const std::lock_guard lock(m_mutex);
        // Run under the mutex that every read also takes, so no read lands between the kernel
        // flush and the clearing.
        flushKernel();
        wasFull = m_held >= m_mostHeld;
        m_chunks.clear();
        m_stamps.clear();
        m_held = 0;
    }
    if (wasFull)
        wakeThread();
}

void PortReader::run(int descriptor) {
    for (;;) {
        // Rebuilt each turn because poll() overwrites revents and the port's entry may have been
        // set to -1.
        pollfd watched[2] = {{m_wakeDescriptor, POLLIN, 0}, {descriptor, POLLIN, 0}};
        int timeout = -1;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            // A negative descriptor is left out of poll().
            if (m_held >= m_mostHeld)
                watched[1].fd = -1;
            // Negative when there is nothing to announce, so only bytes or a wake end the wait.
            timeout = pollTimeoutMs(Clock::now());
        }
        // On EINTR the revents stay 0, so nothing is read and the loop polls again.
        if (::poll(watched, 2, timeout) < 0 && errno != EINTR) {
            recordFailure(systemReason(errno), false);
            break;
        }
        if (watched[0].revents & POLLIN) {
            eventfd_t count = 0;
            ::eventfd_read(m_wakeDescriptor, &count);
        }
        if (watched[1].fd >= 0 && watched[1].revents != 0 &&
            !readAvailable(descriptor, watched[1].revents))
            break;
        bool announce = false;
        {
            const std::lock_guard lock(m_mutex);
            announce = announceDue(Clock::now());
        }
        // Called outside the mutex, so the callback never runs while the store is locked.
        if (announce)
            m_announce();
    }
    // After a failure, one more announce lets the owner learn of it at once.
    bool announce = false;
    {
        const std::lock_guard lock(m_mutex);
        announce = announceDue(Clock::now());
    }
    if (announce)
        m_announce();
}

bool PortReader::readAvailable(int descriptor, short events) {
    if (events & (POLLERR | POLLNVAL)) {
        // An error with bytes still waiting comes with POLLIN too: those are read first.
        if (!(events & POLLIN) && m_source == Source::Stream && (events & POLLERR)) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size);
            recordFailure(systemReason(error != 0 ? error : EIO), false);
            return false;
        }
        if (!(events & POLLIN)) {
            recordFailure(events & POLLNVAL ? systemReason(EBADF) : systemReason(EIO),
                          lineHungUp(descriptor));
            return false;
        }
    }
    // Everything this wake-up reads left the kernel now.
    const ReadStamp stamp = ReadStamp::now();
    for (;;) {
        ssize_t got = 0;
        int error = 0;
        qsizetype room = 0;
        {
            const std::lock_guard lock(m_mutex);
            // Once full, the rest stays in the kernel; this is not a failure.
            if (m_held >= m_mostHeld)
                return true;
            // A block at 126 KiB has 2 KiB of room, under kLeastRoom, so a new block is begun.
            if (m_chunks.empty() || kChunk - m_chunks.back().size() < kLeastRoom) {
                m_chunks.emplace_back();
                m_chunks.back().reserve(kChunk);
            }
            QByteArray &tail = m_chunks.back();
            const qsizetype before = tail.size();
            room = kChunk - before;
            // Grown to full size so read() writes straight into the reserved block, then shrunk to
            // what arrived; a failed read leaves the size at before.
            tail.resize(kChunk);
            got = ::read(descriptor, tail.data() + before, size_t(room));
            error = errno;
            tail.resize(before + std::max<ssize_t>(got, 0));
            // An empty block is never kept, because announceDue() and pollTimeoutMs() take any
            // chunk as bytes waiting.
            if (tail.isEmpty())
                m_chunks.pop_back();
            if (got > 0) {
                m_held += got;
                stampRead(stamp, got);
            }
        }
        // A terminal hands over what it holds in one read, so a short read has emptied it.
        if (got > 0 && got < room)
            return true;
        // A read that filled all the room may have left more behind, so reading goes on; EINTR is
        // retried.
        if (got > 0 || (got < 0 && error == EINTR))
            continue;
        if (m_source == Source::Stream) {
            if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK))
                return true;
            // The other side has ended the stream: its last bytes were read before.
            recordFailure(got == 0 ? QString() : systemReason(error), got == 0);
            return false;
        }
        // A terminal reads 0 both when empty and when hung up, so POLLHUP or another poll() tells
        // them apart.
        const bool hangUp = (events & POLLHUP) || lineHungUp(descriptor);
        if (!hangUp && (got == 0 || error == EAGAIN || error == EWOULDBLOCK))
            return true;
        // A hang-up that showed up as 0 or EAGAIN has no system reason.
        recordFailure(got == 0 || error == EAGAIN ? QString() : systemReason(error), hangUp);
        return false;
    }
}

void PortReader::stampRead(const ReadStamp &stamp, qint64 got) {
    if (!m_stamps.empty() && m_stamps.back().utcMs == stamp.utcMs &&
        m_stamps.back().monotonicMs == stamp.monotonicMs)
        m_stamps.back().size += got;
    else
        m_stamps.push_back({got, stamp.utcMs, stamp.monotonicMs});
}

void PortReader::recordFailure(const QString &reason, bool hangUp) {
    const std::lock_guard lock(m_mutex);
    m_failed = true;
    m_hungUp = hangUp;
    m_failure = reason;
}

bool PortReader::announceDue(Clock::time_point now) {
    // A failure with nothing held is still announced.
    if (m_announced || (m_chunks.empty() && !m_failed))
        return false;
    // A failure is told at once: what came before it is safe here already.
    if (!m_failed && !m_announceAtOnce && now - m_lastAnnounce < m_frame)
        return false;
    m_announced = true;
    m_lastAnnounce = now;
    return true;
}

int PortReader::pollTimeoutMs(Clock::time_point now) const {
    // Nothing to time when the owner has already been told or nothing is held.
    if (m_announced || m_chunks.empty())
        return -1;
    if (m_announceAtOnce)
        return 0;
    const auto left = m_lastAnnounce + m_frame - now;
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up so the thread never wakes before the frame ends: 2.3 ms left waits 3 ms.
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void PortReader::setAnnounceAtOnce(bool atOnce) {
    {
        const std::lock_guard lock(m_mutex);
        m_announceAtOnce = atOnce;
    }
    // Bytes held for the end of the frame go now.
    wakeThread();
}

void PortReader::wakeThread() {
    // Before start() and after stop() there is no eventfd, so nothing is written.
    if (m_wakeDescriptor >= 0)
        ::eventfd_write(m_wakeDescriptor, 1);
}
