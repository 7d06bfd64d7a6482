// TUpgradeCampaign against n6sim's boot loaders on loopback: the devices loaded one after
// another, each found again after its restart (n6sim --reboot-delay) with the version its image
// carried; failures, the stop at the first one, Cancel, and the devices skipped before anything
// is sent. The tool works from .235 of the run's block (TestNet.h), n6sim binds .236 and plays
// its devices from .237; every upgrade port is moved (TestUpgradeOffset).

#include <CampaignRecord.h>
#include <SimProcess.h>
#include <TestNet.h>
#include <Unit_Public.h>
#include <UpgradeCampaign.h>

#include <FleetCsv.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

const QString Here = TestIp(235);
const QString Sim = TestIp(236);
const int FirstDevice = 237;
const int Offset = TestUpgradeOffset(7);

// The simulator's n-th device (from 0): MAC and address.
QByteArray MacOf(int n) {
    return QByteArray("024E360000") + QByteArray::number(0x41 + n, 16).toUpper();
}
QString IpOf(int n) {
    return TestIp(FirstDevice + n);
}

QString Words(const CampaignDevice &d) {
    return QStringLiteral("%1 %2 -> %3 outcome %4 reason %5")
        .arg(QString::fromLatin1(d.mac), d.versionBefore, d.versionAfter)
        .arg(int(d.outcome))
        .arg(int(d.reason));
}

} // namespace

Q_DECLARE_METATYPE(CampaignOutcome)
Q_DECLARE_METATYPE(CampaignReason)

class tst_UpgradeCampaign : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;

    // A sample firmware file of the simulator for `model` (z2, z3) carrying `version`.
    QString Firmware(const QString &model, int version) {
        const QString path = m_dir.filePath(QStringLiteral("%1-%2.bin").arg(model).arg(version));
        if (QFile::exists(path))
            return path;
        QProcess make;
        make.start(SimProcess::program(),
                   {"--make-firmware", path, "--model", model, "--firmware-size", "3000",
                    "--firmware-version", QString::number(version)});
        if (!make.waitForFinished(20000) || make.exitCode() != 0)
            qFatal("n6sim --make-firmware failed");
        return path;
    }
    // n6sim with `z2` Z2 and `z3` Z3 devices at version 4021 (MACs ...41 on, addresses .237 on).
    bool StartSim(int z2, int z3, const QStringList &extra = {}) {
        m_sim = std::make_unique<SimProcess>();
        const bool started = m_sim->start(
            QStringList{"--bind", Sim, "--broadcast", Here, "--first-ip", IpOf(0), "--first-mac",
                        "02:4E:36:00:00:41", "--z2", QString::number(z2), "--z3",
                        QString::number(z3), "--version", "4021", "--boot-port-offset",
                        QString::number(Offset), "--no-data", "--no-http"} +
            extra);
        if (!started)
            qWarning("%s", qPrintable(m_sim->errorText()));
        return started;
    }
    static CampaignOptions Options() {
        CampaignOptions o;
        o.lan.bind = QStringList{Here};
        o.lan.broadcast = Sim;
        o.ports = UpgradePorts::FromOffset(Offset);
        o.waitMs = 20000;
        o.searchEveryMs = 250;
        return o;
    }
    // The simulator's devices 0..count-1 as a search showed them: `z2` Z2 first, then Z3.
    static QList<CampaignTarget> Targets(int count, int z2) {
        QList<CampaignTarget> out;
        for (int n = 0; n < count; ++n)
            out.append({MacOf(n), IpOf(n), n < z2 ? ModelZ2 : ModelZ3, QStringLiteral("4021")});
        return out;
    }
    static bool RunToEnd(TUpgradeCampaign &c, const QList<CampaignTarget> &targets) {
        QSignalSpy finished(&c, &TUpgradeCampaign::OnFinished);
        c.Start(targets);
        return finished.wait(180000) || finished.size() == 1;
    }
    // The MACs whose boot mode the simulator entered, in order.
    QStringList BootOrder() const {
        QStringList out;
        for (const QString &r : m_sim->remarks())
            if (r.contains(QLatin1String(": boot mode entered")))
                out << r.section(QLatin1Char(' '), 1, 1).remove(QLatin1Char(':'));
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { m_sim.reset(); }

    // Two models, a file each; every device is loaded, waited for through its restart and
    // found with the version of its file, one after another; the record lists them in order.
    void fiveDevicesOfTwoModels() {
        const int rebootMs = 1500;
        QVERIFY(StartSim(3, 2, {"--reboot-delay", QString::number(rebootMs)}));
        CampaignOptions o = Options();
        o.files.insert(ModelZ2, Firmware("z2", 4077));
        o.files.insert(ModelZ3, Firmware("z3", 4078));
        TUpgradeCampaign c(o);
        QList<int> inFlight; // the device in flight at each change
        connect(&c, &TUpgradeCampaign::OnDeviceChanged, this, [&](int index) {
            if (c.Devices().at(index).stage != CampaignStage::Done)
                inFlight << index;
        });
        QVERIFY(RunToEnd(c, Targets(5, 3)));

        QCOMPARE(c.Devices().size(), 5);
        for (int n = 0; n < 5; ++n) {
            const CampaignDevice &d = c.Devices().at(n);
            QVERIFY2(d.outcome == CampaignOutcome::Upgraded, qPrintable(Words(d)));
            QCOMPARE(d.versionBefore, QStringLiteral("4021"));
            QCOMPARE(d.versionAfter, n < 3 ? QStringLiteral("4077") : QStringLiteral("4078"));
            QCOMPARE(d.localAddress, Here);
            QCOMPARE(d.address, IpOf(n));
        }
        QCOMPARE(c.OverallPercent(), 100);
        // One device after another: never back to an earlier one.
        QVERIFY(std::is_sorted(inFlight.cbegin(), inFlight.cend()));
        QStringList macs;
        for (int n = 0; n < 5; ++n)
            macs << QString::fromLatin1(MacOf(n));
        QVERIFY(m_sim->waitForMarker(QHostAddress(Sim))); // its log has caught up
        QCOMPARE(BootOrder(), macs);
        // The waiting was real: each device's last acknowledgement (those between its trigger
        // and the next device's) was followed by searches it left unanswered for the restart's
        // length, and only then by its search reply.
        const QList<SimDatagram> log = m_sim->datagrams();
        const auto triggerOf = [&](int n) -> qint64 {
            for (const SimDatagram &d : log)
                if (d.in && d.bytes.size() == 30 && d.bytes.endsWith(QByteArray::fromHex(MacOf(n))))
                    return d.ms;
            return -1;
        };
        for (int n = 0; n < 5; ++n) {
            const qint64 from = triggerOf(n);
            const qint64 to = n + 1 < 5 ? triggerOf(n + 1) : std::numeric_limits<qint64>::max();
            QVERIFY2(from >= 0 && to > from,
                     qPrintable(QStringLiteral("trigger of device %1").arg(n)));
            qint64 lastAck = -1, answered = -1;
            int unanswered = 0;
            for (const SimDatagram &d : log) {
                if (d.ms < from || d.ms >= to)
                    continue;
                if (!d.in && d.bytes.size() == 4 && d.bytes.startsWith(QByteArray::fromHex("0004")))
                    lastAck = d.ms;
                else if (lastAck >= 0 && answered < 0 && d.in &&
                         d.bytes == QByteArray::fromHex("FF010102"))
                    ++unanswered;
                else if (lastAck >= 0 && answered < 0 && !d.in && d.bytes.size() == 36 &&
                         d.bytes.contains(QByteArray::fromHex(MacOf(n))))
                    answered = d.ms;
            }
            QVERIFY2(lastAck >= 0 && answered >= 0, qPrintable(QString::fromLatin1(MacOf(n))));
            QVERIFY2(answered - lastAck >= rebootMs - 5,
                     qPrintable(QStringLiteral("%1 answered %2 ms after its last ack")
                                    .arg(QString::fromLatin1(MacOf(n)))
                                    .arg(answered - lastAck)));
            QVERIFY(unanswered >=
                    2); // searches it did not answer while it restarted (and the one it did)
        }

        // The record: a header, then the devices in the campaign's order.
        const QByteArray csv = CampaignRecordCsv(
            c.Devices(), [](const CampaignDevice &d) { return QString::number(int(d.outcome)); },
            [](const CampaignDevice &) { return QStringLiteral("none"); });
        QString text, error;
        QVERIFY(DecodeSheetBytes(csv, text, error));
        QList<QStringList> rows;
        int errorRecord = 0;
        QVERIFY(ParseCsv(text, rows, error, errorRecord));
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.at(0), (QStringList{"time", "MAC", "address", "model", "version before",
                                          "version after", "outcome", "reason"}));
        for (int n = 0; n < 5; ++n) {
            const QStringList &r = rows.at(n + 1);
            QVERIFY2(QDateTime::fromString(r.at(0), "yyyy-MM-dd hh:mm:ss").isValid(),
                     qPrintable(r.at(0)));
            QCOMPARE(r.mid(1),
                     (QStringList{QString::fromLatin1(MacOf(n)), IpOf(n), n < 3 ? "Z2" : "Z3",
                                  "4021", n < 3 ? "4077" : "4078",
                                  QString::number(int(CampaignOutcome::Upgraded)), "none"}));
        }
    }

    // A device that loses every acknowledgement fails with the time-out and the block in flight;
    // the campaign goes on to the next device, or stops there when told to.
    void lostAcknowledgements_data() {
        QTest::addColumn<bool>("stopOnFailure");
        QTest::newRow("goes on") << false;
        QTest::newRow("stops at the first failure") << true;
    }
    void lostAcknowledgements() {
        QFETCH(bool, stopOnFailure);
        QVERIFY(StartSim(3, 0, {"--boot-faulty", "02:4E:36:00:00:42", "--boot-drop-acks", "1"}));
        CampaignOptions o = Options();
        o.files.insert(ModelZ2, Firmware("z2", 4077));
        o.stopOnFailure = stopOnFailure;
        TUpgradeCampaign c(o);
        QVERIFY(RunToEnd(c, Targets(3, 3)));

        const CampaignDevice &first = c.Devices().at(0), &lost = c.Devices().at(1),
                             &third = c.Devices().at(2);
        QVERIFY2(first.outcome == CampaignOutcome::Upgraded, qPrintable(Words(first)));
        QVERIFY2(lost.outcome == CampaignOutcome::Failed, qPrintable(Words(lost)));
        QCOMPARE(lost.reason, CampaignReason::TimedOut);
        QCOMPARE(lost.block, 1);
        QVERIFY(lost.versionAfter.isEmpty());
        if (stopOnFailure) {
            QCOMPARE(third.outcome, CampaignOutcome::NotStarted);
            QCOMPARE(third.reason, CampaignReason::StoppedAtFailure);
            QVERIFY(m_sim->waitForMarker(QHostAddress(Sim)));
            QCOMPARE(BootOrder(), (QStringList{"024E36000041", "024E36000042"}));
        } else {
            QVERIFY2(third.outcome == CampaignOutcome::Upgraded, qPrintable(Words(third)));
            QCOMPARE(third.versionAfter, QStringLiteral("4077"));
        }
    }

    // Cancel while the second device loads: its transfer runs to its end and the device is
    // still found again; the third is never triggered.
    void cancelDuringTheSecondDevice() {
        QVERIFY(StartSim(3, 0, {"--boot-ack-delay", "20"}));
        CampaignOptions o = Options();
        o.files.insert(ModelZ2, Firmware("z2", 4077));
        TUpgradeCampaign c(o);
        bool cancelledInFlight = false;
        connect(&c, &TUpgradeCampaign::OnDeviceChanged, this, [&](int index) {
            const CampaignDevice &d = c.Devices().at(index);
            if (index == 1 && d.stage == CampaignStage::Loading && d.percent > 0 &&
                !c.IsCancelled()) {
                c.Cancel();
                cancelledInFlight = true;
            }
        });
        QVERIFY(RunToEnd(c, Targets(3, 3)));
        QVERIFY(cancelledInFlight);
        QVERIFY(c.IsCancelled());
        const CampaignDevice &second = c.Devices().at(1), &third = c.Devices().at(2);
        QVERIFY2(second.outcome == CampaignOutcome::Upgraded, qPrintable(Words(second)));
        QCOMPARE(second.versionAfter, QStringLiteral("4077"));
        QCOMPARE(third.outcome, CampaignOutcome::NotStarted);
        QCOMPARE(third.reason, CampaignReason::Cancelled);
        QVERIFY(m_sim->waitForMarker(QHostAddress(Sim)));
        QVERIFY(m_sim->waitForRemark(QStringLiteral("024E36000042: image complete")));
        QCOMPARE(BootOrder(), (QStringList{"024E36000041", "024E36000042"}));
    }

    // What ends a device before anything is sent to it (no simulator runs: nothing may be
    // needed), and a file the session cannot read.
    void endedBeforeSending_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<CampaignOutcome>("outcome");
        QTest::addColumn<CampaignReason>("reason");
        QTest::newRow("no file for its model")
            << IpOf(0) << int(ModelZ3) << QString() << true << CampaignOutcome::Skipped
            << CampaignReason::NoFile;
        QTest::newRow("on the expected version already")
            << IpOf(0) << int(ModelZ2) << QStringLiteral("4021") << true << CampaignOutcome::Skipped
            << CampaignReason::AlreadyCurrent;
        QTest::newRow("no local address in its subnet")
            << QStringLiteral("10.20.30.40") << int(ModelZ2) << QString() << true
            << CampaignOutcome::Skipped << CampaignReason::NoLocalAddress;
        QTest::newRow("not found by the search")
            << QString() << int(ModelZ2) << QString() << true << CampaignOutcome::Failed
            << CampaignReason::NotFound;
        QTest::newRow("file unreadable")
            << IpOf(0) << int(ModelZ2) << QString() << false << CampaignOutcome::Failed
            << CampaignReason::SessionFailed;
    }
    void endedBeforeSending() {
        QFETCH(QString, address);
        QFETCH(int, model);
        QFETCH(QString, expected);
        QFETCH(bool, fileExists);
        QFETCH(CampaignOutcome, outcome);
        QFETCH(CampaignReason, reason);
        CampaignOptions o = Options();
        o.files.insert(ModelZ2, fileExists ? Firmware("z2", 4077) : m_dir.filePath("none.bin"));
        o.expectedVersion = expected;
        TUpgradeCampaign c(o);
        QVERIFY(RunToEnd(c, {{MacOf(0), address, model, QStringLiteral("4021")}}));
        const CampaignDevice &d = c.Devices().at(0);
        QCOMPARE(d.outcome, outcome);
        QCOMPARE(d.reason, reason);
        QCOMPARE(d.stage, CampaignStage::Done);
        QVERIFY(d.ended.isValid());
        if (reason == CampaignReason::SessionFailed)
            QCOMPARE(d.session.kind, UpgradeFailure::FileUnreadable);
        QCOMPARE(CampaignDeviceOk(d), reason == CampaignReason::AlreadyCurrent);
    }

    // How a transferred device is judged by what it answers afterwards.
    void afterTheTransfer_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("fileVersion");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<CampaignOutcome>("outcome");
        QTest::addColumn<CampaignReason>("reason");
        QTest::addColumn<QString>("versionAfter");
        QTest::newRow("came back with the same version: a warning")
            << QStringList() << 4021 << QString() << 20000 << CampaignOutcome::SameVersion
            << CampaignReason::None << QStringLiteral("4021");
        QTest::newRow("the expected version read back")
            << QStringList() << 4077 << QStringLiteral("4077") << 20000 << CampaignOutcome::Upgraded
            << CampaignReason::None << QStringLiteral("4077");
        QTest::newRow("not back within the wait")
            << QStringList{"--reboot-delay", "6000"} << 4077 << QString() << 1500
            << CampaignOutcome::Failed << CampaignReason::NotBack << QString();
        QTest::newRow("other hardware")
            << QStringList{"--boot-wrong-id"} << 4077 << QString() << 20000
            << CampaignOutcome::Failed << CampaignReason::Mismatch << QString();
    }
    void afterTheTransfer() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, fileVersion);
        QFETCH(QString, expected);
        QFETCH(int, waitMs);
        QFETCH(CampaignOutcome, outcome);
        QFETCH(CampaignReason, reason);
        QFETCH(QString, versionAfter);
        QVERIFY(StartSim(1, 0, simArgs));
        CampaignOptions o = Options();
        o.files.insert(ModelZ2, Firmware("z2", fileVersion));
        o.expectedVersion = expected;
        o.waitMs = waitMs;
        TUpgradeCampaign c(o);
        QVERIFY(RunToEnd(c, Targets(1, 1)));
        const CampaignDevice &d = c.Devices().at(0);
        QVERIFY2(d.outcome == outcome, qPrintable(Words(d)));
        QCOMPARE(d.reason, reason);
        QCOMPARE(d.versionAfter, versionAfter);
    }

    void localAddressFor_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("locals");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("the one in its /24")
            << "192.168.1.77" << QStringList{"10.0.0.2", "192.168.1.5", "192.168.1.6"}
            << "192.168.1.5";
        QTest::newRow("none in its /24") << "192.168.2.77" << QStringList{"192.168.1.5"} << "";
        QTest::newRow("no local address") << "192.168.2.77" << QStringList() << "";
        QTest::newRow("device address no IPv4")
            << "host.example" << QStringList{"192.168.1.5"} << "";
        QTest::newRow("a local address no IPv4 is passed over")
            << "192.168.1.77" << QStringList{"fe80::1", "192.168.1.5"} << "192.168.1.5";
    }
    void localAddressFor() {
        QFETCH(QString, address);
        QFETCH(QStringList, locals);
        QFETCH(QString, chosen);
        QCOMPARE(TUpgradeCampaign::LocalAddressFor(address, locals), chosen);
    }
};

QTEST_GUILESS_MAIN(tst_UpgradeCampaign)
#include "tst_UpgradeCampaign.moc"
