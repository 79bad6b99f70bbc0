#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// The telnet framing of RFC 854 as a COM port server speaks it (RFC 2217): data with its 255
// bytes doubled, option negotiation and subnegotiation. Pure: bytes in, bytes and commands out,
// whatever the reads cut through (a command split between two reads is whole when its last
// byte comes). Until binary mode (RFC 856) is in effect a carriage return travels as CR NUL,
// which the other side turns back into CR: the session holds exactly the bytes the device sent.
class TelnetCodec {
public:
    static constexpr char kIac = char(255);
    static constexpr char kDont = char(254);
    static constexpr char kDo = char(253);
    static constexpr char kWont = char(252);
    static constexpr char kWill = char(251);
    static constexpr char kSb = char(250);
    static constexpr char kSe = char(240);

    static constexpr char kBinary = 0;
    static constexpr char kEcho = 1;
    static constexpr char kSuppressGoAhead = 3;
    static constexpr char kComPortOption = 44;

    // What the decoded bytes hold, told in the order it came.
    struct Handler {
        // A run of the device's bytes, valid during the call.
        std::function<void(QByteArrayView data)> data;
        // WILL, WONT, DO or DONT and its option.
        std::function<void(char verb, char option)> negotiation;
        // IAC SB option payload IAC SE, with the payload's doubled 255 bytes single again.
        std::function<void(char option, const QByteArray &payload)> subnegotiation;
    };

    // Whether the other side sends in binary mode: until it does, CR NUL is read as CR.
    void setReceivingBinary(bool binary) { m_receivingBinary = binary; }
    void decode(QByteArrayView bytes, const Handler &handler);

    // The bytes to send for data: 255 doubled and, unless in binary mode, CR as CR NUL.
    static QByteArray encodeData(QByteArrayView data, bool binary);
    static QByteArray negotiation(char verb, char option);
    static QByteArray subnegotiation(char option, QByteArrayView payload);

private:
    enum class State { Data, CarriageReturn, Iac, Negotiation, SubOption, SubData, SubIac };

    State m_state = State::Data;
    char m_verb = 0;
    char m_subOption = 0;
    QByteArray m_subPayload;
    bool m_receivingBinary = false;
};
