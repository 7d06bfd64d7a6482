// n6ctl over the serial cable, as a script sees it, against two devices that follow the same
// frames: the simulator (n6sim --serial) and a minimal device written here from the frame
// formats alone, which answers with other filler bytes than the simulator does. Whatever the
// peer, a read prints the device's settings and a write changes only the named fields.

#include <CtlRun.h>
#include <PtyPair.h>
#include <SerialFrames.h>
#include <SimProcess.h>
#include <TestNet.h>
#include <Unit_ProFun.h>
#include <Z1Block.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A device on a pseudo-terminal that knows the frames and nothing of the simulator: its
// answers carry other bytes where the tool must not look (the 137-byte answer's first two and
// last five bytes, the 115-byte answer's first two).
class MinimalDevice : public QObject {
public:
    explicit MinimalDevice(bool z1)
        : m_z1(z1) {
        m_base = QByteArray(BaseImageSize, '\0');
        m_base.replace(9, 4, QByteArray::fromHex("0A00A8C0")); // 192.168.0.10, last first
        m_base.replace(21, 7, "Minimal");
        m_port = QByteArray(PortImageSize, '\x11');
        m_heart = QByteArray(HeartRegImageSize, '\0');
        m_cloud = QByteArray(CloudImageSize, '\0');
        m_cloud.replace(2, 4, "dev9");
        Z1Values v;
        v.DeIP = "10.0.0.1";
        v.DePort = 502;
        v.ModuleIP = "10.0.0.9";
        v.ModulePort = 4001;
        v.Gateway = "10.0.0.1";
        v.WorkMode = 3;
        v.BaudRate = 19200;
        v.Mask = "255.0.0.0";
        m_block = EncodeZ1Image(v);
        connect(&m_pty, &PtyPair::received, this, [this](const QByteArray &bytes) {
            m_in.append(bytes);
            Parse();
        });
    }
    QString path() const { return m_pty.slavePath(); }
    QList<QByteArray> frames; // as received, in order
    QByteArray m_base, m_port, m_cloud, m_heart, m_block;

private:
    void Parse() {
        while (m_in.size() >= 2) {
            if (quint8(m_in.at(0)) != ComLead) {
                m_in.remove(0, 1);
                continue;
            }
            const quint8 type = quint8(m_in.at(1));
            const int size = type == scWriteBase   ? BaseWriteFrameSize
                             : type == scWritePort ? PortWriteFrameSize
                             : type == scWriteZ1   ? Z1WriteFrameSize
                             : type == scRestart   ? RestartFrameSize
                                                   : ReadRequestSize;
            if (m_in.size() < size)
                return;
            const QByteArray f = m_in.left(size);
            m_in.remove(0, size);
            frames << f;
            Answer(f);
        }
    }
    void Answer(const QByteArray &f) {
        const quint8 type = quint8(f.at(1));
        QByteArray out;
        if (!m_z1 && type == scReadZ2) {
            out = QByteArray::fromHex("A5A5") + m_base + m_port + QByteArray::fromHex("0102030405");
        } else if (!m_z1 && type == scReadExt) {
            out = QByteArray::fromHex("EEEE") + m_cloud.mid(2, 28) + m_heart;
        } else if (!m_z1 && IsComWriteFrame(f, scWriteBase, BaseImageSize)) {
            m_base = ComWriteFrameImage(f);
            out = "K";
        } else if (!m_z1 && IsComWriteFrame(f, scWritePort, PortImageSize)) {
            m_port = ComWriteFrameImage(f);
            out = "K";
        } else if (!m_z1 && f == RestartFrame()) {
            out = "K";
        } else if (m_z1 && type == scReadZ1) {
            out = MakeZ1ReplyFrame(m_block, 0x77);
        } else if (m_z1 && IsZ1WriteFrame(f)) {
            m_block = ComWriteFrameImage(f);
            out = "K";
        }
        if (!out.isEmpty() && !m_pty.write(out))
            qWarning("minimal device: write failed");
    }

    bool m_z1 = false;
    PtyPair m_pty;
    QByteArray m_in;
};

using Run = CtlResult;

// Runs n6ctl while this process keeps handling events (the minimal device lives here).
Run n6ctl(const QStringList &args) {
    // Shortens only the pauses between a write's frames, which stay well above the 50 ms of
    // idle line that end an answer; the answer wait is the real one.
    return RunCtl(QStringLiteral(N6CTL_PATH), args, {{"N6_PAUSE_SCALE", "0.3"}}, 30000);
}

// Every key of `after` equals `before`'s, except those listed in `changed`.
QStringList Differences(const QJsonObject &before, const QJsonObject &after) {
    QStringList diff;
    for (const char *section : {"base", "port", "cloud", "heartreg", "z1"}) {
        const QJsonObject b = before.value(section).toObject(), a = after.value(section).toObject();
        for (auto it = b.begin(); it != b.end(); ++it)
            if (a.value(it.key()) != it.value())
                diff << QLatin1String(section) + '.' + it.key();
    }
    diff.sort();
    return diff;
}

} // namespace

class tst_n6ctl_serial : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<MinimalDevice> minimal;

    // The port of a peer of `model` ("z1" or "z2").
    QString Peer(const QString &peer, const QString &model) {
        if (peer == "minimal") {
            minimal = std::make_unique<MinimalDevice>(model == "z1");
            return minimal->path();
        }
        sim = std::make_unique<SimProcess>();
        if (!sim->start({"--bind", TestIp(33), "--z2", "0", "--serial", model})) {
            qWarning("n6sim: %s", qPrintable(sim->errorText()));
            return QString();
        }
        return sim->serialPorts().value(0);
    }

private slots:
    void init() {
#if !defined(Q_OS_UNIX)
        QSKIP("pseudo-terminals are a Unix facility");
#endif
    }
    void cleanup() {
        sim.reset();
        minimal.reset();
    }

    void readAndWriteZ2_data() {
        QTest::addColumn<QString>("peer");
        QTest::newRow("n6sim") << "n6sim";
        QTest::newRow("minimal device") << "minimal";
    }
    void readAndWriteZ2() {
        QFETCH(QString, peer);
        const QString port = Peer(peer, "z2");
        QVERIFY(!port.isEmpty());
        const Run read = n6ctl({"read", "--serial", port, "--json"});
        QCOMPARE(read.exitCode, 0);
        const QJsonObject before = read.json();
        for (const char *section : {"device", "base", "port", "cloud", "heartreg"})
            QVERIFY2(before.contains(section), section);
        QVERIFY(!before.contains("z1"));
        QCOMPARE(before.value("device").toObject().value("Model").toString(), QStringLiteral("Z2"));
        if (peer == "minimal") {
            QCOMPARE(before.value("base").toObject().value("ModName").toString(),
                     QStringLiteral("Minimal"));
            QCOMPARE(before.value("base").toObject().value("StaticIP").toString(),
                     QStringLiteral("192.168.0.10"));
            QCOMPARE(before.value("cloud").toObject().value("DeviceID").toString(),
                     QStringLiteral("dev9"));
        }

        const Run write = n6ctl({"write", "--serial", port, "ModName=Pump-7", "LocalPort=4321"});
        QCOMPARE(write.exitCode, 0);
        QCOMPARE(write.out, QByteArray("base: ACK\nport: ACK\nrestart: ACK\n"));
        const Run again = n6ctl({"read", "--serial", port, "--json"});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(Differences(before, again.json()),
                 (QStringList{"base.ModName", "port.LocalPort"}));
        QCOMPARE(again.json().value("base").toObject().value("ModName").toString(),
                 QStringLiteral("Pump-7"));
        if (minimal) {
            // What the device got: read, read-more (twice), then base, port, restart.
            const QList<QByteArray> &f = minimal->frames;
            QCOMPARE(f.size(), 2 + 2 + 3 + 2);
            QCOMPARE(f.at(4).size(), BaseWriteFrameSize);
            QCOMPARE(f.at(5).size(), PortWriteFrameSize);
            QCOMPARE(f.at(6), RestartFrame());
        }
    }

    void readAndWriteZ1_data() {
        readAndWriteZ2_data();
    }
    void readAndWriteZ1() {
        QFETCH(QString, peer);
        const QString port = Peer(peer, "z1");
        QVERIFY(!port.isEmpty());
        const Run read = n6ctl({"read", "--serial", port, "--model", "z1", "--json"});
        QCOMPARE(read.exitCode, 0);
        const QJsonObject before = read.json();
        QVERIFY(before.contains("z1"));
        QVERIFY(!before.contains("base"));
        if (peer == "minimal")
            QCOMPARE(before.value("z1").toObject().value("ModulePort").toInt(), 4001);
        const Run write =
            n6ctl({"write", "--serial", port, "--model", "z1", "ID=300", "DeIP=10.0.0.2"});
        QCOMPARE(write.exitCode, 0);
        QCOMPARE(write.out, QByteArray("z1: ACK\n"));
        const Run again = n6ctl({"read", "--serial", port, "--model", "z1", "--json"});
        QCOMPARE(Differences(before, again.json()), (QStringList{"z1.DeIP", "z1.ID"}));
        if (minimal)
            QCOMPARE(minimal->m_block.mid(21, 2), QByteArray::fromHex("012C")); // high byte first
    }

    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("wrong model: no answer")
            << QStringList{"read", "--model", "z1"} << 5 << "did not answer";
        QTest::newRow("field not carried by the cable")
            << QStringList{"write", "DeviceID=abc"} << 3 << "not written over the serial cable";
        QTest::newRow("bad value") << QStringList{"write", "LocalPort=70000"} << 3 << "LocalPort";
        QTest::newRow("a warning without --force")
            << QStringList{"write", "AddrType=1", "SubnetMask=255.0.255.0"} << 3
            << "subnet mask 255.0.255.0 is not a run of ones followed by zeros";
        QTest::newRow("unknown model") << QStringList{"read", "--model", "z9"} << 1 << "--model";
    }
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);
        const QString port = Peer("minimal", "z2");
        args.insert(1, "--serial");
        args.insert(2, port);
        const Run r = n6ctl(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromLocal8Bit(r.err).contains(stderrHas), r.err.constData());
        if (args.first() != "write")
            return;
        // A refused write sends nothing after its read. Marker: a read run afterwards reaches
        // the device after anything the write sent.
        const int before = int(minimal->frames.size());
        QCOMPARE(n6ctl({"read", "--serial", port}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(minimal->frames.size() >= before + 2, 10000);
        const QList<QByteArray> expected{ReadRequestFrame(scReadZ2), ReadExtRequestFrame(),
                                         ReadRequestFrame(scReadZ2), ReadExtRequestFrame()};
        QCOMPARE(minimal->frames, expected);
    }

    // A USB adapter pulled while n6ctl waits for the answer: the port's exit code at once.
    void portPulledMidRead() {
        sim = std::make_unique<SimProcess>();
        QVERIFY2(
            sim->start({"--bind", TestIp(33), "--z2", "0", "--serial", "z2", "--serial-vanish"}),
            qPrintable(sim->errorText()));
        const Run r = n6ctl({"read", "--serial", sim->serialPorts().value(0)});
        QCOMPARE(r.exitCode, 7);
        QVERIFY2(r.err.contains("was lost"), r.err.constData());
        QVERIFY(sim->waitForRemark(QStringLiteral("vanished")));
    }

    void portThatCannotBeOpened() {
        QTemporaryDir dir;
        const Run r = n6ctl({"read", "--serial", dir.filePath("none")});
        QCOMPARE(r.exitCode, 7);
        QVERIFY(r.err.contains("cannot open the serial port"));
    }

    void wrongSumIsADeviceError() {
        sim = std::make_unique<SimProcess>();
        QVERIFY2(
            sim->start({"--bind", TestIp(33), "--z2", "0", "--serial", "z1", "--serial-bad-sum"}),
            qPrintable(sim->errorText()));
        const Run r = n6ctl({"read", "--serial", sim->serialPorts().value(0), "--model", "z1"});
        QCOMPARE(r.exitCode, 6);
    }
};

QTEST_GUILESS_MAIN(tst_n6ctl_serial)
#include "tst_n6ctl_serial.moc"
