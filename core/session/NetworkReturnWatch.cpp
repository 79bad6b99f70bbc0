/*
 * Retries a lost network connection on a growing delay: armNextTry() picks the delay from the try
 * count, tryAgain() calls Connect(), and the outcome comes at once as false or later through
 * ConnectFinished to connectFinished(). m_trying keeps connects the watch did not start from
 * counting.
 */
#include "core/session/NetworkReturnWatch.h"

#include "core/Clock.h"
#include "core/serial/SerialService.h"

#include <iterator>

NetworkReturnWatch::NetworkReturnWatch(Clock &clock, SerialConnection &connection,
                                       std::function<void()> reopened,
                                       std::function<void(const QString &reason)> notOpened)
    : m_connection(connection), m_reopened(std::move(reopened)), m_notOpened(std::move(notOpened)),
      m_timer(clock.createTimer([this] { tryAgain(); })) {
    m_finished = QObject::connect(&m_connection, &SerialConnection::ConnectFinished,
                                  [this](bool opened) { connectFinished(opened); });
}

NetworkReturnWatch::~NetworkReturnWatch() {
    // The lambda captures this, so it must not run once the watch is gone.
    QObject::disconnect(m_finished);
}

void NetworkReturnWatch::start() {
    m_waiting = true;
    m_trying = false;
    m_tries = 0;
    armNextTry();
}

void NetworkReturnWatch::stop() {
    m_waiting = false;
    m_trying = false;
    m_timer->stop();
}

void NetworkReturnWatch::armNextTry() {
    // Tries 0 to 3 wait 1, 2, 4 and 8 s; every later one waits 10 s.
    const int delay =
        m_tries < int(std::size(kFirstDelays)) ? kFirstDelays[m_tries] : kLaterDelayMilliseconds;
    ++m_tries;
    m_timer->start(delay);
}

void NetworkReturnWatch::tryAgain() {
    if (!m_waiting)
        return;
    m_trying = true;
    // False means the connect failed at once; true leaves the outcome to ConnectFinished.
    if (!m_connection.Connect()) {
        m_trying = false;
        m_notOpened(m_connection.errorString());
        armNextTry();
    }
}

void NetworkReturnWatch::connectFinished(bool opened) {
    if (!m_waiting || !m_trying)
        return;
    m_trying = false;
    if (opened) {
        stop();
        m_reopened();
        return;
    }
    m_notOpened(m_connection.errorString());
    armNextTry();
}
