#include "core/prefs/CommandHistoryFile.h"

#include "core/prefs/CommandHistory.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>

namespace {

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

// One line of the content: where it is, and its two fields as written.
struct EntryLine {
    QByteArrayView whole;
    QByteArrayView port;
    QByteArrayView command;
};

// The writer escapes every control character but the tab between the fields and writes UTF-8,
// so a line with another control character, a backslash that starts no escape or bytes that
// are not UTF-8 is no entry: a file overwritten by something else yields no commands from it.
bool isEntryField(QByteArrayView field) {
    for (qsizetype at = 0; at < field.size(); ++at) {
        const auto value = static_cast<unsigned char>(field.at(at));
        if (value < 0x20 || value == 0x7F)
            return false;
        if (value != '\\')
            continue;
        if (at + 1 < field.size() && field.at(at + 1) == '\\') {
            ++at;
            continue;
        }
        if (at + 3 >= field.size() || field.at(at + 1) != 'x' || hexValue(field.at(at + 2)) < 0 ||
            hexValue(field.at(at + 3)) < 0)
            return false;
        at += 3;
    }
    return field.isValidUtf8();
}

// Calls take(EntryLine) for every line of the content that is an entry with a non-empty
// command, in order. A line's end may be LF or CR LF; the last line may lack it.
template <typename Take> void forEachEntry(const QByteArray &content, Take take) {
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        const qsizetype next = end < 0 ? content.size() : end + 1;
        if (end < 0)
            end = content.size();
        QByteArrayView text(content.constData() + start, end - start);
        if (text.endsWith('\r'))
            text.chop(1);
        const qsizetype tab = text.indexOf('\t');
        if (tab >= 0) {
            const QByteArrayView port = text.first(tab);
            const QByteArrayView command = text.sliced(tab + 1);
            if (!command.isEmpty() && isEntryField(port) && isEntryField(command))
                take(EntryLine{text, port, command});
        }
        start = next;
    }
}

// The port field as this program writes it, so a port spelled with needless escapes is the
// same port.
QByteArray canonicalPort(QByteArrayView field) {
    if (!field.contains('\\'))
        return field.toByteArray();
    return CommandHistoryFile::escaped(*CommandHistoryFile::unescaped(field.toByteArray()));
}

} // namespace

namespace CommandHistoryFile {

QByteArray heading(const QString &applicationName) {
    return applicationName.toUtf8() + " command history: port, tab, command\n";
}

QByteArray line(const QString &port, const QString &command) {
    return escaped(port) + '\t' + escaped(command) + '\n';
}

QStringList commandsIn(const QByteArray &content, const QString &port) {
    const QByteArray wanted = escaped(port);
    QStringList commands;
    forEachEntry(content, [&](const EntryLine &entry) {
        const bool samePort =
            entry.port.contains('\\') ? canonicalPort(entry.port) == wanted : entry.port == wanted;
        if (samePort)
            commands.append(*unescaped(entry.command.toByteArray()));
    });
    return CommandHistory(commands).commands();
}

QByteArray compacted(const QByteArray &content, const QByteArray &heading) {
    QList<EntryLine> entries;
    forEachEntry(content, [&](const EntryLine &entry) { entries.append(entry); });

    // From the newest line back: a port's lines beyond its newest kLimit go, and once the
    // budget is spent every older line goes.
    QList<bool> kept(entries.size(), false);
    QHash<QByteArray, qsizetype> countOfPort;
    qint64 bytes = 0;
    for (qsizetype at = entries.size() - 1; at >= 0; --at) {
        const EntryLine &entry = entries.at(at);
        const qint64 size = entry.whole.size() + 1;
        if (bytes + size > kKeptBytes)
            break;
        qsizetype &count = countOfPort[canonicalPort(entry.port)];
        if (count == CommandHistory::kLimit)
            continue;
        ++count;
        bytes += size;
        kept[at] = true;
    }

    QByteArray result = heading;
    result.reserve(result.size() + bytes);
    for (qsizetype at = 0; at < entries.size(); ++at) {
        if (kept.at(at)) {
            result += entries.at(at).whole;
            result += '\n';
        }
    }
    return result;
}

QByteArray merged(const QByteArray &content, const QList<std::pair<QString, QStringList>> &held,
                  const QByteArray &heading) {
    QSet<QByteArray> heldPorts;
    for (const auto &[port, commands] : held)
        heldPorts.insert(escaped(port));
    QByteArray result;
    forEachEntry(content, [&](const EntryLine &entry) {
        if (!heldPorts.contains(canonicalPort(entry.port))) {
            result += entry.whole;
            result += '\n';
        }
    });
    for (const auto &[port, commands] : held) {
        for (const QString &command : commands)
            result += line(port, command);
    }
    return compacted(result, heading);
}

QByteArray escaped(const QString &text) {
    static const char digits[] = "0123456789ABCDEF";
    QByteArray result;
    for (const char byte : text.toUtf8()) {
        const auto value = static_cast<unsigned char>(byte);
        if (byte == '\\') {
            result += "\\\\";
        } else if (value < 0x20 || value == 0x7F) {
            result += "\\x";
            result += digits[value >> 4];
            result += digits[value & 0xF];
        } else {
            result += byte;
        }
    }
    return result;
}

std::optional<QString> unescaped(const QByteArray &text) {
    QByteArray bytes;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at) != '\\') {
            bytes += text.at(at);
            continue;
        }
        if (at + 1 < text.size() && text.at(at + 1) == '\\') {
            bytes += '\\';
            ++at;
            continue;
        }
        if (at + 3 >= text.size() || text.at(at + 1) != 'x' || hexValue(text.at(at + 2)) < 0 ||
            hexValue(text.at(at + 3)) < 0)
            return std::nullopt;
        bytes += char(hexValue(text.at(at + 2)) * 16 + hexValue(text.at(at + 3)));
        at += 3;
    }
    return QString::fromUtf8(bytes);
}

} // namespace CommandHistoryFile
