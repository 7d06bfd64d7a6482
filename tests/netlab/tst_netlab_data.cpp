// The simulator's data side in the network lab: with --data-lab a Z2 device at 192.0.2.10 reaches
// the PC (192.0.2.1) as TCP or UDP client and is reached there as TCP or UDP server; without it
// the same device plays nothing beyond loopback and the PC hears nothing from it.
// Runs in the PC namespace; n6sim runs in the device namespace.

#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace {

const QHostAddress Pc(QStringLiteral("192.0.2.1"));
const QHostAddress Device(QStringLiteral("192.0.2.10"));
const QByteArray Mac = QByteArray::fromHex("024E36000001");
constexpr quint16 LocalPort = 23501;
constexpr quint16 RemotePort = 23502;
constexpr int Deadline = 10000;

enum WorkMode { UdpClient = 0, TcpClient = 1, UdpServer = 2, TcpServer = 3 };

// FF, length, code, MAC, factory credentials, data, sum of everything after the FF.
QByteArray Command(quint8 code, const QByteArray &data = {}) {
    QByteArray packet = QByteArray(1, char(0xFF)) + char(data.size() + 19) + char(code) + Mac +
                        QByteArray("vexol\0vexol\0", 12) + data;
    quint8 sum = 0;
    for (int i = 1; i < packet.size(); ++i)
        sum += quint8(packet.at(i));
    return packet + char(sum);
}

QList<QNetworkDatagram> Collect(QUdpSocket &socket, int count) {
    QList<QNetworkDatagram> out;
    QDeadlineTimer deadline(Deadline);
    while (out.size() < count && !deadline.hasExpired()) {
        if (!socket.hasPendingDatagrams())
            socket.waitForReadyRead(20);
        while (socket.hasPendingDatagrams())
            out.append(socket.receiveDatagram());
    }
    return out;
}

QByteArray ReadStream(QTcpSocket &socket, int count) {
    QByteArray got;
    QDeadlineTimer deadline(Deadline);
    while (got.size() < count && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(20);
        got += socket.readAll();
    }
    return got;
}

} // namespace

class TestNetlabData : public QObject {
    Q_OBJECT

    SimProcess sim;
    QUdpSocket lan; // the PC's command socket

    QByteArray request(const QByteArray &command, int expected) {
        while (lan.hasPendingDatagrams())
            lan.receiveDatagram();
        lan.writeDatagram(command, Device, 1500);
        const QList<QNetworkDatagram> replies = Collect(lan, expected);
        return replies.isEmpty() ? QByteArray() : replies.first().data();
    }

    // Writes the first port as `mode` with the PC as remote end and restarts the device.
    bool configure(int mode) {
        sim.clear();
        QByteArray port = request(Command(0x03), 5).mid(67);
        if (port.size() != 63)
            return false;
        port[51] = char(mode);
        port[12] = char(LocalPort & 0xFF);
        port[13] = char(LocalPort >> 8);
        port[14] = char(RemotePort & 0xFF);
        port[15] = char(RemotePort >> 8);
        port.replace(16, 30, QByteArray("192.0.2.1").leftJustified(30, '\0'));
        return request(Command(0x06, port), 1) == QByteArray::fromHex("FF01064B") &&
               request(Command(0x02), 1) == QByteArray::fromHex("FF01024B");
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("N6_SIM_NETNS"))
            QSKIP("runs only inside the network lab (ctest -L netlab)");
        QVERIFY(lan.bind(Pc, 0));
    }

    void cleanup() { sim.stop(); }

    void deviceMeetsThePc_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("TCP client") << int(TcpClient);
        QTest::newRow("UDP client") << int(UdpClient);
        QTest::newRow("TCP server") << int(TcpServer);
        QTest::newRow("UDP server") << int(UdpServer);
    }

    void deviceMeetsThePc() {
        QFETCH(int, mode);
        QVERIFY2(sim.start({"--z2", "1", "--first-ip", "192.0.2.10", "--data-lab"}),
                 qPrintable(sim.errorText()));
        QTcpServer server;
        QUdpSocket remoteEnd;
        QVERIFY(mode != TcpClient || server.listen(Pc, RemotePort));
        QVERIFY(mode != UdpClient || remoteEnd.bind(Pc, RemotePort));
        QVERIFY(configure(mode));
        const QByteArray ping("lab ping");
        switch (mode) {
        case TcpClient: {
            QVERIFY(server.waitForNewConnection(Deadline));
            std::unique_ptr<QTcpSocket> link(server.nextPendingConnection());
            QCOMPARE(link->peerAddress(), Device);
            link->write(ping);
            QCOMPARE(ReadStream(*link, int(ping.size())), ping);
            break;
        }
        case TcpServer: {
            QVERIFY(sim.waitForRemark("TCP server listening on 192.0.2.10:23501"));
            QTcpSocket link;
            link.connectToHost(Device, LocalPort);
            QVERIFY(link.waitForConnected(Deadline));
            link.write(ping);
            QCOMPARE(ReadStream(link, int(ping.size())), ping);
            break;
        }
        case UdpClient:
        case UdpServer: {
            QVERIFY(sim.waitForRemark("bound to 192.0.2.10:23501"));
            QUdpSocket sender;
            QVERIFY(sender.bind(Pc, 0));
            sender.writeDatagram(ping, Device, LocalPort);
            // A UDP server answers the sender, a UDP client its remote end.
            const QList<QNetworkDatagram> got = Collect(mode == UdpServer ? sender : remoteEnd, 1);
            QCOMPARE(got.size(), 1);
            QCOMPARE(got.first().data(), ping);
            QCOMPARE(got.first().senderAddress(), Device);
            QCOMPARE(got.first().senderPort(), int(LocalPort));
            break;
        }
        }
    }

    void withoutDataLabThePcHearsNothing() {
        QVERIFY2(sim.start({"--z2", "1", "--first-ip", "192.0.2.10"}), qPrintable(sim.errorText()));
        QTcpServer server;
        QVERIFY(server.listen(Pc, RemotePort));
        QVERIFY(configure(TcpClient));
        QVERIFY(sim.waitForRemark("not played: the device's address 192.0.2.10 is not on "
                                  "loopback"));
        // A search answered after the restart: an attempt would have reached the PC before it.
        QVERIFY(!request(QByteArray::fromHex("FF010102"), 1).isEmpty());
        QVERIFY(!server.waitForNewConnection(0));
        QVERIFY(!sim.remarks().join('\n').contains("TCP client"));
    }
};

QTEST_GUILESS_MAIN(TestNetlabData)
#include "tst_netlab_data.moc"
