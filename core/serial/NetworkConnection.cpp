/*
 * Drives a network port from its name to an open byte stream and back. Connect() parses the name
 * and starts a lookup, or queues a try for a literal address; tryNextAddress() opens a
 * non-blocking socket for each address until one connects; connected() starts the PortReader and,
 * for an rfc2217 port, offers the telnet options. Reader announcements arrive queued on the event
 * loop, where each read is decoded into m_received, either straight or through the telnet codec,
 * whose negotiations and COM port answers move m_stage and empty m_unconfirmed. Writes go through
 * m_outgoing, with the rest sent when the socket's write notifier fires; m_heldWrites keeps user
 * data while requests are unconfirmed or the server has suspended. m_generation tags queued calls
 * so that one from an earlier Connect() does nothing, and fail() closes and reports according to
 * the stage it found.
 */
#include "core/serial/NetworkConnection.h"

#include "core/serial/BaudRateTable.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The COM port option's commands (RFC 2217); the server answers each with its code + 100.
constexpr char kSetBaudRate = 1;
constexpr char kSetDataSize = 2;
constexpr char kSetParity = 3;
constexpr char kSetStopSize = 4;
// The server sends these to pause and resume what it is sent; they arrive as these codes plus
// kServerAnswer.
constexpr char kFlowControlSuspend = 8;
constexpr char kFlowControlResume = 9;
constexpr char kServerAnswer = 100;
constexpr char kDataSize8 = 8;
constexpr char kParityNone = 1;
constexpr char kStopSize1 = 1;

// As a serial port's reader hands over a flood: the event loop gets its turn after this much.
constexpr qint64 kMostTakenAtOnce = 128 * 1024;
constexpr int kFrameMs = 33;

// A two-byte COM port payload, a command code then its value: command(kSetParity, kParityNone)
// gives the bytes 3 and 1.
QByteArray command(char code, char value) {
    const char bytes[] = {code, value};
    return QByteArray(bytes, sizeof bytes);
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Options this side turns on when the server sends DO; a DO for any other option is refused with
// WONT.
bool weOffer(char option) {
    return option == TelnetCodec::kBinary || option == TelnetCodec::kSuppressGoAhead ||
           option == TelnetCodec::kComPortOption;
}

// Options the server may turn on with WILL; a WILL for any other option is refused with DONT.
bool weAccept(char option) {
    return option == TelnetCodec::kBinary || option == TelnetCodec::kSuppressGoAhead ||
           option == TelnetCodec::kEcho;
}

} // namespace

// The callback runs on the reader's thread, so it touches no member and only queues
// Reader_Announced onto this object's thread.
NetworkConnection::NetworkConnection(QObject *parent)
    : SerialConnection(parent), m_reader(std::chrono::milliseconds(kFrameMs), [this] {
          QMetaObject::invokeMethod(this, &NetworkConnection::Reader_Announced,
                                    Qt::QueuedConnection);
      }) {
    // A coarse timer may end a few hundred milliseconds early, and a server is owed its time.
    m_noAnswerTimer.setTimerType(Qt::PreciseTimer);
    // One shot for the whole of the lookup and the connect; connected() stops it, and Close()
    // stops it too.
    m_noAnswerTimer.setSingleShot(true);
    m_noAnswerTimer.setInterval(kNoAnswerMilliseconds);
    connect(&m_noAnswerTimer, &QTimer::timeout, this, &NetworkConnection::NoAnswerTimer_Action);
    m_confirmTimer.setTimerType(Qt::PreciseTimer);
    m_confirmTimer.setSingleShot(true);
    // Restarted each time requests go out, so it times the latest batch only.
    m_confirmTimer.setInterval(kConfirmMilliseconds);
    connect(&m_confirmTimer, &QTimer::timeout, this, &NetworkConnection::ConfirmTimer_Action);
}

NetworkConnection::~NetworkConnection() {
    Close();
}

// Returns false only when the name does not parse, with errorString() saying why; otherwise true,
// and the outcome comes later through ConnectFinished. Close() first, so a second Connect()
// abandons the first one's lookup, socket and pending requests.
bool NetworkConnection::Connect() {
    Close();
    m_errorString.clear();
    // Bytes from the previous connection are dropped here rather than in Close(), so that they can
    // still be read after a close.
    m_received.clear();
    QString why;
    const std::optional<NetworkPortName> name = NetworkPortName::parse(device().location, &why);
    if (!name) {
        m_errorString = why;
        return false;
    }
    m_name = *name;
    // Bumped before anything is queued, so a call queued by an earlier Connect() finds a different
    // generation and does nothing.
    ++m_generation;
    m_codec = TelnetCodec();
    m_telnet = false;
    m_sendingBinary = false;
    m_receivingBinary = false;
    m_rateControl = false;
    m_unconfirmed.clear();
    m_suspended = false;
    m_stage = Stage::LookingUp;
    m_noAnswerTimer.start();
    const QHostAddress literal(m_name.host);
    if (literal.isNull()) {
        // The id lets Close() abort the lookup and lets Lookup_Finished ignore a result meant for
        // another one.
        m_lookupId = QHostInfo::lookupHost(m_name.host, this, &NetworkConnection::Lookup_Finished);
        return true;
    }
    // An address needs no lookup (QHostInfo would look up its name). The first try goes from
    // the event loop all the same: the caller hears how it went after Connect() has returned.
    m_addresses = {literal};
    m_nextAddress = 0;
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            // A Close() or another Connect() in between changes the stage or the generation, and
            // the try is skipped.
            if (m_stage == Stage::LookingUp && m_generation == generation)
                tryNextAddress();
        },
        Qt::QueuedConnection);
    return true;
}

// Stops every stage: the lookup is aborted, both timers stop, and the address list is emptied so
// that no further address is tried. It emits nothing; reporting is left to fail().
void NetworkConnection::Close() {
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    m_noAnswerTimer.stop();
    m_confirmTimer.stop();
    m_addresses.clear();
    closeSocket();
}

void NetworkConnection::closeSocket() {
    // Taken before the stage changes, so that only an open connection's last bytes are decoded.
    const bool wasOpen = m_stage == Stage::Open;
    m_stage = Stage::Closed;
    // The notifier goes before the descriptor is closed, so it never watches a closed descriptor.
    m_writable.reset();
    if (m_socket < 0)
        return;
    m_reader.stop();
    // What was read before the close stays to be taken, as a serial port's does.
    const PortReader::Taken last = m_reader.take();
    // The stage is already Closed here, so decode's data handler keeps these bytes even while
    // requests are unconfirmed, and sendEncoded drops any telnet answer they would provoke.
    if (wasOpen)
        decodeStamped(last);
    ::close(m_socket);
    m_socket = -1;
    m_outgoing.clear();
    m_heldWrites.clear();
    m_unconfirmed.clear();
}

void NetworkConnection::Lookup_Finished(const QHostInfo &info) {
    // A result for an aborted or earlier lookup carries another id, and one arriving after the
    // no-answer timer failed the connection finds another stage; both are ignored.
    if (info.lookupId() != m_lookupId || m_stage != Stage::LookingUp)
        return;
    m_lookupId = -1;
    // A lookup that reports no error but yields no address also counts as not found.
    if (info.error() == QHostInfo::HostNotFound || info.addresses().isEmpty()) {
        fail(QStringLiteral("The name %1 was not found.").arg(m_name.host));
        return;
    }
    if (info.error() != QHostInfo::NoError) {
        fail(QStringLiteral("The name %1 could not be looked up: %2")
                 .arg(m_name.host, info.errorString()));
        return;
    }
    m_addresses = info.addresses();
    m_nextAddress = 0;
    tryNextAddress();
}

// Resumes at m_nextAddress, so a call made after an asynchronous connect failed goes on with the
// next address. It leaves either with a connect under way or with every address spent, and then
// the last error recorded chooses the message.
void NetworkConnection::tryNextAddress() {
    m_stage = Stage::Connecting;
    while (m_nextAddress < m_addresses.size()) {
        const QHostAddress address = m_addresses.at(m_nextAddress++);
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            ipv6->sin6_family = AF_INET6;
            // The port in network byte order: 2217, which is 0x08A9, goes out as the bytes 08 A9.
            ipv6->sin6_port = htons(m_name.port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&ipv6->sin6_addr, &bytes, sizeof bytes);
            // The interface of a link-local address; toUInt() gives 0 for an empty or non-numeric
            // scope.
            ipv6->sin6_scope_id = address.scopeId().toUInt();
            size = sizeof(sockaddr_in6);
        } else {
            auto *ipv4 = reinterpret_cast<sockaddr_in *>(&storage);
            ipv4->sin_family = AF_INET;
            ipv4->sin_port = htons(m_name.port);
            ipv4->sin_addr.s_addr = htonl(address.toIPv4Address());
            size = sizeof(sockaddr_in);
        }
        // Non-blocking, so that connect() returns at once; CLOEXEC keeps the descriptor out of
        // child processes.
        m_socket = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_socket < 0) {
            m_lastConnectError = errno;
            continue;
        }
        if (::connect(m_socket, reinterpret_cast<const sockaddr *>(&storage), size) == 0) {
            connected();
            return;
        }
        // The outcome comes later: the socket turns writable, and Socket_Writable reads the result
        // from SO_ERROR.
        if (errno == EINPROGRESS) {
            m_writable = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Write);
            connect(m_writable.get(), &QSocketNotifier::activated, this,
                    &NetworkConnection::Socket_Writable);
            return;
        }
        // The error is kept and the next address tried. If none is left, the message comes from
        // the last address's error.
        m_lastConnectError = errno;
        ::close(m_socket);
        m_socket = -1;
    }
    fail(connectFailure(m_lastConnectError));
}

// A refusal gets its own message; any other errno is told with the system's text for it.
QString NetworkConnection::connectFailure(int error) const {
    if (error == ECONNREFUSED)
        return QStringLiteral("The connection was refused by %1: no server takes connections "
                              "at that port.")
            .arg(m_name.address());
    return QStringLiteral("%1 cannot be reached: %2").arg(m_name.address(), systemReason(error));
}

// One notifier serves two ends: while Connecting, its firing finishes a connect; afterwards, it
// means the socket has room for m_outgoing.
void NetworkConnection::Socket_Writable() {
    if (m_stage != Stage::Connecting) {
        flushOutgoing();
        return;
    }
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error == 0) {
        connected();
        return;
    }
    m_lastConnectError = error;
    // The next address's socket gets a notifier of its own in tryNextAddress.
    m_writable.reset();
    ::close(m_socket);
    m_socket = -1;
    tryNextAddress();
}

void NetworkConnection::connected() {
    m_noAnswerTimer.stop();
    // Commands and typed characters go at once rather than wait to fill a segment.
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A connect that finished at once has no notifier yet. It is made here for later writes and
    // stays disabled until a send would block.
    if (!m_writable) {
        m_writable = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Write);
        connect(m_writable.get(), &QSocketNotifier::activated, this,
                &NetworkConnection::Socket_Writable);
    }
    m_writable->setEnabled(false);
    QString readerError;
    if (!m_reader.start(m_socket, &readerError, PortReader::Source::Stream)) {
        fail(QStringLiteral("The connection cannot be read: ") + readerError);
        return;
    }
    if (!m_name.controlsRate()) {
        open(false);
        return;
    }
    m_telnet = true;
    m_stage = Stage::Negotiating;
    // While this entry stays, the server has answered nothing: decode drops data, and the confirm
    // timer takes its presence to mean the server speaks no telnet.
    m_unconfirmed.insert(TelnetCodec::kComPortOption);
    sendEncoded(TelnetCodec::negotiation(TelnetCodec::kWill, TelnetCodec::kComPortOption) +
                TelnetCodec::negotiation(TelnetCodec::kWill, TelnetCodec::kBinary) +
                TelnetCodec::negotiation(TelnetCodec::kDo, TelnetCodec::kBinary) +
                TelnetCodec::negotiation(TelnetCodec::kWill, TelnetCodec::kSuppressGoAhead) +
                TelnetCodec::negotiation(TelnetCodec::kDo, TelnetCodec::kSuppressGoAhead));
    m_confirmTimer.start();
}

// Only the lookup and connect stages can time out; a timeout that comes in any other stage does
// nothing.
void NetworkConnection::NoAnswerTimer_Action() {
    if (m_stage == Stage::LookingUp || m_stage == Stage::Connecting)
        fail(QStringLiteral("No answer from %1 within %2 seconds.")
                 .arg(m_name.address())
                 .arg(kNoAnswerMilliseconds / 1000));
}

// Fires in two cases. While Negotiating with the option unanswered, the session opens without rate
// control. Otherwise, settings or a rate change went unconfirmed, and confirmationsDone() stops
// waiting: it opens with rate control while negotiating, or releases held writes once open.
void NetworkConnection::ConfirmTimer_Action() {
    if (m_stage == Stage::Negotiating && m_unconfirmed.contains(TelnetCodec::kComPortOption)) {
        // No telnet at all: not a telnet server, whose bytes are to be taken as they come.
        open(false);
        return;
    }
    confirmationsDone();
}

void NetworkConnection::Reader_Announced() {
    // An announcement from before a Close may still be on its way.
    if (m_stage == Stage::Closed || m_socket < 0)
        return;
    // At most kMostTakenAtOnce bytes; when taken.more says more is waiting, a further queued call
    // takes it after other events have run.
    const PortReader::Taken taken = m_reader.take(kMostTakenAtOnce);
    decodeStamped(taken);
    // Decoding can open the connection, and a ConnectFinished receiver may Close() it at once.
    if (m_stage == Stage::Closed)
        return;
    // Bytes that came with a failure are decoded first, so that fail() hands them on before the
    // error.
    if (taken.failed) {
        fail(taken.hungUp ? QString::fromLatin1(kServerClosedMessage)
                          : QStringLiteral("The connection was dropped: ") + taken.failure);
        return;
    }
    if (taken.more)
        QMetaObject::invokeMethod(this, &NetworkConnection::Reader_Announced, Qt::QueuedConnection);
    // Bytes that came while Negotiating are held until open() announces them.
    if (m_stage == Stage::Open && !m_received.isEmpty())
        Q_EMIT DataReceived();
}

// The stamps are walked in order, each slicing its own size off the bytes: with 10 bytes and
// stamps of 4 and 6, decode gets bytes 0 to 3 with the first stamp and 4 to 9 with the second.
void NetworkConnection::decodeStamped(const PortReader::Taken &taken) {
    // Each read is decoded alone, so that its stamp covers what it brought once telnet's
    // commands and doubled 255s are taken out.
    qint64 offset = 0;
    for (const ReadStamp &stamp : taken.stamps) {
        decode(QByteArrayView(taken.bytes).sliced(offset, stamp.size), stamp);
        offset += stamp.size;
    }
}

void NetworkConnection::decode(QByteArrayView bytes, const ReadStamp &when) {
    if (bytes.isEmpty())
        return;
    if (!m_telnet) {
        m_received.append(bytes, when);
        return;
    }
    // The lambdas capture when by reference; they run only inside m_codec.decode below, while when
    // is alive.
    TelnetCodec::Handler handler;
    // Data that comes after Close is kept whatever remains unconfirmed, as closeSocket's last
    // bytes are.
    handler.data = [this, &when](QByteArrayView data) {
        // Until the server has set the line, what comes is from the rate before.
        if (m_unconfirmed.isEmpty() || m_stage == Stage::Closed)
            m_received.append(data, when);
    };
    handler.negotiation = [this](char verb, char option) { negotiationReceived(verb, option); };
    handler.subnegotiation = [this](char option, const QByteArray &payload) {
        subnegotiationReceived(option, payload);
    };
    m_codec.decode(bytes, handler);
}

void NetworkConnection::negotiationReceived(char verb, char option) {
    // Each option is switched once and only a change is answered (RFC 854), so that two sides
    // cannot answer each other for ever.
    if (verb == TelnetCodec::kDo || verb == TelnetCodec::kDont) {
        // A DO for an option this side does not offer counts as off: DO ECHO gives on false.
        const bool on = verb == TelnetCodec::kDo && weOffer(option);
        if (option == TelnetCodec::kBinary) {
            if (m_sendingBinary != on)
                sendEncoded(
                    TelnetCodec::negotiation(on ? TelnetCodec::kWill : TelnetCodec::kWont, option));
            m_sendingBinary = on;
        } else if (option == TelnetCodec::kComPortOption) {
            // asked is true when this answers the WILL sent in connected(), which needs no reply;
            // an unasked one is answered only when it changes rate control.
            const bool asked = m_unconfirmed.remove(TelnetCodec::kComPortOption);
            if (!asked && on != m_rateControl)
                sendEncoded(
                    TelnetCodec::negotiation(on ? TelnetCodec::kWill : TelnetCodec::kWont, option));
            // During negotiation, DO goes on to request the line settings and DONT opens without
            // rate control. Once open, DONT takes rate control away and a later DO does not
            // restore it.
            if (m_stage == Stage::Negotiating) {
                if (on)
                    requestLineSettings();
                else
                    open(false);
            } else if (!on) {
                m_rateControl = false;
            }
        } else if (verb == TelnetCodec::kDo && !weOffer(option)) {
            sendEncoded(TelnetCodec::negotiation(TelnetCodec::kWont, option));
        }
        return;
    }
    // Accepted options other than binary are taken silently, with no reply and no state kept.
    const bool on = verb == TelnetCodec::kWill && weAccept(option);
    if (option == TelnetCodec::kComPortOption && verb == TelnetCodec::kWont &&
        m_stage == Stage::Negotiating) {
        // A server that does not know the option's two sides refuses it with WONT.
        m_unconfirmed.remove(TelnetCodec::kComPortOption);
        open(false);
    } else if (option == TelnetCodec::kBinary) {
        if (m_receivingBinary != on)
            sendEncoded(
                TelnetCodec::negotiation(on ? TelnetCodec::kDo : TelnetCodec::kDont, option));
        m_receivingBinary = on;
        // The codec is told too, since how it reads incoming bytes follows the receiving side's
        // binary mode.
        m_codec.setReceivingBinary(on);
    } else if (verb == TelnetCodec::kWill && !weAccept(option)) {
        sendEncoded(TelnetCodec::negotiation(TelnetCodec::kDont, option));
    }
}

void NetworkConnection::subnegotiationReceived(char option, const QByteArray &payload) {
    if (option != TelnetCodec::kComPortOption || payload.isEmpty())
        return;
    const char command = payload.at(0);
    // Server commands arrive as codes plus kServerAnswer: 108 suspends and 109 resumes.
    if (command == kFlowControlSuspend + kServerAnswer) {
        m_suspended = true;
        return;
    }
    if (command == kFlowControlResume + kServerAnswer) {
        m_suspended = false;
        // A resume releases held writes, unless a request is still unconfirmed, in which case its
        // confirmation will release them.
        if (m_unconfirmed.isEmpty())
            confirmationsDone();
        return;
    }
    // NOTIFY-LINESTATE and NOTIFY-MODEMSTATE tell of the remote line; the session has no use
    // for them, and other answers confirm what was asked.
    if (m_unconfirmed.remove(char(command - kServerAnswer)) && m_unconfirmed.isEmpty())
        confirmationsDone();
}

void NetworkConnection::requestLineSettings() {
    const qint64 rate = BaudRateTable::rateForCode(baud());
    QByteArray rateValue(4, 0);
    // Four bytes, most significant first: 115200, which is 0x0001C200, goes as 00 01 C2 00.
    for (int byte = 0; byte < 4; ++byte)
        rateValue[3 - byte] = char((quint32(rate) >> (8 * byte)) & 0xff);
    // Replaces the set, so the negotiation's entry and any earlier unconfirmed requests are
    // forgotten.
    m_unconfirmed = {kSetBaudRate, kSetDataSize, kSetParity, kSetStopSize};
    sendEncoded(
        TelnetCodec::subnegotiation(TelnetCodec::kComPortOption,
                                    QByteArray(1, kSetBaudRate) + rateValue) +
        TelnetCodec::subnegotiation(TelnetCodec::kComPortOption,
                                    command(kSetDataSize, kDataSize8)) +
        TelnetCodec::subnegotiation(TelnetCodec::kComPortOption, command(kSetParity, kParityNone)) +
        TelnetCodec::subnegotiation(TelnetCodec::kComPortOption,
                                    command(kSetStopSize, kStopSize1)));
    m_confirmTimer.start();
}

void NetworkConnection::confirmationsDone() {
    m_unconfirmed.clear();
    m_confirmTimer.stop();
    if (m_stage == Stage::Negotiating) {
        open(true);
        return;
    }
    // Once open, held writes go now unless the server has suspended; the swap empties m_heldWrites
    // before they are sent.
    if (m_stage != Stage::Open || m_suspended || m_heldWrites.isEmpty())
        return;
    QByteArray held;
    held.swap(m_heldWrites);
    sendEncoded(TelnetCodec::encodeData(held, m_sendingBinary));
}

void NetworkConnection::open(bool rateControl) {
    m_unconfirmed.clear();
    m_confirmTimer.stop();
    m_rateControl = rateControl;
    m_stage = Stage::Open;
    Q_EMIT ConnectFinished(true);
    // The ConnectFinished receiver may have closed or reconnected; only a connection still open
    // announces bytes that came during negotiation.
    if (m_stage == Stage::Open && !m_received.isEmpty())
        Q_EMIT DataReceived();
}

void NetworkConnection::Write(const QByteArray &bytes) {
    // Writes before open or after close are dropped.
    if (m_stage != Stage::Open || bytes.isEmpty())
        return;
    if (!m_unconfirmed.isEmpty() || m_suspended) {
        m_heldWrites += bytes;
        return;
    }
    sendEncoded(m_telnet ? TelnetCodec::encodeData(bytes, m_sendingBinary) : bytes);
}

void NetworkConnection::sendEncoded(const QByteArray &bytes) {
    if (m_socket < 0 || m_stage == Stage::Closed)
        return;
    m_outgoing += bytes;
    flushOutgoing();
}

void NetworkConnection::flushOutgoing() {
    qsizetype sent = 0;
    while (sent < m_outgoing.size()) {
        const ssize_t count = ::send(m_socket, m_outgoing.constData() + sent,
                                     size_t(m_outgoing.size() - sent), MSG_NOSIGNAL);
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The socket buffer is full: the sent part is cut off, and the notifier wakes
        // Socket_Writable for the rest.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_outgoing.remove(0, sent);
            m_writable->setEnabled(true);
            return;
        }
        // Told from the event loop: this may run in the middle of reading what came.
        const QString reason = QStringLiteral("The connection was dropped: ") + systemReason(errno);
        m_outgoing.clear();
        m_writable->setEnabled(false);
        QMetaObject::invokeMethod(
            this,
            [this, reason, generation = m_generation] {
                // The report is dropped if a Close or a new Connect came first.
                if (m_generation == generation && m_stage != Stage::Closed)
                    fail(reason);
            },
            Qt::QueuedConnection);
        return;
    }
    m_outgoing.clear();
    if (m_writable)
        m_writable->setEnabled(false);
}

void NetworkConnection::discardUnsent() {
    // What is encoded for the server already stays: it may end with half a telnet command or
    // carry the line's settings, and the server's own buffer is out of reach anyway.
    m_heldWrites.clear();
}

// With 10 bytes in m_outgoing, 5 held and 100 in the socket's send queue, this gives 115.
qint64 NetworkConnection::bytesToWrite() const {
    // What the system has not sent yet is dropped by a Close too, so it counts.
    int inSystem = 0;
    if (m_socket >= 0)
        ::ioctl(m_socket, TIOCOUTQ, &inSystem);
    return m_outgoing.size() + m_heldWrites.size() + inSystem;
}

QByteArray NetworkConnection::ReadAll() {
    return m_received.takeAll();
}

void NetworkConnection::applyBaud() {
    // A raw port, or a server without the option, keeps its own rate, so nothing is sent.
    if (m_stage != Stage::Open || !m_rateControl)
        return;
    // Bytes from before the change are dropped; decode drops more until the server confirms the
    // new settings.
    m_received.clear();
    requestLineSettings();
}

void NetworkConnection::fail(const QString &reason) {
    // Both are taken before Close() sets the stage to Closed; a fail while already Closed emits
    // nothing.
    const bool wasOpen = m_stage == Stage::Open;
    const bool wasOpening = m_stage != Stage::Open && m_stage != Stage::Closed;
    m_errorString = reason;
    Close();
    if (wasOpen) {
        // What was read before the failure is the device's last word: it is handed on first.
        if (!m_received.isEmpty())
            Q_EMIT DataReceived();
        Q_EMIT Error(m_errorString);
    } else if (wasOpening) {
        // A failure during lookup, connect or negotiation ends the attempt, with errorString()
        // holding the reason.
        Q_EMIT ConnectFinished(false);
    }
}
