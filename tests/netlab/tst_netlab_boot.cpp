// The simulator's boot loader in the network lab, on the real ports: the trigger, the boot request
// and the boot reply travel as broadcasts; the device then loads from the address the reply gave
// it. The device in another subnet (198.51.100.7) is given an address in the PC's subnet, as the
// tool does. Runs in the PC namespace (192.0.2.1); n6sim runs in the device namespace.

#include "SimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

const QHostAddress PcAddress(QStringLiteral("192.0.2.1"));
const QHostAddress Broadcast(QHostAddress::Broadcast);

// Builds two bytes, most significant first; for example, 13633 (0x3541) gives 0x35 then 0x41.
QByteArray Be16(int value) {
    return QByteArray(1, char((value >> 8) & 0xFF)) + char(value & 0xFF);
}

// Builds four big-endian bytes from two Be16 halves, the form in which the reply carries IPv4
// addresses.
QByteArray Be32(quint32 value) {
    return Be16(int(value >> 16)) + Be16(int(value & 0xFFFF));
}

// Builds a TFTP acknowledgement, opcode 0004 then the block number; block 3 gives 00 04 00 03.
QByteArray Ack(int block) {
    return QByteArray::fromHex("0004") + Be16(block);
}

} // namespace

class TestNetlabBoot : public QObject {
    Q_OBJECT

    SimProcess sim;
    QTemporaryDir dir;
    QUdpSocket trigger; // 192.0.2.1:9
    QUdpSocket boot;    // 192.0.2.1:67, sends the reply
    QUdpSocket bootAny; // 0.0.0.0:67, gets the broadcast boot request
    QUdpSocket tftp;    // 192.0.2.1:69
    QUdpSocket data;    // 192.0.2.1:40300

    // Polls in slices of 10 ms of event processing plus a 5 ms wait until a datagram is pending or
    // the deadline passes. On timeout it returns an empty datagram, so the caller's comparisons
    // fail instead of hanging.
    QNetworkDatagram next(QUdpSocket &socket, int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!socket.hasPendingDatagrams() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(5);
        }
        return socket.hasPendingDatagrams() ? socket.receiveDatagram() : QNetworkDatagram();
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("N6_SIM_NETNS"))
            QSKIP("runs only inside the network lab (ctest -L netlab)");
        // Both boot sockets bind port 67, so each bind asks to share the address.
        const auto share = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
        QVERIFY(dir.isValid());
        QVERIFY(trigger.bind(PcAddress, 9, share));
        QVERIFY(boot.bind(PcAddress, 67, share));
        QVERIFY(bootAny.bind(QHostAddress::AnyIPv4, 67, share));
        QVERIFY(tftp.bind(PcAddress, 69, share));
        QVERIFY(data.bind(PcAddress, 40300, share));
        // Starts two devices whose first addresses are listed, one in the PC's subnet and one
        // outside it. Each finished image lands in the temporary folder.
        QVERIFY2(sim.start({"--z2", "2", "--first-ip", "192.0.2.10,198.51.100.7", "--first-mac",
                            "02:4E:36:00:00:01", "--boot-image-dir", dir.path()}),
                 qPrintable(sim.errorText()));
    }

    void deviceLoadsFromTheAddressGiven_data() {
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<QString>("own");     // the device's address before
        QTest::addColumn<QString>("address"); // the reply's yiaddr
        QTest::newRow("device in the PC's subnet")
            << QByteArray::fromHex("024E36000001") << "192.0.2.10"
            << "192.0.2.10";
        QTest::newRow("device in another subnet, given 192.0.2.20")
            << QByteArray::fromHex("024E36000002") << "198.51.100.7"
            << "192.0.2.20";
    }

    void deviceLoadsFromTheAddressGiven() {
        QFETCH(QByteArray, mac);
        QFETCH(QString, own);
        QFETCH(QString, address);
        const QHostAddress device(address);
        // The trigger is six 0xAA bytes followed by the MAC four times, 30 bytes in all, broadcast
        // to port 9.
        trigger.writeDatagram(QByteArray(6, char(0xAA)) + mac + mac + mac + mac, Broadcast, 9);

        const QNetworkDatagram request = next(bootAny);
        // The 300-byte request carries the MAC in chaddr at offset 28. It comes from the device's
        // old address and port 68, sent to broadcast.
        QCOMPARE(request.data().size(), 300);
        QCOMPARE(request.data().mid(28, 6), mac);
        QCOMPARE(request.senderAddress(), QHostAddress(own));
        QCOMPARE(request.senderPort(), 68);
        QCOMPARE(request.destinationAddress(), Broadcast);

        // The reply reuses the request: op becomes 2, yiaddr (16) gets the given address and
        // siaddr (20) the PC. The 12 bytes at 108 become the file name, so the size stays 300. It
        // is broadcast because a device in another subnet cannot yet be reached directly.
        QByteArray reply = request.data();
        reply[0] = char(2);
        reply.replace(16, 4, Be32(device.toIPv4Address()));
        reply.replace(20, 4, Be32(PcAddress.toIPv4Address()));
        reply.replace(108, 12, "firmware.bin");
        boot.writeDatagram(reply, Broadcast, 68);

        const QNetworkDatagram readRequest = next(tftp);
        // The read request is 21 bytes: opcode 1, the name, a zero, "octet" and a zero. Its sender
        // proves the device took yiaddr.
        QCOMPARE(readRequest.data(), QByteArray("\0\1firmware.bin\0octet\0", 21));
        QCOMPARE(readRequest.senderAddress(), device);
        QCOMPARE(readRequest.senderPort(), 13633);

        // A repeating byte pattern, so a block written at the wrong place changes the image.
        QByteArray payload(1500, '\0');
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 13);
        // Blocks 1 and 2 hold 512 bytes and block 3 holds 1500 − 1024 = 476. Being shorter than
        // 512, block 3 ends the transfer; each block waits for its acknowledgement.
        for (int block = 1; block <= 3; ++block) {
            data.writeDatagram(QByteArray::fromHex("0003") + Be16(block) +
                                   payload.mid((block - 1) * 512, 512),
                               device, 13633);
            const QNetworkDatagram ack = next(data);
            QCOMPARE(ack.data(), Ack(block));
            QCOMPARE(ack.senderAddress(), device);
        }
        // The MAC in upper-case hex, such as 024E36000002, names both the remark and the image
        // file.
        const QString macText = QString::fromLatin1(mac.toHex().toUpper());
        QVERIFY(sim.waitForRemark("Z2 " + macText + ": image complete: 1500 bytes in 3 blocks"));
        QFile image(dir.filePath(macText + ".bin"));
        QVERIFY(image.open(QIODevice::ReadOnly));
        QVERIFY(image.readAll() == payload);
    }

    void cleanupTestCase() { sim.stop(); }
};

QTEST_GUILESS_MAIN(TestNetlabBoot)
#include "tst_netlab_boot.moc"
