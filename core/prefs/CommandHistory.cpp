/*
 * Keeps a bounded list of sent commands and a cursor that older() and newer() move through it. The
 * field's text is kept as a draft when a walk begins and handed back after the newest command.
 */
#include "core/prefs/CommandHistory.h"

#include <algorithm>
#include <utility>

CommandHistory::CommandHistory(const QStringList &commands)
    : m_commands(commands.mid(std::max<qsizetype>(0, commands.size() - kLimit))) {}

bool CommandHistory::add(const QString &command) {
    // Reset before the checks, so even a rejected command ends the walk.
    m_position = -1;
    m_draft.clear();
    if (command.isEmpty() || (!m_commands.isEmpty() && m_commands.constLast() == command))
        return false;
    m_commands.append(command);
    if (m_commands.size() > kLimit)
        m_commands.removeFirst();
    return true;
}

std::optional<QString> CommandHistory::older(const QString &current) {
    if (m_position < 0) {
        if (m_commands.isEmpty())
            return std::nullopt;
        m_draft = current;
        m_position = m_commands.size() - 1;
        return m_commands.at(m_position);
    }
    if (m_position == 0)
        return std::nullopt;
    return m_commands.at(--m_position);
}

std::optional<QString> CommandHistory::newer() {
    if (m_position < 0)
        return std::nullopt;
    if (m_position == m_commands.size() - 1) {
        m_position = -1;
        // Hands back the draft and leaves it empty.
        return std::exchange(m_draft, QString());
    }
    return m_commands.at(++m_position);
}
