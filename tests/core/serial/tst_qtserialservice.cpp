/*
 * Checks the identity text built from an adapter's vendor, product and serial number. It also
 * checks that PortReturnWatch::findReturned uses that identity to pick the port that came back
 * among several adapters of one make.
 */
#include "core/serial/QtSerialService.h"
#include "core/session/PortReturnWatch.h"

#include <QTest>

// What the system's ports are known by when they come back under another name.
class QtSerialServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usbIdentity_data();
    void usbIdentity();
    void twinAdaptersAreToldApart();
};

// Each row needs all three parts for an identity. A zero vendor, a zero product or an empty serial
// number gives an empty identity. The numbers print as four lowercase hex digits, so 0x67b becomes
// 067b.
void QtSerialServiceTest::usbIdentity_data() {
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("serialNumber");
    QTest::addColumn<QString>("identity");
    QTest::newRow("all three") << 0x0403 << 0x6001 << "A50285BI"
                               << "0403:6001:A50285BI";
    QTest::newRow("short numbers padded") << 0x67b << 0x23a3 << "7"
                                          << "067b:23a3:7";
    QTest::newRow("no serial number") << 0x1a86 << 0x7523 << ""
                                      << "";
    QTest::newRow("no vendor") << 0 << 0x7523 << "X1"
                               << "";
    QTest::newRow("no product") << 0x1a86 << 0 << "X1"
                                << "";
}

void QtSerialServiceTest::usbIdentity() {
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(QString, serialNumber);
    QFETCH(QString, identity);
    // usbIdentity takes quint16, so the int columns are narrowed here; every row's values fit in
    // 16 bits.
    QCOMPARE(QtSerialService::usbIdentity(quint16(vendor), quint16(product), serialNumber),
             identity);
}

// Two adapters of one make: the one that was lost is the one reopened, whatever its new name.
void QtSerialServiceTest::twinAdaptersAreToldApart() {
    // The lost adapter and ttyUSB2 share vendor, product and serial FT1. ttyUSB1 differs only in
    // its serial number, so only the serial number tells the two present ports apart.
    const SerialPortEntry lost{QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"),
                               QtSerialService::usbIdentity(0x0403, 0x6001, "FT1"), true};
    const QList<SerialPortEntry> ports{
        {QStringLiteral("ttyUSB1"), QStringLiteral("/dev/ttyUSB1"),
         QtSerialService::usbIdentity(0x0403, 0x6001, "FT2"), true},
        {QStringLiteral("ttyUSB2"), QStringLiteral("/dev/ttyUSB2"),
         QtSerialService::usbIdentity(0x0403, 0x6001, "FT1"), true},
    };
    // ttyUSB1 is listed first, so a match on vendor and product alone would return the wrong port
    // and fail the name check.
    const std::optional<SerialPortEntry> found = PortReturnWatch::findReturned(lost, ports);
    QVERIFY(found);
    QCOMPARE(found->name, QStringLiteral("ttyUSB2"));
}

QTEST_GUILESS_MAIN(QtSerialServiceTest)
#include "tst_qtserialservice.moc"
