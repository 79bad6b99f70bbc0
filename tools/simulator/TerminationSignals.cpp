/*
 * Installs handlers for SIGINT, SIGTERM and SIGHUP that write the signal's number as one byte into
 * a non-blocking pipe. A read notifier on the pipe's other end drains it on the event loop and
 * raises received once for each byte. The pipe is a file-scope global because a signal handler can
 * reach no object. The destructor restores default handling before it closes both ends.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};

void writeSignalNumber(int signalNumber) {
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Only write is called here, which is allowed inside a signal handler; if the pipe is full,
    // the byte is lost and the result is ignored.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {
    // If the pipe cannot be made, no handler is installed and m_notifier stays null, so the
    // signals keep their default action.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::Pipe_Activated);
    struct sigaction action {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // A negative end means the constructor installed nothing, so there is nothing to undo.
    if (gPipe[0] < 0)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TerminationSignals::Pipe_Activated() {
    unsigned char byte = 0;
    // The loop reads until the empty non-blocking pipe makes read fail, so signals that queued up
    // together are each emitted.
    while (::read(gPipe[0], &byte, 1) == 1)
        Q_EMIT received(byte);
}
