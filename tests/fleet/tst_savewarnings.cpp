// Warnings before a save: for each rule a value that warns and one close to it that does not,
// for the page's records (Z2/Z3), the Z1 block and a readout as n6ctl write has it.

#include <DeviceFields.h>
#include <SaveWarnings.h>

#include <QtTest>

namespace {

// A device whose settings warn of nothing: static 192.168.0.7/24, gateway .1, TCP client to
// 192.168.0.2:8234, local port 20108, web port 80.
SaveWarningInput Good() {
    SaveWarningInput in;
    // Same MAC and address as the first entry of List, so the in-use rule sees that entry as this
    // device and skips it.
    in.mac = QStringLiteral("02 00 00 00 00 01");
    in.staticAddress = true;
    in.address = QStringLiteral("192.168.0.7");
    in.mask = QStringLiteral("255.255.255.0");
    in.gateway = QStringLiteral("192.168.0.1");
    in.workMode = 1;
    in.remoteAddress = QStringLiteral("192.168.0.2");
    in.remotePort = 8234;
    in.localPort = 20108;
    in.webPort = 80;
    return in;
}

using Others = QList<ListedDevice>;
const Others List{{QStringLiteral("02 00 00 00 00 01"), QStringLiteral("192.168.0.7")},
                  {QStringLiteral("02 00 00 00 00 02"), QStringLiteral("192.168.0.9")},
                  {QStringLiteral("02 00 00 00 00 03"), QStringLiteral("192.168.0.9")}};

// "kind value detail" per warning.
QStringList Brief(const QList<SaveWarning> &warnings) {
    // Indexed by int(w.kind), so the order of these names has to follow the values of the warning
    // kind; the expected strings below depend on it.
    static const char *const Names[] = {"network", "broadcast",      "mask",        "gateway",
                                        "in-use",  "remote-address", "remote-port", "web-port"};
    QStringList out;
    for (const SaveWarning &w : warnings)
        out << QStringLiteral("%1 %2 %3")
                   .arg(QLatin1String(Names[int(w.kind)]), w.value, w.detail)
                   .trimmed();
    return out;
}

} // namespace

class tst_savewarnings : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void fromRecords();
};

void tst_savewarnings::rules_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("warnings");
    // An empty field matches no branch in rules(), so Good() is checked unchanged and must give no
    // warning.
    QTest::newRow("nothing to say") << ""
                                    << "" << QStringList{};
    QTest::newRow("network address warns")
        << "address"
        << "192.168.0.0" << QStringList{"network 192.168.0.0 192.168.0.0/24"};
    QTest::newRow("first host does not") << "address"
                                         << "192.168.0.1" << QStringList{};
    QTest::newRow("broadcast address warns")
        << "address"
        << "192.168.0.255" << QStringList{"broadcast 192.168.0.255 192.168.0.0/24"};
    QTest::newRow("last host does not") << "address"
                                        << "192.168.0.254" << QStringList{};
    // With .7 and a /30 the subnet is .4 to .7, so .7 is its broadcast address and gateway .1 lies
    // outside.
    QTest::newRow("broadcast of a /30 warns") << "mask"
                                              << "255.255.255.252"
                                              << QStringList{"broadcast 192.168.0.7 192.168.0.4/30",
                                                             "gateway 192.168.0.1 192.168.0.4/30"};
    // A /31 holds only .6 and .7, both usable, so no broadcast warning; the gateway .1 is still
    // outside.
    QTest::newRow("a /31 has no broadcast address")
        << "mask"
        << "255.255.255.254" << QStringList{"gateway 192.168.0.1 192.168.0.6/31"};
    QTest::newRow("mask with a hole warns")
        << "mask"
        << "255.255.0.255"
        << QStringList{"mask 255.255.0.255", "gateway 192.168.0.1 192.168.0.7/255.255.0.255"};
    QTest::newRow("contiguous /25 does not") << "mask"
                                             << "255.255.255.128" << QStringList{};
    // 253 has a zero bit below a one, so the mask warns; the network shown is 7 AND 253 = 5, hence
    // 192.168.0.5.
    QTest::newRow("mask 255.255.255.253 warns")
        << "mask"
        << "255.255.255.253"
        << QStringList{"mask 255.255.255.253", "gateway 192.168.0.1 192.168.0.5/255.255.255.253"};
    QTest::newRow("gateway outside warns")
        << "gateway"
        << "192.168.1.1" << QStringList{"gateway 192.168.1.1 192.168.0.0/24"};
    QTest::newRow("gateway at the subnet's end does not") << "gateway"
                                                          << "192.168.0.254" << QStringList{};
    QTest::newRow("no gateway (0.0.0.0) does not") << "gateway"
                                                   << "0.0.0.0" << QStringList{};
    // Both other devices on .9 are listed in List's order, separated by ", ".
    QTest::newRow("address of two other devices warns")
        << "address"
        << "192.168.0.9" << QStringList{"in-use 192.168.0.9 02 00 00 00 00 02, 02 00 00 00 00 03"};
    QTest::newRow("its own address does not") << "address"
                                              << "192.168.0.7" << QStringList{};
    QTest::newRow("the address next to another's does not") << "address"
                                                            << "192.168.0.10" << QStringList{};
    // Address, mask and gateway are all ones that would warn if static, yet with staticAddress
    // false none of the address rules runs.
    QTest::newRow("DHCP: no address rule applies") << "dhcp"
                                                   << "192.168.0.255" << QStringList{};
    QTest::newRow("client to 0.0.0.0 warns") << "remoteAddress"
                                             << "0.0.0.0" << QStringList{"remote-address 0.0.0.0"};
    // A remote address of only a space counts as none: the warning has no value.
    QTest::newRow("client with no remote address warns") << "remoteAddress"
                                                         << " " << QStringList{"remote-address"};
    QTest::newRow("client to 0.0.0.1 does not") << "remoteAddress"
                                                << "0.0.0.1" << QStringList{};
    QTest::newRow("client to a name does not") << "remoteAddress"
                                               << "example.net" << QStringList{};
    QTest::newRow("client to port 0 warns") << "remotePort"
                                            << "0" << QStringList{"remote-port 0"};
    QTest::newRow("client to port 1 does not") << "remotePort"
                                               << "1" << QStringList{};
    // Work mode 0 (UDP) is checked for a zero remote port just as the TCP client of Good() is.
    QTest::newRow("UDP client to port 0 warns") << "udpClientPort0"
                                                << "0" << QStringList{"remote-port 0"};
    QTest::newRow("server mode to 0.0.0.0:0 does not") << "serverMode"
                                                       << "2" << QStringList{};
    QTest::newRow("HTTPD client to 0.0.0.0:0 does not") << "serverMode"
                                                        << "4" << QStringList{};
    QTest::newRow("local port = web port warns") << "localPort"
                                                 << "80" << QStringList{"web-port 80"};
    QTest::newRow("local port next to it does not") << "localPort"
                                                    << "81" << QStringList{};
    // Both ports 0 are equal, yet the web-port warning does not fire for port 0.
    QTest::newRow("local port 0 with web port 0 does not") << "port0"
                                                           << "0" << QStringList{};
}

void tst_savewarnings::rules() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QStringList, warnings);
    SaveWarningInput in = Good();
    // Each row changes one part of Good(); the dhcp, udpClientPort0, serverMode and port0 rows
    // change several fields at once.
    if (field == "address")
        in.address = value;
    else if (field == "mask")
        in.mask = value;
    else if (field == "gateway")
        in.gateway = value;
    else if (field == "dhcp") {
        in.staticAddress = false;
        in.address = value;
        in.mask = "255.0.255.0";
        in.gateway = "10.0.0.1";
    } else if (field == "remoteAddress")
        in.remoteAddress = value;
    else if (field == "remotePort")
        in.remotePort = value.toInt();
    else if (field == "udpClientPort0") {
        in.workMode = 0;
        in.remotePort = value.toInt();
    } else if (field == "serverMode") {
        in.workMode = value.toInt();
        in.remoteAddress = "0.0.0.0";
        in.remotePort = 0;
    } else if (field == "localPort")
        in.localPort = value.toInt();
    else if (field == "port0")
        in.localPort = in.webPort = 0;
    QCOMPARE(Brief(SaveWarnings(in, List)), warnings);
}

// The same rules reach the page's records, the Z1 block and a readout.
void tst_savewarnings::fromRecords() {
    TBaseParam base;
    base.AddrType = 1;
    base.StaticIP = QByteArray("192.168.0.255\0\0", 15);
    base.SubnetMask = "255.255.255.0";
    base.GatewayIP = "0.0.0.0";
    base.HTTPServerPort = 8080;
    TPortParam port;
    port.WorkMode = 1;
    port.RemoteIP = "0.0.0.0";
    port.RemotePort = 8234;
    port.LocalPort = 8080;
    QCOMPARE(Brief(SaveWarnings(WarningInputOf(ModelZ3, base, port, "020000000009"), List)),
             (QStringList{"broadcast 192.168.0.255 192.168.0.0/24", "remote-address 0.0.0.0",
                          "web-port 8080"}));

    Z1Values z1;
    // Shares .9 with two List entries, but the MAC given below matches the entry ending 02, so
    // only the one ending 03 is reported as in use.
    z1.ModuleIP = "192.168.0.9";
    z1.Mask = "255.255.255.0";
    z1.Gateway = "192.168.0.1";
    z1.WorkMode = 0; // UDP Mode sends to its destination
    z1.DeIP = "192.168.0.2";
    z1.DePort = 0;
    z1.ModulePort = 80; // a Z1 has no web server
    QCOMPARE(Brief(SaveWarnings(WarningInputOf(z1, "02 00 00 00 00 02"), List)),
             (QStringList{"in-use 192.168.0.9 02 00 00 00 00 03", "remote-port 0"}));

    DeviceReadout r;
    r.mac = "02 00 00 00 00 04";
    r.model = ModelZ2;
    r.hasParam = true;
    r.base = base;
    // With DHCP the broadcast static address no longer warns, and the new remote address clears
    // the remote-address warning; only the port clash of 8080 remains.
    r.base.AddrType = 0; // DHCP
    r.port = port;
    r.port.RemoteIP = "10.0.0.2";
    QCOMPARE(Brief(SaveWarnings(WarningInputOf(r), List)), QStringList{"web-port 8080"});
}

QTEST_GUILESS_MAIN(tst_savewarnings)
#include "tst_savewarnings.moc"
