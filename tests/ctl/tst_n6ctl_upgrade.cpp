// n6ctl upgrade as a script sees it, against two boot loaders that follow the same wire
// formats: the simulator's (n6sim --boot-port-offset) and a minimal one written from the
// formats alone (MiniBootLoader). Whatever the peer, the device ends up with the payload and
// the exit code says how it went.
//
// The tool serves from .86 of the run's loopback block (TestNet.h); n6sim binds .87 and plays
// its device at .88, where the minimal boot loader sits instead. Every port of the exchange is
// moved (TestUpgradeOffset).

#include <CtlRun.h>
#include <MiniBootLoader.h>
#include <SimProcess.h>
#include <TestNet.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

const QString Local = TestIp(86);
const QString SimBind = TestIp(87);
const QString Target = TestIp(88);
const int Offset = TestUpgradeOffset(3);
const QString Mac = QStringLiteral("02:4E:36:00:00:86");
const QByteArray Z2Id = QByteArray::fromHex("4E365A32"); // "N6Z2", the simulated Z2's

using Run = CtlResult;

// Runs n6ctl while this process keeps handling events (the minimal boot loader lives here).
Run n6ctl(const QStringList &args) {
    return RunCtl(QStringLiteral(N6CTL_PATH), args);
}

QByteArray Payload(int size) {
    QByteArray out(size, '\0');
    QRandomGenerator random(quint32(size) + 86);
    for (char &c : out)
        c = char(random.bounded(256));
    return out;
}

} // namespace

class tst_n6ctl_upgrade : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<MiniBootLoader> m_minimal;

    QString File(const QByteArray &id, const QByteArray &payload) {
        static int n = 0;
        const QString name = m_dir.filePath(QStringLiteral("fw%1.bin").arg(++n));
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(id + payload) != id.size() + payload.size())
            qFatal("cannot write %s", qPrintable(name));
        return name;
    }

    // Starts a peer whose device has the identifier `id`; returns n6ctl's --broadcast address
    // for it (empty when it did not start).
    QString Peer(const QString &peer, const QByteArray &id) {
        if (peer == "minimal") {
            MiniBootLoader::Config c;
            c.address = QHostAddress(Target);
            c.server = QHostAddress(Local);
            c.portOffset = Offset;
            c.mac = QByteArray::fromHex("024E36000086");
            c.firmwareId = id;
            m_minimal = std::make_unique<MiniBootLoader>(c);
            if (!m_minimal->isBound()) {
                qWarning("minimal boot loader: %s", qPrintable(m_minimal->bindError()));
                return QString();
            }
            return Target;
        }
        m_sim = std::make_unique<SimProcess>();
        QStringList args{"--bind",
                         SimBind,
                         "--broadcast",
                         Local,
                         "--first-ip",
                         Target,
                         "--first-mac",
                         Mac,
                         "--z2",
                         "1",
                         "--boot-port-offset",
                         QString::number(Offset),
                         "--boot-image-dir",
                         m_dir.filePath("images")};
        if (id != Z2Id)
            args << "--boot-wrong-id";
        if (!m_sim->start(args)) {
            qWarning("n6sim: %s", qPrintable(m_sim->errorText()));
            return QString();
        }
        return SimBind;
    }

    // What the device stored.
    QByteArray Image(const QString &peer) {
        if (peer == "minimal")
            return m_minimal->complete() ? m_minimal->image() : QByteArray();
        QFile f(m_dir.filePath("images/024E36000086.bin"));
        // The simulator writes the image when the last block is in; n6ctl may be quicker.
        if (!QTest::qWaitFor([&] { return f.exists(); }, 10000) || !f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }

    QStringList Args(const QString &file, const QString &broadcast) {
        return {"upgrade",
                Mac,
                file,
                "--ip",
                Target,
                "--local",
                Local,
                "--broadcast",
                broadcast,
                "--port-offset",
                QString::number(Offset)};
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() {
        // A fresh folder for the simulator's images: an earlier row's image proves nothing.
        QDir images(m_dir.filePath("images"));
        QVERIFY(images.removeRecursively());
        QVERIFY(images.mkpath("."));
    }
    void cleanup() {
        m_sim.reset();
        m_minimal.reset();
    }

    void peers_data() {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("json");
        QTest::newRow("n6sim, text") << "n6sim" << false;
        QTest::newRow("n6sim, JSON") << "n6sim" << true;
        QTest::newRow("minimal boot loader, text") << "minimal" << false;
        QTest::newRow("minimal boot loader, JSON") << "minimal" << true;
    }
    void upgrades() {
        QFETCH(QString, peer);
        QFETCH(bool, json);
        const QString broadcast = Peer(peer, Z2Id);
        QVERIFY(!broadcast.isEmpty());
        const QByteArray payload = Payload(1500);
        QStringList args = Args(File(Z2Id, payload), broadcast);
        if (json)
            args << "--json";
        const Run r = n6ctl(args);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Progress only on a terminal: a pipe gets none.
        QCOMPARE(r.err, QByteArray());
        if (json) {
            const QJsonObject o = r.json();
            QCOMPARE(o.value("outcome").toString(), QStringLiteral("succeeded"));
            QCOMPARE(o.value("blocks").toInt(), 3);
            QCOMPARE(o.value("blocksSent").toInt(), 3);
            QCOMPARE(o.value("retransmissions").toInt(), 0);
            QVERIFY(o.value("seconds").toDouble() > 0);
        } else {
            QVERIFY2(r.out.startsWith("upgrade: succeeded, 3 of 3 blocks, 0 retransmissions, "),
                     r.out.constData());
        }
        QCOMPARE(Image(peer), payload);
    }
    void upgrades_data() { peers_data(); }

    void mismatch_data() { peers_data(); }
    // The device's boot request names other hardware: the first report ends the command.
    void mismatch() {
        QFETCH(QString, peer);
        QFETCH(bool, json);
        const QString broadcast = Peer(peer, QByteArray::fromHex("B1C9A5CD"));
        QVERIFY(!broadcast.isEmpty());
        QStringList args = Args(File(Z2Id, Payload(600)), broadcast);
        if (json)
            args << "--json";
        const Run r = n6ctl(args);
        QCOMPARE(r.exitCode, 8);
        QVERIFY2(r.err.contains("names other hardware"), r.err.constData());
        if (json)
            QCOMPARE(r.json().value("outcome").toString(), QStringLiteral("mismatch"));
        else
            QVERIFY2(r.out.startsWith("upgrade: mismatch, 0 of 2 blocks"), r.out.constData());
    }

    void exitCodes_data() {
        QTest::addColumn<QStringList>("args"); // after "upgrade MAC"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        const QString offset = QString::number(Offset);
        // FILE stands for a good firmware file.
        QTest::newRow("no file -> 1") << QStringList{"--ip", Target, "--local", Local} << 1
                                      << "wants the device's MAC and a firmware file";
        QTest::newRow("no --ip -> 1") << QStringList{"FILE", "--local", Local} << 1 << "wants --ip";
        QTest::newRow("target not an address -> 1")
            << QStringList{"FILE", "--ip", "127.0.0.888", "--local", Local} << 1
            << "127.0.0.888 is not an IPv4 address";
        QTest::newRow("another /24 -> 1")
            << QStringList{"FILE", "--ip", "127.0.1.88", "--local", Local} << 1 << "one /24 subnet";
        QTest::newRow("port offset beyond the ports -> 1")
            << QStringList{"FILE", "--ip", Target, "--local", Local, "--port-offset", "25236"} << 1
            << "--port-offset wants a number from 0 to 25235";
        QTest::newRow("file of 3 bytes -> 9")
            << QStringList{"SHORT", "--ip", Target, "--local", Local, "--port-offset", offset} << 9
            << "fewer than its 4-byte hardware identifier";
        QTest::newRow("port in use -> 9")
            << QStringList{"FILE", "--ip", Target, "--local", Local, "--port-offset", offset} << 9
            << QStringLiteral("port %1").arg(69 + Offset);
        QTest::newRow("no device -> 5 after 10 s")
            << QStringList{"FILE",          "--ip", Target,        "--local", Local,
                           "--port-offset", offset, "--broadcast", Target}
            << 5 << "no boot request from the device";
    }
    void exitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);
        args.replaceInStrings(QRegularExpression("^FILE$"), File(Z2Id, Payload(100)));
        args.replaceInStrings(QRegularExpression("^SHORT$"), File("N6Z", QByteArray()));
        QUdpSocket holder;
        if (stderrHas.startsWith("port "))
            QVERIFY(holder.bind(QHostAddress(Local), quint16(69 + Offset),
                                QAbstractSocket::DontShareAddress));
        const Run r = n6ctl(QStringList{"upgrade", Mac} + args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(stderrHas.toLocal8Bit()), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(tst_n6ctl_upgrade)
#include "tst_n6ctl_upgrade.moc"
