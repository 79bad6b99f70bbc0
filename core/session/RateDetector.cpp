#include "core/session/RateDetector.h"

#include "core/Clock.h"
#include "core/modules/UtilitiesModule.h"
#include "core/serial/BaudRateTable.h"
#include "core/session/PromptTest.h"

#include <algorithm>

RateDetector::RateDetector(Clock &clock, Port port, Listener listener)
    : m_clock(clock), m_port(std::move(port)), m_listener(std::move(listener)) {
    Timer1 = m_clock.createTimer([this] { Timer1_Action(); });
}

RateDetector::~RateDetector() = default;

void RateDetector::start() {
    currentTestIteration = 1;
    metaBuffer.clear();
    runCurrentTestIteration();
}

void RateDetector::stop() {
    Timer1->stop();
}

bool RateDetector::isSearching() const {
    // Armed from the moment a trial's carriage return is sent until the search ends.
    return Timer1->isActive();
}

qint64 RateDetector::foundRate() const {
    return status == TalmTermConnectionStatus::PromptRecognized ? m_trialRate : 0;
}

void RateDetector::runCurrentTestIteration() {
    m_trialRate = BaudRateTable::rateOfTrial(currentTestIteration);
    m_port.setRate(m_trialRate);
    m_listener.statusLine(QStringLiteral("Testing Baud Rate ") + QString::number(m_trialRate) +
                          QLatin1Char('\n'));
    // No timer is armed on this path, so isSearching turns false and the search ends here.
    if (!m_port.open()) {
        m_listener.portNotOpened();
        return;
    }
    // The quiet time runs from the carriage return: with ticks on time, those at 1 s and 2 s find
    // 1,000,000 and 2,000,000 µs, within 2,500,000, and the one at 3 s fails the trial.
    microsecondsWhenLastReceivedData = m_clock.microseconds();
    m_port.sendCarriageReturn();
    status = TalmTermConnectionStatus::AwaitingResponse;
    Timer1->start(kTimerPeriodMs);
}

void RateDetector::Timer1_Action() {
    performTimerAction();
}

void RateDetector::performTimerAction() {
    // Bytes of a trial that failed are dropped, so they cannot join the next trial's bytes into a
    // false prompt.
    if (m_clock.microseconds() - microsecondsWhenLastReceivedData > kQuietTimeMicroseconds) {
        status = TalmTermConnectionStatus::NoResponse;
        metaBuffer.clear();
    }
    switch (status) {
    case TalmTermConnectionStatus::NoResponse:
        m_listener.statusLine(QStringLiteral("Proper response not received at Baud Rate ") +
                              QString::number(m_trialRate) + QLatin1Char('\n'));
        // After the last trial no timer is armed and the port stays open at that trial's rate.
        if (currentTestIteration < BaudRateTable::trialCount()) {
            ++currentTestIteration;
            m_listener.statusLine(QStringLiteral("Continuing test: Part ") +
                                  QString::number(currentTestIteration) + QLatin1Char('\n'));
            runCurrentTestIteration();
        } else {
            m_listener.statusLine(QStringLiteral("Failed to detect the device's baud rate.\n"));
            m_listener.failed();
        }
        break;
    case TalmTermConnectionStatus::PromptRecognized:
        break;
    // Only here does a tick arm the next one: a new trial arms its own, and a recognized prompt
    // leaves the timer stopped.
    case TalmTermConnectionStatus::AwaitingResponse:
    case TalmTermConnectionStatus::NotStarted:
        Timer1->start(kTimerPeriodMs);
        break;
    default:
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Sorry, but the TalmTermConnectionStatus was not recognized at "
                           "TerminalWindow.PerformTimerAction: ") +
            QString::number(qint64(status)));
        break;
    }
}

qsizetype RateDetector::receive(const QByteArray &bytes) {
    // Any bytes, with or without a prompt, restart the quiet time and so lengthen the trial.
    microsecondsWhenLastReceivedData = m_clock.microseconds();
    if (!isSearching())
        return -1;
    const qsizetype previousSize = metaBuffer.size();
    metaBuffer.append(bytes);
    // The search begins up to kOverlap bytes before the new ones, so a prompt split across
    // receptions still matches.
    const qsizetype promptEnd =
        PromptTest::promptEnd(metaBuffer, PromptTest::searchStartAfterAppend(previousSize));
    if (promptEnd < 0)
        return -1;
    status = TalmTermConnectionStatus::PromptRecognized;
    // The tick would find the prompt and arm no other: the search ends here, so that a tick
    // held up by a busy event loop cannot find the quiet time long past and start a trial.
    Timer1->stop();
    // Counts only the new bytes: with 10 held and "\n>" at offsets 9 and 10, promptEnd is 11 and 1
    // is returned.
    return std::max<qsizetype>(promptEnd - previousSize, 0);
}
