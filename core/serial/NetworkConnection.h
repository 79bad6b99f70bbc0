#pragma once

#include "core/serial/NetworkPortName.h"
#include "core/serial/PortReader.h"
#include "core/serial/ReceivedBytes.h"
#include "core/serial/SerialService.h"
#include "core/serial/TelnetCodec.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QSet>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// A connection to a port on the network, named rfc2217://host:port or tcp://host:port.
//
// It opens in the background: the name is looked up, each of its addresses tried in turn, and
// an rfc2217 port's server is asked for the COM port control option of RFC 2217, which sets
// the remote line's rate, 8 data bits, no parity and one stop bit on open and at every rate
// change. A server that refuses the option (or answers no telnet at all within
// kConfirmMilliseconds) leaves the rate to itself, as a raw tcp port's server always does.
//
// As a serial port's, the socket is read by a PortReader on a thread of its own the moment
// bytes arrive: a server that is not read stops reading its own line, whose device then
// overruns it, and a connection reset throws away what the system had not handed over.
//
// The terminal only connects: it opens no listening socket.
class NetworkConnection : public SerialConnection {
    Q_OBJECT

public:
    // How long the server has to take the connection: for the name's lookup and the connect.
    static constexpr int kNoAnswerMilliseconds = 5000;
    // How long a request to the server (the COM port option, a rate) may go unconfirmed; some
    // servers never confirm some requests, and the session goes on without.
    static constexpr int kConfirmMilliseconds = 2000;
    static constexpr const char *kServerClosedMessage = "The server closed the connection.";

    explicit NetworkConnection(QObject *parent = nullptr);
    ~NetworkConnection() override;

    bool Connect() override;
    void Close() override;
    void Write(const QByteArray &bytes) override;
    QByteArray ReadAll() override;
    QList<ReadStamp> stampsOfLastRead() const override { return m_received.stampsOfLastTake(); }
    qint64 bytesToWrite() const override;
    bool isOpen() const override { return m_stage == Stage::Open; }
    QString errorString() const override { return m_errorString; }
    bool opensInBackground() const override { return true; }
    // False for a raw port, and for an rfc2217 port whose server refused the option.
    bool controlsRate() const override { return m_rateControl; }
    void discardUnsent() override;
    void setHandOnAtOnce(bool atOnce) override { m_reader.setAnnounceAtOnce(atOnce); }

protected:
    void applyBaud() override;

private:
    enum class Stage { Closed, LookingUp, Connecting, Negotiating, Open };

    void Lookup_Finished(const QHostInfo &info);
    void tryNextAddress();
    void Socket_Writable();
    void connected();
    void NoAnswerTimer_Action();
    void ConfirmTimer_Action();
    void Reader_Announced();
    void decodeStamped(const PortReader::Taken &taken);
    // The bytes of one read, which came at when's moment.
    void decode(QByteArrayView bytes, const ReadStamp &when);
    void negotiationReceived(char verb, char option);
    void subnegotiationReceived(char option, const QByteArray &payload);
    // Asks the server for the line settings at the rate set; writes wait for its answers.
    void requestLineSettings();
    void confirmationsDone();
    void open(bool rateControl);
    void sendEncoded(const QByteArray &bytes);
    void flushOutgoing();
    void fail(const QString &reason);
    void closeSocket();
    QString connectFailure(int error) const;

    NetworkPortName m_name;
    // Counts the Connect()s: what a queued call was for is known by it.
    quint64 m_generation = 0;
    Stage m_stage = Stage::Closed;
    int m_lookupId = -1;
    QList<QHostAddress> m_addresses;
    qsizetype m_nextAddress = 0;
    int m_lastConnectError = 0;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_writable;
    PortReader m_reader;
    QTimer m_noAnswerTimer;
    QTimer m_confirmTimer;

    // The server speaks telnet: data goes through the codec.
    bool m_telnet = false;
    TelnetCodec m_codec;
    bool m_sendingBinary = false;
    bool m_receivingBinary = false;
    bool m_rateControl = false;
    // The COM port option's requests the server has not answered yet, by command.
    QSet<char> m_unconfirmed;
    // Data the user wrote while a rate change was unconfirmed: it goes at the new rate.
    QByteArray m_heldWrites;
    // The server asked for a pause in what it is sent.
    bool m_suspended = false;

    QByteArray m_outgoing;
    ReceivedBytes m_received;
    QString m_errorString;
};
