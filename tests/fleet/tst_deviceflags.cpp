// The marks of device rows after a search: shared addresses, addresses outside the subnet of
// the binding that heard the device, the address mode, and the log's summary of them.

#include <DeviceFields.h>
#include <DeviceFlags.h>

#include <QtTest>

namespace {

using Subjects = QList<FlagSubject>;

FlagSubject Dev(const QString &ip, const QString &mac, const QString &bind = "192.168.0.10",
                int prefix = 24, AddressMode mode = AddressMode::Unknown) {
    FlagSubject s;
    s.ip = ip;
    s.mac = mac;
    s.bindAddress = bind;
    s.bindPrefix = prefix;
    s.mode = mode;
    return s;
}

// "words|other MACs" per device, e.g. "duplicate-address|02 00 00 00 00 02".
QStringList Brief(const QList<DeviceFlags> &flags) {
    // An entry is the flag words joined by commas, then "|", then sameAddressMacs joined by
    // spaces; an unflagged device gives just "|".
    QStringList out;
    for (const DeviceFlags &f : flags)
        out << FlagWords(f).join(u',') + u'|' + f.sameAddressMacs.join(u' ');
    return out;
}

// The three MACs differ only in their last byte, and duplicate lists name them in subject order.
const QString A = QStringLiteral("02 00 00 00 00 01");
const QString B = QStringLiteral("02 00 00 00 00 02");
const QString C = QStringLiteral("02 00 00 00 00 03");

} // namespace

class tst_deviceflags : public QObject {
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void summary();
    void subjectsOfReadouts();
};

void tst_deviceflags::decide_data() {
    // Each row gives the subjects in order, and the Brief entry expected for the subject at the
    // same index.
    QTest::addColumn<Subjects>("devices");
    QTest::addColumn<QStringList>("flags");
    QTest::newRow("distinct addresses in the subnet: nothing")
        << Subjects{Dev("192.168.0.7", A), Dev("192.168.0.8", B)} << QStringList{"|", "|"};
    // C at .8 stays unmarked between the two, and each duplicate names only the other MAC, never
    // its own.
    QTest::newRow("two MACs, one address: both marked, each naming the other")
        << Subjects{Dev("192.168.0.7", A), Dev("192.168.0.8", C), Dev("192.168.0.7", B)}
        << QStringList{"duplicate-address|" + B, "|", "duplicate-address|" + A};
    QTest::newRow("three MACs share one address")
        << Subjects{Dev("192.168.0.7", A), Dev("192.168.0.7", B), Dev("192.168.0.7", C)}
        << QStringList{"duplicate-address|" + B + " " + C, "duplicate-address|" + A + " " + C,
                       "duplicate-address|" + A + " " + B};
    QTest::newRow("one MAC heard on two bindings is no duplicate")
        << Subjects{Dev("192.168.0.7", A), Dev("192.168.0.7", "02:00:00:00:00:01", "10.1.1.1", 8)}
        << QStringList{"|", "outside-subnet|"};
    QTest::newRow("one address spelt two ways")
        << Subjects{Dev("192.168.0.7", A), Dev("192.168.000.007", B)}
        << QStringList{"duplicate-address|" + B, "duplicate-address|" + A};
    QTest::newRow("outside the /24, inside a /16 binding")
        << Subjects{Dev("192.168.1.7", A), Dev("192.168.1.7", B, "192.168.0.10", 16)}
        << QStringList{"duplicate-address,outside-subnet|" + B, "duplicate-address|" + A};
    QTest::newRow("last address of the /24 is inside, the next is not")
        << Subjects{Dev("192.168.0.255", A), Dev("192.168.1.0", B)}
        << QStringList{"|", "outside-subnet|"};
    QTest::newRow("loopback binding: 127/8 in, 192.168.0.7 out")
        << Subjects{Dev("127.9.9.9", A, "127.1.2.3", 8), Dev("192.168.0.7", B, "127.1.2.3", 8)}
        << QStringList{"|", "outside-subnet|"};
    QTest::newRow("unknown subnet: not judged")
        << Subjects{Dev("10.0.0.1", A, "192.168.0.10", -1)} << QStringList{"|"};
    QTest::newRow("no address at all is outside")
        << Subjects{Dev("0.0.0.0", A)} << QStringList{"outside-subnet|"};
    // A known mode adds "dhcp" or "static"; AddressMode::Unknown, used by the other rows, adds no
    // word.
    QTest::newRow("address mode as reported")
        << Subjects{Dev("192.168.0.7", A, "192.168.0.10", 24, AddressMode::Dhcp),
                    Dev("192.168.0.8", B, "192.168.0.10", 24, AddressMode::Static)}
        << QStringList{"dhcp|", "static|"};
}

void tst_deviceflags::decide() {
    QFETCH(Subjects, devices);
    QFETCH(QStringList, flags);
    QCOMPARE(Brief(DecideDeviceFlags(devices)), flags);
}

void tst_deviceflags::summary() {
    const Subjects devices{Dev("192.168.0.7", A), Dev("192.168.0.7", B), Dev("10.9.9.9", C),
                           Dev("192.168.0.7", "02-00-00-00-00-01"),
                           Dev("192.168.0.5", "02 00 00 00 00 05")};
    const FlagSummary s = SummarizeFlags(devices, DecideDeviceFlags(devices));
    QCOMPARE(s.sharedAddresses.size(), 1);
    QCOMPARE(s.sharedAddresses.first().first, QStringLiteral("192.168.0.7"));
    // The address is listed once with A and B; the dash-spelt A is not added again.
    QCOMPARE(s.sharedAddresses.first().second, (QStringList{A, B}));
    QCOMPARE(s.outside, QStringList{C});
    // A single device inside its subnet gives an empty summary.
    QVERIFY(SummarizeFlags({Dev("192.168.0.7", A)}, DecideDeviceFlags({Dev("192.168.0.7", A)}))
                .IsEmpty());
}

// Only a read's base image tells the address mode; a Z1 has none.
void tst_deviceflags::subjectsOfReadouts() {
    DeviceReadout found;
    found.ip = "10.0.0.7";
    found.mac = A;
    found.model = ModelZ2;
    found.bindAddress = "10.0.0.1";
    found.bindPrefix = 24;
    DeviceReadout readStatic = found;
    readStatic.hasParam = true;
    readStatic.base.AddrType = 1;
    DeviceReadout readDhcp = readStatic;
    readDhcp.base.AddrType = 0;
    DeviceReadout z1 = found;
    z1.model = ModelZ1;
    z1.hasZ1 = z1.z1Form = true;
    // found has no hasParam, so its mode stays unknown; AddrType 1 gives Static and 0 gives Dhcp;
    // z1 is copied from found, not from a read.
    const Subjects s = FlagSubjectsOf({found, readStatic, readDhcp, z1});
    QCOMPARE(s.at(0).mode, AddressMode::Unknown);
    QCOMPARE(s.at(1).mode, AddressMode::Static);
    QCOMPARE(s.at(2).mode, AddressMode::Dhcp);
    QCOMPARE(s.at(3).mode, AddressMode::Unknown);
    // The binding address and prefix are carried over from the readout unchanged.
    QCOMPARE(s.at(0).bindAddress, QStringLiteral("10.0.0.1"));
    QCOMPARE(s.at(0).bindPrefix, 24);
}

QTEST_GUILESS_MAIN(tst_deviceflags)
#include "tst_deviceflags.moc"
