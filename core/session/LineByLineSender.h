#pragma once

#include "core/prefs/SendPacing.h"
#include "core/session/PacedLines.h"
#include "core/session/SendProgress.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;

// Sends text to a device one line at a time, each line with a carriage return in place of its
// own line end. Waiting for the prompt, the next line goes only once the device has echoed the
// last one and shown its prompt again, so a device with a small buffer never loses a byte;
// otherwise the lines go with fixed delays. A reply that matches the error pattern stops it, a
// line without a prompt in time asks what to do, and a lost connection pauses it until the user
// resumes at the first line no prompt confirmed. Time comes from a Clock, so tests drive it.
class LineByLineSender : public QObject {
    Q_OBJECT

public:
    // Written bytes go to write, which returns false when the port is not open.
    LineByLineSender(Clock &clock, std::function<bool(const QByteArray &)> write,
                     QObject *parent = nullptr);
    ~LineByLineSender() override;

    // Begins sending the lines of content, named name in what is shown and logged; prompts are
    // those a line waits for. False, with nothing sent, when a send is under way already.
    bool start(const QString &name, const QByteArray &content, const SendPacing &pacing,
               const QList<QByteArray> &prompts);
    bool isActive() const { return m_state != State::Idle; }
    SendProgress progress() const;
    // Everything the device sends while the send runs.
    void receive(const QByteArray &bytes);

    // After a line timed out: sends it again, or goes on with the next one.
    void retryLine();
    void skipLine();
    // Ends the send where it is; nothing more is written.
    void stop();
    // The connection was lost: nothing is written until resume().
    void pause();
    // The connection is back: Resume is offered at the first line no prompt confirmed.
    void offerResume();
    void resume();

Q_SIGNALS:
    void progressChanged();
    // The send is over: summary says how ("Sent 412 lines in 1 min 03 s", "Stopped at line 57:
    // ERR 12 bad value"), lineText is the text of the line it stopped at (empty when it
    // finished).
    void ended(const QString &summary, const QString &lineText);

private:
    enum class State { Idle, Writing, AwaitingPrompt, Delaying, TimedOut, Paused, ResumeOffered };

    // Writes until the send has to wait: for a delay, the device, or the event loop's turn.
    void advance();
    void lineConfirmed();
    void timerAction();
    void lineTimedOut();
    void checkReplyLines(const QByteArray &bytes);
    bool isEcho(const QByteArray &replyLine) const;
    void finish();
    void end(const QString &summary, const QString &lineText);
    qint64 activeMicroseconds() const;
    const PacedLines::Line &currentLine() const { return m_lines.at(m_index); }

    Clock &m_clock;
    std::function<bool(const QByteArray &)> m_write;
    std::unique_ptr<ClockTimer> m_stepTimer;
    std::unique_ptr<ClockTimer> m_timeoutTimer;

    State m_state = State::Idle;
    QString m_name;
    SendPacing m_pacing;
    QList<QByteArray> m_prompts;
    QRegularExpression m_errorMatcher;
    QList<PacedLines::Line> m_lines;
    int m_skipped = 0;
    // The line being sent, or the next to send; every line before it is confirmed.
    qsizetype m_index = 0;
    // How much of the current line is written, its carriage return counted as the last byte.
    qsizetype m_written = 0;
    // What the device sent since the current line's first byte went out, from its echo on
    // once the echo was seen.
    QByteArray m_received;
    bool m_echoSeen = false;
    // The reply line that has not ended yet, for the error pattern.
    QByteArray m_replyLine;
    qint64 m_startedAt = 0;
    qint64 m_pausedAt = 0;
    qint64 m_pausedFor = 0;
};
