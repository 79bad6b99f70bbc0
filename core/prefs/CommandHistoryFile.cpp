#include "core/prefs/CommandHistoryFile.h"

#include "core/modules/GeneralModule.h"
#include "core/prefs/CommandHistory.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

#include <utility>

namespace {

// A history of many ports of long commands stays far below this.
constexpr qint64 kReadLimit = qint64(64) << 20;

using Entry = std::pair<QString, QString>;

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

QList<Entry> entriesIn(const QByteArray &content) {
    QList<Entry> entries;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        const std::optional<QString> port = CommandHistoryFile::unescaped(line.left(tab));
        const std::optional<QString> command = CommandHistoryFile::unescaped(line.mid(tab + 1));
        if (port && command && !command->isEmpty())
            entries.append({*port, *command});
    }
    return entries;
}

} // namespace

namespace CommandHistoryFile {

QString filePathIn(const QString &folder) {
    return QDir(folder).filePath(GeneralModule::applicationName +
                                 QStringLiteral(" Command History.txt"));
}

QStringList read(const QString &path, const QString &port) {
    const CheckedFile::ReadResult file = CheckedFile::read(path, kReadLimit);
    if (!file.ok)
        return {};
    QStringList commands;
    for (const Entry &entry : entriesIn(file.bytes)) {
        if (entry.first == port)
            commands.append(entry.second);
    }
    return CommandHistory(commands).commands();
}

CheckedFile::Result add(const QString &path, const QString &port, const QString &command) {
    QList<Entry> entries;
    if (QFileInfo::exists(path)) {
        const CheckedFile::ReadResult file = CheckedFile::read(path, kReadLimit);
        if (!file.ok)
            return {false, file.error};
        entries = entriesIn(file.bytes);
    }
    QStringList own;
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.first == port)
            own.append(entry.second);
    }
    CommandHistory history(own);
    history.add(command);
    if (history.commands() == own)
        return {};

    // The port's commands go to the end, newest last; the other ports keep their order.
    QList<QByteArray> pieces{GeneralModule::applicationName.toUtf8() +
                             " command history: port, tab, command\n"};
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.first != port)
            pieces.append(escaped(entry.first) + '\t' + escaped(entry.second) + '\n');
    }
    const QByteArray portField = escaped(port);
    for (const QString &kept : history.commands())
        pieces.append(portField + '\t' + escaped(kept) + '\n');
    QDir().mkpath(QFileInfo(path).path());
    return CheckedFile::replace(path, pieces);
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
