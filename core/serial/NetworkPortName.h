#pragma once

#include <QString>

#include <optional>

// The name of a port on the network, `rfc2217://host:port` (telnet with the COM port control
// option, which carries the line's rate) or `tcp://host:port` (the bytes as they are, the rate
// set by the server). It goes wherever a local port's name goes: the port list, the preferences,
// the window's title, the command history. The host is a name, an IPv4 address or an IPv6
// address in brackets (`[::1]:2217`).
struct NetworkPortName {
    enum class Protocol { Rfc2217, RawTcp };

    Protocol protocol = Protocol::Rfc2217;
    // Without brackets: a host name in lower case, or an address as QHostAddress writes it.
    QString host;
    quint16 port = 0;

    // The name of text, which may have blanks around it and its scheme in any case; nothing
    // when text names no network port, with why saying what is wrong when it has a network
    // port's scheme.
    static std::optional<NetworkPortName> parse(const QString &text, QString *why = nullptr);
    // Whether text begins as a network port's name does, right or wrong.
    static bool hasNetworkScheme(const QString &text);

    // The one spelling of the port: two spellings of one port are listed, kept and recalled
    // as one.
    QString toString() const;
    // host:port, with an IPv6 address in brackets.
    QString address() const;
    bool controlsRate() const { return protocol == Protocol::Rfc2217; }
};
