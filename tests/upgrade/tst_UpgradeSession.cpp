// The firmware upgrade session over real sockets on loopback, against a boot loader written
// from the wire formats alone (MiniBootLoader), and against real peers: tftp-hpa's client as
// the block fetcher and tshark decoding what the session sends.
//
// The tool serves from .80 of the run's loopback block (TestNet.h) and "broadcasts" to the
// device at .81 (N6_BROADCAST); .82 is a stranger. Every port of the exchange is moved
// (TestUpgradeOffset). The real peers have addresses and offsets of their own (see their tests).

#include <MiniBootLoader.h>
#include <RequiredRun.h>
#include <TestNet.h>
#include <UpgradeSession.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QHostAddress Tool = TestAddress(80);
const QHostAddress Device = TestAddress(81);
const QHostAddress Stranger = TestAddress(82);
const int Offset = TestUpgradeOffset(0);
const QByteArray Mac = QByteArray::fromHex("024E360000A1");
const QString MacText = QStringLiteral("024E360000A1");
const QByteArray FirmwareId = QByteArray::fromHex("C0FFEE01");

// Everything the session told, with the state it was in at the time.
struct Recorder {
    struct Tick {
        int percent;
        int block;
        int count;
    };
    QList<QPair<UpgradeStatus, UpgradeReason>> statuses;
    QList<UpgradeStatus> alerts;
    QList<Tick> progress;
    int started = 0;
    qint64 startedMs = -1; // the first start
    int mismatches = 0;
    bool busyAtMismatch = true;
    QList<UpgradeOutcome> finished;
    qint64 finishedMs = -1;
    // Each data block as it left, on this process's clock (the sender's).
    QList<QPair<int, qint64>> sent;
    QElapsedTimer clock;

    explicit Recorder(TUpgradeSession &s) {
        clock.start();
        QObject::connect(&s, &TUpgradeSession::OnStatus, &s,
                         [this](UpgradeStatus k, const UpgradeReason &d) {
                             statuses.append({k, d});
                         });
        QObject::connect(&s, &TUpgradeSession::OnAlert, &s,
                         [this](UpgradeStatus k) { alerts << k; });
        QObject::connect(&s, &TUpgradeSession::OnProgress, &s, [this, &s](int p) {
            progress << Tick{p, s.CurrentBlock(), s.BlockCount()};
        });
        QObject::connect(&s, &TUpgradeSession::OnStarted, &s, [this] {
            if (++started == 1)
                startedMs = clock.elapsed();
        });
        QObject::connect(&s, &TUpgradeSession::OnMismatchReported, &s, [this, &s] {
            ++mismatches;
            busyAtMismatch = s.Busy();
        });
        QObject::connect(&s, &TUpgradeSession::OnFinished, &s, [this](UpgradeOutcome o) {
            finished << o;
            finishedMs = clock.elapsed();
        });
        QObject::connect(&s, &TUpgradeSession::OnBlockSent, &s, [this](int block) {
            sent.append({block, clock.elapsed()});
        });
    }
    // When `block` left, each time it did.
    QList<qint64> sentMs(int block) const {
        QList<qint64> out;
        for (const auto &s : sent)
            if (s.first == block)
                out << s.second;
        return out;
    }
    QList<int> percents() const {
        QList<int> out;
        for (const Tick &t : progress)
            out << t.percent;
        return out;
    }
    QList<UpgradeStatus> steps() const {
        QList<UpgradeStatus> out;
        for (const auto &s : statuses)
            out << s.first;
        return out;
    }
    bool waitFinished(int timeoutMs) {
        return QTest::qWaitFor([this] { return !finished.isEmpty(); }, timeoutMs);
    }
};

MiniBootLoader::Config DeviceConfig() {
    MiniBootLoader::Config c;
    c.address = Device;
    c.server = Tool;
    c.portOffset = Offset;
    c.mac = Mac;
    c.firmwareId = FirmwareId;
    return c;
}

QByteArray Payload(int size) {
    QByteArray out(size, '\0');
    QRandomGenerator random(quint32(size) * 2654435761u);
    for (char &c : out)
        c = char(random.bounded(256));
    return out;
}

QHostAddress AddressAt(const QByteArray &d, int at) {
    return QHostAddress(quint32(quint8(d.at(at))) << 24 | quint32(quint8(d.at(at + 1))) << 16 |
                        quint32(quint8(d.at(at + 2))) << 8 | quint8(d.at(at + 3)));
}

} // namespace

class tst_UpgradeSession : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    // A firmware file: `id`, then `payload`.
    QString File(const QByteArray &payload, const QByteArray &id = FirmwareId) {
        const QString name = m_dir.filePath(QStringLiteral("fw%1.bin").arg(++m_files));
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(id + payload) != id.size() + payload.size())
            qFatal("cannot write %s", qPrintable(name));
        return name;
    }

    static UpgradePorts Ports(int offset = Offset) { return UpgradePorts().WithOffset(offset); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qputenv("N6_BROADCAST", Device.toString().toLatin1());
    }

    void transfer_data();
    void transfer();
    void bootRequests_data();
    void bootRequests();
    void mismatchReportedThenTimeout();
    void lostBlockSentAgain();
    void retriesUsedUp();
    void refused_data();
    void refused();
    void portInUse_data();
    void portInUse();
    void lowPortNeedsTheRight();
    void exitMidTransfer_data();
    void exitMidTransfer();
    void largestFile_data();
    void largestFile();
    void tftpClientFetchesThePayload();
    void tsharkDecodesBootpAndTftp();
};

void tst_UpgradeSession::transfer_data() {
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<QString>("stray");
    QTest::addColumn<bool>("staleAcks");
    QTest::addColumn<QList<int>>("progress");

    QTest::newRow("4 bytes: one empty block") << 4 << "" << false << QList<int>{0, 100, 0};
    QTest::newRow("516 bytes: a full block, then an empty one")
        << 516 << "" << false << QList<int>{0, 50, 100, 0};
    QTest::newRow("1027 bytes: 50% after block 1 of 2")
        << 1027 << "" << false << QList<int>{0, 50, 100, 0};
    QTest::newRow("8196 bytes: 16 full blocks and an empty one")
        << 8196 << "" << false
        << QList<int>{0, 5, 11, 17, 23, 29, 35, 41, 47, 52, 58, 64, 70, 76, 82, 88, 94, 100, 0};
    QTest::newRow("a read request of 22 bytes is ignored")
        << 1027 << "22 bytes" << false << QList<int>{0, 50, 100, 0};
    QTest::newRow("a read request from another address is ignored")
        << 1027 << "stranger" << false << QList<int>{0, 50, 100, 0};
    QTest::newRow("older acknowledgements are ignored; the last block's is awaited")
        << 1540 << "" << true << QList<int>{0, 25, 50, 75, 100, 0};
}

void tst_UpgradeSession::transfer() {
    QFETCH(int, fileSize);
    QFETCH(QString, stray);
    QFETCH(bool, staleAcks);
    QFETCH(QList<int>, progress);

    MiniBootLoader::Config cfg = DeviceConfig();
    cfg.askForFile = stray.isEmpty();
    cfg.staleAcks = staleAcks;
    MiniBootLoader device(cfg);
    QVERIFY2(device.isBound(), qPrintable(device.bindError()));
    const QByteArray payload = Payload(fileSize - 4);

    TUpgradeSession session;
    session.SetPorts(Ports());
    Recorder rec(session);
    QVERIFY(session.Start(Device.toString(), MacText, Tool.toString(), File(payload)));
    QCOMPARE(rec.started, 1);

    if (!stray.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return !device.bootReply().isEmpty(); }, 10000));
        if (stray == "stranger") {
            QUdpSocket stranger;
            QVERIFY(stranger.bind(Stranger, 0));
            stranger.writeDatagram(MiniBootLoader::ReadRequest(), Tool, Ports().tftp);
        } else {
            device.sendReadRequest(MiniBootLoader::ReadRequest() + '\0');
        }
        device.sendReadRequest(MiniBootLoader::ReadRequest());
    }
    QVERIFY(rec.waitFinished(15000));
    QCOMPARE(rec.finished, QList<UpgradeOutcome>{UpgradeOutcome::Succeeded});
    QCOMPARE(rec.steps().last(), UpgradeStatus::Succeeded);
    QVERIFY(device.complete());
    QCOMPARE(device.image(), payload);

    // One trigger naming the device, from the trigger port.
    const QList<MiniBootLoader::Arrival> triggers = device.arrivalsOn(device.triggerPort());
    QCOMPARE(triggers.size(), 1);
    QCOMPARE(triggers.first().bytes, QByteArray(6, char(0xAA)) + Mac + Mac + Mac + Mac);
    QCOMPARE(triggers.first().from, Tool);
    QCOMPARE(triggers.first().fromPort, Ports().trigger);

    // The boot reply is the request with op 2, yiaddr, siaddr and the file name.
    const QList<MiniBootLoader::Arrival> replies = device.arrivalsOn(device.bootClientPort());
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().fromPort, Ports().bootServer);
    const QByteArray reply = device.bootReply(), request = device.bootRequest();
    QCOMPARE(reply.size(), 300);
    QCOMPARE(int(reply.at(0)), 2);
    QCOMPARE(reply.mid(1, 15), request.mid(1, 15));
    QCOMPARE(AddressAt(reply, 16), Device);
    QCOMPARE(AddressAt(reply, 20), Tool);
    QCOMPARE(reply.mid(24, 84), request.mid(24, 84));
    QCOMPARE(reply.mid(108, 13), QByteArray("firmware.bin", 13));
    QCOMPARE(reply.mid(121), request.mid(121));

    // Every block once, in order, from the data port; with stale acknowledgements the last
    // block once more after its 2 s.
    const int count = (fileSize - 4) / 512 + 1;
    QList<int> blocks;
    for (int b = 1; b <= count; ++b)
        blocks << b;
    if (staleAcks)
        blocks << count;
    QCOMPARE(device.blockArrivals(), blocks);
    QCOMPARE(session.BlockCount(), count);
    QCOMPARE(session.BlocksSent(), int(blocks.size()));
    for (const MiniBootLoader::Arrival &a : device.arrivalsOn(device.dataPort())) {
        QCOMPARE(a.from, Tool);
        QCOMPARE(a.fromPort, Ports().data);
    }

    // 100% exactly when the last block leaves, 0 again at the end.
    QCOMPARE(rec.percents(), progress);
    for (const Recorder::Tick &t : rec.progress)
        if (t.percent == 100)
            QCOMPARE(t.block, t.count);
}

void tst_UpgradeSession::bootRequests_data() {
    QTest::addColumn<bool>("reportMismatch");
    QTest::newRow("other hardware, byte 26 set: reported, the session waits on") << true;
    QTest::newRow("other hardware, byte 26 zero: nothing") << false;
}

// A boot request of other hardware before the right device's.
void tst_UpgradeSession::bootRequests() {
    QFETCH(bool, reportMismatch);
    MiniBootLoader::Config cfg = DeviceConfig();
    cfg.answerTrigger = false;
    MiniBootLoader device(cfg);
    QVERIFY2(device.isBound(), qPrintable(device.bindError()));
    const QByteArray payload = Payload(700);

    TUpgradeSession session;
    session.SetPorts(Ports());
    Recorder rec(session);
    QVERIFY(session.Start(Device.toString(), MacText, Tool.toString(), File(payload)));
    QVERIFY(QTest::qWaitFor([&] { return device.triggers() == 1; }, 10000));
    device.sendBootRequest(QByteArray::fromHex("C0FFEE02"), reportMismatch);
    device.sendBootRequest(FirmwareId, false);
    QVERIFY(rec.waitFinished(15000));
    QCOMPARE(rec.finished, QList<UpgradeOutcome>{UpgradeOutcome::Succeeded});
    QCOMPARE(device.image(), payload);

    QCOMPARE(rec.mismatches, reportMismatch ? 1 : 0);
    QCOMPARE(rec.steps().count(UpgradeStatus::Mismatch), reportMismatch ? 1 : 0);
    // Unlocked by the report, locked again by the transfer.
    QCOMPARE(rec.started, reportMismatch ? 2 : 1);
    QCOMPARE(device.arrivalsOn(device.bootClientPort()).size(), 1);
}

// The report unlocks the buttons; the session keeps waiting out its 10 s and ends in a timeout.
void tst_UpgradeSession::mismatchReportedThenTimeout() {
    MiniBootLoader::Config cfg = DeviceConfig();
    cfg.firmwareId = QByteArray::fromHex("C0FFEE02");
    MiniBootLoader device(cfg);
    QVERIFY2(device.isBound(), qPrintable(device.bindError()));

    TUpgradeSession session;
    session.SetPorts(Ports());
    Recorder rec(session);
    QVERIFY(session.Start(Device.toString(), MacText, Tool.toString(), File(Payload(100))));
    QVERIFY(QTest::qWaitFor([&] { return rec.mismatches > 0; }, 10000));
    QCOMPARE(rec.mismatches, 1);
    QVERIFY(!rec.busyAtMismatch);
    QVERIFY(!session.Busy());
    QVERIFY(session.Active());
    QCOMPARE(rec.steps().last(), UpgradeStatus::Mismatch);

    QVERIFY(rec.waitFinished(30000));
    QCOMPARE(rec.finished, QList<UpgradeOutcome>{UpgradeOutcome::TimedOut});
    // The 10 s began after the start, on the session's side.
    QVERIFY2(rec.finishedMs - rec.startedMs >= UpgradeSearchMs,
             qPrintable(QString::number(rec.finishedMs - rec.startedMs)));
    QCOMPARE(rec.steps().last(), UpgradeStatus::TimedOut);
    QVERIFY(!session.Active());
    QVERIFY(device.settle());
    QVERIFY(device.arrivalsOn(device.bootClientPort()).isEmpty());
    QVERIFY(device.blockArrivals().isEmpty());
}

void tst_UpgradeSession::lostBlockSentAgain() {
    MiniBootLoader::Config cfg = DeviceConfig();
    cfg.lose = {2};
    MiniBootLoader device(cfg);
    QVERIFY2(device.isBound(), qPrintable(device.bindError()));
    const QByteArray payload = Payload(1536);

    TUpgradeSession session;
    session.SetPorts(Ports());
    Recorder rec(session);
    QVERIFY(session.Start(Device.toString(), MacText, Tool.toString(), File(payload)));
    QVERIFY(rec.waitFinished(20000));
    QCOMPARE(rec.finished, QList<UpgradeOutcome>{UpgradeOutcome::Succeeded});
    QCOMPARE(device.image(), payload);
    QCOMPARE(device.blockArrivals(), (QList<int>{1, 2, 2, 3, 4}));
    QCOMPARE(session.BlocksSent(), 5);
    // Sent again no sooner than its 2000 ms ran out, on the clock of the side that waited.
    const QList<qint64> at = rec.sentMs(2);
    QCOMPARE(at.size(), 2);
    QVERIFY2(at.at(1) - at.at(0) >= UpgradeAckMs,
             qPrintable(QStringLiteral("%1 ms").arg(at.at(1) - at.at(0))));
}

// The 9 retransmissions are the whole transfer's: one for block 2, the other 8 for block 3,
// then the next timeout ends it.
void tst_UpgradeSession::retriesUsedUp() {
    MiniBootLoader::Config cfg = DeviceConfig();
    cfg.lose = {2};
    cfg.silentFrom = 3;
    MiniBootLoader device(cfg);
    QVERIFY2(device.isBound(), qPrintable(device.bindError()));

    TUpgradeSession session;
    session.SetPorts(Ports());
    Recorder rec(session);
    QVERIFY(session.Start(Device.toString(), MacText, Tool.toString(), File(Payload(1536))));
    QVERIFY(rec.waitFinished(60000));
    QCOMPARE(rec.finished, QList<UpgradeOutcome>{UpgradeOutcome::TimedOut});
    QCOMPARE(rec.steps().last(), UpgradeStatus::TimedOut);
    QCOMPARE(rec.percents().last(), 0);
    QVERIFY(!session.Active());
    QVERIFY(device.settle());
    QCOMPARE(device.blockArrivals(), (QList<int>{1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    QList<int> sentBlocks;
    for (const auto &s : std::as_const(rec.sent))
        sentBlocks << s.first;
    QCOMPARE(sentBlocks, device.blockArrivals());
    // On the sender's clock: each repeat waited out a block's 2000 ms, and the end came a
    // tenth 2000 ms after the last repeat, ten timeouts after block 2 first left.
    for (int i = 1; i < rec.sent.size(); ++i) {
        const qint64 gap = rec.sent.at(i).second - rec.sent.at(i - 1).second;
        QVERIFY2(gap >= 0, qPrintable(QStringLiteral("send %1 before send %2").arg(i).arg(i - 1)));
        if (rec.sent.at(i).first == rec.sent.at(i - 1).first)
            QVERIFY2(
                gap >= UpgradeAckMs,
                qPrintable(
                    QStringLiteral("repeat %1 after %2 ms").arg(rec.sent.at(i).first).arg(gap)));
    }
    QVERIFY(rec.finishedMs - rec.sent.last().second >= UpgradeAckMs);
    const qint64 waited = rec.finishedMs - rec.sentMs(2).first();
    QVERIFY2(waited >= 10 * UpgradeAckMs, qPrintable(QStringLiteral("%1 ms").arg(waited)));
}

void tst_UpgradeSession::refused_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("local");
    QTest::addColumn<qint64>("fileSize");      // -1: no file name, -2: a file that does not exist
    QTest::addColumn<UpgradeStatus>("status"); // the status or, for the subnet, the alert
    QTest::addColumn<UpgradeFailure>("why");

    using S = UpgradeStatus;
    using F = UpgradeFailure;
    const QString t = Device.toString(), l = Tool.toString();
    QTest::newRow("no target address")
        << "" << MacText << l << qint64(100) << S::NoTarget << F::None;
    QTest::newRow("no MAC") << t << "" << l << qint64(100) << S::NoTarget << F::None;
    QTest::newRow("no file name") << t << MacText << l << qint64(-1) << S::NoFileName << F::None;
    QTest::newRow("target 127.0.0.300")
        << "127.0.0.300" << MacText << l << qint64(100) << S::NoTarget << F::AddressNotIPv4;
    QTest::newRow("local address not dotted")
        << t << MacText << "127.0.80" << qint64(100) << S::NoTarget << F::AddressNotIPv4;
    QTest::newRow("MAC with a G") << t << "024E360000G1" << l << qint64(100) << S::NoTarget
                                  << F::MacMalformed;
    QTest::newRow("target in another /24 -> alert")
        << "127.0.1.81" << MacText << l << qint64(100) << S::NotSameSubnet << F::None;
    QTest::newRow("file missing") << t << MacText << l << qint64(-2) << S::Failed
                                  << F::FileUnreadable;
    QTest::newRow("file of 3 bytes")
        << t << MacText << l << qint64(3) << S::Failed << F::FileTooShort;
    QTest::newRow("file of 65536 blocks")
        << t << MacText << l << qint64(4 + 65535 * 512) << S::Failed << F::FileTooLarge;
}

// Refused with nothing bound and nothing sent.
void tst_UpgradeSession::refused() {
    QFETCH(QString, target);
    QFETCH(QString, mac);
    QFETCH(QString, local);
    QFETCH(qint64, fileSize);
    QFETCH(UpgradeStatus, status);
    QFETCH(UpgradeFailure, why);

    QString file;
    if (fileSize == -2) {
        file = m_dir.filePath(QStringLiteral("missing.bin"));
    } else if (fileSize >= 0) {
        file = File(QByteArray());
        QFile f(file);
        QVERIFY(f.resize(fileSize)); // sparse: only the size matters here
    }
    MiniBootLoader device(DeviceConfig());
    QVERIFY2(device.isBound(), qPrintable(device.bindError()));

    TUpgradeSession session;
    session.SetPorts(Ports());
    Recorder rec(session);
    QVERIFY(!session.Start(target, mac, local, file));
    if (status == UpgradeStatus::NotSameSubnet) {
        QCOMPARE(rec.alerts, QList<UpgradeStatus>{status});
        QVERIFY(rec.statuses.isEmpty());
    } else {
        QCOMPARE(rec.steps(), QList<UpgradeStatus>{status});
        QCOMPARE(rec.statuses.first().second.kind, why);
        QVERIFY(rec.alerts.isEmpty());
    }
    QCOMPARE(rec.started, 0);
    QVERIFY(rec.finished.isEmpty());
    QVERIFY(!session.Active());
    QVERIFY(!session.Busy());
    QVERIFY(device.settle());
    QVERIFY(device.arrivals().isEmpty());
}

void tst_UpgradeSession::portInUse_data() {
    QTest::addColumn<int>("port");
    QTest::newRow("trigger port") << int(Ports().trigger);
    QTest::newRow("boot server port") << int(Ports().bootServer);
    QTest::newRow("read request port") << int(Ports().tftp);
    QTest::newRow("data port") << int(Ports().data);
}

// Another program holds a port: the started session fails naming it, and sends nothing.
void tst_UpgradeSession::portInUse() {
    QFETCH(int, port);
    QUdpSocket holder;
    QVERIFY(holder.bind(Tool, quint16(port), QAbstractSocket::DontShareAddress));
    MiniBootLoader device(DeviceConfig());
    QVERIFY2(device.isBound(), qPrintable(device.bindError()));

    TUpgradeSession session;
    session.SetPorts(Ports());
    Recorder rec(session);
    QVERIFY(session.Start(Device.toString(), MacText, Tool.toString(), File(Payload(100))));
    QCOMPARE(rec.finished, QList<UpgradeOutcome>{UpgradeOutcome::Failed});
    QCOMPARE(rec.statuses.last().first, UpgradeStatus::Failed);
    // The status line names the port and says why, as the system says it to anyone who binds
    // there now; the right to bind low ports has nothing to do with it.
    QUdpSocket another;
    QVERIFY(!another.bind(Tool, quint16(port), QAbstractSocket::ShareAddress));
    QCOMPARE(another.error(), QAbstractSocket::AddressInUseError);
    const UpgradeReason why = rec.statuses.last().second;
    QCOMPARE(why.kind, UpgradeFailure::PortNotBound);
    QCOMPARE(int(why.port), port);
    QCOMPARE(why.subject, Tool.toString());
    QCOMPARE(why.systemError, another.errorString());
    QCOMPARE(why.lowPortRight, LowPortRight::NotNeeded);
    QVERIFY(!session.Active());
    QVERIFY(!session.Busy());
    QVERIFY(device.settle());
    QVERIFY(device.arrivals().isEmpty());
}

// A port below 1024 that the process has no right to bind: the status line says which port and
// what right is missing. The start runs in a process of its own without that right (setpriv
// drops it where this test has it), at the real ports (offset 0), from .160 to .161.
void tst_UpgradeSession::lowPortNeedsTheRight() {
    const QHostAddress tool = TestAddress(160), device = TestAddress(161);
    QStringList command{QStringLiteral(UPGRADE_START_HELPER)};
    QUdpSocket probe;
    if (probe.bind(tool, 9, QAbstractSocket::DontShareAddress)) {
        probe.close();
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            N6_SKIP_UNLESS_REQUIRED(
                "this run may bind low ports and setpriv (util-linux) is missing to drop that");
        command = QStringList{setpriv, "--inh-caps=-net_bind_service",
                              "--bounding-set=-net_bind_service", "--"} +
                  command;
    } else {
        QCOMPARE(probe.error(), QAbstractSocket::SocketAccessError);
    }
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("N6_BROADCAST"), device.toString());
    helper.setProcessEnvironment(env);
    helper.start(command.first(),
                 command.mid(1) + QStringList{device.toString(), MacText, tool.toString(),
                                              File(Payload(100)), "0"});
    QVERIFY2(helper.waitForFinished(30000), qPrintable(helper.errorString()));
    const QString said = QString::fromLocal8Bit(helper.readAllStandardOutput());
    QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
             qPrintable(said + QString::fromLocal8Bit(helper.readAllStandardError())));
    QVERIFY2(said.contains(QStringLiteral("finished %1").arg(int(UpgradeOutcome::Failed))),
             qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("running")), qPrintable(said));
    // Failed, for port 9 on the tool's address, a system text, and the right this system asks.
    const QString line = QStringLiteral("status %1|kind %2|port 9|%3|right %4|")
                             .arg(int(UpgradeStatus::Failed))
                             .arg(int(UpgradeFailure::PortNotBound))
                             .arg(tool.toString())
                             .arg(int(LowPortRightNeeded()));
    QVERIFY2(said.contains(line), qPrintable(said));
    QVERIFY(LowPortRightNeeded() != LowPortRight::NotNeeded);
}

void tst_UpgradeSession::exitMidTransfer_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("Exit: the same session starts again") << false;
    QTest::newRow("destroyed: a new session starts") << true;
}

// Ended while block 3 waits for its acknowledgement: every port is free at once, nothing more
// leaves, and a start on the same ports serves a whole file.
void tst_UpgradeSession::exitMidTransfer() {
    QFETCH(bool, destroy);
    auto first = std::make_unique<TUpgradeSession>();
    first->SetPorts(Ports());
    Recorder rec(*first);
    {
        MiniBootLoader::Config cfg = DeviceConfig();
        cfg.silentFrom = 3;
        MiniBootLoader device(cfg);
        QVERIFY2(device.isBound(), qPrintable(device.bindError()));
        QVERIFY(first->Start(Device.toString(), MacText, Tool.toString(), File(Payload(4000))));
        QVERIFY(QTest::qWaitFor([&] { return device.blockArrivals().contains(3); }, 10000));
        QVERIFY(first->Busy());
        const auto said = rec.statuses.size();
        const auto sent = rec.sent.size();
        if (destroy) {
            first.reset();
        } else {
            first->Stop();
            QVERIFY(!first->Busy());
            QVERIFY(!first->Active());
            // A precise timer started now expires after the block's 2000 ms that ran at the
            // Exit: once it has fired, a retransmission or timeout left running would have too.
            QTimer after;
            after.setSingleShot(true);
            after.setTimerType(Qt::PreciseTimer);
            after.start(UpgradeAckMs);
            QVERIFY(QTest::qWaitFor([&] { return !after.isActive(); }, 30000));
            QCOMPARE(rec.statuses.size(), said);
            QCOMPARE(rec.sent.size(), sent);
            QVERIFY(rec.finished.isEmpty());
            QCOMPARE(rec.percents().last(), 0);
        }
        QVERIFY(device.settle());
        QCOMPARE(device.blockArrivals(), (QList<int>{1, 2, 3}));
    }

    // Nobody holds a port of the exchange: each binds without sharing, the wildcard companions'
    // ports included.
    const UpgradePorts p = Ports();
    for (const auto &[address, port] : {std::pair{Tool, p.trigger},
                                        {Tool, p.bootServer},
                                        {Tool, p.tftp},
                                        {Tool, p.data},
                                        {QHostAddress(QHostAddress::AnyIPv4), p.bootServer},
                                        {QHostAddress(QHostAddress::AnyIPv4), p.tftp}}) {
        QUdpSocket alone;
        QVERIFY2(alone.bind(address, port, QAbstractSocket::DontShareAddress),
                 qPrintable(QStringLiteral("%1:%2 %3")
                                .arg(address.toString())
                                .arg(port)
                                .arg(alone.errorString())));
    }

    MiniBootLoader device(DeviceConfig());
    QVERIFY2(device.isBound(), qPrintable(device.bindError()));
    if (destroy) {
        first = std::make_unique<TUpgradeSession>();
        first->SetPorts(Ports());
    }
    Recorder again(*first);
    const QByteArray payload = Payload(1536);
    QVERIFY(first->Start(Device.toString(), MacText, Tool.toString(), File(payload)));
    QVERIFY(again.waitFinished(15000));
    QCOMPARE(again.finished, QList<UpgradeOutcome>{UpgradeOutcome::Succeeded});
    QCOMPARE(device.image(), payload);
    QVERIFY(device.settle());
    QCOMPARE(device.blockArrivals(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(device.triggers(), 1);
}

void tst_UpgradeSession::largestFile_data() {
    QTest::addColumn<qint64>("payloadSize");
    QTest::newRow("65535 blocks, the last of 511 bytes") << qint64(65535) * 512 - 1;
    QTest::newRow("65535 blocks, the last empty") << qint64(65534) * 512;
}

// The largest file the 16-bit block numbers can carry, served block by block (driven without
// sockets: 65535 round trips): block 65535 goes out as FF FF, ends the file, and its
// acknowledgement ends the upgrade. One byte more is refused at the start (refused()).
void tst_UpgradeSession::largestFile() {
    QFETCH(qint64, payloadSize);
    const QByteArray payload = Payload(int(payloadSize));
    TUpgradeSession session;
    session.SetPorts(Ports());
    Recorder rec(session);
    QByteArray block; // the last data block that left
    int wrong = 0;    // data blocks to another place than the target's port
    session.UseSink([&](int binding, const QByteArray &data, quint32 to, quint16 port) {
        if (binding != TUpgradeSession::BindData)
            return;
        block = data;
        wrong += to != Device.toIPv4Address() || port != Ports().device;
    });
    QVERIFY(session.Start(Device.toString(), MacText, Tool.toString(), File(payload)));
    QCOMPARE(session.BlockCount(), 65535);
    session.Inject(TUpgradeSession::BindTftp, MiniBootLoader::ReadRequest(),
                   Device.toIPv4Address());
    for (int n = 1; n <= 65535 && rec.finished.isEmpty(); ++n) {
        QCOMPARE(block.size(), 4 + int(qMin<qint64>(512, payloadSize - qint64(n - 1) * 512)));
        QCOMPARE(int(quint8(block.at(2))) << 8 | quint8(block.at(3)), n);
        if (block.mid(4) != payload.mid(qsizetype(n - 1) * 512, 512))
            QFAIL(qPrintable(QStringLiteral("block %1 carries other bytes").arg(n)));
        session.Inject(TUpgradeSession::BindData, QByteArray::fromHex("0004") + block.mid(2, 2),
                       Device.toIPv4Address());
    }
    QCOMPARE(block.left(4), QByteArray::fromHex("0003FFFF"));
    QCOMPARE(rec.finished, QList<UpgradeOutcome>{UpgradeOutcome::Succeeded});
    QCOMPARE(session.BlocksSent(), 65535);
    QCOMPARE(wrong, 0);
    QCOMPARE(rec.percents().mid(rec.percents().size() - 3), (QList<int>{99, 100, 0}));
}

// tftp-hpa fetches the file after the start. It cannot choose its source address: sending to
// a loopback address it leaves from 127.0.0.1, which is therefore the target; the tool serves
// from 127.0.0.83 (the same /24), outside the run's block; its ports are moved by an offset of its
// own, which differs between builds.
void tst_UpgradeSession::tftpClientFetchesThePayload() {
    const QString tftp = QStandardPaths::findExecutable(QStringLiteral("tftp"));
    if (tftp.isEmpty())
        N6_SKIP_UNLESS_REQUIRED(
            "tftp (tftp-hpa) is not installed: the real block client was not tried");
    const UpgradePorts ports = Ports(TestUpgradeOffset(1));
    const QByteArray payload = Payload(3000);

    TUpgradeSession session;
    session.SetPorts(ports);
    Recorder rec(session);
    QVERIFY(session.Start(QStringLiteral("127.0.0.1"), MacText, QStringLiteral("127.0.0.83"),
                          File(payload)));
    const QString out = m_dir.filePath(QStringLiteral("fetched.bin"));
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(tftp,
                 {"-4", "-m", "octet", "-R", QStringLiteral("%1:%1").arg(ports.device),
                  "127.0.0.83", QString::number(ports.tftp), "-c", "get", "firmware.bin", out});
    QVERIFY2(client.waitForStarted(10000), qPrintable(client.errorString()));
    QVERIFY(rec.waitFinished(30000));
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 30000));
    const QByteArray said = client.readAll();
    QCOMPARE(rec.finished, QList<UpgradeOutcome>{UpgradeOutcome::Succeeded});
    QFile fetched(out);
    QVERIFY2(fetched.open(QIODevice::ReadOnly), said.constData());
    QCOMPARE(fetched.readAll(), payload);
    QCOMPARE(session.BlocksSent(), session.BlockCount());
}

// tshark decodes the boot reply as BOOTP and the blocks as TFTP data, nothing malformed. The
// tool serves from .84 to a device at .85 of the run's block, ports moved by their own offset;
// capturing on lo takes root or the capture capability.
void tst_UpgradeSession::tsharkDecodesBootpAndTftp() {
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        N6_SKIP_UNLESS_REQUIRED("tshark is not installed: the packets were not decoded");
    const int offset = TestUpgradeOffset(2);
    const UpgradePorts ports = Ports(offset);
    const quint16 probePort = quint16(ports.device + 1);
    QStringList filter;
    for (quint16 p : {ports.trigger, ports.bootServer, ports.bootClient, ports.tftp, ports.data,
                      ports.device, probePort})
        filter << QStringLiteral("port %1").arg(p);

    // Only the run's block: another build's run may use the same ports at the same time.
    const QString capturing = "udp and net " + TestIp(0) + "/24 and (" + filter.join(" or ") + ")";
    QProcess capture;
    capture.start(tshark, {"-i", "lo",
                           "-l", "-n",
                           "-f", capturing,
                           "-d", QStringLiteral("udp.port==%1,dhcp").arg(ports.bootServer),
                           "-d", QStringLiteral("udp.port==%1,dhcp").arg(ports.bootClient),
                           "-d", QStringLiteral("udp.port==%1,tftp").arg(ports.tftp),
                           "-d", QStringLiteral("udp.port==%1,tftp").arg(ports.data),
                           "-T", "fields",
                           "-E", "separator=|",
                           "-e", "udp.srcport",
                           "-e", "udp.dstport",
                           "-e", "frame.protocols",
                           "-e", "_ws.malformed",
                           "-e", "dhcp.type",
                           "-e", "dhcp.ip.your",
                           "-e", "dhcp.ip.server",
                           "-e", "dhcp.file",
                           "-e", "tftp.opcode",
                           "-e", "tftp.block"});
    QVERIFY2(capture.waitForStarted(10000), qPrintable(capture.errorString()));
    QByteArray lines;
    // Packets decoded so far from `src` to `dst` (0: any source).
    const auto decoded = [&](quint16 src, quint16 dst) {
        lines += capture.readAllStandardOutput();
        int n = 0;
        for (const QByteArray &line : lines.split('\n')) {
            const QList<QByteArray> f = line.split('|');
            n += f.size() > 2 && (src == 0 || f.at(0).toInt() == src) && f.at(1).toInt() == dst;
        }
        return n;
    };
    // Probes until the capture sees one: it takes a while to start (long on a loaded machine).
    QUdpSocket probe;
    QVERIFY(probe.bind(TestAddress(84), 0));
    QElapsedTimer waited;
    waited.start();
    bool live = false;
    while (!live && capture.state() == QProcess::Running && waited.elapsed() < 60000) {
        probe.writeDatagram("probe", TestAddress(85), probePort);
        live = QTest::qWaitFor([&] { return decoded(0, probePort) > 0; }, 300);
    }
    if (!live) {
        const QByteArray err = capture.readAllStandardError().trimmed();
        capture.kill();
        capture.waitForFinished();
        N6_SKIP_UNLESS_REQUIRED(
            qPrintable("tshark cannot capture on lo (root or the capture capability is "
                       "needed): " +
                       QString::fromLocal8Bit(err)));
    }

    MiniBootLoader::Config cfg = DeviceConfig();
    cfg.address = TestAddress(85);
    cfg.server = TestAddress(84);
    cfg.portOffset = offset;
    MiniBootLoader device(cfg);
    QVERIFY2(device.isBound(), qPrintable(device.bindError()));
    const QByteArray payload = Payload(1200);
    const QByteArray broadcast = qgetenv("N6_BROADCAST");
    qputenv("N6_BROADCAST", TestIpLatin1(85));
    TUpgradeSession session;
    session.SetPorts(ports);
    Recorder rec(session);
    const bool started = session.Start(TestIp(85), MacText, TestIp(84), File(payload));
    const bool done = started && rec.waitFinished(15000);
    qputenv("N6_BROADCAST", broadcast);
    QVERIFY(done);
    QCOMPARE(rec.finished, QList<UpgradeOutcome>{UpgradeOutcome::Succeeded});
    // The read request and three acknowledgements to the data port: then all is decoded.
    const bool allSeen = QTest::qWaitFor(
        [&] {
            return decoded(ports.device, ports.tftp) >= 1 && decoded(ports.device, ports.data) >= 3;
        },
        10000);
    capture.terminate();
    capture.waitForFinished(10000);
    lines += capture.readAllStandardOutput();
    QVERIFY2(allSeen, lines.constData());

    int replies = 0;
    QList<int> blocks;
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> f = line.split('|');
        if (f.size() < 10)
            continue;
        QVERIFY2(!f.at(2).contains("malformed") && f.at(3).isEmpty(), line.constData());
        const int src = f.at(0).toInt(), dst = f.at(1).toInt();
        if (src == ports.bootServer && dst == ports.bootClient) {
            ++replies;
            QVERIFY2(f.at(2).contains(":dhcp"), line.constData());
            QCOMPARE(f.at(4), QByteArray("2")); // Boot Reply
            QCOMPARE(f.at(5), TestIpLatin1(85));
            QCOMPARE(f.at(6), TestIpLatin1(84));
            QCOMPARE(f.at(7), QByteArray("firmware.bin"));
        } else if (src == ports.data && dst == ports.device) {
            QVERIFY2(f.at(2).contains(":tftp"), line.constData());
            QCOMPARE(f.at(8), QByteArray("3")); // Data
            blocks << f.at(9).toInt();
        }
    }
    QCOMPARE(replies, 1);
    QCOMPARE(blocks, (QList<int>{1, 2, 3}));
}

QTEST_GUILESS_MAIN(tst_UpgradeSession)
#include "tst_UpgradeSession.moc"
