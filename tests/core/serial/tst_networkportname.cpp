/*
 * Checks how NetworkPortName parses the names of network serial ports, using data-driven rows. The
 * first table lists accepted texts with the expected rate control, host, port and canonical
 * spelling. The second lists rejected texts, with whether hasNetworkScheme still accepts them and
 * a piece of the reason that parse writes. Every accepted row also checks that its canonical
 * spelling parses back to the same spelling.
 */
#include "core/serial/NetworkPortName.h"

#include <QTest>

class NetworkPortNameTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesOfPorts_data();
    void namesOfPorts();
    void namesOfNoPort_data();
    void namesOfNoPort();
};

void NetworkPortNameTest::namesOfPorts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("controlsRate");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // The expected toString result: scheme and host in lower case, outer blanks dropped, a host's
    // trailing dot removed, and IPv6 hosts compressed inside brackets, as the rows below show.
    QTest::addColumn<QString>("spelled");

    QTest::newRow("rfc2217 host name") << "rfc2217://console7.lab:2217" << true << "console7.lab"
                                       << 2217 << "rfc2217://console7.lab:2217";
    QTest::newRow("raw tcp IPv4") << "tcp://192.168.1.20:4001" << false << "192.168.1.20" << 4001
                                  << "tcp://192.168.1.20:4001";
    QTest::newRow("IPv6 loopback")
        << "rfc2217://[::1]:2217" << true << "::1" << 2217 << "rfc2217://[::1]:2217";
    // IPv6 hosts are kept compressed and in lower case, so 2001:DB8:0:0:0:0:0:1 becomes
    // 2001:db8::1 and is put back in brackets when spelled.
    QTest::newRow("IPv6 written long") << "tcp://[2001:DB8:0:0:0:0:0:1]:23" << false
                                       << "2001:db8::1" << 23 << "tcp://[2001:db8::1]:23";
    QTest::newRow("scheme and host in capitals, blanks around")
        << "  RFC2217://Console7.LAB:2217 " << true << "console7.lab" << 2217
        << "rfc2217://console7.lab:2217";
    QTest::newRow("single label host")
        << "tcp://localhost:7000" << false << "localhost" << 7000 << "tcp://localhost:7000";
    QTest::newRow("trailing dot of a full name")
        << "tcp://board.example.:1" << false << "board.example" << 1 << "tcp://board.example:1";
    // 65535 is accepted, while the rejected rows show that 0 and 65536 both fail.
    QTest::newRow("highest port") << "tcp://a-b.c:65535" << false << "a-b.c" << 65535
                                  << "tcp://a-b.c:65535";
}

void NetworkPortNameTest::namesOfPorts() {
    QFETCH(QString, text);
    QFETCH(bool, controlsRate);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, spelled);
    QString why;
    const std::optional<NetworkPortName> name = NetworkPortName::parse(text, &why);
    // When a row is wrongly rejected, the reason parse gave is printed as the failure message.
    QVERIFY2(name, qPrintable(why));
    QVERIFY(NetworkPortName::hasNetworkScheme(text));
    QCOMPARE(name->controlsRate(), controlsRate);
    QCOMPARE(name->host, host);
    // The port is converted to int so that it compares with the int column.
    QCOMPARE(int(name->port), port);
    QCOMPARE(name->toString(), spelled);
    // The spelling reads back as the same port.
    QCOMPARE(NetworkPortName::parse(spelled)->toString(), spelled);
}

void NetworkPortNameTest::namesOfNoPort_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("networkScheme");
    // Only a fragment that must appear in the reason, so the wording around it can change without
    // breaking the row.
    QTest::addColumn<QString>("why");

    QTest::newRow("local port") << "/dev/ttyUSB0" << false << "begins with rfc2217:// or tcp://";
    QTest::newRow("simulated port") << "Simulated NV40 9600" << false << "begins with";
    QTest::newRow("other scheme") << "telnet://host:23" << false << "begins with";
    QTest::newRow("no port") << "rfc2217://host" << true << "port number is missing";
    QTest::newRow("empty port") << "tcp://host:" << true << "\"\" is no port number";
    QTest::newRow("port zero") << "tcp://host:0" << true << "\"0\" is no port number";
    QTest::newRow("port too high") << "tcp://host:65536" << true << "\"65536\" is no port";
    QTest::newRow("port with letters") << "tcp://host:22x" << true << "\"22x\" is no port";
    QTest::newRow("signed port") << "tcp://host:+22" << true << "\"+22\" is no port";
    QTest::newRow("no host") << "tcp://:2217" << true << "host is missing";
    QTest::newRow("IPv6 without brackets") << "rfc2217://::1:2217" << true << "in brackets";
    QTest::newRow("unclosed bracket") << "rfc2217://[::1:2217" << true << "no closing bracket";
    QTest::newRow("IPv4 in brackets") << "rfc2217://[10.0.0.1]:2217" << true << "no IPv6";
    QTest::newRow("no port after bracket") << "rfc2217://[::1]" << true << "port number is";
    QTest::newRow("path after port") << "tcp://host:23/x" << true << "\"23/x\" is no port";
    QTest::newRow("user in front") << "tcp://me@host:23" << true << "\"me@host\" is no host";
    QTest::newRow("blank in host") << "tcp://my host:23" << true << "is no host name";
    QTest::newRow("hyphen at label end") << "tcp://host-.lab:23" << true << "is no host name";
}

void NetworkPortNameTest::namesOfNoPort() {
    QFETCH(QString, text);
    QFETCH(bool, networkScheme);
    QFETCH(QString, why);
    QString reason;
    // parse must return no value and still write its reason through the pointer.
    QVERIFY(!NetworkPortName::parse(text, &reason));
    QCOMPARE(NetworkPortName::hasNetworkScheme(text), networkScheme);
    QVERIFY2(reason.contains(why), qPrintable(reason));
}

QTEST_GUILESS_MAIN(NetworkPortNameTest)
#include "tst_networkportname.moc"
