#pragma once

#include <QString>
#include <QStringList>

// The network ports used last, newest first, kept between runs in a file of their own beside
// the preferences: one name a line after a heading. The file is written each time a port is
// used, not only at quit, so a run that is killed keeps them and every window lists the same;
// and a list has no place among the preferences' single values.
class NetworkPortHistory {
public:
    static constexpr int kKept = 20;

    // An empty path keeps the ports for this run only.
    NetworkPortHistory(const QString &path, const QString &applicationName);

    QString path() const { return m_path; }
    // Newest first, each spelled as NetworkPortName spells it: the file's, or this run's when
    // the file cannot be read. Lines that name no network port are passed over.
    QStringList names() const;
    // Puts the port first; beyond kKept the oldest goes. False, with why, when the file could
    // not be written (the port is kept for this run all the same).
    bool add(const QString &name, QString *why = nullptr);

private:
    QString m_path;
    QString m_heading;
    QStringList m_names;
};
