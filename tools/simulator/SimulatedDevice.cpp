/*
 * Turns the bytes a device hears into the bytes it sends back, with no I/O of its own: receive
 * gets the heard bytes and the port side's current rate. At the device's own rate, other bytes are
 * echoed and gathered in m_line, and a CR passes the line to lineEnded. lineEnded answers with an
 * ERR line or with runCommand's output, then the prompt. At any other rate the partial line is
 * dropped and the reply is noise from the xorshift state m_noiseState, or nothing when silent.
 * floodText and floodLine are static so Simulator can send the same numbered text.
 */
#include "SimulatedDevice.h"

#include <QList>

bool SimulatedDevice::modelFromName(const QString &name, Model *model) {
    // Matched through modelName so each name is spelled once; on no match *model is left as it
    // was.
    for (Model candidate : {Model::NV30, Model::NV40, Model::VEK2}) {
        if (name.compare(modelName(candidate), Qt::CaseInsensitive) == 0) {
            *model = candidate;
            return true;
        }
    }
    return false;
}

QString SimulatedDevice::modelName(Model model) {
    switch (model) {
    case Model::NV30:
        return QStringLiteral("NV30");
    case Model::NV40:
        return QStringLiteral("NV40");
    case Model::VEK2:
        return QStringLiteral("VEK2");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

SimulatedDevice::SimulatedDevice(Model model, qint64 rate) : m_model(model), m_rate(rate) {}

QByteArray SimulatedDevice::prompt() const {
    switch (m_model) {
    case Model::NV30:
        return QByteArrayLiteral(">");
    case Model::NV40:
        return QByteArrayLiteral("NV40>");
    case Model::VEK2:
        return QByteArrayLiteral("VEK2>");
    }
    return {};
}

QByteArray SimulatedDevice::receive(const QByteArray &bytes, qint64 portRate) {
    QByteArray reply;
    // Rates must match exactly: a device set to 9600 heard while the port is at 19200 takes this
    // branch.
    if (portRate != m_rate) {
        // What reached the device was not what was sent, so no command line survives it.
        m_line.clear();
        if (!m_silentAtWrongSpeed) {
            // A CR costs 9 noise bytes and any other byte 1 or 2, chosen by the parity of the
            // state before its draw.
            for (char byte : bytes)
                reply += noise(byte == '\r' ? 9 : 1 + int(m_noiseState % 2));
        }
        return reply;
    }
    for (char byte : bytes) {
        switch (byte) {
        case '\r':
            reply += lineEnded();
            break;
        case '\n':
            // Terminals that end lines with CR LF would otherwise run every command twice.
            break;
        // Ctrl-C discards the partial line without running it, and lineEnded is not called, so the
        // ERR count is untouched.
        case '\x03':
            m_line.clear();
            reply += QByteArrayLiteral("^C\r\n") + prompt();
            break;
        // Erasing only when something is left keeps "\b \b" from rubbing out the prompt.
        case '\b':
        case '\x7f':
            if (!m_line.isEmpty()) {
                m_line.chop(1);
                reply += QByteArrayLiteral("\b \b");
            }
            break;
        default:
            // Past 1024 bytes, characters are still echoed but no longer stored, so an over-long
            // line runs cut to its first 1024 bytes.
            if (m_line.size() < kMaximumLineLength)
                m_line += byte;
            reply += byte;
            break;
        }
    }
    return reply;
}

QByteArray SimulatedDevice::lineEnded() {
    // Trimmed, so a line of only spaces counts as empty: no count, and no reply but CR LF and the
    // prompt.
    const QByteArray line = m_line.trimmed();
    m_line.clear();
    if (!line.isEmpty())
        ++m_linesHeard;
    // The count is raised first, so the first matching command answers ERR 1; the match is a
    // substring anywhere in the line, checked before any parsing.
    if (!m_errorOn.isEmpty() && line.contains(m_errorOn))
        return QByteArrayLiteral("\r\nERR ") + QByteArray::number(m_linesHeard) + ' ' + m_errorOn +
               QByteArrayLiteral("\r\n") + prompt();
    return QByteArrayLiteral("\r\n") + runCommand(line) + prompt();
}

QByteArray SimulatedDevice::runCommand(const QByteArray &line) const {
    if (line.isEmpty())
        return {};
    // The first space splits the line: "ECHO  hi" gives command "echo" and argument "hi".
    const qsizetype space = line.indexOf(' ');
    const QByteArray command = line.left(space < 0 ? line.size() : space).toLower();
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
    const QByteArray name = modelName(m_model).toLatin1();
    if (command == "help" || command == "?")
        return QByteArrayLiteral("Commands: help, ver, rate, echo <text>, list, flood <bytes>\r\n");
    if (command == "ver")
        return name + QByteArrayLiteral(" firmware 4.02 (simulated)\r\n");
    if (command == "rate")
        return QByteArray::number(m_rate) + QByteArrayLiteral(" baud\r\n");
    if (command == "echo")
        return argument + QByteArrayLiteral("\r\n");
    // A non-numeric argument reads as 0 and gives no text; the count is held to 0..100,000,000.
    if (command == "flood")
        return floodText(qBound<qint64>(0, argument.toLongLong(), kMaximumFlood));
    if (command == "list") {
        QByteArray listing;
        // Five fixed entries, sizes 128 to 640 in steps of 128.
        for (int program = 1; program <= 5; ++program)
            listing += QByteArrayLiteral("PROGRAM ") + QByteArray::number(program) +
                       QByteArrayLiteral("  ") + QByteArray::number(program * 128) +
                       QByteArrayLiteral(" bytes\r\n");
        return listing;
    }
    // The command is shown lower-cased, as it was compared.
    return QByteArrayLiteral("? Unknown command: ") + command + QByteArrayLiteral("\r\n");
}

QByteArray SimulatedDevice::floodText(qint64 count) {
    QByteArray text;
    text.reserve(count);
    // Each line is 54 bytes, so a count of 100 builds two lines (108 bytes) and the truncation
    // cuts the second after 46; a count of 0 never enters the loop.
    for (qint64 line = 1; text.size() < count; ++line)
        text += floodLine(line);
    text.truncate(count);
    return text;
}

QByteArray SimulatedDevice::floodLine(qint64 number) {
    return QByteArray::number(number).rightJustified(8, '0') +
           QByteArrayLiteral(" The quick brown fox jumps over the lazy dog\r\n");
}

QByteArray SimulatedDevice::noise(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        // xorshift32: repeatable noise, so a run can be compared with another.
        m_noiseState ^= m_noiseState << 13;
        m_noiseState ^= m_noiseState >> 17;
        m_noiseState ^= m_noiseState << 5;
        // The nonzero seed keeps the state from reaching zero, where xorshift would stick. Of
        // draw's four residues, 0 gives NUL, 3 a printable byte 0x21 to 0x7e, and 1 or 2 a byte
        // with the high bit set.
        const quint32 draw = m_noiseState;
        // Mostly NUL and high bytes, as framing errors give; never a line feed, so noise can
        // never pass for a prompt at the start of a line.
        if (draw % 4 == 0)
            bytes += '\0';
        else if (draw % 4 == 3)
            bytes += char(0x21 + (draw >> 8) % 0x5e);
        else
            bytes += char(0x80 | ((draw >> 8) & 0x7f));
    }
    return bytes;
}
