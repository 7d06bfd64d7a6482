// The device simulator seen from the wire: requests built here byte by byte (not by the tool's
// packet builders) go to n6sim over loopback; the replies are checked byte by byte.
//
// Addresses (in the run's loopback block, TestNet.h): the simulator binds .11, the client sends
// from .10 and catches "broadcast" replies on .12 (the simulator's --broadcast) at the same port.

#include "SimProcess.h"
#include "TestNet.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

// TestAddress(n) and TestIp(n) give host n of the run's loopback block, as an address and as text.
// BaseArgs binds the simulator to host 11, so every request goes to SimAddress.
const QHostAddress SimAddress = TestAddress(11);
const QHostAddress ClientAddress = TestAddress(10);
const QHostAddress BroadcastAddress = TestAddress(12);
// The Z2 and Z1 devices are reached on Z2Port, and their replies come from it. The Z3 device
// answers from Z3Port even when a request reached it on Z2Port, as the senderPort checks and the
// "Z3 restart on 1500" row show.
constexpr quint16 Z2Port = 1500;
constexpr quint16 Z3Port = 1901;

// The first devices of every simulator started here: Z2 (…10, 192.0.2.10), Z2 (…11),
// Z3 (…12), Z1 (…13), in that order.
const QStringList BaseArgs = {
    "--bind",     TestIp(11),   "--broadcast", TestIp(12), "--first-mac", "02:4E:36:00:00:10",
    "--first-ip", "192.0.2.10", "--name",      "lab"};
// --first-mac numbers the devices upwards in their order: Z2 …10, Z2 …11 (not used here), Z3 …12,
// Z1 …13. This holds only while a test starts the default kinds in that order.
const QByteArray Z2Mac = QByteArray::fromHex("024E36000010");
const QByteArray Z3Mac = QByteArray::fromHex("024E36000012");
const QByteArray Z1Mac = QByteArray::fromHex("024E36000013");

// Adds the bytes from `from` to `to`, both ends included, in a quint8, so the sum wraps modulo
// 256. Callers pass from = 1 to leave the lead byte out.
quint8 Sum(const QByteArray &bytes, int from, int to) {
    quint8 sum = 0;
    for (int i = from; i <= to; ++i)
        sum += quint8(bytes.at(i));
    return sum;
}

// User and password fields are six bytes: longer text is cut and shorter text padded with NULs.
// "vexol" becomes "vexol\0" and "secret" fills the field exactly.
QByteArray Field6(const QByteArray &text) {
    return text.left(6).leftJustified(6, '\0');
}

// FF, length, code, MAC, user, password, data, sum of everything after the FF.
QByteArray Command(quint8 code, const QByteArray &mac, const QByteArray &user = "vexol",
                   const QByteArray &password = "vexol", const QByteArray &data = {}) {
    // Worked size: with no data the packet is 1 + 1 + 1 + 6 + 6 + 6 + 1 = 22 bytes, the sum at
    // index 21. With the 67-byte base image it is 89 bytes.
    QByteArray packet;
    packet.append(char(0xFF));
    // The length byte counts everything after it: the 19 bytes of code, MAC, user and password
    // plus the data. It is 19 for a plain command and 86 for a base write. The mask wraps data
    // longer than 236 bytes.
    packet.append(char((data.size() + 19) & 0xFF));
    packet.append(char(code));
    packet += mac + Field6(user) + Field6(password) + data;
    // The sum is taken before it is appended, so it covers the length byte through the end of the
    // data. The lead byte is left out.
    packet.append(char(Sum(packet, 1, int(packet.size()) - 1)));
    return packet;
}

// The 4-byte search goes to Z2Port and draws a record from every device. exchange also sends it as
// the marker that closes a request's replies.
const QByteArray Search = QByteArray::fromHex("FF010102");

// QByteArray::fromHex skips characters that are not hex digits, so the spaces inside the expected
// records only group fields for reading.
QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Appends the sum of every byte after the lead byte. A 35-byte record body becomes the 36-byte
// search record the table comment describes, its sum being of bytes 1..34.
QByteArray WithSum(QByteArray reply) {
    reply.append(char(Sum(reply, 1, int(reply.size()) - 1)));
    return reply;
}

// The test's side of the wire: a socket on .10 and one on .12 at the same port.
class Client {
public:
    // The unicast socket gets a free port from the system. The broadcast socket takes that same
    // port number on the other address, so replies sent to either host reach the client at one
    // port.
    Client() {
        unicast.bind(ClientAddress, 0);
        broadcast.bind(BroadcastAddress, unicast.localPort());
        // 4 << 20 requests a 4 MiB receive buffer on the socket that collects replies.
        unicast.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    }
    // Every request leaves from the unicast socket, so the simulator sees ClientAddress and the
    // shared port as the sender.
    void send(const QByteArray &bytes, quint16 port) {
        unicast.writeDatagram(bytes, SimAddress, port);
    }
    // Takes what arrived on both sockets so far.
    QList<QNetworkDatagram> take(QUdpSocket &socket) {
        // Drains only the socket passed in. roundTrip also calls it before sending, to throw away
        // replies left from earlier requests.
        QList<QNetworkDatagram> out;
        while (socket.hasPendingDatagrams())
            out.append(socket.receiveDatagram());
        return out;
    }
    QUdpSocket unicast;
    QUdpSocket broadcast;
};

} // namespace

// Runs n6sim through SimProcess, which keeps a log of every datagram the simulator received and
// sent. exchange reads that log, so it finds replies whether or not they reach the client sockets.
// roundTrip and replyPathFollowsMode read the client sockets instead, to check sender ports and
// reply paths.
class TestN6Sim : public QObject {
    Q_OBJECT

private:
    // Starts the simulator with BaseArgs + `extra` (two Z2, one Z3, one Z1 unless overridden).
    bool startSim(const QStringList &extra = {"--z2", "2", "--z3", "1", "--z1", "1"}) {
        // `extra` is appended after BaseArgs. Passing any list replaces the whole default device
        // set, so faultInjection's "--z2 1" starts one Z2 device and nothing else.
        if (!sim.start(BaseArgs + extra)) {
            qWarning() << sim.errorText();
            return false;
        }
        return true;
    }

    // Sends `request` to `port`, then a search as a marker, and returns what the devices sent
    // between the two (the simulator handles datagrams in arrival order).
    QList<QByteArray> exchange(const QByteArray &request, quint16 port) {
        // Clearing the log first keeps the received counts below relative to this exchange.
        sim.clear();
        client.send(request, port);
        // The failure is returned as a one-element list so that the caller's comparison fails and
        // prints the reason.
        if (!sim.waitForReceived(1))
            return {QByteArray("no request seen")};
        // The simulator handles datagrams in arrival order, so anything it sends for the request
        // is logged before the marker is logged as received.
        client.send(Search, Z2Port);
        if (!sim.waitForReceived(2))
            return {QByteArray("no marker seen")};
        // Only what was sent between the request and the marker (late replies to an earlier
        // marker may come first).
        QList<QByteArray> replies;
        // Walks the log in order. It starts collecting outgoing datagrams at the request and stops
        // at the next incoming one, the marker. Outgoing datagrams before the request, late
        // answers to an earlier marker, are skipped.
        bool seen = false;
        for (const SimDatagram &d : sim.datagrams()) {
            if (d.in && seen)
                break;
            // An empty request also works: it matches the empty datagram logged as received.
            if (d.in && d.bytes == request)
                seen = true;
            else if (seen)
                replies.append(d.bytes);
        }
        return replies;
    }

    // The replies of the devices to one request, as the client received them.
    QList<QNetworkDatagram> roundTrip(const QByteArray &request, quint16 port, int expected) {
        // Draining the unicast socket first keeps replies to earlier requests out of `got`.
        sim.clear();
        client.take(client.unicast);
        client.send(request, port);
        QList<QNetworkDatagram> got;
        QDeadlineTimer deadline(5000);
        // Polls in 50 ms steps until `expected` datagrams are in or 5 s pass. On a timeout it
        // returns fewer, and the caller's size comparison fails.
        while (got.size() < expected && !deadline.hasExpired()) {
            client.unicast.waitForReadyRead(50);
            got += client.take(client.unicast);
        }
        return got;
    }

    // The first reply to a read (code 0x03) is the 130-byte parameter image: 67 bytes of base
    // image followed by 63 bytes of port image.
    QByteArray readParam(const QByteArray &mac, quint16 port) {
        const QList<QByteArray> replies = exchange(Command(0x03, mac), port);
        return replies.isEmpty() ? QByteArray() : replies.first();
    }

    // The reply of device `mac` to a search sent now (replies to an earlier marker search may
    // still come in first; only those after this search count).
    QByteArray searchReplyOf(const QByteArray &mac) {
        // The clear makes the search sent here the first Search in the log, so only outgoing
        // datagrams after it are considered.
        sim.clear();
        client.send(Search, Z2Port);
        QByteArray reply;
        (void)QTest::qWaitFor( // an empty reply fails the caller's comparison
            [&] {
                bool seen = false;
                // The whole log is rescanned on each poll, and the last matching record wins. A
                // 35-byte record is a Z1 record with its MAC first. Other records carry the MAC
                // after the 9 bytes of lead, length, code, two free bytes and the address.
                for (const SimDatagram &d : sim.datagrams()) {
                    if (d.in && d.bytes == Search)
                        seen = true;
                    else if (seen && !d.in && d.bytes.mid(d.bytes.size() == 35 ? 0 : 9, 6) == mac)
                        reply = d.bytes;
                }
                // After 10 s the reply stays empty and the caller's comparison fails.
                return !reply.isEmpty();
            },
            10000);
        return reply;
    }

    // One simulator per test object. cleanup stops it after every test function and every data
    // row, so each starts it afresh with startSim.
    SimProcess sim;
    // Built once with the test object, so its port stays the same across all tests.
    Client client;

private slots:
    void cleanup() { sim.stop(); }

    void searchAnswersWithEveryDeviceByteExact() {
        // "--reply unicast" sends the replies to the unicast socket that roundTrip reads.
        QVERIFY(startSim({"--z2", "2", "--z3", "1", "--z1", "1", "--reply", "unicast"}));
        const QList<QNetworkDatagram> got = roundTrip(Search, Z2Port, 4);
        QCOMPARE(got.size(), 4);

        // FF 24 01 | 2 free | IP first number first | MAC | version LE | 2 free | name (14) |
        // 2 free | sum of bytes 1..34.
        const QByteArray z2a = WithSum(Hex("FF2401A55A C000020A 024E36000010 B50F 3CC3"
                                           "6C61622D5A322D310000000000007EE7"));
        const QByteArray z2b = WithSum(Hex("FF2401A55A C000020B 024E36000011 B50F 3CC3"
                                           "6C61622D5A322D320000000000007EE7"));
        const QByteArray z3 = WithSum(Hex("FF2401A55A C000020C 024E36000012 B50F 3CC3"
                                          "6C61622D5A332D310000000000007EE7"));
        // Z1 search record: MAC | version byte | Z1 image: destination 192.0.2.201:8234,
        // module 192.0.2.13:20108, gateway 192.0.2.1, TCP client, 115200, 8N1, ID 0,
        // RS-485 + RFC2217, mask 255.255.255.0.
        const QByteArray z1 = Hex("024E36000013 21 C90200C0 2A20 0D0200C0 8C4E 010200C0 01 00C201"
                                  "03 0000 84 00FFFFFF");
        const QList<QByteArray> expected = {z2a, z2b, z3, z1};
        // Each record's sender port: the Z3 device answers from Z3Port and the others from Z2Port,
        // in the device order of BaseArgs.
        const QList<quint16> ports = {Z2Port, Z2Port, Z3Port, Z2Port};
        for (int i = 0; i < 4; ++i) {
            // The comparison is made on spaced hex so that a mismatch prints byte by byte.
            QCOMPARE(got.at(i).data().toHex(' '), expected.at(i).toHex(' '));
            QCOMPARE(got.at(i).senderPort(), int(ports.at(i)));
        }
    }

    void requestGetsReply_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("port");
        QTest::addColumn<QList<QByteArray>>("replies");
        using L = QList<QByteArray>;
        const QByteArray read = Command(0x03, Z2Mac);
        QByteArray badSum = read;
        // Index 21 is the checksum of the 22-byte read command, so adding one leaves only the sum
        // wrong. The expected complaint is "E" followed by the correct sum, the last byte of
        // `read`.
        badSum[21] = char(badSum.at(21) + 1);

        QTest::newRow("wrong checksum -> 45 + expected sum")
            << badSum << 1500 << L{"E" + read.right(1)};
        QTest::newRow("wrong password -> FF 01 03 50")
            << Command(0x03, Z2Mac, "vexol", "guess") << 1500 << L{Hex("FF010350")};
        // 67 bytes is the size of a base image, so only the user name makes this write fail. The
        // 66-byte row below, with the right user, answers E.
        QTest::newRow("wrong user -> FF 01 05 50")
            << Command(0x05, Z2Mac, "admin", "vexol", QByteArray(67, 'x')) << 1500
            << L{Hex("FF010550")};
        QTest::newRow("wrong MAC -> silence") << Command(0x03, Hex("024E360000FF")) << 1500 << L{};
        QTest::newRow("Z2 command on 1901 -> silence") << read << 1901 << L{};
        QTest::newRow("Z3 read on 1500 -> silence") << Command(0x03, Z3Mac) << 1500 << L{};
        QTest::newRow("Z3 restart on 1500 -> K from 1901")
            << Command(0x02, Z3Mac) << 1500 << L{Hex("FF01024B")};
        QTest::newRow("Z3 apply on 1901 -> K")
            << Command(0x04, Z3Mac) << 1901 << L{Hex("FF01044B")};
        QTest::newRow("Z2 apply -> E") << Command(0x04, Z2Mac) << 1500 << L{Hex("FF010445")};
        QTest::newRow("unknown command 0x7F -> E")
            << Command(0x7F, Z2Mac) << 1500 << L{Hex("FF017F45")};
        QTest::newRow("base write of 66 bytes -> E")
            << Command(0x05, Z2Mac, "vexol", "vexol", QByteArray(66, 'x')) << 1500
            << L{Hex("FF010545")};
        QTest::newRow("modbus write of 4 bytes -> K")
            << Command(0x24, Z2Mac, "vexol", "vexol", Hex("01010064")) << 1500
            << L{Hex("FF01244B")};
        QTest::newRow("Z1 restart -> K") << Command(0x02, Z1Mac) << 1500 << L{Hex("FF01024B")};
        // A MAC, a six-character code and a 28-byte image, like the accepted Z1 write in
        // z1ImageWithAccessCodeIsApplied, but with another code.
        QTest::newRow("Z1 image with wrong code -> silence")
            << Z1Mac + QByteArray("123456") + QByteArray(28, 'x') << 1500 << L{};
        QByteArray longerLength = read;
        // 0x14 is 20, one more than the 19 a read command carries.
        longerLength[1] = char(0x14);
        QTest::newRow("length byte off -> silence") << longerLength << 1500 << L{};
        QByteArray lead = read;
        lead[0] = char(0xFE);
        QTest::newRow("lead FE -> silence") << lead << 1500 << L{};
        QTest::newRow("empty datagram -> silence") << QByteArray() << 1500 << L{};
        QTest::newRow("3 bytes -> silence") << Hex("FF0101") << 1500 << L{};
        QTest::newRow("search with bad sum -> silence") << Hex("FF010103") << 1500 << L{};
        // The first 12 bytes of the read: lead, length, code, the MAC and three bytes of the user
        // field.
        QTest::newRow("truncated read -> silence") << read.left(12) << 1500 << L{};
        QTest::newRow("2000 bytes of FF -> silence") << QByteArray(2000, char(0xFF)) << 1500 << L{};
    }

    void requestGetsReply() {
        QFETCH(QByteArray, request);
        QFETCH(int, port);
        QFETCH(QList<QByteArray>, replies);
        QVERIFY(startSim());
        QCOMPARE(exchange(request, quint16(port)), replies);
        // After malformed input the simulator must still be running, not have ended.
        QVERIFY(sim.isRunning());
    }

    void readGivesImagesAsSeparateDatagrams_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<int>("port");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("Z2: 130 50 85 302 4")
            << QStringList{"--z2", "1"} << Z2Mac << 1500 << QList<int>{130, 50, 85, 302, 4};
        QTest::newRow("Z3 from 1901") << QStringList{"--z2", "2", "--z3", "1"} << Z3Mac << 1901
                                      << QList<int>{130, 50, 85, 302, 4};
        QTest::newRow("1-byte Modbus")
            << QStringList{"--modbus", "1"} << Z2Mac << 1500 << QList<int>{130, 50, 85, 302, 1};
        QTest::newRow("no Modbus")
            << QStringList{"--modbus", "none"} << Z2Mac << 1500 << QList<int>{130, 50, 85, 302};
        QTest::newRow("firmware 4016: no heartbeat, no HTTPD")
            << QStringList{"--version", "4016"} << Z2Mac << 1500 << QList<int>{130, 50, 4};
    }

    void readGivesImagesAsSeparateDatagrams() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, mac);
        QFETCH(int, port);
        QFETCH(QList<int>, sizes);
        // Unicast replies reach the socket roundTrip reads. Every image must come from the port
        // the request went to.
        QVERIFY(startSim(args + QStringList{"--reply", "unicast"}));
        const QList<QNetworkDatagram> got =
            roundTrip(Command(0x03, mac), quint16(port), sizes.size());
        QList<int> gotSizes;
        for (const QNetworkDatagram &d : got) {
            gotSizes.append(int(d.data().size()));
            QCOMPARE(d.senderPort(), port);
        }
        QCOMPARE(gotSizes, sizes);
        // Factory base image: static address 192.0.2.10 stored last number first, name, user.
        const QByteArray param = got.first().data();
        // Bytes 9..12 of the base image hold the static address. The Z3 device is the third
        // device, …12, when two Z2 devices come first.
        QCOMPARE(param.mid(9, 4), Hex(mac == Z3Mac ? "0C0200C0" : "0A0200C0"));
        QCOMPARE(param.mid(17, 4), Hex("00FFFFFF"));
        // The user and the password follow each other as two six-byte fields, at 37 and at 43.
        QCOMPARE(param.mid(37, 12), QByteArray("vexol\0vexol\0", 12));
        QCOMPARE(param.mid(67, 4), Hex("00C20100")); // 115200
    }

    void writeIsReadBackAndAppliedByRestart() {
        QVERIFY(startSim());
        const QByteArray factory = readParam(Z2Mac, Z2Port);
        QCOMPARE(factory.size(), 130);

        // The first 67 bytes are the base image, written with code 0x05. The remaining 63, the
        // port image, are written with 0x06.
        QByteArray base = factory.left(67);
        base.replace(9, 4, Hex("630200C0")); // 192.0.2.99
        base.replace(21, 16, QByteArray("renamed").leftJustified(16, '\0'));
        base.replace(43, 6, QByteArray("secret")); // new password
        QCOMPARE(exchange(Command(0x05, Z2Mac, "vexol", "vexol", base), Z2Port),
                 QList<QByteArray>{Hex("FF01054B")});
        QByteArray port = factory.mid(67);
        // Byte 51 of the port image is byte 118 of the full 130-byte image.
        port[51] = char(3); // TCP server
        QCOMPARE(exchange(Command(0x06, Z2Mac, "vexol", "vexol", port), Z2Port),
                 QList<QByteArray>{Hex("FF01064B")});

        // Read back before the restart: the written images, every other byte as before.
        QCOMPARE(readParam(Z2Mac, Z2Port).toHex(' '), (base + port).toHex(' '));
        // Not current yet: the search shows the old address, the old password still works.
        QCOMPARE(searchReplyOf(Z2Mac).mid(5, 4), Hex("C000020A"));

        QCOMPARE(exchange(Command(0x02, Z2Mac), Z2Port), QList<QByteArray>{Hex("FF01024B")});
        const QByteArray reply = searchReplyOf(Z2Mac);
        QCOMPARE(reply.mid(5, 4), Hex("C0000263"));
        QCOMPARE(reply.mid(19, 14), QByteArray("renamed").leftJustified(14, '\0'));
        // After the restart the old password gets the wrong-password reply. The new one gets all
        // five Z2 images.
        QCOMPARE(exchange(Command(0x03, Z2Mac), Z2Port), QList<QByteArray>{Hex("FF010350")});
        QCOMPARE(exchange(Command(0x03, Z2Mac, "vexol", "secret"), Z2Port).size(), 5);
    }

    void resetRestoresFactoryValues() {
        QVERIFY(startSim());
        const QByteArray factory = readParam(Z3Mac, Z3Port);
        QByteArray base = factory.left(67);
        base.replace(21, 16, QByteArray("changed").leftJustified(16, '\0'));
        exchange(Command(0x05, Z3Mac, "vexol", "vexol", base), Z3Port);
        // A Z3 device makes written values current with code 0x04, which the Z3 row of
        // requestGetsReply answers K. A Z2 device needs the restart 0x02.
        exchange(Command(0x04, Z3Mac), Z3Port);
        QCOMPARE(searchReplyOf(Z3Mac).mid(19, 7), QByteArray("changed"));

        // After code 0x0B, a read returns the factory image byte for byte and the search shows the
        // factory name.
        QCOMPARE(exchange(Command(0x0B, Z3Mac), Z3Port), QList<QByteArray>{Hex("FF010B4B")});
        QCOMPARE(readParam(Z3Mac, Z3Port), factory);
        QCOMPARE(searchReplyOf(Z3Mac).mid(19, 8), QByteArray("lab-Z3-1"));
    }

    void z1ImageWithAccessCodeIsApplied() {
        QVERIFY(startSim());
        // Skips the 6-byte MAC and the version byte, leaving the 28-byte Z1 image.
        QByteArray image = searchReplyOf(Z1Mac).mid(7);
        QCOMPARE(image.size(), 28);
        // By the field order of the Z1 record: destination address 0..3 and port 4..5, module
        // address 6..9 and port 10..11, gateway 12..15, then the mode byte 16.
        image.replace(6, 4, Hex("2A0200C0")); // module address 192.0.2.42
        image[16] = char(3);                  // TCP server
        // A Z1 image write draws no reply, so its effect is checked through the next search
        // record.
        QCOMPARE(exchange(Z1Mac + "738296" + image, Z2Port), QList<QByteArray>{});
        QCOMPARE(searchReplyOf(Z1Mac).mid(7).toHex(' '), image.toHex(' '));
    }

    void replyPathFollowsMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("deviceIp");
        QTest::addColumn<bool>("broadcast");
        QTest::newRow("unicast") << "unicast"
                                 << "192.0.2.10" << false;
        QTest::newRow("broadcast") << "broadcast" << TestIp(13) << true;
        QTest::newRow("auto, sender in the device's subnet") << "auto" << TestIp(13) << false;
        // Auto with a sender in another subnet broadcasts: the network lab test shows that.
        QTest::newRow("auto, loopback sender, other subnet") << "auto"
                                                             << "192.0.2.10" << false;
    }

    void replyPathFollowsMode() {
        QFETCH(QString, mode);
        QFETCH(QString, deviceIp);
        QFETCH(bool, broadcast);
        // The extra arguments come after BaseArgs and set the device address and the reply mode.
        QVERIFY(startSim({"--reply", mode, "--first-ip", deviceIp}));
        client.take(client.broadcast);
        client.take(client.unicast);
        client.send(Search, Z2Port);
        QVERIFY(sim.waitForSent(1));
        // Both sockets share one port, so only the socket a datagram lands on shows which host the
        // simulator sent it to.
        QUdpSocket &expected = broadcast ? client.broadcast : client.unicast;
        QUdpSocket &other = broadcast ? client.unicast : client.broadcast;
        QTRY_VERIFY(expected.hasPendingDatagrams());
        QVERIFY(!other.hasPendingDatagrams());
        QCOMPARE(sim.sent().first().peer, broadcast ? BroadcastAddress : ClientAddress);
        // Both sockets are bound to this port number, so it is the expected peer port on either
        // path.
        QCOMPARE(sim.sent().first().peerPort, client.unicast.localPort());
    }

    void faultInjection_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<QByteArray>>("replies");
        const QByteArray ack = Hex("FF01024B");
        QTest::newRow("--twice sends each reply twice")
            << QStringList{"--twice"} << QList<QByteArray>{ack, ack};
        QTest::newRow("--drop 1 sends nothing")
            << QStringList{"--drop", "1"} << QList<QByteArray>{};
        QTest::newRow("--mute-commands answers no command")
            << QStringList{"--mute-commands"} << QList<QByteArray>{};
        QTest::newRow("--bad-checksum complains with the right sum")
            << QStringList{"--bad-checksum"}
            << QList<QByteArray>{"E" + Command(0x02, Z2Mac).right(1)};
        QTest::newRow("--fault 02:refuse answers the restart E")
            << QStringList{"--fault", "02:refuse"} << QList<QByteArray>{Hex("FF010245")};
        QTest::newRow("--fault 02:mute leaves the restart unanswered")
            << QStringList{"--fault", "02:mute"} << QList<QByteArray>{};
        QTest::newRow("--fault 02:checksum complains with the right sum")
            << QStringList{"--fault", "02:checksum"}
            << QList<QByteArray>{"E" + Command(0x02, Z2Mac).right(1)};
        QTest::newRow("--fault on another code leaves the restart alone")
            << QStringList{"--fault", "06:refuse"} << QList<QByteArray>{ack};
    }

    void faultInjection() {
        QFETCH(QStringList, args);
        QFETCH(QList<QByteArray>, replies);
        // The list given here replaces the default devices, so a single Z2 device answers the
        // restart. Any extra datagrams from a fault option are logged before the marker.
        QVERIFY(startSim(args + QStringList{"--z2", "1", "--reply", "unicast"}));
        // Everything sent before the marker search arrived: extras included.
        QCOMPARE(exchange(Command(0x02, Z2Mac), Z2Port), replies);
    }

    void delayHoldsRepliesBack() {
        QVERIFY(startSim({"--z2", "1", "--delay", "300"}));
        sim.clear();
        client.send(Search, Z2Port);
        QVERIFY(sim.waitForSent(1));
        // The first logged send must come at least 300 ms after the first logged receive.
        QVERIFY(sim.sent().first().ms - sim.received().first().ms >= 300);
    }

    void stateSurvivesRestartOfSimulator() {
        QTemporaryDir dir;
        const QString file = dir.filePath("devices.json");
        QVERIFY(startSim({"--z2", "1", "--state", file}));
        // The new name is made current by the restart below before the simulator is stopped, so
        // the state file holds the applied value.
        QByteArray base = readParam(Z2Mac, Z2Port).left(67);
        base.replace(21, 16, QByteArray("kept").leftJustified(16, '\0'));
        exchange(Command(0x05, Z2Mac, "vexol", "vexol", base), Z2Port);
        exchange(Command(0x02, Z2Mac), Z2Port);
        sim.stop();

        QVERIFY(startSim({"--z2", "1", "--state", file}));
        QCOMPARE(searchReplyOf(Z2Mac).mid(19, 5), QByteArray("kept\0", 5));
        // The reset is not followed by a restart, yet the next start shows the factory name.
        exchange(Command(0x0B, Z2Mac), Z2Port);
        sim.stop();
        QVERIFY(startSim({"--z2", "1", "--state", file}));
        QCOMPARE(searchReplyOf(Z2Mac).mid(19, 8), QByteArray("lab-Z2-1"));
    }

    void thousandDevicesAnswerOneSearch() {
        QVERIFY(startSim({"--z2", "1000", "--reply", "unicast"}));
        client.send(Search, Z2Port);
        // Waits up to 20 s for 1000 sends to be logged. The remarks must report no failed send.
        QVERIFY(sim.waitForSent(1000, 20000));
        QCOMPARE(sim.sent().size(), 1000);
        QVERIFY2(!sim.remarks().join('\n').contains("failed"),
                 qPrintable(sim.remarks().join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestN6Sim)
#include "tst_n6sim.moc"
