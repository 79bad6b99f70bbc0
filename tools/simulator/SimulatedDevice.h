#pragma once

#include <QByteArray>
#include <QString>

// The behaviour of one device model on its serial line, without the line itself: bytes heard
// in, bytes sent back. At its own rate it is a line-oriented command device; heard at any
// other rate it answers garbage, as a real device does.
class SimulatedDevice {
public:
    enum class Model { NV30, NV40, VEK2 };

    // False for a model name it does not know (the names are matched ignoring case).
    static bool modelFromName(const QString &name, Model *model);
    static QString modelName(Model model);

    SimulatedDevice(Model model, qint64 rate);

    Model model() const { return m_model; }
    qint64 rate() const { return m_rate; }
    QByteArray prompt() const;

    // A line that contains text is answered with "ERR <n> <text>", n counting the commands (lines
    // not empty) heard;
    // empty: none.
    void setErrorOn(const QByteArray &text) { m_errorOn = text; }

    // Heard at a wrong speed: silent instead of sending noise.
    void setSilentAtWrongSpeed(bool silent) { m_silentAtWrongSpeed = silent; }
    bool isSilentAtWrongSpeed() const { return m_silentAtWrongSpeed; }

    // count bytes of numbered text lines ("00000001 The quick ... dog" CR LF), the last one
    // cut short where the count ends; a reader can check that every line came once and in
    // order.
    static QByteArray floodText(qint64 count);
    // Line number (from 1) of that text, whole.
    static QByteArray floodLine(qint64 number);

    // What the device sends back for bytes it heard while the port side was at portRate.
    QByteArray receive(const QByteArray &bytes, qint64 portRate);

private:
    QByteArray lineEnded();
    QByteArray runCommand(const QByteArray &line) const;
    QByteArray noise(int count);

    static constexpr int kMaximumLineLength = 1024;
    static constexpr qint64 kMaximumFlood = 100'000'000;

    Model m_model;
    qint64 m_rate;
    bool m_silentAtWrongSpeed = false;
    QByteArray m_line;
    QByteArray m_errorOn;
    qint64 m_linesHeard = 0;
    quint32 m_noiseState = 0x2545F491u;
};
