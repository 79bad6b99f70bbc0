#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;

// Finds a device's rate by itself. Each trial, from the fastest detection rate down, opens the
// port at its rate, sends a carriage return and waits for the device's prompt; a trial fails
// at the first tick that finds the line quiet for longer than the quiet time, and the next one
// starts. A port that does not open ends the search, and so does the last trial failing, after
// which the rate is to be chosen by hand.
class RateDetector {
public:
    static constexpr int kTimerPeriodMs = 1000;
    static constexpr qint64 kQuietTimeMicroseconds = 2500000;

    // What a trial does to the port; each runs at once.
    struct Port {
        // Closes the port and sets the rate it opens at next.
        std::function<void(qint64 rate)> setRate;
        // False when the port does not open.
        std::function<bool()> open;
        std::function<void()> sendCarriageReturn;
    };

    // What the search tells as it goes.
    struct Listener {
        // A status line for the details, with its line feed.
        std::function<void(const QString &line)> statusLine;
        // A trial's port did not open: the search has ended.
        std::function<void()> portNotOpened;
        // The last trial went unanswered: the search has ended, and the port is still open at
        // that trial's rate.
        std::function<void()> failed;
    };

    RateDetector(Clock &clock, Port port, Listener listener);
    ~RateDetector();

    // Starts again from trial 1, with nothing received.
    void start();
    // Ends the search where it stands: no tick follows, and nothing received is searched.
    void stop();
    // A trial waits on its port: what arrives is searched for the prompt.
    bool isSearching() const;
    // Bytes received, and with them the end of the quiet. Returns how many of them, up to the
    // end of the prompt, the search took, or -1 when they hold no prompt (or no search is
    // under way to look).
    qsizetype receive(const QByteArray &bytes);
    // The rate whose trial saw the prompt, or 0.
    qint64 foundRate() const;

private:
    // Where the search stands.
    enum class TalmTermConnectionStatus : qint64 {
        NotStarted = 0,
        PromptRecognized = 1,
        NoResponse = 2,
        AwaitingResponse = 3,
    };

    void runCurrentTestIteration();
    void Timer1_Action();
    void performTimerAction();

    Clock &m_clock;
    Port m_port;
    Listener m_listener;
    std::unique_ptr<ClockTimer> Timer1;
    TalmTermConnectionStatus status = TalmTermConnectionStatus::NotStarted;
    qint64 currentTestIteration = 0;
    // The rate of the trial under way.
    qint64 m_trialRate = 0;
    // Everything received since the trial's quiet time last ran out: a prompt split across
    // receptions still matches.
    QByteArray metaBuffer;
    qint64 microsecondsWhenLastReceivedData = 0;
};
