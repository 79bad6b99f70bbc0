/*
 * Runs a SimulatedDevice on a PseudoTerminal inside a Qt event loop, taking control lines on
 * standard input and answering on standard output. start opens an optional record file, then
 * appear opens the terminal, an optional symlink and the master's notifiers; vanish tears these
 * down and appear can bring them back. Bytes read from the master go through the device, and
 * replies go to send, which queues them in m_output and flushes without blocking, waiting on the
 * write notifier while the master is full. Timers add a per-line delay, scheduled vanishing and
 * returning, hang-ups once output is written or read, and a paced line stream.
 */
#include "Simulator.h"

#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Serves as the read size, as the largest single write, and as the written amount below which
// flushOutput never compacts its queue.
constexpr qsizetype kReadChunk = 65536;
// Written bytes pass through the kernel's own buffer before the port side's queue counts them,
// and on a busy machine they can stay there for some milliseconds: the queue has to be seen
// empty for a while before everything counts as read.
constexpr int kHangUpEmptyTicks = 20;

// "\r", "\n", "\t", "\\" and "\xHH" in a control line's text.
QByteArray unescape(const QByteArray &text) {
    // A trailing backslash and unknown escapes keep the character itself, so "\q" gives "q". "\x"
    // with fewer than two characters after it gives just "x"; with bad hex digits "\x" is kept and
    // the digits follow as text. "A\x41\r" gives "AA" and a CR.
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char code = text[++i];
        if (code == 'r')
            bytes += '\r';
        else if (code == 'n')
            bytes += '\n';
        else if (code == 't')
            bytes += '\t';
        else if (code == 'x' && i + 2 < text.size()) {
            bool ok = false;
            const int value = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes += char(value);
                i += 2;
            } else {
                bytes += "\\x";
            }
        } else {
            bytes += code;
        }
    }
    return bytes;
}

} // namespace

// m_options is a copy, which control lines such as silent and speak change later.
Simulator::Simulator(const Options &options, QObject *parent)
    : QObject(parent), m_options(options), m_device(options.model, options.rate) {
    m_device.setSilentAtWrongSpeed(options.silentAtWrongSpeed);
    m_device.setErrorOn(options.errorOn);
    m_lineTimer.setSingleShot(true);
    m_lineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_lineTimer, &QTimer::timeout, this, &Simulator::LineTimer_Timeout);
    m_vanishTimer.setSingleShot(true);
    m_returnTimer.setSingleShot(true);
    connect(&m_vanishTimer, &QTimer::timeout, this, &Simulator::VanishTimer_Timeout);
    connect(&m_returnTimer, &QTimer::timeout, this, &Simulator::ReturnTimer_Timeout);
    // Unlike the other timers, this one repeats every 1 ms as a poll.
    m_hangUpTimer.setInterval(1);
    connect(&m_hangUpTimer, &QTimer::timeout, this, &Simulator::HangUpTimer_Timeout);
    m_streamTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_streamTimer, &QTimer::timeout, this, &Simulator::StreamTimer_Timeout);
}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(QString *error) {
    // Opened before the terminal, so a bad path fails with no terminal ever appearing; Append
    // keeps earlier runs and Unbuffered writes each chunk at once.
    if (!m_options.recordPath.isEmpty()) {
        m_record.setFileName(m_options.recordPath);
        if (!m_record.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            *error = m_options.recordPath + QStringLiteral(": ") + m_record.errorString();
            return false;
        }
    }
    if (!appear(error))
        return false;
    // Control input is watched from start on and vanish leaves it alone, so a return line still
    // works while the terminal is gone.
    m_controlNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_controlNotifier, &QSocketNotifier::activated, this, &Simulator::Control_Readable);
    // A negative option means no scheduled vanish; 0 vanishes on the first pass of the event loop.
    if (m_options.vanishAfterMilliseconds >= 0)
        m_vanishTimer.start(m_options.vanishAfterMilliseconds);
    return true;
}

void Simulator::stop() {
    m_lineTimer.stop();
    m_vanishTimer.stop();
    m_returnTimer.stop();
    m_hangUpTimer.stop();
    m_streamTimer.stop();
    if (m_terminal.isOpen())
        vanish();
}

bool Simulator::appear(QString *error) {
    if (!m_terminal.open(error))
        return false;
    // A failed link closes the terminal again before any notifier exists, so nothing stays open.
    if (!m_options.linkFolder.isEmpty() && !makeLink(error)) {
        m_terminal.close();
        return false;
    }
    m_readNotifier =
        new QSocketNotifier(m_terminal.masterDescriptor(), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &Simulator::Master_Readable);
    m_writeNotifier =
        new QSocketNotifier(m_terminal.masterDescriptor(), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &Simulator::Master_Writable);
    // Hold outlasts vanish and return: a terminal that reappears while held stays deaf until
    // release.
    m_readNotifier->setEnabled(!m_holding);
    say(QStringLiteral("pty ") + m_terminal.portPath());
    if (!m_linkPath.isEmpty())
        say(QStringLiteral("link ") + m_linkPath);
    say(QStringLiteral("ready"));
    return true;
}

void Simulator::vanish() {
    // Clearing the stream and any armed hangup keeps them from carrying over to a later appear;
    // unwritten output is dropped.
    m_streamTimer.stop();
    m_streamLeft = 0;
    m_hangUpAfterWriteMs = -1;
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    m_output.clear();
    m_outputOffset = 0;
    // removeLink has to come before close, which clears the port path the link is compared
    // against.
    removeLink();
    m_terminal.close();
    say(QStringLiteral("vanished"));
}

bool Simulator::makeLink(QString *error) {
    if (!QDir().mkpath(m_options.linkFolder)) {
        *error = m_options.linkFolder + QStringLiteral(": cannot create the folder");
        return false;
    }
    const QString path = m_options.linkFolder + QLatin1Char('/') + m_options.name;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat existing {};
    // lstat examines the link itself; stat then follows it to its target.
    if (::lstat(encoded.constData(), &existing) == 0) {
        struct stat target {};
        // A link to a live device is another simulator's; a stale one (its simulator was
        // killed) is taken over.
        if (!S_ISLNK(existing.st_mode) ||
            (::stat(encoded.constData(), &target) == 0 && S_ISCHR(target.st_mode))) {
            *error = path + QStringLiteral(": already in use; choose another --name");
            return false;
        }
        ::unlink(encoded.constData());
    }
    if (::symlink(QFile::encodeName(m_terminal.portPath()).constData(), encoded.constData()) != 0) {
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_linkPath = path;
    return true;
}

void Simulator::removeLink() {
    if (m_linkPath.isEmpty())
        return;
    // Only while it still leads to this simulator's terminal.
    if (QFile::symLinkTarget(m_linkPath) == m_terminal.portPath())
        ::unlink(QFile::encodeName(m_linkPath).constData());
    // The path is forgotten even when the link now leads elsewhere and was left in place.
    m_linkPath.clear();
}

void Simulator::Master_Readable() {
    char buffer[kReadChunk];
    const ssize_t count = ::read(m_terminal.masterDescriptor(), buffer, sizeof buffer);
    // Reading stays off until release or a new appear enables it again.
    if (count <= 0) {
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // The simulator holds the port side itself, so this is not a hang-up; stop listening
        // rather than spin on it.
        m_readNotifier->setEnabled(false);
        return;
    }
    QByteArray bytes(buffer, count);
    bool working = false;
    // With a line time, only the text up to and including a chunk's first CR is heard, and nothing
    // while the timer runs: "ver\rrate\r" read at once runs ver and loses rate. Chunks without a
    // CR pass whole and start no timer.
    if (m_options.lineTimeMilliseconds > 0) {
        // Busy with a line, the device never hears what arrives.
        if (m_lineTimer.isActive())
            return;
        const qsizetype carriageReturn = bytes.indexOf('\r');
        working = carriageReturn >= 0;
        if (working)
            bytes.truncate(carriageReturn + 1);
    }
    // Recording and the line timer both come before the silent check, so a silent device still
    // records and still goes deaf for the line time.
    if (m_record.isOpen())
        m_record.write(bytes);
    if (working)
        m_lineTimer.start(m_options.lineTimeMilliseconds);
    if (m_options.silent)
        return;
    // Read for each chunk, so a rate change on the open port applies to the next bytes.
    const qint64 speed = m_terminal.portSpeed();
    if (working) {
        // The echo goes at once; the line's answer and the prompt once the work is done.
        send(m_device.receive(bytes.chopped(1), speed));
        // The CR's reply waits here until the line time ends; no later line can overwrite it
        // first, since bytes are dropped while the timer runs.
        m_lineReply = m_device.receive(QByteArrayLiteral("\r"), speed);
        return;
    }
    const QByteArray reply = m_device.receive(bytes, speed);
    send(reply);
    // Sent once per Simulator, even across vanish and return, only at the right rate after a reply
    // ending in the prompt, as when a lone CR gives CR LF and the prompt.
    if (m_options.bannerBytes > 0 && !m_bannerSent && speed == m_device.rate() &&
        reply.endsWith(m_device.prompt())) {
        m_bannerSent = true;
        send(SimulatedDevice::floodText(m_options.bannerBytes));
    }
}

void Simulator::Master_Writable() {
    flushOutput();
}

void Simulator::send(const QByteArray &bytes) {
    if (bytes.isEmpty() || !m_terminal.isOpen())
        return;
    m_output += bytes;
    flushOutput();
}

void Simulator::flushOutput() {
    while (m_outputOffset < m_output.size()) {
        const ssize_t count =
            ::write(m_terminal.masterDescriptor(), m_output.constData() + m_outputOffset,
                    size_t(qMin<qsizetype>(m_output.size() - m_outputOffset, kReadChunk)));
        if (count > 0) {
            m_outputOffset += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The rest stays queued for the write notifier. The front is cut only once more than 64
        // KiB and over half the queue are written: with 200 KiB queued and 150 KiB written, those
        // 150 KiB go.
        if (count < 0 && errno == EAGAIN) {
            m_writeNotifier->setEnabled(true);
            if (m_outputOffset > kReadChunk && m_outputOffset * 2 > m_output.size()) {
                m_output.remove(0, m_outputOffset);
                m_outputOffset = 0;
            }
            return;
        }
        // A write returning 0 or another error ends the loop, and the rest of the queue is
        // discarded below.
        break;
    }
    m_output.clear();
    m_outputOffset = 0;
    m_writeNotifier->setEnabled(false);
    hangUpWhenWritten();
}

void Simulator::Control_Readable() {
    char buffer[4096];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (count <= 0) {
        m_controlNotifier->setEnabled(false);
        if (m_options.quitAtEndOfInput)
            Q_EMIT quitRequested();
        return;
    }
    // Bytes wait until a newline, so a line split over reads runs whole; a CR before the newline
    // is dropped.
    m_control.append(buffer, count);
    qsizetype end;
    while ((end = m_control.indexOf('\n')) >= 0) {
        QByteArray line = m_control.left(end);
        m_control.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        runControl(line);
    }
}

void Simulator::runControl(const QByteArray &line) {
    // The argument is everything after the first space, untrimmed; an empty line gets no answer.
    const qsizetype space = line.indexOf(' ');
    const QByteArray command = space < 0 ? line : line.left(space);
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
    const QString ok = QStringLiteral("ok ") + QString::fromLatin1(command);
    if (command.isEmpty())
        return;
    if (command == "speed") {
        say(QStringLiteral("speed %1").arg(m_terminal.portSpeed()));
    } else if (command == "pending") {
        say(QStringLiteral("pending %1").arg(m_terminal.pendingInput()));
    } else if (command == "send") {
        send(unescape(argument));
        say(ok);
    } else if (command == "flood") {
        send(SimulatedDevice::floodText(qMax<qint64>(0, argument.toLongLong())));
        say(ok);
    } else if (command == "silent" || command == "speak") {
        m_options.silent = command == "silent";
        say(ok);
    } else if (command == "wrong-speed" && (argument == "noise" || argument == "silent")) {
        m_device.setSilentAtWrongSpeed(argument == "silent");
        say(ok);
    } else if (command == "vanish" && argument.isEmpty()) {
        VanishTimer_Timeout();
        say(ok);
    } else if (command == "vanish") {
        bool valid = false;
        m_hangUpDelayMilliseconds = argument.toInt(&valid);
        if (!valid || m_hangUpDelayMilliseconds < 0) {
            say(QStringLiteral("error not a time in milliseconds: ") +
                QString::fromLocal8Bit(argument));
            return;
        }
        // With a time, the poll waits until all output is written and the port side has read it,
        // then the device vanishes that many milliseconds later.
        m_hangUpEmptyTicks = 0;
        m_hangUpTimer.start();
        say(ok);
    } else if (command == "lines") {
        const QList<QByteArray> numbers = argument.split(' ');
        bool countValid = false;
        bool intervalValid = false;
        const qint64 count = numbers.value(0).toLongLong(&countValid);
        const int interval = numbers.value(1).toInt(&intervalValid);
        if (numbers.size() != 2 || !countValid || !intervalValid || count < 0 || interval < 0) {
            say(QStringLiteral("error lines <count> <interval-ms>: ") +
                QString::fromLocal8Bit(argument));
            return;
        }
        m_streamLeft = count;
        m_streamLine = 0;
        m_streamTimer.start(interval);
        say(ok);
    } else if (command == "hangup") {
        bool valid = false;
        const int delay = argument.toInt(&valid);
        if (!valid || delay < 0) {
            say(QStringLiteral("error not a time in milliseconds: ") +
                QString::fromLocal8Bit(argument));
            return;
        }
        // Armed for one use, to vanish delay ms after queued output is written with no stream
        // left; called at once in case nothing is queued.
        m_hangUpAfterWriteMs = delay;
        say(ok);
        hangUpWhenWritten();
    } else if (command == "hold" || command == "release") {
        // While held, the master is not read, so what the program writes stays in the kernel until
        // release.
        m_holding = command == "hold";
        if (m_readNotifier)
            m_readNotifier->setEnabled(!m_holding);
        say(ok);
    } else if (command == "return") {
        QString error;
        if (!m_terminal.isOpen() && !appear(&error))
            say(QStringLiteral("error ") + error);
        else
            say(ok);
    } else if (command == "quit") {
        say(ok);
        Q_EMIT quitRequested();
    } else {
        say(QStringLiteral("error unknown command: ") + QString::fromLocal8Bit(line));
    }
}

void Simulator::VanishTimer_Timeout() {
    // Stopping the scheduled timer keeps a manual vanish from being followed by a second one.
    m_vanishTimer.stop();
    if (!m_terminal.isOpen())
        return;
    vanish();
    // A negative option keeps the device away until a return command.
    if (m_options.returnAfterMilliseconds >= 0)
        m_returnTimer.start(m_options.returnAfterMilliseconds);
}

void Simulator::ReturnTimer_Timeout() {
    QString error;
    if (!m_terminal.isOpen() && !appear(&error))
        say(QStringLiteral("error ") + error);
}

void Simulator::HangUpTimer_Timeout() {
    if (!m_terminal.isOpen()) {
        m_hangUpTimer.stop();
        return;
    }
    // A backlog refills the port side's queue a moment after each read, so it has to be seen
    // empty many times in a row.
    if (m_outputOffset < m_output.size() || m_terminal.pendingInput() > 0) {
        m_hangUpEmptyTicks = 0;
        return;
    }
    // At the 1 ms interval this is about 20 ms with nothing queued or unread before the vanish is
    // scheduled.
    if (++m_hangUpEmptyTicks < kHangUpEmptyTicks)
        return;
    m_hangUpTimer.stop();
    QTimer::singleShot(m_hangUpDelayMilliseconds, this, &Simulator::VanishTimer_Timeout);
}

void Simulator::StreamTimer_Timeout() {
    if (m_streamLeft <= 0) {
        m_streamTimer.stop();
        hangUpWhenWritten();
        return;
    }
    --m_streamLeft;
    // m_streamLeft drops before send, so flushing the last line may already arm the hangup; the
    // call below then finds it spent.
    send(SimulatedDevice::floodLine(++m_streamLine));
    if (m_streamLeft == 0) {
        m_streamTimer.stop();
        hangUpWhenWritten();
    }
}

void Simulator::LineTimer_Timeout() {
    // The reply held since the line's CR, sent once the line time has passed.
    send(m_lineReply);
    m_lineReply.clear();
}

void Simulator::hangUpWhenWritten() {
    // Counted from the last write, whether or not the port side has read it: a device that
    // reboots does not wait for its reader.
    if (m_hangUpAfterWriteMs < 0 || m_streamLeft > 0 || m_outputOffset < m_output.size() ||
        !m_terminal.isOpen())
        return;
    // Reset before scheduling, so a later flush cannot schedule a second vanish.
    const int delay = m_hangUpAfterWriteMs;
    m_hangUpAfterWriteMs = -1;
    QTimer::singleShot(delay, Qt::PreciseTimer, this, &Simulator::VanishTimer_Timeout);
}

void Simulator::say(const QString &line) {
    // Flushed each time, so a controller reading a pipe sees each line at once rather than when
    // stdio's buffer fills.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}
