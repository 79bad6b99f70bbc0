#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a program to its end; true when it ended with status 0.
inline bool runProgram(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Undoes a mount when the test ends, however it ends.
class Mounted {
public:
    explicit Mounted(const QString &point) : m_point(point) {}
    ~Mounted() { runProgram(QStringLiteral("umount"), {m_point}); }
    Mounted(const Mounted &) = delete;
    Mounted &operator=(const Mounted &) = delete;

private:
    QString m_point;
};
