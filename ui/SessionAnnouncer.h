#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>

class QAccessibleEvent;

class Clock;
class ClockTimer;
class SessionTextArea;

// Tells a screen reader what arrives in a session area: the text since the last time, at most
// once a second, so that a talkative device leaves room for everything else the reader says.
// A flood is told by its newest lines only. Nothing is kept while no reader listens, so one
// that starts later is not read a backlog.
class SessionAnnouncer : public QObject {
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 1000;
    // The most of the newest text one announcement carries, from the first line start in it.
    static constexpr qint64 kMostBytes = 2048;

    // Whether a screen reader listens, and how it is told: the desktop's accessibility bridge
    // unless a test listens instead.
    struct Listener {
        std::function<bool()> isListening;
        std::function<void(QAccessibleEvent &)> tell;
    };
    static Listener desktopListener();

    SessionAnnouncer(SessionTextArea &area, Clock &clock, Listener listener = desktopListener(),
                     QObject *parent = nullptr);
    ~SessionAnnouncer() override;

public Q_SLOTS:
    void textAppended();
    void textCleared();

private:
    void announce();

    SessionTextArea &m_area;
    Clock &m_clock;
    Listener m_listener;
    std::unique_ptr<ClockTimer> m_timer;
    // The bytes up to here were announced, or arrived while no reader listened.
    qint64 m_announcedTo = 0;
    bool m_announcedBefore = false;
    qint64 m_lastAnnouncement = 0;
};
