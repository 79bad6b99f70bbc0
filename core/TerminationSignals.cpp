/*
 * Turns SIGTERM, SIGHUP and SIGINT into a Qt signal on the event loop. The handler writes the
 * signal number as one byte into a non-blocking socket pair. A socket notifier on the other end
 * reads the byte and emits received. The write end sits in a file-scope variable because a handler
 * cannot reach the object. After the first byte is read, the earlier handlers come back, so a
 * repeated signal takes its previous action.
 */
#include "core/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t writeDescriptor = -1;

void handleSignal(int signalNumber) {
    // The write may change errno, so errno is put back for the interrupted code.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Non-blocking: a full socket already holds a signal that will be seen.
    [[maybe_unused]] const ssize_t written = ::write(writeDescriptor, &number, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {
    // If the pair cannot be made, no handler is installed and m_watching stays false, so nothing
    // is restored later.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_sockets) != 0)
        return;
    writeDescriptor = m_sockets[0];
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::Notifier_Activated);

    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        // A signal ignored at start stays ignored: nohup relies on it for SIGHUP.
        ::sigaction(kSignals[i], nullptr, &m_previous[i]);
        if (m_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
    m_watching = true;
}

TerminationSignals::~TerminationSignals() {
    restoreHandlers();
    writeDescriptor = -1;
    for (int descriptor : m_sockets) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

void TerminationSignals::restoreHandlers() {
    if (!m_watching)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    m_watching = false;
}

void TerminationSignals::Notifier_Activated() {
    unsigned char number = 0;
    const ssize_t got = ::read(m_sockets[1], &number, 1);
    if (got != 1)
        return;
    // Only the first signal is acted on; later bytes stay unread in the socket.
    m_notifier->setEnabled(false);
    restoreHandlers();
    Q_EMIT received(number);
}
