#pragma once

#include "PseudoTerminal.h"
#include "SimulatedDevice.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

// One simulated device on a pseudo-terminal, announced by a symbolic link, driven by control
// lines on standard input and reporting on standard output (see main.cpp for both).
class Simulator : public QObject {
    Q_OBJECT

public:
    struct Options {
        SimulatedDevice::Model model = SimulatedDevice::Model::NV40;
        qint64 rate = 9600;
        // The link's name, which is the port's name in the application's list.
        QString name;
        // Empty: no link.
        QString linkFolder;
        // Every byte the device hears is appended to this file; empty: none.
        QString recordPath;
        bool silent = false;
        bool silentAtWrongSpeed = false;
        int vanishAfterMilliseconds = -1;
        int returnAfterMilliseconds = -1;
        // Bytes of numbered lines sent right after its first prompt, as a device that greets
        // the terminal with a banner; 0: none.
        qint64 bannerBytes = 0;
        bool quitAtEndOfInput = false;
        // After each carriage return the device works this long and drops what arrives
        // meanwhile; 0: it takes everything at once.
        int lineTimeMilliseconds = 0;
        // Lines that hold this text get an error reply; empty: none.
        QByteArray errorOn;
    };

    explicit Simulator(const Options &options, QObject *parent = nullptr);
    ~Simulator() override;

    bool start(QString *error);
    // Removes the link (when it is still ours) and closes the pseudo-terminal.
    void stop();

Q_SIGNALS:
    void quitRequested();

private:
    void Master_Readable();
    void Master_Writable();
    void Control_Readable();
    void VanishTimer_Timeout();
    void ReturnTimer_Timeout();
    void HangUpTimer_Timeout();
    void StreamTimer_Timeout();
    void LineTimer_Timeout();

    bool appear(QString *error);
    void vanish();
    bool makeLink(QString *error);
    void removeLink();
    void send(const QByteArray &bytes);
    void flushOutput();
    void runControl(const QByteArray &line);
    void say(const QString &line);
    // Starts the hang-up asked for by "hangup" once everything queued has been written.
    void hangUpWhenWritten();

    Options m_options;
    SimulatedDevice m_device;
    PseudoTerminal m_terminal;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QSocketNotifier *m_controlNotifier = nullptr;
    QByteArray m_output;
    qsizetype m_outputOffset = 0;
    QByteArray m_control;
    QFile m_record;
    QString m_linkPath;
    QTimer m_vanishTimer;
    QTimer m_returnTimer;
    // Polls until the port side has read everything sent, then waits m_hangUpDelay and
    // vanishes: a device that hangs up just after its last bytes.
    QTimer m_hangUpTimer;
    int m_hangUpDelayMilliseconds = -1;
    int m_hangUpEmptyTicks = 0;
    // "lines": numbered lines written one a tick until m_streamLeft is 0.
    QTimer m_streamTimer;
    qint64 m_streamLeft = 0;
    qint64 m_streamLine = 0;
    // "hangup": milliseconds from the last write to the hang-up; -1: none asked.
    int m_hangUpAfterWriteMs = -1;
    // --line-time: running while the device works on a line; its answer waits here.
    QTimer m_lineTimer;
    QByteArray m_lineReply;
    bool m_bannerSent = false;
    bool m_holding = false;
};
