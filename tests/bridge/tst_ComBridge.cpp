// A device server's serial port as a local serial device, tested end to end over real
// pseudo-terminals and sockets: an application (pyserial, or QSerialPort) on the linked device,
// the bridge in this process, and as the device pyserial's RFC 2217 server (an implementation
// that is not ours) or n6sim; the plain bridge against a TCP peer that records the wire.
//
// Addresses (this build's loopback block, TestNet.h): n6sim bound to .245, its device at .246,
// LAN commands from .247; pyserial's server on .248; the recording peer on .249 (nothing on its
// port 9).

#include <ComBridge.h>
#include <PtyLink.h>
#include <RequiredRun.h>
#include <SimProcess.h>
#include <TestNet.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

constexpr int Deadline = 10000;
constexpr quint16 PyserialPort = 23451;
constexpr quint16 RecorderPort = 23452;
constexpr quint16 SimDataPort = 20108; // the simulated device's factory local port
const QByteArray SimMac = QByteArray::fromHex("024E36000245");

// Every event a bridge reported, in order.
class EventLog : public QObject {
public:
    explicit EventLog(TComBridge &bridge) {
        connect(&bridge, &TComBridge::OnEvent, this,
                [this](const BridgeEvent &e) { events.append(e); });
    }
    int IndexOf(BridgeEvent::Kind kind, const QString &text = {}, int from = 0) const {
        for (int i = from; i < events.size(); ++i)
            if (events.at(i).kind == kind && events.at(i).text.contains(text))
                return i;
        return -1;
    }
    bool Has(BridgeEvent::Kind kind, const QString &text = {}, int from = 0) const {
        return IndexOf(kind, text, from) >= 0;
    }
    QString Lines() const {
        QStringList out;
        for (const BridgeEvent &e : events)
            out << BridgeEventText(e);
        return out.join('\n');
    }
    QList<BridgeEvent> events;
};

// The Python interpreter that has pyserial (Debian's python3-serial), or empty.
QString PythonWithSerial() {
    for (const QString &candidate :
         {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3")}) {
        if (candidate.isEmpty() || !QFileInfo(candidate).isExecutable())
            continue;
        QProcess probe;
        probe.start(candidate, {"-c", "import serial.rfc2217"});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

// The last value PortManager logged as "set <what>: <value>".
QString LastSet(const QByteArray &log, const QString &what) {
    QString value;
    const QString prefix = "set " + what + ": ";
    for (const QByteArray &line : log.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(prefix))
            value = text.mid(prefix.size());
    }
    return value;
}

// FF, length, code, MAC, factory credentials, sum of everything after the FF.
QByteArray LanCommand(quint8 code, const QByteArray &mac) {
    QByteArray packet;
    packet.append(char(0xFF));
    packet.append(char(19));
    packet.append(char(code));
    packet += mac + QByteArray("vexol\0vexol\0", 12);
    quint8 sum = 0;
    for (int i = 1; i < packet.size(); ++i)
        sum += quint8(packet.at(i));
    return packet + char(sum);
}

// An application's end of the local device: QSerialPort on the link, what it read collected.
class App : public QObject {
public:
    bool Open(const QString &path) {
        port.setPortName(path);
        connect(&port, &QSerialPort::readyRead, this, [this] { read += port.readAll(); });
        return port.open(QIODevice::ReadWrite);
    }
    QSerialPort port;
    QByteArray read;
};

} // namespace

class TstComBridge : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString LinkPath(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() {
        if (!PtyLinkSupported())
            N6_SKIP_UNLESS_REQUIRED("pseudo-terminals are not supported on this platform");
        QVERIFY(m_dir.isValid());
    }

    // An application sets the line on the linked device and sends 1 MiB through pyserial's
    // RFC 2217 server, whose line echoes: every byte comes back in order, and the server was
    // set as the application asked. Even parity cannot be seen on a pseudo-terminal: the
    // mapping's parity stands in for it; odd parity and two stop bits follow the application.
    void followsTheApplicationThroughPyserial_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<quint8>("mappingParity");
        QTest::newRow("57600 8E1, 1 MiB") << 57600 << "E"
                                          << "1" << ComPort::ParityEven;
        QTest::newRow("19200 8O2, 1 MiB") << 19200 << "O"
                                          << "2" << ComPort::ParityNone;
    }

    void followsTheApplicationThroughPyserial() {
        QFETCH(int, baud);
        QFETCH(QString, parity);
        QFETCH(QString, stop);
        QFETCH(quint8, mappingParity);
        const QString python = PythonWithSerial();
        if (python.isEmpty())
            N6_SKIP_UNLESS_REQUIRED("python3-serial (pyserial) is not installed");
        const QString script = QStringLiteral(N6_PEER_SCRIPT);

        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(python, {script, "server", TestIp(248), QString::number(PyserialPort)});
        QByteArray serverLog;
        connect(&server, &QProcess::readyRead, this,
                [&server, &serverLog] { serverLog += server.readAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(serverLog.contains("listening"), 30000);

        ComBridgeOptions options;
        options.link = LinkPath("ttyN6-pyserial");
        options.host = TestIp(248);
        options.port = PyserialPort;
        options.rfc2217 = true;
        options.parity = mappingParity;
        TComBridge bridge(options);
        EventLog log(bridge);
        QVERIFY(bridge.Start());
        QCOMPARE(bridge.SettingsSource(), QStringLiteral("packet mode"));
        QTRY_VERIFY2_WITH_TIMEOUT(log.Has(BridgeEvent::SettingsConfirmed), qPrintable(log.Lines()),
                                  Deadline);

        QProcess app;
        app.setProcessChannelMode(QProcess::MergedChannels);
        const int size = 1024 * 1024;
        app.start(python, {script, "app", options.link, QString::number(baud), "8", parity, stop,
                           QString::number(size)});
        QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning, 150000);
        const QByteArray appOut = app.readAll();
        QVERIFY2(appOut.contains("identical " + QByteArray::number(size)), appOut.constData());
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(bridge.BytesToDevice() >= size);
        QVERIFY(bridge.BytesFromDevice() >= size);

        // What the server was last set to, by its own log.
        const QString expectedLine = QStringLiteral("%1 8%2%3").arg(baud).arg(parity, stop);
        QTRY_VERIFY2_WITH_TIMEOUT(log.Has(BridgeEvent::SettingsConfirmed, expectedLine),
                                  qPrintable(log.Lines()), Deadline);
        QCOMPARE(LastSet(serverLog, "baud rate"), QString::number(baud));
        QCOMPARE(LastSet(serverLog, "data size"), QStringLiteral("8"));
        QCOMPARE(LastSet(serverLog, "parity"), parity);
        QCOMPARE(LastSet(serverLog, "stop bits"), stop);

        bridge.Stop();
        QVERIFY(!QFileInfo(options.link).isSymLink());
        server.kill();
        server.waitForFinished(Deadline);
    }

    // The device restarts (n6sim closes its connections and listens again): the bridge says
    // the link was down, connects again, sends the line settings again, and what the
    // application wrote meanwhile reaches the device and comes back.
    void reconnectsAfterDeviceRestart() {
        SimProcess sim;
        QVERIFY2(sim.start({"--bind", TestIp(245), "--broadcast", TestIp(247), "--first-ip",
                            TestIp(246), "--first-mac", "02:4E:36:00:02:45", "--z2", "1",
                            "--com-server", "1", "--no-http"}),
                 qPrintable(sim.errorText()));
        QVERIFY(sim.waitForRemark(QStringLiteral("TCP server listening on %1:%2 (RFC 2217")
                                      .arg(TestIp(246))
                                      .arg(SimDataPort),
                                  Deadline));

        ComBridgeOptions options;
        options.link = LinkPath("ttyN6-sim");
        options.host = TestIp(246);
        options.port = SimDataPort;
        options.rfc2217 = true;
        TComBridge bridge(options);
        EventLog log(bridge);
        QVERIFY(bridge.Start());
        QTRY_VERIFY2_WITH_TIMEOUT(log.Has(BridgeEvent::SettingsConfirmed), qPrintable(log.Lines()),
                                  Deadline);

        App app;
        QVERIFY2(app.Open(options.link), qPrintable(app.port.errorString()));
        QVERIFY(app.port.setBaudRate(57600));
        QVERIFY(sim.waitForRemark(QStringLiteral("RFC 2217: baud rate 57600"), Deadline));
        const QByteArray before("before \xFF\x00 restart", 17);
        app.port.write(before);
        QTRY_COMPARE_WITH_TIMEOUT(app.read, before, Deadline);

        sim.clear();
        QUdpSocket lan;
        QVERIFY(lan.bind(TestAddress(247), 0));
        lan.writeDatagram(LanCommand(0x02, SimMac), TestAddress(245), 1500);
        QTRY_VERIFY2_WITH_TIMEOUT(log.Has(BridgeEvent::LinkDown), qPrintable(log.Lines()),
                                  Deadline);
        const int down = log.IndexOf(BridgeEvent::LinkDown);
        QVERIFY(BridgeEventText(log.events.at(down)).startsWith("link down"));
        // Written while the link is down: it waits in the local device.
        const QByteArray after("after restart");
        app.read.clear();
        app.port.write(after);
        QTRY_VERIFY2_WITH_TIMEOUT(log.Has(BridgeEvent::Reconnected, {}, down),
                                  qPrintable(log.Lines()), Deadline);
        QTRY_COMPARE_WITH_TIMEOUT(app.read, after, Deadline);
        QVERIFY(sim.remarks().filter("restarted: connections closed").size() == 1);
        // The new connection got the application's rate again.
        QVERIFY(sim.waitForRemark(QStringLiteral("RFC 2217: baud rate 57600"), Deadline));
        bool arrived = false;
        for (const SimDatagram &d : sim.received())
            arrived = arrived || (d.localPort == SimDataPort && d.bytes.contains(after));
        QVERIFY(arrived);
        bridge.Stop();
    }

    // n6sim's side of the option on the wire: a connection that opens with IAC is Telnet (the
    // option agreed, a setting applied and answered with the value in use, 0xFF doubled in the
    // echo); one that opens with anything else keeps its bytes as they are.
    void simulatorSpeaksTheOption() {
        SimProcess sim;
        QVERIFY2(sim.start({"--bind", TestIp(245), "--broadcast", TestIp(247), "--first-ip",
                            TestIp(246), "--first-mac", "02:4E:36:00:02:45", "--z2", "1",
                            "--com-server", "1", "--no-http"}),
                 qPrintable(sim.errorText()));
        QVERIFY(sim.waitForRemark("TCP server listening", Deadline));
        const auto exchange = [](const QByteArray &out, int expected) {
            QTcpSocket socket;
            socket.connectToHost(TestAddress(246), SimDataPort);
            if (!socket.waitForConnected(Deadline))
                return QByteArray("no connection");
            socket.write(out);
            QByteArray in;
            QDeadlineTimer deadline(Deadline);
            while (in.size() < expected && !deadline.hasExpired()) {
                if (socket.bytesAvailable() == 0)
                    socket.waitForReadyRead(50);
                in += socket.readAll();
            }
            return in;
        };
        const QByteArray telnet = QByteArray::fromHex("fffb2c"               // WILL 44
                                                      "fffa2c010000e100fff0" // 57600
                                                      "41ffff42");           // A FF B
        QCOMPARE(exchange(telnet, 16).toHex(), QByteArray("fffd2c"
                                                          "fffa2c650000e100fff0"
                                                          "41ffff42"));
        QVERIFY(sim.waitForRemark("RFC 2217: baud rate 57600 (line now 57600 8N1)", Deadline));
        QCOMPARE(exchange("A\xff\xfb"
                          "B",
                          4),
                 QByteArray("A\xff\xfb"
                            "B"));
    }

    // Without the option the bytes go as they are, 0xFF included; a rate change is a notice
    // and puts nothing on the wire.
    void plainBridgeTellsAndSendsNoProtocolBytes() {
        QTcpServer device;
        QVERIFY(device.listen(TestAddress(249), RecorderPort));
        QByteArray wire;
        QTcpSocket *peer = nullptr;
        connect(&device, &QTcpServer::newConnection, this, [&] {
            peer = device.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [&] { wire += peer->readAll(); });
        });

        ComBridgeOptions options;
        options.link = LinkPath("ttyN6-raw");
        options.host = TestIp(249);
        options.port = RecorderPort;
        options.rfc2217 = false;
        TComBridge bridge(options);
        EventLog log(bridge);
        QVERIFY(bridge.Start());
        QTRY_VERIFY_WITH_TIMEOUT(log.Has(BridgeEvent::Connected), Deadline);
        QTRY_VERIFY_WITH_TIMEOUT(peer != nullptr, Deadline);

        App app;
        QVERIFY2(app.Open(options.link), qPrintable(app.port.errorString()));
        const QByteArray first("A\xFF"
                               "B",
                               3);
        app.port.write(first);
        QTRY_COMPARE_WITH_TIMEOUT(wire, first, Deadline);
        QVERIFY(app.port.setBaudRate(57600));
        QTRY_VERIFY2_WITH_TIMEOUT(log.Has(BridgeEvent::NotFollowed, "57600"),
                                  qPrintable(log.Lines()), Deadline);
        QVERIFY(BridgeEventText(log.events.at(log.IndexOf(BridgeEvent::NotFollowed)))
                    .contains("do not follow"));
        // Anything the change had put on the wire would come before this.
        app.port.write("C");
        QTRY_COMPARE_WITH_TIMEOUT(wire, first + "C", Deadline);
        // And the way back is as plain.
        peer->write(QByteArray("\xFF\xFFz", 3));
        QTRY_COMPARE_WITH_TIMEOUT(app.read, QByteArray("\xFF\xFFz", 3), Deadline);
        QVERIFY(!log.Has(BridgeEvent::SettingsSent));
        bridge.Stop();
    }

    // A device that never answers the option's negotiation: the user hears that the settings
    // do not follow, and the bytes still pass.
    void unansweredOptionIsReported() {
        QTcpServer device;
        QVERIFY(device.listen(TestAddress(249), RecorderPort + 1));
        ComBridgeOptions options;
        options.link = LinkPath("ttyN6-silent");
        options.host = TestIp(249);
        options.port = RecorderPort + 1;
        options.rfc2217 = true;
        options.answerWaitMs = 500;
        TComBridge bridge(options);
        EventLog log(bridge);
        QVERIFY(bridge.Start());
        QTRY_VERIFY2_WITH_TIMEOUT(log.Has(BridgeEvent::OptionRefused), qPrintable(log.Lines()),
                                  Deadline);
        QVERIFY(!log.Has(BridgeEvent::SettingsSent));
        bridge.Stop();
    }

    // The link name: a symbolic link is made or replaced, and removed at the end; any other
    // file there is the user's and stays as it was.
    void linkPath_data() {
        QTest::addColumn<QString>("existing"); // "", "file", "symlink"
        QTest::addColumn<bool>("starts");
        QTest::newRow("fresh name") << "" << true;
        QTest::newRow("old symbolic link replaced") << "symlink" << true;
        QTest::newRow("regular file refused and kept") << "file" << false;
    }

    void linkPath() {
        QFETCH(QString, existing);
        QFETCH(bool, starts);
        const QString link =
            LinkPath(QStringLiteral("ttyN6-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        if (existing == "file") {
            QFile file(link);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("user's data");
        } else if (existing == "symlink") {
            QVERIFY(QFile::link(m_dir.filePath("nowhere"), link));
        }
        ComBridgeOptions options;
        options.link = link;
        options.host = TestIp(249);
        options.port = 9; // nothing listens: the bridge keeps trying
        TComBridge bridge(options);
        EventLog log(bridge);
        QCOMPARE(bridge.Start(), starts);
        if (!starts) {
            QVERIFY(log.Has(BridgeEvent::Failed, "not a symbolic link"));
            QCOMPARE(bridge.GetState(), TComBridge::State::Failed);
            QFile file(link);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("user's data"));
            return;
        }
        QCOMPARE(QFileInfo(link).symLinkTarget(), bridge.SlavePath());
        bridge.Stop();
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TstComBridge)
#include "tst_ComBridge.moc"
