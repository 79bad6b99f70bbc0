#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Brings SIGTERM, SIGHUP and SIGINT (a kill, a logout, Ctrl+C in the starting
// terminal) to the event loop as received(), so a program ends the way it ends
// by itself instead of at once: the terminal saves and closes, the simulator
// removes its link. A signal handler may do next to nothing, so it only writes
// the signal's number to a socket that the event loop watches. A signal that
// was ignored at start (nohup) stays ignored. One instance at a time; the
// previous handlers come back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the socket or the handlers could not be set up; the signals
    // then keep their previous handling.
    bool isWatching() const { return m_watching; }

Q_SIGNALS:
    // Raised once. The previous handling is back by then, so a second signal
    // ends a program that hangs while quitting.
    void received(int signalNumber);

private:
    void Notifier_Activated();
    void restoreHandlers();

    int m_sockets[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previous[3]{};
    bool m_watching = false;
};
