// The simulator's data side seen from the wire: the test writes a device's first-port settings
// with LAN commands built here byte by byte (the Z1 block with its 40-byte image), restarts it,
// and meets the device with plain Qt sockets as the data debug window would.
//
// Addresses (in the run's loopback block, TestNet.h): n6sim bound to .94; the test sends commands
// and plays the peer of server devices from .95; devices Z2 .96, Z3 .97, Z1 .98; the remote end of
// client devices is .99, where the test listens or binds.

#include "SimProcess.h"
#include "TestNet.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace {

const QHostAddress Tester = TestAddress(95);
const QHostAddress RemoteEnd = TestAddress(99);
constexpr quint16 LocalPort = 23401;
constexpr quint16 RemotePort = 23402;
constexpr quint16 OtherPort = 23403;
// Every wait in this file is bounded by this many milliseconds, passed to Collect, ReadStream and
// the Qt waits.
constexpr int Deadline = 10000;

// The numeric value is the mode byte the test writes: offset 51 of a port block from command 0x03,
// offset 16 of the Z1 block.
enum WorkMode { UdpClient = 0, TcpClient = 1, UdpServer = 2, TcpServer = 3 };

struct Model {
    QString name;
    QHostAddress ip;
    QByteArray mac;
    // Z3 takes its commands on 1901, the other two models on 1500, the port the simulator is bound
    // to at .94.
    quint16 port; // where its commands go
};

// The three MACs count up from the --first-mac in SimArgs (…60, …61, …62), in the same order as
// the addresses .96, .97, .98.
const Model Z2{"Z2", TestAddress(96), QByteArray::fromHex("024E36000060"), 1500};
const Model Z3{"Z3", TestAddress(97), QByteArray::fromHex("024E36000061"), 1901};
const Model Z1{"Z1", TestAddress(98), QByteArray::fromHex("024E36000062"), 1500};

// One device of each model; the broadcast address is set to the tester's own .95.
const QStringList SimArgs = {"--bind",     TestIp(94), "--broadcast", TestIp(95),
                             "--first-ip", TestIp(96), "--first-mac", "02:4E:36:00:00:60",
                             "--z2",       "1",        "--z3",        "1",
                             "--z1",       "1"};

// Any name other than "Z3" or "Z1" yields Z2.
const Model &ModelNamed(const QString &name) {
    return name == "Z3" ? Z3 : name == "Z1" ? Z1 : Z2;
}

QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

// FF, length, code, MAC, user, password, data, sum of everything after the FF.
QByteArray Command(quint8 code, const QByteArray &mac, const QByteArray &data = {}) {
    QByteArray packet;
    packet.append(char(0xFF));
    packet.append(char((data.size() + 19) & 0xFF));
    packet.append(char(code));
    // The explicit size 12 keeps the two NUL terminators; built from the bare literal the array
    // would stop at the first NUL.
    packet += mac + QByteArray("vexol\0vexol\0", 12) + data;
    quint8 sum = 0;
    // The sum starts after the FF, at the length byte, and wraps modulo 256 in the quint8.
    for (int i = 1; i < packet.size(); ++i)
        sum += quint8(packet.at(i));
    return packet + char(sum);
}

// Low byte first: 23401 (0x5B69) puts 0x69 at `offset` and 0x5B at `offset + 1`.
void PutLE16(QByteArray &image, int offset, quint16 value) {
    image[offset] = char(value & 0xFF);
    image[offset + 1] = char(value >> 8);
}

// Gives "address:port", the form the simulator's remarks use, so it can be matched inside them.
QString Endpoint(const QHostAddress &address, quint16 port) {
    return address.toString() + ':' + QString::number(port);
}

// Datagrams that reach `socket` until `count` came or the time is up.
QList<QNetworkDatagram> Collect(QUdpSocket &socket, int count, int timeoutMs = Deadline) {
    QList<QNetworkDatagram> out;
    QDeadlineTimer deadline(timeoutMs);
    while (out.size() < count && !deadline.hasExpired()) {
        if (!socket.hasPendingDatagrams())
            socket.waitForReadyRead(20);
        while (socket.hasPendingDatagrams())
            out.append(socket.receiveDatagram());
    }
    return out;
}

// Bytes from a TCP stream until `count` came or the time is up.
QByteArray ReadStream(QTcpSocket &socket, int count, int timeoutMs = Deadline) {
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < count && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(20);
        got += socket.readAll();
    }
    return got;
}

// The test's LAN side: commands to the devices, their replies.
class Lan {
public:
    // Bound once to the tester's address on a free port; the Lan member lives for the whole test
    // object, across test functions and rows.
    Lan() { socket.bind(Tester, 0); }
    // Stale datagrams are drained first so a late reply to an earlier request is not taken as a
    // reply to this one. The result holds up to `expected` replies; fewer means the deadline ran
    // out.
    QList<QByteArray> request(const QByteArray &bytes, quint16 port, int expected) {
        while (socket.hasPendingDatagrams())
            socket.receiveDatagram();
        socket.writeDatagram(bytes, TestAddress(94), port);
        QList<QByteArray> replies;
        for (const QNetworkDatagram &d : Collect(socket, expected))
            replies.append(d.data());
        return replies;
    }
    QUdpSocket socket;
};

struct DataSettings {
    int mode = TcpServer;
    quint16 localPort = LocalPort;
    // Kept as text because the port block stores the remote end as a NUL-padded string; the Z1
    // branch converts it to an IPv4 number instead.
    QByteArray remote = TestIpLatin1(99);
    quint16 remotePort = RemotePort;
};

} // namespace

class TestN6SimData : public QObject {
    Q_OBJECT

    SimProcess sim;
    // The member name spans every test, so each test's sim.start runs in the same SimProcess after
    // cleanup stopped it.
    Lan lan;

    bool startSim(const QStringList &extra = {}) {
        // `extra` follows SimArgs, so an option given again appears twice on the command line.
        if (sim.start(SimArgs + extra))
            return true;
        qWarning() << sim.errorText();
        return false;
    }

    // Writes the first-port settings of `model` and makes them current (restart, apply, or the
    // Z1 block, which is current at once). The remarks collected so far are forgotten first.
    bool configure(const Model &model, const DataSettings &s) {
        // Without this, a later waitForRemark could be met by a remark from an earlier
        // configuration, e.g. the second "TCP server listening on" wait in
        // newSettingsMoveTheDataSide.
        sim.clear();
        if (model.name == "Z1") {
            QByteArray record;
            // A search answered by all three devices; only a 35-byte reply that starts with this
            // device's MAC is taken as its record.
            for (const QByteArray &reply : lan.request(Hex("FF010102"), 1500, 3))
                if (reply.size() == 35 && reply.left(6) == model.mac)
                    record = reply;
            if (record.isEmpty())
                return false;
            // The record's bytes after offset 7 are the writable block; the remote address goes at
            // 0-3, remote port at 4-5, local port at 10-11, mode at 16.
            QByteArray block = record.mid(7);
            const quint32 remote = QHostAddress(QString::fromLatin1(s.remote)).toIPv4Address();
            // toIPv4Address puts the first octet in the high bits, so i = 0 takes the last octet:
            // a.b.c.d is stored as d, c, b, a.
            for (int i = 0; i < 4; ++i)
                block[i] = char((remote >> (8 * i)) & 0xFF);
            PutLE16(block, 4, s.remotePort);
            PutLE16(block, 10, s.localPort);
            block[16] = char(s.mode);
            // No reply is awaited for this write; success is judged only by the simulator's "Z1
            // image applied" remark.
            lan.socket.writeDatagram(model.mac + "738296" + block, TestAddress(94), 1500);
            return sim.waitForRemark("Z1 image applied");
        }
        // Only the first reply is used and must be the 130-byte image; its port block is the 63
        // bytes from offset 67.
        const QList<QByteArray> images = lan.request(Command(0x03, model.mac), model.port, 5);
        if (images.isEmpty() || images.first().size() != 130)
            return false;
        QByteArray port = images.first().mid(67);
        // Port block layout used here: local port at 12-13, remote port at 14-15, remote text at
        // 16-45, mode at 51.
        port[51] = char(s.mode);
        PutLE16(port, 12, s.localPort);
        PutLE16(port, 14, s.remotePort);
        port.replace(16, 30, s.remote.leftJustified(30, '\0', true));
        const quint8 apply = model.name == "Z3" ? 0x04 : 0x02;
        // Each step must be answered by exactly FF 01, its own code and 'K'; the && means the
        // apply command is not sent if the write was not acknowledged.
        return lan.request(Command(0x06, model.mac, port), model.port, 1) ==
                   QList<QByteArray>{Hex("FF01064B")} &&
               lan.request(Command(apply, model.mac), model.port, 1) ==
                   QList<QByteArray>{QByteArray::fromHex("FF01") + char(apply) + 'K'};
    }

    // A search answered: everything the simulator was handed before it has been handled.
    bool marker() {
        // Counted before the search goes out, so any logged reply to it raises the count to at
        // least before + 1.
        const int before = int(sim.sent().size());
        return !lan.request(Hex("FF010102"), 1500, 3).isEmpty() && sim.waitForSent(before + 1);
    }

    // `in` true means the device received the datagram, false that it sent it; the whole log since
    // the last clear is searched.
    bool logged(bool in, const QHostAddress &peer, quint16 peerPort, quint16 localPort,
                const QByteArray &bytes) {
        for (const SimDatagram &d : sim.datagrams())
            if (d.in == in && d.peer == peer && d.peerPort == peerPort &&
                d.localPort == localPort && d.bytes == bytes)
                return true;
        return false;
    }

    // The prefix is built as e.g. "Z2 024E36000060: data:", with the MAC in upper-case hex as the
    // remarks print it.
    QStringList dataRemarks(const Model &model) const {
        return sim.remarks().filter(model.name + ' ' +
                                    QString::fromLatin1(model.mac.toHex().toUpper()) + ": data:");
    }

private slots:
    // Runs after every test function and data row, so each starts a fresh simulator on the same
    // addresses.
    void cleanup() { sim.stop(); }

    void deviceMeetsItsCounterpart_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("mode");
        QTest::newRow("Z2 TCP server") << "Z2" << int(TcpServer);
        QTest::newRow("Z2 UDP server") << "Z2" << int(UdpServer);
        QTest::newRow("Z2 TCP client") << "Z2" << int(TcpClient);
        QTest::newRow("Z2 UDP client") << "Z2" << int(UdpClient);
        QTest::newRow("Z3 TCP server") << "Z3" << int(TcpServer);
        QTest::newRow("Z1 TCP client") << "Z1" << int(TcpClient);
        QTest::newRow("Z1 UDP mode (a UDP client)") << "Z1" << int(UdpClient);
    }

    void deviceMeetsItsCounterpart() {
        QFETCH(QString, model);
        QFETCH(int, mode);
        const Model &device = ModelNamed(model);
        QVERIFY(startSim());
        // The client modes' remote end is there before the device starts to reach it.
        QTcpServer server;
        QUdpSocket remoteEnd;
        if (mode == TcpClient)
            QVERIFY(server.listen(RemoteEnd, RemotePort));
        if (mode == UdpClient)
            QVERIFY(remoteEnd.bind(RemoteEnd, RemotePort));
        DataSettings settings;
        settings.mode = mode;
        QVERIFY(configure(device, settings));

        // The NUL and 0xFF check the payload is passed as bytes, not text; the explicit 3 keeps
        // the NUL. For Z2 the ping is 10 bytes.
        const QByteArray ping = "ping " + model.toLatin1() + QByteArray(" \x00\xFF", 3);
        switch (mode) {
        case TcpServer: {
            // Waiting for the listen remark first keeps the connects from racing the server's
            // start.
            QVERIFY(sim.waitForRemark("TCP server listening on " + Endpoint(device.ip, LocalPort)));
            // Two clients: each gets the answer to what it sent, and only that.
            QTcpSocket first, second;
            for (QTcpSocket *client : {&first, &second}) {
                // Binding to .95 makes the log's peer address the tester, which the logged()
                // checks below rely on.
                QVERIFY(client->bind(Tester, 0));
                client->connectToHost(device.ip, LocalPort);
                QVERIFY(client->waitForConnected(Deadline));
            }
            first.write(ping);
            second.write("other");
            QCOMPARE(ReadStream(first, int(ping.size())), ping);
            QCOMPARE(ReadStream(second, 5), QByteArray("other"));
            // The log may lag behind the bytes on the wire, hence the retry; once the echo is
            // logged, the ping it answers is checked at once.
            QTRY_VERIFY_WITH_TIMEOUT(logged(false, Tester, first.localPort(), LocalPort, ping),
                                     Deadline);
            QVERIFY(logged(true, Tester, first.localPort(), LocalPort, ping));
            break;
        }
        case UdpServer: {
            QVERIFY(sim.waitForRemark("UDP server bound to " + Endpoint(device.ip, LocalPort)));
            QUdpSocket client;
            QVERIFY(client.bind(Tester, 0));
            client.writeDatagram(ping, device.ip, LocalPort);
            const QList<QNetworkDatagram> got = Collect(client, 1);
            QCOMPARE(got.size(), 1);
            QCOMPARE(got.first().data(), ping);
            QCOMPARE(got.first().senderAddress(), device.ip);
            QCOMPARE(got.first().senderPort(), int(LocalPort));
            QTRY_VERIFY_WITH_TIMEOUT(logged(false, Tester, client.localPort(), LocalPort, ping),
                                     Deadline);
            break;
        }
        case TcpClient: {
            QVERIFY(server.waitForNewConnection(Deadline));
            // The device is the client here, so its local port is ephemeral; the log is matched
            // with link->peerPort() instead of LocalPort.
            std::unique_ptr<QTcpSocket> link(server.nextPendingConnection());
            QCOMPARE(link->peerAddress(), device.ip);
            link->write(ping);
            QCOMPARE(ReadStream(*link, int(ping.size())), ping);
            QTRY_VERIFY_WITH_TIMEOUT(logged(false, RemoteEnd, RemotePort, link->peerPort(), ping),
                                     Deadline);
            QVERIFY(logged(true, RemoteEnd, RemotePort, link->peerPort(), ping));
            break;
        }
        case UdpClient: {
            QVERIFY(sim.waitForRemark("UDP client bound to " + Endpoint(device.ip, LocalPort)));
            // What reaches the device from anywhere goes to its remote end, not to the sender.
            QUdpSocket sender;
            QVERIFY(sender.bind(Tester, 0));
            sender.writeDatagram(ping, device.ip, LocalPort);
            // The forwarded ping is expected from the device's own address and data port, at
            // .99:23402.
            const QList<QNetworkDatagram> got = Collect(remoteEnd, 1);
            QCOMPARE(got.size(), 1);
            QCOMPARE(got.first().data(), ping);
            QCOMPARE(got.first().senderAddress(), device.ip);
            QCOMPARE(got.first().senderPort(), int(LocalPort));
            QTRY_VERIFY_WITH_TIMEOUT(logged(false, RemoteEnd, RemotePort, LocalPort, ping),
                                     Deadline);
            QVERIFY(logged(true, Tester, sender.localPort(), LocalPort, ping));
            // Checked without waiting: by now the one forward has already reached the remote end.
            QVERIFY(!sender.hasPendingDatagrams());
            break;
        }
        }
    }

    void tcpClientTriesAgainAndReconnects() {
        QVERIFY(startSim());
        DataSettings settings;
        settings.mode = TcpClient;
        QVERIFY(configure(Z2, settings));
        // Configured with no listener at .99, so the first attempt fails and leaves this remark.
        QVERIFY(sim.waitForRemark("TCP client: " + TestIp(99) + ":23402 not reached"));

        QTcpServer server;
        QVERIFY(server.listen(RemoteEnd, RemotePort));
        QVERIFY(server.waitForNewConnection(Deadline));
        std::unique_ptr<QTcpSocket> link(server.nextPendingConnection());
        QVERIFY(sim.waitForRemark("TCP client connected to " + TestIp(99) + ":23402"));
        // Closing from the server side must make the device notice and connect again, which the
        // second accept and echo prove.
        link->close();

        QVERIFY(sim.waitForRemark(TestIp(99) + ":23402 closed the connection"));
        QVERIFY(server.waitForNewConnection(Deadline));
        link.reset(server.nextPendingConnection());
        link->write("again");
        QCOMPARE(ReadStream(*link, 5), QByteArray("again"));
    }

    void outsideLoopbackNothingIsContacted_data() {
        QTest::addColumn<QString>("firstIp");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("remote");
        QTest::addColumn<QString>("remark");
        // Remotes off loopback (a 192.0.2.x documentation address, a private 10.x address), a host
        // name, and a device whose own address is off loopback.
        QTest::newRow("TCP client to 192.0.2.201")
            << TestIp(96) << int(TcpClient) << QByteArray("192.0.2.201")
            << "not contacted: remote 192.0.2.201:23402 is not on loopback";
        QTest::newRow("UDP client to 10.1.2.3")
            << TestIp(96) << int(UdpClient) << QByteArray("10.1.2.3")
            << "not contacted: remote 10.1.2.3:23402 is not on loopback";
        QTest::newRow("TCP client to a name, never looked up")
            << TestIp(96) << int(TcpClient) << QByteArray("localhost")
            << "not contacted: remote \"localhost\" is not an IPv4 address";
        QTest::newRow("TCP server at 192.0.2.10")
            << "192.0.2.10" << int(TcpServer) << TestIpLatin1(99)
            << "not played: the device's address 192.0.2.10 is not on loopback";
    }

    void outsideLoopbackNothingIsContacted() {
        QFETCH(QString, firstIp);
        QFETCH(int, mode);
        QFETCH(QByteArray, remote);
        QFETCH(QString, remark);
        // A second --first-ip follows the one in SimArgs; the row's address is what the remarks
        // below expect.
        QVERIFY(startSim({"--first-ip", firstIp}));
        // The factory settings of a device outside loopback are not played either.
        if (firstIp != TestIp(96))
            QVERIFY(sim.waitForRemark("not played: the device's address " + firstIp));
        DataSettings settings;
        settings.mode = mode;
        settings.remote = remote;
        // Still works off loopback: commands go to the simulator at .94 and are routed by MAC,
        // which --first-mac keeps unchanged.
        QVERIFY(configure(Z2, settings));
        QVERIFY(sim.waitForRemark(remark));
        QVERIFY(marker());
        // After the change, that one remark and nothing else: no socket, no attempt.
        const QStringList remarks = dataRemarks(Z2);
        // QStringList::indexOf with a regular expression needs the whole entry to match, hence the
        // wildcards on both sides.
        const int changed = int(remarks.indexOf(QRegularExpression(".*settings changed.*")));
        // Exactly one remark after the change: if "settings changed" is at index 3, the list must
        // have 5 entries and the one at 4 must hold the expected text.
        QVERIFY2(changed >= 0 && remarks.size() == changed + 2 &&
                     remarks.at(changed + 1).contains(remark),
                 qPrintable(remarks.join('\n')));
        // Every logged datagram is on a command port, 1500 or 1901, so nothing moved on the data
        // side.
        for (const SimDatagram &d : sim.datagrams())
            QVERIFY2(d.localPort == 1500 || d.localPort == 1901, qPrintable(d.peer.toString()));
        // Nothing holds the device's data port.
        if (firstIp == TestIp(96)) {
            QUdpSocket udp;
            QVERIFY(udp.bind(Z2.ip, LocalPort, QAbstractSocket::DontShareAddress));
            QTcpServer tcp;
            QVERIFY(tcp.listen(Z2.ip, LocalPort));
        }
    }

    void newSettingsMoveTheDataSide() {
        QVERIFY(startSim());
        QVERIFY(configure(Z2, DataSettings()));
        QVERIFY(sim.waitForRemark("TCP server listening on " + TestIp(96) + ":23401"));
        QTcpSocket old;
        old.connectToHost(Z2.ip, LocalPort);
        QVERIFY(old.waitForConnected(Deadline));

        DataSettings moved;
        moved.localPort = OtherPort;
        QVERIFY(configure(Z2, moved));
        QVERIFY(sim.waitForRemark("TCP server listening on " + TestIp(96) + ":23403"));
        // The restart ended the old connection and the old port.
        if (old.state() == QAbstractSocket::ConnectedState)
            QVERIFY(old.waitForDisconnected(Deadline));
        QTcpSocket probe;
        probe.connectToHost(Z2.ip, LocalPort);
        QVERIFY(!probe.waitForConnected(Deadline));
        QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
        QTcpSocket fresh;
        fresh.connectToHost(Z2.ip, OtherPort);
        QVERIFY(fresh.waitForConnected(Deadline));
        fresh.write("moved");
        QCOMPARE(ReadStream(fresh, 5), QByteArray("moved"));

        // Factory settings: a TCP client towards the x.y.z.1 of the device's loopback /24.
        sim.clear();
        // Command 0x0B restores the factory settings and must be answered by FF 01 0B 'K'.
        QCOMPARE(lan.request(Command(0x0B, Z2.mac), 1500, 1), QList<QByteArray>{Hex("FF010B4B")});
        QVERIFY(sim.waitForRemark("TCP client to " + TestIp(1) + ":8234 from " + TestIp(96)));
        // value(0) gives an empty array if no reply came, so the comparisons below fail instead of
        // reading out of range.
        const QByteArray port = lan.request(Command(0x03, Z2.mac), 1500, 5).value(0).mid(67);
        // Read low byte first, 8C 4E is 0x4E8C = 20108 and 2A 20 is 0x202A = 8234.
        QCOMPARE(port.mid(12, 4), Hex("8C4E2A20")); // local 20108, remote 8234
        QCOMPARE(port.mid(16, 30), TestIpLatin1(1).leftJustified(30, '\0'));
        QCOMPARE(int(port.at(51)), int(TcpClient));
        if (fresh.state() == QAbstractSocket::ConnectedState)
            QVERIFY(fresh.waitForDisconnected(Deadline));
    }

    void replyOption_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("echo by default") << QStringList{} << QByteArray("AT+VER\r\n");
        QTest::newRow("echo") << QStringList{"--data-reply", "echo"} << QByteArray("AT+VER\r\n");
        QTest::newRow("text") << QStringList{"--data-reply", "OK 1.0"} << QByteArray("OK 1.0");
        QTest::newRow("hex") << QStringList{"--data-reply", "hex:4F 4B 00 0D"} << Hex("4F4B000D");
        // An empty answer means the device must send nothing back.
        QTest::newRow("hex: alone answers nothing")
            << QStringList{"--data-reply", "hex:"} << QByteArray();
    }

    void replyOption() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, answer);
        QVERIFY(startSim(args));
        DataSettings settings;
        settings.mode = UdpServer;
        QVERIFY(configure(Z2, settings));
        QVERIFY(sim.waitForRemark("UDP server bound to"));
        QUdpSocket client;
        QVERIFY(client.bind(Tester, 0));
        client.writeDatagram("AT+VER\r\n", Z2.ip, LocalPort);
        // The ping is first seen received; the marker then guarantees any answer to it has been
        // sent and logged.
        QTRY_VERIFY_WITH_TIMEOUT(logged(true, Tester, client.localPort(), LocalPort, "AT+VER\r\n"),
                                 Deadline);
        QVERIFY(marker()); // an answer would have left before the marker's
        if (answer.isEmpty()) {
            QVERIFY(!client.hasPendingDatagrams());
            // This checks only that no empty-payload datagram was logged.
            QVERIFY(!logged(false, Tester, client.localPort(), LocalPort, answer));
            return;
        }
        const QList<QNetworkDatagram> got = Collect(client, 1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().data(), answer);
        QVERIFY(logged(false, Tester, client.localPort(), LocalPort, answer));
    }

    void noDataPlaysNothing() {
        QVERIFY(startSim({"--no-data"}));
        QVERIFY(sim.remarks().contains("data side off (--no-data)"));
        // Commands still work with the data side off; only the data remarks and sockets are
        // absent.
        QVERIFY(configure(Z2, DataSettings()));
        QVERIFY(marker());
        QVERIFY(dataRemarks(Z2).isEmpty());
        QTcpServer tcp;
        // Listening on the device's data port succeeds only if the simulator never took it.
        QVERIFY(tcp.listen(Z2.ip, LocalPort));
    }

    void badDataOptionsAreRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("hex with a bad digit") << QStringList{"--data-reply", "hex:4G"};
        QTest::newRow("hex with an odd digit count") << QStringList{"--data-reply", "hex:123"};
        QTest::newRow("empty reply") << QStringList{"--data-reply", ""};
        QTest::newRow("--data-lab outside a namespace of its own") << QStringList{"--data-lab"};
    }

    void badDataOptionsAreRefused() {
        QFETCH(QStringList, args);
        QProcess process;
        // A bare QProcess, so the exit code and output of a run that refuses its options can be
        // read.
        process.start(SimProcess::program(), SimArgs + args);
        QVERIFY(process.waitForFinished(Deadline));
        // Refused options must end the run with code 2, before the simulator ever reports "ready".
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(!process.readAllStandardOutput().contains("ready"));
    }
};

QTEST_GUILESS_MAIN(TestN6SimData)
#include "tst_n6sim_data.moc"
