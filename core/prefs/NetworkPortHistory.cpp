/*
 * Keeps the network ports used last, newest first. names() rereads the file on every call, so each
 * holder sees what any other wrote, and it falls back to the copy in memory only when there is no
 * path or no readable file. add() builds the new list from names(), stores it in memory, and then
 * rewrites the whole file as the heading followed by the names.
 */
#include "core/prefs/NetworkPortHistory.h"

#include "core/prefs/PreferencesFile.h"
#include "core/serial/NetworkPortName.h"

NetworkPortHistory::NetworkPortHistory(const QString &path, const QString &applicationName)
    : m_path(path), m_heading(applicationName + QStringLiteral(" network ports, newest first")) {}

QStringList NetworkPortHistory::names() const {
    const std::optional<QStringList> lines =
        m_path.isEmpty() ? std::nullopt : PreferencesFile::readLines(m_path);
    if (!lines)
        return m_names;
    QStringList names;
    for (const QString &line : *lines) {
        const std::optional<NetworkPortName> name = NetworkPortName::parse(line);
        // Only the first spelling of each port counts, and reading stops adding at kKept, so a
        // hand-edited file of 25 distinct ports gives the first 20.
        if (name && !names.contains(name->toString()) && names.size() < kKept)
            names.append(name->toString());
    }
    return names;
}

bool NetworkPortHistory::add(const QString &name, QString *why) {
    const std::optional<NetworkPortName> parsed = NetworkPortName::parse(name);
    // A name that does not parse changes nothing and counts as success.
    if (!parsed)
        return true;
    const QString spelled = parsed->toString();
    QStringList names = this->names();
    names.removeAll(spelled);
    names.prepend(spelled);
    while (names.size() > kKept)
        names.removeLast();
    m_names = names;
    if (m_path.isEmpty())
        return true;
    const QString content =
        m_heading + QLatin1Char('\n') + names.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QString error;
    if (PreferencesFile::replaceFileContent(m_path, content.toUtf8(), &error))
        return true;
    if (why)
        *why = error;
    return false;
}
