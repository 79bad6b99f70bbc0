/*
 * Drives the device simulator as a child process over its standard input and output, one text line
 * per control message. Every read goes through readLine(), which blocks with a deadline. Every
 * line read also goes through take(), which tracks the pty and link paths announced along the way.
 * start() waits for "ready", and request() waits for a line with a known answer prefix. The record
 * file in a private temporary folder holds what the device heard.
 */
#include "SimulatorProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

SimulatorProcess::~SimulatorProcess() {
    stop();
}

// The function-local static is built once, on the first call. The environment is changed only
// then, and the folder lasts until the process exits.
QString SimulatorProcess::useTemporaryRuntimeFolder() {
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                   QStringLiteral("/talmoren-runtime-XXXXXX"));
        // The permissions are set to owner-only, the 0700 mode a runtime folder needs.
        QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
        return dir;
    }();
    return folder->path();
}

bool SimulatorProcess::start(const QString &model, qint64 rate, const QStringList &arguments) {
    stop();
    useTemporaryRuntimeFolder();
    // The paths are cleared so that a failed start never reports the previous run's paths.
    m_ptyPath.clear();
    m_linkPath.clear();
    if (!m_folder.isValid()) {
        m_errorString = QStringLiteral("no temporary folder for the record");
        return false;
    }
    QStringList command{QStringLiteral("--model"),      model,
                        QStringLiteral("--baud"),       QString::number(rate),
                        QStringLiteral("--record"),     m_folder.filePath(QStringLiteral("record")),
                        QStringLiteral("--quit-on-eof")};
    command += arguments;
    // An old record is removed so that recorded() shows only this run's bytes.
    QFile::remove(m_folder.filePath(QStringLiteral("record")));
    m_process.setProgram(QStringLiteral(TALMOREN_SIMULATOR_PATH));
    m_process.setArguments(command);
    // Separate channels keep stderr out of the control lines read from stdout, and leave it for
    // the error message.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(kTimeoutMilliseconds)) {
        m_errorString = m_process.errorString();
        return false;
    }
    QString line;
    // The pty and link lines come before "ready" and are taken on the way. Timeout or exit ends
    // the loop.
    while (readLine(&line)) {
        take(line);
        if (line == QLatin1String("ready"))
            return true;
    }
    m_errorString = QStringLiteral("the simulator did not get ready: ") +
                    QString::fromLocal8Bit(m_process.readAllStandardError());
    stop();
    return false;
}

void SimulatorProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // End of input ends it (--quit-on-eof), which removes its link.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kTimeoutMilliseconds)) {
        m_process.kill();
        m_process.waitForFinished(kTimeoutMilliseconds);
    }
}

QString SimulatorProcess::portName() const {
    return QFileInfo(m_linkPath).fileName();
}

QString SimulatorProcess::request(const QString &line) {
    if (m_process.state() != QProcess::Running)
        return {};
    // Lines that match no answer prefix, such as "vanished", are still passed to take() while
    // waiting, so the paths stay current.
    m_process.write(line.toLocal8Bit() + '\n');
    QString answer;
    while (readLine(&answer)) {
        take(answer);
        if (answer.startsWith(QLatin1String("ok ")) || answer.startsWith(QLatin1String("speed ")) ||
            answer.startsWith(QLatin1String("pending ")) ||
            answer.startsWith(QLatin1String("error ")))
            return answer;
    }
    return {};
}

qint64 SimulatorProcess::portSpeed() {
    const QString answer = request(QStringLiteral("speed"));
    bool ok = false;
    // mid(6) skips "speed ", so "speed 9600" gives 9600. An empty answer leaves ok false, and the
    // result is -1.
    const qint64 speed = answer.mid(6).toLongLong(&ok);
    return answer.startsWith(QLatin1String("speed ")) && ok ? speed : -1;
}

void SimulatorProcess::addHangUpRows() {
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("hangUp");
    QTest::addColumn<int>("bytes");
    // Each flood line is 8 digits plus 44 text characters plus CR LF, so line is 54 and the
    // 400-line row expects 21600 bytes.
    const int line = int(floodText(100).indexOf('\n')) + 1;
    QTest::newRow("1000 bytes") << "flood 1000"
                                << "vanish 0" << 1000;
    QTest::newRow("100000 bytes") << "flood 100000"
                                  << "vanish 0" << 100000;
    // Many reads, the last of which meets the hang-up.
    QTest::newRow("3000000 bytes") << "flood 3000000"
                                   << "vanish 0" << 3000000;
    // A device that reboots: its boot log at a line's pace, then gone a little after its last
    // line. (A few milliseconds after it, a busy machine's kernel can lose lines before any
    // reader sees them: bench_hangup measures that.)
    QTest::newRow("400 lines, gone 50 ms after the last") << "lines 400 2"
                                                          << "hangup 50" << 400 * line;
    QTest::newRow("a burst, gone 50 ms after it") << "lines 200 0"
                                                  << "hangup 50" << 200 * line;
    QTest::newRow("one line, gone 50 ms after it") << "lines 1 0"
                                                   << "hangup 50" << line;
}

bool SimulatorProcess::sendThenHangUp(const QString &stream, const QString &hangUp) {
    const auto command = [](const QString &line) {
        // Maps "flood 1000" to "ok flood", the answer expected for a control line.
        return QStringLiteral("ok ") + line.section(QLatin1Char(' '), 0, 0);
    };
    // The && chain stops at the first mismatch, so the hang-up is never sent if the stream was
    // refused.
    return request(stream) == command(stream) && request(hangUp) == command(hangUp) &&
           waitForLine(QStringLiteral("vanished"));
}

bool SimulatorProcess::waitForLine(const QString &expected) {
    QString line;
    while (readLine(&line)) {
        take(line);
        if (line == expected)
            return true;
    }
    return false;
}

bool SimulatorProcess::vanish() {
    return request(QStringLiteral("vanish")) == QLatin1String("ok vanish");
}

bool SimulatorProcess::comeBack() {
    return request(QStringLiteral("return")) == QLatin1String("ok return");
}

QByteArray SimulatorProcess::recorded() const {
    QFile record(m_folder.filePath(QStringLiteral("record")));
    return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
}

QByteArray SimulatorProcess::floodText(qint64 count) {
    QByteArray text;
    // The loop stops once count bytes are reached. For count 100 it builds two lines, 108 bytes,
    // and cuts them to 100. A count of 0 or less gives an empty array.
    for (qint64 line = 1; text.size() < count; ++line)
        text += QByteArray::number(line).rightJustified(8, '0') +
                " The quick brown fox jumps over the lazy dog\r\n";
    text.truncate(count);
    return text;
}

bool SimulatorProcess::readLine(QString *line) {
    // The deadline covers one line, not a whole request, so a chatty simulator can keep request()
    // waiting longer than the timeout.
    const QDeadlineTimer deadline(kTimeoutMilliseconds);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running ||
            !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    QByteArray bytes = m_process.readLine();
    // Only the line feed is removed.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    *line = QString::fromLocal8Bit(bytes);
    return true;
}

void SimulatorProcess::take(const QString &line) {
    if (line.startsWith(QLatin1String("pty ")))
        m_ptyPath = line.mid(4);
    else if (line.startsWith(QLatin1String("link ")))
        m_linkPath = line.mid(5);
    else if (line == QLatin1String("vanished"))
        m_ptyPath.clear();
}
