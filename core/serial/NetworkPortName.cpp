/*
 * Reads and writes the text form of a network port's name. parse() strips blanks and matches
 * either scheme in any case. A bracketed part must be an IPv6 address; anything else is split at
 * its last colon and must be a host name. The host is normalized so that toString() gives one
 * spelling per port.
 */
#include "core/serial/NetworkPortName.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QRegularExpression>

namespace {

const QLatin1String kRfc2217Scheme("rfc2217://");
const QLatin1String kRawTcpScheme("tcp://");

// why may be null when the caller only wants to know whether the text parses.
std::optional<NetworkPortName> refuse(QString *why, const QString &reason) {
    if (why)
        *why = reason;
    return std::nullopt;
}

// Letters, digits, hyphens and dots, as host names and IPv4 addresses are written.
bool isHostName(const QString &host) {
    // Each dot-separated label begins and ends with a letter or digit, with hyphens allowed
    // between, and one trailing dot is allowed: "my-host.lan." passes, while "-host" and "a..b"
    // fail.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*"
                       "[A-Za-z0-9])?)*\\.?$"));
    return host.size() <= 253 && pattern.match(host).hasMatch();
}

} // namespace

bool NetworkPortName::hasNetworkScheme(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(kRfc2217Scheme, Qt::CaseInsensitive) ||
           trimmed.startsWith(kRawTcpScheme, Qt::CaseInsensitive);
}

std::optional<NetworkPortName> NetworkPortName::parse(const QString &text, QString *why) {
    const QString trimmed = text.trimmed();
    NetworkPortName name;
    QString rest;
    if (trimmed.startsWith(kRfc2217Scheme, Qt::CaseInsensitive)) {
        name.protocol = Protocol::Rfc2217;
        rest = trimmed.mid(kRfc2217Scheme.size());
    } else if (trimmed.startsWith(kRawTcpScheme, Qt::CaseInsensitive)) {
        name.protocol = Protocol::RawTcp;
        rest = trimmed.mid(kRawTcpScheme.size());
    } else {
        return refuse(why, QStringLiteral("A network port begins with rfc2217:// or tcp://."));
    }

    QString hostText;
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        // "[::1]:2217" gives the host text "::1" and the port text "2217"; "[::1]" alone is
        // refused for the missing port.
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(why, QStringLiteral("The IPv6 address has no closing bracket."));
        hostText = rest.mid(1, close - 1);
        const QHostAddress address(hostText);
        if (address.isNull() || address.protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(why, QStringLiteral("\"%1\" is no IPv6 address.").arg(hostText));
        // Spelled as QHostAddress prints it, so "[0:0::1]" and "[::1]" name one host.
        name.host = address.toString();
        rest = rest.mid(close + 1);
        if (!rest.startsWith(QLatin1Char(':')))
            return refuse(why, QStringLiteral("The port number is missing: add :port."));
        portText = rest.mid(1);
    } else {
        // The last colon, so "::1:2217" splits into "::1" and "2217", which is then refused for
        // needing brackets.
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return refuse(why, QStringLiteral("The port number is missing: add :port."));
        hostText = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (hostText.contains(QLatin1Char(':')))
            return refuse(why, QStringLiteral("An IPv6 address goes in brackets, as in "
                                              "[::1]:2217."));
        if (hostText.isEmpty())
            return refuse(why, QStringLiteral("The host is missing."));
        if (!isHostName(hostText))
            return refuse(why, QStringLiteral("\"%1\" is no host name.").arg(hostText));
        // "Host.LAN." becomes "host.lan".
        name.host = hostText.toLower();
        if (name.host.endsWith(QLatin1Char('.')))
            name.host.chop(1);
    }

    // Only 1 to 5 digits pass, so "99999" passes the pattern but fails the range, and "0" is
    // refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const uint port = portText.toUInt();
    if (!digits.match(portText).hasMatch() || port == 0 || port > 65535)
        return refuse(why, QStringLiteral("\"%1\" is no port number (1 to 65535).").arg(portText));
    name.port = quint16(port);
    return name;
}

QString NetworkPortName::address() const {
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

QString NetworkPortName::toString() const {
    return (protocol == Protocol::Rfc2217 ? QString(kRfc2217Scheme) : QString(kRawTcpScheme)) +
           address();
}
