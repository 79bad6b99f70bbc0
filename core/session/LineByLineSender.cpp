/*
 * Drives a paced send as a small state machine: start() filters the file's lines, and advance()
 * writes pieces through the write callback until it must wait, leaving the step timer, the
 * device's replies through receive(), or the timeout timer to carry it on. Each line is confirmed
 * by lineConfirmed(), either at once or, when waiting for the prompt, once receive() has seen its
 * echo and a prompt after it. Replies are also checked line by line against the error pattern,
 * which ends the send through end(). pause(), offerResume() and resume() only act in that order,
 * and the time spent paused is left out of the rate shown.
 */
#include "core/session/LineByLineSender.h"

#include "core/Clock.h"

namespace {

constexpr char kCarriageReturn = '\r';
// Without delays or prompts, lines go in bursts of this many bytes, with the event loop's turn
// between them, so the window goes on answering while a long file is queued.
constexpr qsizetype kBurstBytes = 16 * 1024;
// What is kept of the lines after the echo when a reply runs long: the prompt is always in the
// last of them.
constexpr qsizetype kMostKeptReply = 4096;

} // namespace

LineByLineSender::LineByLineSender(Clock &clock, std::function<bool(const QByteArray &)> write,
                                   QObject *parent)
    : QObject(parent), m_clock(clock), m_write(std::move(write)),
      m_stepTimer(clock.createTimer([this] { timerAction(); })),
      m_timeoutTimer(clock.createTimer([this] { lineTimedOut(); })) {}

LineByLineSender::~LineByLineSender() = default;

bool LineByLineSender::start(const QString &name, const QByteArray &content,
                             const SendPacing &pacing, const QList<QByteArray> &prompts) {
    if (isActive())
        return false;
    m_name = name;
    m_pacing = pacing;
    m_prompts = prompts;
    // Built once per send; an empty or broken pattern gives a matcher that checkReplyLines()
    // ignores.
    m_errorMatcher = PacedLines::errorMatcher(pacing);
    m_lines.clear();
    m_skipped = 0;
    const QList<PacedLines::Line> lines = PacedLines::splitLines(content);
    // Left-out lines are counted for the summary but never enter m_lines, so indexes, totals and
    // progress cover sent lines only.
    for (const PacedLines::Line &line : lines) {
        if (PacedLines::isSkipped(line.text, pacing))
            ++m_skipped;
        else
            m_lines.append(line);
    }
    m_index = 0;
    m_written = 0;
    m_replyLine.clear();
    m_startedAt = m_clock.microseconds();
    m_pausedFor = 0;
    m_state = State::Writing;
    Q_EMIT progressChanged();
    // The first piece goes out before start() returns.
    advance();
    return true;
}

void LineByLineSender::advance() {
    qsizetype burst = 0;
    while (m_state == State::Writing) {
        if (m_index >= m_lines.size()) {
            finish();
            return;
        }
        const QByteArray &text = currentLine().text;
        // A line starting from its first byte, whether new, retried or resent after a pause,
        // collects its replies anew.
        if (m_written == 0) {
            m_received.clear();
            m_echoSeen = false;
        }
        QByteArray piece;
        // With a character delay each piece is one byte, the carriage return last; without one,
        // the rest of the line and its carriage return go in a single write.
        if (m_pacing.characterDelayMs > 0)
            piece =
                m_written < text.size() ? text.mid(m_written, 1) : QByteArray(1, kCarriageReturn);
        else
            piece = text.mid(m_written) + kCarriageReturn;
        if (!m_write(piece)) {
            // The port has gone; the loss itself reaches pause() by the connection.
            pause();
            return;
        }
        // What the write set off (a failure, an error reply) may have ended or paused it.
        if (m_state != State::Writing)
            return;
        m_written += piece.size();
        burst += piece.size();
        // With a character delay m_written stays within the text's size until the carriage return
        // is written: for "AB" the pieces leave it at 1, 2, then 3, and only 3 ends the line.
        if (m_written <= text.size()) {
            m_stepTimer->start(m_pacing.characterDelayMs);
            return;
        }
        if (m_pacing.waitForPrompt) {
            m_state = State::AwaitingPrompt;
            m_timeoutTimer->start(m_pacing.lineTimeoutSeconds * 1000);
            // A device may have answered while the line was being written.
            if (!m_echoSeen || !PacedLines::readyAfter(m_received, QByteArray(), m_prompts))
                return;
        }
        lineConfirmed();
        if (m_state == State::Writing && burst >= kBurstBytes) {
            // The zero-delay timer gives the event loop its turn; the writing goes on in
            // timerAction().
            m_stepTimer->start(0);
            return;
        }
    }
}

void LineByLineSender::lineConfirmed() {
    m_timeoutTimer->stop();
    ++m_index;
    m_written = 0;
    Q_EMIT progressChanged();
    // The carriage return is a character too: it is followed by both delays.
    const int pause = m_pacing.lineDelayMs + m_pacing.characterDelayMs;
    // No delay follows the last line, so the loop goes straight on to finish().
    if (pause > 0 && m_index < m_lines.size()) {
        m_state = State::Delaying;
        m_stepTimer->start(pause);
        return;
    }
    m_state = State::Writing;
}

void LineByLineSender::timerAction() {
    // A timer that fires after a pause, a timeout or the end does nothing.
    if (m_state != State::Writing && m_state != State::Delaying)
        return;
    m_state = State::Writing;
    advance();
}

void LineByLineSender::receive(const QByteArray &bytes) {
    // Replies during a pause are dropped, as the unconfirmed line is sent again whole on resume.
    if (!isActive() || bytes.isEmpty() || m_state == State::Paused ||
        m_state == State::ResumeOffered)
        return;
    checkReplyLines(bytes);
    // Only a prompt wait needs the replies kept; checkReplyLines() may also have ended the send
    // just now.
    if (!isActive() || !m_pacing.waitForPrompt || m_index >= m_lines.size())
        return;
    m_received.append(bytes);
    if (!m_echoSeen) {
        const QByteArray &text = currentLine().text;
        const qsizetype echo = m_received.indexOf(text);
        if (echo < 0) {
            // Only the end can still become the echo.
            if (m_received.size() > text.size() + kMostKeptReply)
                m_received.remove(0, m_received.size() - text.size());
            return;
        }
        // Everything up to the end of the echo is dropped, so a ">" inside the echo never passes
        // for the prompt.
        m_received.remove(0, echo + text.size());
        m_echoSeen = true;
    } else if (m_received.size() > kMostKeptReply) {
        const qsizetype lastLineFeed = m_received.lastIndexOf('\n');
        // The last line feed itself is kept, as readyAfter() needs it before the prompt; with no
        // line feed nothing is dropped.
        if (lastLineFeed > 0)
            m_received.remove(0, lastLineFeed);
    }
    // Echo and prompt may arrive before the carriage return is written; only in AwaitingPrompt is
    // the line confirmed here, otherwise advance() checks m_received once the line is written.
    if (m_state == State::AwaitingPrompt &&
        PacedLines::readyAfter(m_received, QByteArray(), m_prompts)) {
        lineConfirmed();
        advance();
    }
}

void LineByLineSender::checkReplyLines(const QByteArray &bytes) {
    // A default QRegularExpression is valid with an empty pattern, so both tests are needed to
    // tell that there is no error pattern.
    if (!m_errorMatcher.isValid() || m_errorMatcher.pattern().isEmpty())
        return;
    qsizetype start = 0;
    for (qsizetype lineEnd = bytes.indexOf('\n'); lineEnd >= 0;
         lineEnd = bytes.indexOf('\n', start)) {
        // A reply line begun in an earlier chunk is completed from m_replyLine.
        QByteArray replyLine = m_replyLine + bytes.mid(start, lineEnd - start);
        m_replyLine.clear();
        start = lineEnd + 1;
        while (replyLine.endsWith('\r'))
            replyLine.chop(1);
        // Echoed lines are not matched, so a sent line holding the error text does not stop the
        // send.
        if (isEcho(replyLine))
            continue;
        const QString text = QString::fromUtf8(replyLine);
        if (!m_errorMatcher.match(text).hasMatch())
            continue;
        // Clamped to the last line, so the message names a line even once m_index has passed the
        // end.
        const PacedLines::Line &line = m_lines.at(std::min(m_index, m_lines.size() - 1));
        end(QStringLiteral("Stopped at line %1: %2").arg(line.number).arg(text.trimmed()),
            QString::fromUtf8(line.text));
        return;
    }
    // The unfinished tail waits for its line feed; past 4096 bytes only its last 4096 are kept.
    m_replyLine += bytes.mid(start);
    if (m_replyLine.size() > kMostKeptReply)
        m_replyLine.remove(0, m_replyLine.size() - kMostKeptReply);
}

bool LineByLineSender::isEcho(const QByteArray &replyLine) const {
    // The device repeats what it heard, often behind its prompt; the line sent may itself
    // hold the error text.
    for (qsizetype index : {m_index, m_index - 1}) {
        // An empty line would be found in every reply, so it never counts as an echo.
        if (index >= 0 && index < m_lines.size() && !m_lines.at(index).text.isEmpty() &&
            replyLine.contains(m_lines.at(index).text))
            return true;
    }
    return false;
}

void LineByLineSender::lineTimedOut() {
    // A timeout after the prompt came, or after a pause stopped the timer, does nothing.
    if (m_state != State::AwaitingPrompt)
        return;
    m_state = State::TimedOut;
    Q_EMIT progressChanged();
}

void LineByLineSender::retryLine() {
    if (m_state != State::TimedOut)
        return;
    // The line goes again from its first byte.
    m_written = 0;
    m_state = State::Writing;
    Q_EMIT progressChanged();
    advance();
}

void LineByLineSender::skipLine() {
    if (m_state != State::TimedOut)
        return;
    ++m_skipped;
    // Removing the line leaves m_index on the next one and keeps the summary's count to lines
    // actually sent.
    m_lines.removeAt(m_index);
    m_written = 0;
    m_state = State::Writing;
    Q_EMIT progressChanged();
    advance();
}

void LineByLineSender::stop() {
    if (!isActive())
        return;
    if (m_state == State::TimedOut) {
        end(QStringLiteral("Stopped: no prompt after line %1 within %2 s")
                .arg(currentLine().number)
                .arg(m_pacing.lineTimeoutSeconds),
            QString::fromUtf8(currentLine().text));
        return;
    }
    // Every line was confirmed, so it is reported as finished.
    if (m_index >= m_lines.size()) {
        finish();
        return;
    }
    end(QStringLiteral("Stopped at line %1").arg(currentLine().number),
        QString::fromUtf8(currentLine().text));
}

void LineByLineSender::pause() {
    if (!isActive() || m_state == State::Paused || m_state == State::ResumeOffered)
        return;
    m_stepTimer->stop();
    m_timeoutTimer->stop();
    // A line not confirmed is sent again, whole, when the user resumes.
    m_written = 0;
    // A reply line cut off by the loss is not joined to what arrives after it.
    m_replyLine.clear();
    m_pausedAt = m_clock.microseconds();
    m_state = State::Paused;
    Q_EMIT progressChanged();
}

void LineByLineSender::offerResume() {
    if (m_state != State::Paused)
        return;
    m_state = State::ResumeOffered;
    Q_EMIT progressChanged();
}

void LineByLineSender::resume() {
    if (m_state != State::ResumeOffered)
        return;
    // Time from pause() to resume() is added up over every pause; offerResume() does not end it.
    m_pausedFor += m_clock.microseconds() - m_pausedAt;
    m_state = State::Writing;
    Q_EMIT progressChanged();
    advance();
}

void LineByLineSender::finish() {
    // Example: 412 lines sent over 63 000 ms give "Sent 412 lines in 1 min 03 s".
    const qint64 elapsedMs = (m_clock.microseconds() - m_startedAt) / 1000;
    QString summary = QStringLiteral("Sent %1 line%2 in %3")
                          .arg(m_lines.size())
                          .arg(m_lines.size() == 1 ? QString() : QStringLiteral("s"))
                          .arg(PacedLines::durationText(elapsedMs));
    if (m_skipped > 0)
        summary += QStringLiteral(" (%1 skipped)").arg(m_skipped);
    end(summary, QString());
}

void LineByLineSender::end(const QString &summary, const QString &lineText) {
    m_stepTimer->stop();
    m_timeoutTimer->stop();
    m_state = State::Idle;
    m_received.clear();
    m_replyLine.clear();
    Q_EMIT ended(summary, lineText);
}

qint64 LineByLineSender::activeMicroseconds() const {
    const qint64 now = m_clock.microseconds();
    // A pause still under way counts up to now.
    const qint64 paused =
        m_pausedFor +
        (m_state == State::Paused || m_state == State::ResumeOffered ? now - m_pausedAt : 0);
    return now - m_startedAt - paused;
}

SendProgress LineByLineSender::progress() const {
    SendProgress progress;
    progress.unit = SendProgress::Unit::Lines;
    progress.name = m_name;
    progress.done = m_index;
    progress.total = m_lines.size();
    // The line being sent, from 1, held at the total once every line is confirmed.
    progress.position = std::min<qsizetype>(m_index + 1, m_lines.size());
    progress.lineNumber = m_index < m_lines.size() ? m_lines.at(m_index).number : 0;
    progress.timeoutSeconds = m_pacing.lineTimeoutSeconds;
    switch (m_state) {
    case State::TimedOut:
        progress.state = SendProgress::State::TimedOut;
        break;
    case State::Paused:
        progress.state = SendProgress::State::Paused;
        break;
    case State::ResumeOffered:
        progress.state = SendProgress::State::ResumeOffered;
        break;
    default:
        progress.state = SendProgress::State::Sending;
        break;
    }
    const qint64 active = activeMicroseconds();
    // The rate is confirmed lines per second of active time: 100 lines in 50 s give 2, and 300
    // lines left then give 150 000 ms.
    if (m_index > 0 && active > 0) {
        progress.rate = double(m_index) * 1e6 / double(active);
        progress.millisecondsLeft =
            qint64(double(m_lines.size() - m_index) * 1000.0 / progress.rate);
    }
    return progress;
}
