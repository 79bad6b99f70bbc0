#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The commands sent on one port, oldest first, and the walk through them that Up and Down make
// in the command field: Up goes to older commands, Down back to newer ones and, past the newest,
// to what the field held before the walk began.
class CommandHistory {
public:
    static constexpr qsizetype kLimit = 500;

    // Keeps the newest kLimit of commands.
    explicit CommandHistory(const QStringList &commands = {});

    const QStringList &commands() const { return m_commands; }

    // A command that was sent. An empty one, or one equal to the newest, adds nothing; the
    // oldest goes when there are more than kLimit. Ends any walk. True when it was added.
    bool add(const QString &command);

    // The next older command; current is what the field holds, kept when the walk begins.
    // None when there is nothing older.
    std::optional<QString> older(const QString &current);
    // The next newer command, or the text from before the walk after the newest. None when no
    // walk is under way.
    std::optional<QString> newer();

private:
    QStringList m_commands;
    // The command shown by the walk; -1 when there is no walk.
    qsizetype m_position = -1;
    QString m_draft;
};
