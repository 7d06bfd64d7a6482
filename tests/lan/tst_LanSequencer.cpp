// The LAN sequencer and the per-device operations against n6sim over loopback, without a
// window: what leaves (bytes, order, spacing on the sender's clock), what the device saw, and
// how its answers are counted, for one device and for many at once.
//
// Addresses: .170-.199 of the run's block (TestNet.h). One device: the tool binds .170, the
// simulator .171. Many devices: the tool .172, the simulator .173, devices answering from
// .174-.193 and five sharing .194 (n6sim --own-address).

#include <DeviceOperations.h>
#include <LanPackets.h>
#include <LanSequencer.h>
#include <SimProcess.h>
#include <TestLan.h>
#include <TestNet.h>
#include <Unit_ProFun.h>
#include <Unit_Udp.h>

#include <QElapsedTimer>
#include <QHash>
#include <QtTest>

#include <optional>

namespace {

const QByteArray User = "vexol";
const QByteArray Password = "vexol";

struct Found {
    QString mac;
    int model = 0;
    int bindIndex = 0;
    QString ip;
    QString source;
    QString version;
    QByteArray name; // 14 bytes, zeros included
};

// Searches and waits until `count` devices answered.
bool SearchAll(TUdpSvr &udp, int count, QList<Found> &found) {
    const QMetaObject::Connection c = QObject::connect(
        &udp, &TUdpSvr::OnDevFound, &udp,
        [&found](const QString &ip, const QByteArray &name, const QString &mac,
                 const QString &version, int model, int bindIndex, const QString &source) {
            found << Found{mac, model, bindIndex, ip, source, version, name};
        });
    udp.SearchDevices();
    const bool ok = QTest::qWaitFor([&] { return found.size() >= count; }, 10000);
    QObject::disconnect(c);
    return ok;
}

QByteArray MacDigits(const QString &mac) {
    return mac.toLatin1().replace(' ', "").toUpper();
}

// The MAC a command packet names, as twelve hex digits.
QByteArray PacketMac(const QByteArray &packet) {
    return packet.mid(3, 6).toHex().toUpper();
}

quint16 PortOf(int model) {
    return model == ModelZ3 ? CfgPortZ3 : CfgPort;
}

// The write the window would send after reading the device: its own values back, the name
// changed so that every device gets bytes of its own.
WriteSequence WriteAfterRead(const Found &dev, const TLanOutcome &read, const QByteArray &name) {
    const LanTarget target{dev.bindIndex, dev.mac.toLatin1()};
    if (dev.model == ModelZ3) {
        Z3WriteInputs in;
        in.images = read.images;
        in.base = read.base;
        in.base.ModName = name;
        in.port = read.port;
        DecodePortTailZ3(read.images.PortImage(), in.port);
        in.row = target;
        in.user = User;
        in.password = Password;
        return BuildZ3Write(in);
    }
    Z2WriteInputs in;
    in.images = read.images;
    in.base = read.base;
    in.base.ModName = name;
    in.port = read.port;
    in.cloud = read.cloud;
    in.heartReg = DecodeHeartRegImage(read.images.LastHeartRegImage);
    in.modbus.ModbusTCP = read.modbus.ModbusTCP == 1;
    in.modbus.PollEnable = read.modbus.PollEnable == 1;
    in.modbus.PollTime = read.modbus.PollTime.toInt();
    in.modbusShown = read.modbusLength > 0;
    in.modbusForm = read.modbusLength;
    in.registrationType = RegistrationType(read.port);
    in.versionText = dev.version;
    in.row = target;
    in.selected = target;
    in.user = User;
    in.password = Password;
    return BuildZ2Write(in);
}

// Runs one operation of a sequencer to its end; the sender's clock stamps every step.
struct Run {
    std::optional<TLanOutcome> outcome;
    QList<int> late;
    QList<qint64> sentAt;
};

bool Drive(TLanSequencer &op, const std::function<bool()> &start, Run &run) {
    QElapsedTimer clock;
    clock.start();
    QObject ctx;
    QObject::connect(&op, &TLanSequencer::OnStepSent, &ctx,
                     [&](int) { run.sentAt << clock.elapsed(); });
    QObject::connect(&op, &TLanSequencer::OnNoAnswer, &ctx, [&](int i) { run.late << i; });
    QObject::connect(&op, &TLanSequencer::OnFinished, &ctx,
                     [&](const TLanOutcome &o) { run.outcome = o; });
    if (!start())
        return false;
    return QTest::qWaitFor([&] { return run.outcome.has_value(); }, 20000);
}

} // namespace

class tst_LanSequencer : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void oneDevice_data();
    void oneDevice();
    void manyDevicesAtOnce();
};

void tst_LanSequencer::cleanup() {
    qunsetenv("N6_BIND");
    qunsetenv("N6_BROADCAST");
}

void tst_LanSequencer::oneDevice_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("fault");      // n6sim --fault, or empty
    QTest::addColumn<bool>("write");         // false: the read alone is checked
    QTest::addColumn<int>("refusedStep");    // step answered "E", or -1
    QTest::addColumn<int>("unansweredStep"); // step reported late (counted in order), or -1

    QTest::newRow("z2 read") << "z2"
                             << "" << false << -1 << -1;
    QTest::newRow("z3 read") << "z3"
                             << "" << false << -1 << -1;
    QTest::newRow("z2 read refused") << "z2"
                                     << "03:refuse" << false << 0 << -1;
    QTest::newRow("z2 read unanswered") << "z2"
                                        << "03:mute" << false << -1 << 0;
    QTest::newRow("z2 write") << "z2"
                              << "" << true << -1 << -1;
    QTest::newRow("z3 write") << "z3"
                              << "" << true << -1 << -1;
    QTest::newRow("z2 write, port block refused") << "z2"
                                                  << "06:refuse" << true << 1 << -1;
    QTest::newRow("z3 write, base block refused") << "z3"
                                                  << "05:refuse" << true << 0 << -1;
    QTest::newRow("z2 write, restart unanswered") << "z2"
                                                  << "02:mute" << true << -1 << 4;
    QTest::newRow("z3 write, apply unanswered") << "z3"
                                                << "04:mute" << true << -1 << 2;
}

// Z2 firmware 4021 with a 4-byte Modbus reply writes base, port, heartreg, Modbus, restart; a Z3
// writes base, port, apply. Real 500 ms pauses.
void tst_LanSequencer::oneDevice() {
    QFETCH(QString, model);
    QFETCH(QString, fault);
    QFETCH(bool, write);
    QFETCH(int, refusedStep);
    QFETCH(int, unansweredStep);

    qputenv("N6_BIND", TestIpLatin1(162));
    qputenv("N6_BROADCAST", TestIpLatin1(163));
    QStringList args{"--bind", TestIp(163), "--first-ip", TestIp(163),
                     "--z2",   "0",         "--" + model, "1"};
    // The write rows' faults are on write commands: their read goes through.
    if (!fault.isEmpty())
        args << "--fault" << fault;
    SimProcess sim;
    QVERIFY2(sim.start(args), qPrintable(sim.errorText()));
    TUdpSvr udp(TestLanOptions());
    QList<Found> found;
    QVERIFY(SearchAll(udp, 1, found));
    const Found dev = found.first();
    QCOMPARE(dev.source, TestIp(163));

    TLanSequencer reader(udp);
    connect(&udp, &TUdpSvr::OnAnswer, &reader,
            [&reader](const QString &, const QByteArray &data, const DatagramClass &c) {
                reader.TakeAnswer(data, c);
            });
    const int beforeRead = int(sim.datagrams().size());
    Run read;
    QVERIFY(Drive(
        reader,
        [&] {
            return reader.StartRead({dev.bindIndex, dev.mac.toLatin1()}, PortOf(dev.model), User,
                                    Password);
        },
        read));
    const TLanOutcome &r = *read.outcome;
    QCOMPARE(r.kind, TLanOpKind::Read);
    QCOMPARE(r.steps, 1);
    if (!write) {
        const bool refused = refusedStep == 0, mute = unansweredStep == 0;
        QCOMPARE(r.Ok(), !refused && !mute);
        QCOMPARE(r.refused, refused ? 1 : 0);
        QCOMPARE(read.late, mute ? QList<int>{0} : QList<int>{});
        QCOMPARE(r.hasParam, !refused && !mute);
        if (refused || mute)
            return;
        // The images are exactly what the device sent, the Modbus reply last.
        const QList<SimDatagram> replies = sim.datagrams().mid(beforeRead);
        QByteArray param;
        for (const SimDatagram &d : replies)
            if (!d.in && d.bytes.size() == ParamImageSize)
                param = d.bytes;
        QCOMPARE(r.images.LastParamImage.left(ParamImageSize), param);
        QCOMPARE(r.images.LastParamLength, ParamImageSize);
        QCOMPARE(r.images.LastBaseFlags, quint8(param.at(3)));
        QCOMPARE(r.modbusLength, 4);
        QVERIFY(r.hasCloud);
        return;
    }
    QVERIFY(r.Ok());

    const WriteSequence seq = WriteAfterRead(dev, r, "written");
    QVERIFY(seq.badFields.isEmpty());
    const int before = int(sim.received().size());
    TLanSequencer writer(udp);
    connect(&udp, &TUdpSvr::OnAnswer, &writer,
            [&writer](const QString &, const QByteArray &data, const DatagramClass &c) {
                writer.TakeAnswer(data, c);
            });
    Run run;
    QVERIFY(Drive(
        writer, [&] { return writer.StartWrite(seq); }, run));
    const TLanOutcome &o = *run.outcome;

    // Bytes and order at the device.
    QVERIFY(sim.waitForReceived(before + int(seq.steps.size())));
    const QList<SimDatagram> got = sim.received().mid(before);
    QCOMPARE(got.size(), seq.steps.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).bytes, seq.steps.at(i).Packet());
        QCOMPARE(got.at(i).localPort, PortOf(dev.model));
    }
    // Spacing on the sender's clock: never earlier than the pause.
    QCOMPARE(run.sentAt.size(), seq.steps.size());
    for (int i = 1; i < run.sentAt.size(); ++i) {
        const qint64 gap = run.sentAt.at(i) - run.sentAt.at(i - 1);
        const int pause = seq.steps.at(i - 1).pauseAfterMs;
        QVERIFY2(gap >= pause, qPrintable(QStringLiteral("%1 -> %2: %3 ms")
                                              .arg(QString::fromLatin1(seq.steps.at(i - 1).name),
                                                   QString::fromLatin1(seq.steps.at(i).name))
                                              .arg(gap)));
    }
    // Answers, counted in order.
    QCOMPARE(o.steps, int(seq.steps.size()));
    QCOMPARE(o.refused, refusedStep >= 0 ? 1 : 0);
    QCOMPARE(o.Unanswered(), unansweredStep >= 0 ? 1 : 0);
    QCOMPARE(o.acknowledged, o.steps - o.refused - o.Unanswered());
    QCOMPARE(o.Ok(), refusedStep < 0 && unansweredStep < 0);
    QCOMPARE(o.late, unansweredStep >= 0);
    QCOMPARE(run.late, unansweredStep >= 0 ? QList<int>{unansweredStep} : QList<int>{});
    if (refusedStep >= 0)
        QCOMPARE(o.answers.at(refusedStep).status, int(stOtherErr));
    QCOMPARE(o.images.LastParamImage.left(BaseImageSize), seq.steps.at(0).data);
}

// Twenty devices at twenty addresses and five sharing one, all written at once from one
// endpoint: each device gets exactly its own bytes, 500 ms apart; the five sharing an address
// are served one after another; every answer is counted by the operation of its device.
void tst_LanSequencer::manyDevicesAtOnce() {
    constexpr int Apart = 20, Shared = 5;
    qputenv("N6_BIND", TestIpLatin1(164));
    qputenv("N6_BROADCAST", TestIpLatin1(165));
    QStringList ips;
    // Octets no other test program uses (they run side by side).
    static constexpr int Octets[Apart] = {133, 134, 135, 136, 137, 138, 139, 143, 144, 145,
                                          146, 147, 148, 149, 154, 155, 156, 157, 158, 159};
    for (int octet : Octets)
        ips << TestIp(octet);
    for (int i = 0; i < Shared; ++i)
        ips << TestIp(166);
    SimProcess sim;
    QVERIFY2(sim.start({"--bind", TestIp(165), "--own-address", "--z2",
                        QString::number(Apart + Shared), "--first-ip", ips.join(',')}),
             qPrintable(sim.errorText()));
    TUdpSvr udp(TestLanOptions());
    QList<Found> found;
    QVERIFY(SearchAll(udp, Apart + Shared, found));
    QCOMPARE(found.size(), Apart + Shared);
    for (const Found &f : std::as_const(found))
        QCOMPARE(f.source, f.ip); // each answers from the address it reports

    TDeviceOperations ops(udp);
    QHash<TLanSequencer *, QByteArray> macOf;
    QHash<QByteArray, TLanOutcome> outcomes;
    connect(&ops, &TDeviceOperations::OnOpFinished, this,
            [&](TLanSequencer *op, const TLanOutcome &o) { outcomes.insert(macOf.value(op), o); });

    // Every device read at once: the images of each reach its own operation.
    for (const Found &f : std::as_const(found))
        macOf.insert(ops.Read(f.source, {f.bindIndex, f.mac.toLatin1()}, CfgPort, User, Password),
                     MacDigits(f.mac));
    QTRY_VERIFY_WITH_TIMEOUT(outcomes.size() == found.size(), 30000);
    QVERIFY(ops.IsIdle());
    QHash<QByteArray, WriteSequence> sequences;
    for (const Found &f : std::as_const(found)) {
        const TLanOutcome r = outcomes.value(MacDigits(f.mac));
        QVERIFY2(r.Ok(), qPrintable(f.mac));
        QCOMPARE(r.modbusLength, 4);
        // The device's own images: its parameter image carries the name it reported.
        QCOMPARE(r.base.ModName.left(r.base.ModName.indexOf('\0')),
                 f.name.left(f.name.indexOf('\0')));
        sequences.insert(MacDigits(f.mac), WriteAfterRead(f, r, "dev" + MacDigits(f.mac)));
    }

    // Every write started at once; the sender's clock stamps each datagram by its MAC.
    outcomes.clear();
    macOf.clear();
    QElapsedTimer clock;
    clock.start();
    QHash<QByteArray, QList<qint64>> sentAt;
    QHash<QByteArray, qint64> finishedAt;
    connect(&udp, &TUdpSvr::OnDataSent, this,
            [&](const QByteArray &d, const QString &, const QString &, int, int) {
                sentAt[PacketMac(d)] << clock.elapsed();
            });
    connect(&ops, &TDeviceOperations::OnOpFinished, this,
            [&](TLanSequencer *op, const TLanOutcome &) {
                finishedAt.insert(macOf.value(op), clock.elapsed());
            });
    const int before = int(sim.received().size());
    for (const Found &f : std::as_const(found))
        macOf.insert(ops.Write(f.source, sequences.value(MacDigits(f.mac))), MacDigits(f.mac));
    QTRY_VERIFY_WITH_TIMEOUT(outcomes.size() == found.size(), 60000);

    int total = 0;
    for (const WriteSequence &s : std::as_const(sequences))
        total += int(s.steps.size());
    QVERIFY(sim.waitForReceived(before + total, 10000));
    QHash<QByteArray, QList<QByteArray>> atDevice;
    for (const SimDatagram &d : sim.received().mid(before))
        atDevice[PacketMac(d.bytes)] << d.bytes;

    for (const Found &f : std::as_const(found)) {
        const QByteArray mac = MacDigits(f.mac);
        const WriteSequence &seq = sequences[mac];
        QList<QByteArray> packets;
        for (const WriteStep &s : seq.steps)
            packets << s.Packet();
        QCOMPARE(atDevice.value(mac), packets); // its own bytes, in order, nothing more
        const QList<qint64> at = sentAt.value(mac);
        QCOMPARE(at.size(), seq.steps.size());
        for (int i = 1; i < at.size(); ++i)
            QVERIFY2(
                at.at(i) - at.at(i - 1) >= seq.steps.at(i - 1).pauseAfterMs,
                qPrintable(f.mac +
                           QStringLiteral(" step %1: %2 ms").arg(i).arg(at.at(i) - at.at(i - 1))));
        const TLanOutcome o = outcomes.value(mac);
        QCOMPARE(o.steps, int(seq.steps.size()));
        QCOMPARE(o.acknowledged, o.steps);
        QCOMPARE(o.answers.size(), o.steps);
        QVERIFY(!o.late);
    }

    // The five sharing an address: one after another, each starting after the one before had
    // every answer.
    QList<QByteArray> shared;
    for (const Found &f : std::as_const(found))
        if (f.source == TestIp(166))
            shared << MacDigits(f.mac);
    QCOMPARE(shared.size(), Shared);
    std::sort(shared.begin(), shared.end(), [&](const QByteArray &a, const QByteArray &b) {
        return sentAt.value(a).first() < sentAt.value(b).first();
    });
    for (int i = 1; i < shared.size(); ++i)
        QVERIFY2(sentAt.value(shared.at(i)).first() >= finishedAt.value(shared.at(i - 1)),
                 qPrintable(QString::fromLatin1(shared.at(i))));
    // The devices apart did run at the same time: each started before any of them finished.
    qint64 firstFinish = std::numeric_limits<qint64>::max();
    for (const Found &f : std::as_const(found))
        if (f.source != TestIp(166))
            firstFinish = qMin(firstFinish, finishedAt.value(MacDigits(f.mac)));
    for (const Found &f : std::as_const(found))
        if (f.source != TestIp(166))
            QVERIFY(sentAt.value(MacDigits(f.mac)).first() < firstFinish);
}

QTEST_GUILESS_MAIN(tst_LanSequencer)
#include "tst_LanSequencer.moc"
