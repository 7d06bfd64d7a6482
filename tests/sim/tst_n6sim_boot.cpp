// The boot loader of n6sim seen from the wire: the test plays the tool's side of the firmware
// upgrade with plain sockets and packets built here byte by byte (trigger, boot reply, lockstep
// data blocks), and checks what the simulated device sends, keeps and becomes.
//
// Addresses (in the run's loopback block, TestNet.h): the tool's side is .70; n6sim binds .71
// (--bind) and sends its boot requests to .70 (--broadcast); devices are at .72 and up. Every port
// of the exchange is moved (TestUpgradeOffset, --boot-port-offset). The test sends its data blocks
// from a port of its own choosing: the device acknowledges to the data's sender.

#include "SimProcess.h"
#include "TestNet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

const QHostAddress ToolAddress = TestAddress(70);
const QHostAddress SimAddress = TestAddress(71);
const QHostAddress DeviceAddress = TestAddress(72);
const int Offset = TestUpgradeOffset(5);
const quint16 TriggerPort = quint16(9 + Offset);
const quint16 ServerPort = quint16(67 + Offset);
const quint16 ClientPort = quint16(68 + Offset);
const quint16 TftpPort = quint16(69 + Offset);
const quint16 DevicePort = quint16(13633 + Offset);
constexpr quint16 CfgPort = 1500;

// Every run starts from these arguments. The --first-mac value is the same as Mac, the first
// device's MAC, so the second device of a run gets Mac2.
const QStringList BaseArgs = {
    "--bind",   TestIp(71),    "--broadcast",       TestIp(70),           "--first-ip",
    TestIp(72), "--first-mac", "02:4E:36:00:00:70", "--boot-port-offset", QString::number(Offset),
    "--name",   "boot"};
const QByteArray Mac = QByteArray::fromHex("024E36000070");
const QByteArray Mac2 = QByteArray::fromHex("024E36000071");
// Prefix of the remarks about the first device. The Z2 in it matches the default model, since runs
// without --z1 or --z3 expect N6Z2 in the boot request.
const QString Device = QStringLiteral("Z2 024E36000070: ");
// A TFTP read request: opcode 1, the file name, a zero, the mode "octet", a zero, 2+12+1+5+1 = 21
// bytes. The length is passed because the literal holds zero bytes that would otherwise end it
// early.
const QByteArray ReadRequest("\0\1firmware.bin\0octet\0", 21);

QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Thirty bytes: six 0xAA bytes, then the MAC four times, at offsets 6, 12, 18 and 24. The
// simulator checks all three parts (see otherTriggersAreIgnored).
QByteArray Trigger(const QByteArray &mac) {
    return QByteArray(6, char(0xAA)) + mac + mac + mac + mac;
}

// Big-endian, as TFTP block numbers and BOOTP fields need; only the low 16 bits of `value` are
// used, so 0x1004 gives 10 04.
QByteArray Be16(int value) {
    return QByteArray(1, char((value >> 8) & 0xFF)) + char(value & 0xFF);
}

// Little-endian, as the version after "N6FW" is stored: 4100 (0x1004) gives 04 10.
QByteArray Le16(int value) {
    return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
}

// Built from two Be16 halves, so 0x0A0B0C0D gives 0A 0B 0C 0D.
QByteArray Be32(quint32 value) {
    return Be16(int(value >> 16)) + Be16(int(value & 0xFFFF));
}

// Reads four bytes at `offset` as big-endian; the caller must make sure offset+4 is within
// `bytes`.
quint32 Get32(const QByteArray &bytes, int offset) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// The tool's boot reply: the request with op 2, yiaddr, siaddr and the file name.
QByteArray Reply(const QByteArray &request, const QHostAddress &yiaddr,
                 const QHostAddress &siaddr) {
    // Starting from the request keeps its xid, chaddr and identifier, so the device can match the
    // reply to its own request.
    QByteArray reply = request;
    reply[0] = char(2);
    // yiaddr sits at byte 16 and siaddr at byte 20 of the 300-byte layout. Each replace swaps four
    // bytes for four, so the size stays 300.
    reply.replace(16, 4, Be32(yiaddr.toIPv4Address()));
    reply.replace(20, 4, Be32(siaddr.toIPv4Address()));
    // The 12 characters overwrite the start of the file field at 108, which held zeros in the
    // request. The name therefore stays zero-terminated and the size unchanged.
    reply.replace(108, 12, "firmware.bin");
    return reply;
}

// TFTP DATA: opcode 3, the block number, then at most 512 payload bytes.
QByteArray Data(int block, const QByteArray &payload) {
    return Hex("0003") + Be16(block) + payload;
}

// TFTP ACK: opcode 4 and the block number, four bytes in all; ackLines relies on that size.
QByteArray Ack(int block) {
    return Hex("0004") + Be16(block);
}

// Payload bytes that differ from block to block, without a version.
QByteArray Payload(int size) {
    QByteArray payload(size, '\0');
    for (int i = 0; i < size; ++i)
        payload[i] = char((i * 7 + i / 512) & 0xFF);
    return payload;
}

// A payload carrying `version`: "N6FW", the version little-endian, then filler.
QByteArray Versioned(int version, int size) {
    // Four marker bytes plus two version bytes plus size-6 filler come to exactly `size`; a size
    // below 6 is not supported here.
    return "N6FW" + Le16(version) + Payload(size - 6);
}

// cmdRead of `mac` with the factory credentials.
QByteArray ReadCommand(const QByteArray &mac) {
    // The four MAC-embedded bytes follow the three fixed lead bytes, then the two zero-terminated
    // credential strings of 6 bytes each.
    QByteArray packet = Hex("FF1303") + mac + QByteArray("vexol\0vexol\0", 12);
    quint8 sum = 0;
    // The checksum sums every byte except the first, modulo 256, and is appended as the last byte.
    for (int i = 1; i < packet.size(); ++i)
        sum += quint8(packet.at(i));
    return packet + char(sum);
}

// Runs n6sim to its end (--make-firmware); its exit code, -1 when it did not end normally.
int RunSim(const QStringList &args) {
    QProcess process;
    // SimProcess::program() is used only to find the executable; this run has no SimProcess
    // monitoring and the process is only waited for.
    process.start(SimProcess::program(), args);
    // A timeout or crash gives -1, which no table row expects, so such a run fails its comparison.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

class TestN6SimBoot : public QObject {
    Q_OBJECT

private:
    // Points the simulator at the temporary folder for images, so imageFile() is where the tests
    // look for the stored image. An extra argument is appended after the base ones.
    bool startSim(const QStringList &extra = {}) {
        if (!sim.start(BaseArgs + QStringList{"--boot-image-dir", dir.path()} + extra)) {
            qWarning() << sim.errorText();
            return false;
        }
        return true;
    }

    // The next datagram on `socket`, handling events meanwhile (the simulator's output among
    // them); an invalid datagram when none came in time.
    QNetworkDatagram next(QUdpSocket &socket, int timeoutMs = 5000) {
        // The deadline bounds the whole wait. Each round lets the event loop run for up to 10 ms,
        // so the simulator's output is taken in meanwhile, then waits up to 5 ms for the socket.
        QDeadlineTimer deadline(timeoutMs);
        while (!socket.hasPendingDatagrams() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(5);
        }
        // The pending datagram is checked once more after the loop, so a datagram that arrives
        // just as the deadline passes is still returned rather than lost.
        return socket.hasPendingDatagrams() ? socket.receiveDatagram() : QNetworkDatagram();
    }

    // Throws away whatever is queued, so replies left from an earlier step are not taken for
    // answers to the next one.
    static void drain(QUdpSocket &socket) {
        while (socket.hasPendingDatagrams())
            socket.receiveDatagram();
    }

    QByteArray bootRequest(const QByteArray &mac) {
        // The trigger goes from the control socket, but the boot request comes back to `boot`,
        // since the simulator sends it to the tool's server port.
        control.writeDatagram(Trigger(mac), SimAddress, TriggerPort);
        return next(boot).data();
    }

    // Trigger, boot request, reply: true once the read request came.
    bool load() {
        const QByteArray request = bootRequest(Mac);
        // 300 bytes is the only size the tests accept for a boot request; an empty result from a
        // timed-out next() also fails here.
        if (request.size() != 300)
            return false;
        // The reply assigns DeviceAddress as yiaddr and names the tool as siaddr, so the device
        // sends its read request from DeviceAddress to the tool's TFTP port.
        boot.writeDatagram(Reply(request, DeviceAddress, ToolAddress), SimAddress, ClientPort);
        return next(tftp).data() == ReadRequest;
    }

    // Serves `payload` in lockstep, each block again when its acknowledgement did not come
    // within `retransmitMs`; false when the transfer did not end in time.
    bool serve(const QByteArray &payload, int retransmitMs = 1000) {
        // TFTP ends on a block shorter than 512 bytes, so an exact multiple needs an extra empty
        // block: 0 bytes give 1 block, 512 give 2, 1023 give 2, 5000 give 10 (the last holding 392
        // bytes).
        const int count = int(payload.size()) / 512 + 1;
        // One deadline for the whole transfer, so endless loss cannot hold the test longer than 30
        // s.
        QDeadlineTimer deadline(30000);
        for (int block = 1; block <= count; ++block) {
            const QByteArray datagram = Data(block, payload.mid((block - 1) * 512, 512));
            bool acked = false;
            while (!acked) {
                if (deadline.hasExpired())
                    return false;
                // Blocks go to the port the read request came from; the device answers to this
                // socket's own port.
                data.writeDatagram(datagram, DeviceAddress, DevicePort);
                QDeadlineTimer resend(retransmitMs);
                while (!acked && !resend.hasExpired())
                    acked = next(data, int(resend.remainingTime())).data() == Ack(block);
            }
        }
        return true;
    }

    // Waits until the device handled everything sent to its data port so far: it reports the
    // 2-byte datagram sent after them.
    bool settle() {
        // A datagram of 2 bytes is neither DATA nor ERROR, so the device only remarks on it and
        // sends nothing back; the acknowledgement counts in the tests stay exact.
        data.writeDatagram(QByteArray(2, '\0'), DeviceAddress, DevicePort);
        return sim.waitForRemark(
            QStringLiteral("datagram of 2 bytes ignored on port %1").arg(DevicePort));
    }

    // The block numbers of the acknowledgements the simulator logged.
    QList<int> ackLines() const {
        QList<int> blocks;
        // Only outgoing datagrams of exactly four bytes starting with opcode 4 count, so boot
        // requests and read requests are skipped.
        for (const SimDatagram &d : sim.sent())
            if (d.bytes.size() == 4 && d.bytes.startsWith(Hex("0004")))
                blocks.append((quint8(d.bytes.at(2)) << 8) | quint8(d.bytes.at(3)));
        return blocks;
    }

    // All remarks are joined and searched as one text, so `text` may be a part of a remark or span
    // a line break.
    bool remarked(const QString &text) const { return sim.remarks().join('\n').contains(text); }

    // The firmware version the device shows in its search reply (Z1: its version byte).
    int searchVersion() {
        // Old datagrams on the control socket are dropped first, so the reply read below belongs
        // to this search.
        drain(control);
        control.writeDatagram(Hex("FF010102"), SimAddress, CfgPort);
        const QByteArray reply = next(control).data();
        // The two layouts are told apart by size. A 36-byte reply has the MAC at 9 and a
        // little-endian version at 15 and 16. A 35-byte reply has the MAC first and one version
        // byte at 6. Anything else, including a timeout, gives -1.
        if (reply.size() == 36 && reply.mid(9, 6) == Mac)
            return quint8(reply.at(15)) | (quint8(reply.at(16)) << 8);
        if (reply.size() == 35 && reply.left(6) == Mac)
            return quint8(reply.at(6));
        return -1;
    }

    // Collects the sizes of up to `count` reply datagrams in arrival order, stopping early when
    // one does not come within next()'s timeout.
    QList<int> readSizes(int count) {
        drain(control);
        control.writeDatagram(ReadCommand(Mac), SimAddress, CfgPort);
        QList<int> sizes;
        for (QNetworkDatagram d; sizes.size() < count && (d = next(control)).isValid();)
            sizes.append(int(d.data().size()));
        return sizes;
    }

    // The MAC in upper-case hex plus ".bin", in the folder passed with --boot-image-dir.
    QByteArray imageFile() const { return dir.filePath("024E36000070.bin").toUtf8(); }

    SimProcess sim;
    // Holds the images and state files of all test functions; init() removes the files a function
    // might leave.
    QTemporaryDir dir;
    // Bound to ServerPort, so it gets the device's boot requests and sends the tool's replies.
    QUdpSocket boot;    // the tool's :67
    QUdpSocket tftp;    // the tool's :69
    // Bound to a port of the system's choosing, since the device answers to whatever port the data
    // came from.
    QUdpSocket data;    // sends the data blocks, gets the acknowledgements
    // Bound to a port of the system's choosing as well; search and read replies come back to it.
    QUdpSocket control; // triggers, searches and reads

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(boot.bind(ToolAddress, ServerPort));
        QVERIFY(tftp.bind(ToolAddress, TftpPort));
        QVERIFY(data.bind(ToolAddress, 0));
        QVERIFY(control.bind(ToolAddress, 0));
        // A 1 MiB receive buffer keeps datagrams that arrive while the test is busy, for example
        // acknowledgements to a burst of blocks, from being dropped before they are read.
        for (QUdpSocket *socket : {&boot, &tftp, &data, &control})
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    }

    // Runs before every test function and every data row. Leftover datagrams and a stored image or
    // state from the previous run would otherwise pass a check they did not earn.
    void init() {
        for (QUdpSocket *socket : {&boot, &tftp, &data, &control})
            drain(*socket);
        QFile::remove(imageFile());
        QFile::remove(dir.filePath("state.json"));
    }

    // Stops the simulator after each row, so every startSim() begins with a fresh process and the
    // device in its initial state.
    void cleanup() { sim.stop(); }

    void bootRequestNamesDeviceAndIdentifier_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("report");
        // The report column is the byte at offset 26. The row names give 1 by default and 0 with
        // --boot-no-report.
        QTest::newRow("Z2: N6Z2, mismatch to be reported")
            << QStringList{"--z2", "1"} << Mac << QByteArray("N6Z2") << 1;
        QTest::newRow("Z3: N6Z3") << QStringList{"--z3", "1"} << Mac << QByteArray("N6Z3") << 1;
        QTest::newRow("Z1: N6Z1") << QStringList{"--z1", "1"} << Mac << QByteArray("N6Z1") << 1;
        // With two devices, the second one's MAC triggers; the request must carry that MAC, not
        // the first device's.
        QTest::newRow("second of two devices: its own MAC")
            << QStringList{"--z2", "2"} << Mac2 << QByteArray("N6Z2") << 1;
        QTest::newRow("--firmware-id 0A0B0C0D")
            << QStringList{"--z3", "1", "--firmware-id", "0A0B0C0D"} << Mac << Hex("0A0B0C0D") << 1;
        // The expected bytes are given as they stand in the row name's terms.
        QTest::newRow("--boot-wrong-id: every bit of N6Z2 flipped")
            << QStringList{"--boot-wrong-id"} << Mac << Hex("B1C9A5CD") << 1;
        QTest::newRow("--boot-no-report: byte 26 is 0")
            << QStringList{"--boot-no-report"} << Mac << QByteArray("N6Z2") << 0;
    }

    void bootRequestNamesDeviceAndIdentifier() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, mac);
        QFETCH(QByteArray, id);
        QFETCH(int, report);
        QVERIFY(startSim(args));
        control.writeDatagram(Trigger(mac), SimAddress, TriggerPort);
        const QNetworkDatagram got = next(boot);
        QCOMPARE(got.senderAddress(), SimAddress);
        // The boot request must come from the simulator's bound address and the client port, as a
        // BOOTP client sends it.
        QCOMPARE(got.senderPort(), int(ClientPort));
        const QByteArray request = got.data();
        QCOMPARE(request.size(), 300);
        // op 1, htype 1, hlen 6, hops 0 | xid (the device's own) | secs 0 | flags 0 | ciaddr,
        // yiaddr, siaddr 0 | giaddr 0 0 <report> 0 | chaddr: the MAC, ten zeros | sname: the
        // identifier, then zeros | file and vend: zeros.
        QByteArray expected = Hex("01010600") + request.mid(4, 4) + QByteArray(18, '\0') +
                              char(report) + '\0' + mac + QByteArray(10, '\0') + id;
        // The rest up to 300 is zero; a longer identifier would make this negative and the
        // comparison fail.
        expected += QByteArray(300 - expected.size(), '\0');
        // Comparing hex text shows the differing byte positions in a failure message.
        QCOMPARE(request.toHex(' '), expected.toHex(' '));
    }

    void otherTriggersAreIgnored_data() {
        QTest::addColumn<QByteArray>("trigger");
        QTest::addColumn<QString>("remark");
        const QByteArray good = Trigger(Mac);
        QByteArray lead = good;
        // Byte 5 is the last of the six lead bytes.
        lead[5] = char(0xAB);
        QByteArray copy = good;
        // The third copy spans bytes 18 to 23, so byte 20 is its third byte.
        copy[20] = '\0'; // in the third MAC copy
        // Neither the first device (…70) nor the second (…71, with --z2 2) has this MAC.
        QTest::newRow("another MAC")
            << Trigger(Hex("024E360000FF")) << "trigger for 024E360000FF: no such device";
        QTest::newRow("29 bytes") << good.left(29) << "trigger ignored: 29 bytes, not 30";
        QTest::newRow("31 bytes") << good + '\0' << "trigger ignored: 31 bytes, not 30";
        QTest::newRow("byte 5 AB") << lead << "trigger ignored: bytes 0..5 are not AA";
        QTest::newRow("third MAC copy differs")
            << copy << "trigger ignored: the four MAC copies differ";
    }

    void otherTriggersAreIgnored() {
        QFETCH(QByteArray, trigger);
        QFETCH(QString, remark);
        // Two devices, so the marker trigger for Mac is answered while the bad trigger stays
        // unanswered.
        QVERIFY(startSim({"--z2", "2"}));
        sim.clear();
        control.writeDatagram(trigger, SimAddress, TriggerPort);
        // A marker answered after it: the two are handled in arrival order.
        control.writeDatagram(Trigger(Mac), SimAddress, TriggerPort);
        // A boot request for the marker shows that the bad trigger before it has been handled as
        // well.
        QVERIFY(next(boot).isValid());
        QVERIFY(sim.waitForSent(1));
        const QList<SimDatagram> lines = sim.datagrams();
        // The first logged datagram is the bad trigger and the second is the incoming marker. So
        // nothing was sent in answer to the bad trigger.
        QCOMPARE(lines.at(0).bytes, trigger);
        QVERIFY(lines.at(1).in);
        QCOMPARE(lines.at(1).bytes, Trigger(Mac));
        QVERIFY(sim.remarks().contains(remark));
    }

    // Takes 10 s: the device asks five times, 2 s apart, then leaves boot mode.
    void requestIsRepeatedUntilGivingUp() {
        QVERIFY(startSim());
        sim.clear();
        control.writeDatagram(Trigger(Mac), SimAddress, TriggerPort);
        // The second trigger arrives while the first keeps the device in boot mode and must only
        // be remarked on.
        control.writeDatagram(Trigger(Mac), SimAddress, TriggerPort);
        QVERIFY(sim.waitForRemark(Device + "boot mode left: no boot reply in 10 s", 30000));
        QVERIFY(sim.remarks().contains(Device + "trigger ignored: already in boot mode"));
        const QList<SimDatagram> sent = sim.sent();
        QCOMPARE(sent.size(), 5);
        const QByteArray xid = sent.first().bytes.mid(4, 4);
        int secs = -1;
        for (const SimDatagram &d : sent) {
            QCOMPARE(d.bytes.size(), 300);
            QCOMPARE(d.bytes.mid(4, 4), xid);
            const int s = (quint8(d.bytes.at(8)) << 8) | quint8(d.bytes.at(9));
            // secs must grow strictly from each request to the next, while the xid stays the same.
            QVERIFY2(s > secs, "secs counts up");
            secs = s;
        }
        // Four gaps of 2 s make 8000 ms; the 100 ms margin allows for timer jitter.
        QVERIFY(sent.last().ms - sent.first().ms >= 7900);

        // Out of boot mode: a trigger starts it again, with a new xid.
        control.writeDatagram(Trigger(Mac), SimAddress, TriggerPort);
        // The sixth sent datagram is the boot request that the new trigger causes.
        QVERIFY(sim.waitForSent(6));
        QVERIFY(sim.sent().at(5).bytes.mid(4, 4) != xid);
    }

    void replyLeadsToReadRequest_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("xidDelta");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("siaddr");
        // The second to last row leaves `remark` empty, so the first reply must already be taken.
        QTest::addColumn<QString>("remark"); // empty: the reply is taken
        QTest::newRow("op 2 with its xid: taken") << 2 << 0 << 300 << TestIp(70) << "";
        QTest::newRow("another xid: ignored")
            << 2 << 1 << 300 << TestIp(70) << "boot reply ignored: xid";
        QTest::newRow("op 1: ignored")
            << 1 << 0 << 300 << TestIp(70) << "boot reply ignored: op 1, not 2";
        QTest::newRow("299 bytes: ignored")
            << 2 << 0 << 299 << TestIp(70) << "boot reply ignored: 299 bytes, not 300";
        QTest::newRow("301 bytes: ignored")
            << 2 << 0 << 301 << TestIp(70) << "boot reply ignored: 301 bytes, not 300";
        QTest::newRow("siaddr 0.0.0.0: ignored") << 2 << 0 << 300 << "0.0.0.0"
                                                 << "boot reply ignored: siaddr 0.0.0.0";
    }

    void replyLeadsToReadRequest() {
        QFETCH(int, op);
        QFETCH(int, xidDelta);
        QFETCH(int, size);
        QFETCH(QString, siaddr);
        QFETCH(QString, remark);
        QVERIFY(startSim());
        const QByteArray request = bootRequest(Mac);
        QCOMPARE(request.size(), 300);
        sim.clear();
        QByteArray reply = Reply(request, DeviceAddress, QHostAddress(siaddr));
        reply[0] = char(op);
        // The xid is read back as a number so the delta can be added with carry, then written
        // big-endian.
        reply.replace(4, 4, Be32(Get32(request, 4) + quint32(xidDelta)));
        // Cuts the reply to `size` or pads it with zeros: 299 drops the last byte, 301 adds one
        // zero.
        reply = reply.leftJustified(size, '\0', true);
        boot.writeDatagram(reply, SimAddress, ClientPort);
        const QByteArray good = Reply(request, DeviceAddress, ToolAddress);
        if (!remark.isEmpty()) {
            QVERIFY(sim.waitForRemark(remark));
            // After an ignored reply the device is still waiting in boot mode, so a correct reply
            // must still work.
            boot.writeDatagram(good, SimAddress, ClientPort); // still asking: taken now
        }
        const QNetworkDatagram got = next(tftp);
        QCOMPARE(got.data(), ReadRequest);
        QCOMPARE(got.senderAddress(), DeviceAddress);
        // The read request comes from DeviceAddress and DevicePort; that port is where serve()
        // must send the data blocks.
        QCOMPARE(got.senderPort(), int(DevicePort));
        // No read request before the good reply arrived.
        for (const SimDatagram &d : sim.datagrams()) {
            // Only datagrams before the good reply came in are checked; the read request may come
            // after it.
            if (d.in && d.bytes == good)
                break;
            QVERIFY(d.bytes != ReadRequest);
        }
    }

    void transferKeepsTheImage_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("0 bytes: one empty block") << 0 << QStringList{};
        QTest::newRow("512 bytes: a full block, then an empty one") << 512 << QStringList{};
        QTest::newRow("1023 bytes") << 1023 << QStringList{};
        QTest::newRow("5000 bytes") << 5000 << QStringList{};
        // Lost blocks and acknowledgements are answered by serve()'s resending; the image must
        // still be whole.
        QTest::newRow("5000 bytes, half the blocks and acknowledgements lost")
            << 5000 << QStringList{"--boot-drop-blocks", "0.5", "--boot-drop-acks", "0.5"};
        // Duplicate and late acknowledgements must not confuse the lockstep: serve() drops any
        // that do not match the block it waits for.
        QTest::newRow("3000 bytes, acknowledgements twice and late")
            << 3000 << QStringList{"--boot-dup-acks", "--boot-ack-delay", "50"};
    }

    void transferKeepsTheImage() {
        QFETCH(int, size);
        QFETCH(QStringList, faults);
        QVERIFY(startSim(faults));
        QVERIFY(load());
        const QByteArray payload = Payload(size);
        // With faults the resend time is 200 ms rather than 1000, so many losses still fit in
        // serve()'s 30 s.
        QVERIFY(serve(payload, faults.isEmpty() ? 1000 : 200));
        QVERIFY(sim.waitForRemark(
            Device +
            QStringLiteral("image complete: %1 bytes in %2 blocks").arg(size).arg(size / 512 + 1)));
        QVERIFY(sim.waitForRemark(Device + "boot mode left: image complete"));
        QFile file(imageFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == payload);
        // Only the row that drops blocks and acknowledgements at a rate of 0.5 expects both drop
        // remarks.
        if (faults.contains("--boot-drop-blocks")) {
            QVERIFY(remarked("dropped (--boot-drop-blocks)"));
            QVERIFY(remarked("dropped (--boot-drop-acks)"));
        }
    }

    void blocksAreTakenInOrder_data() {
        QTest::addColumn<QList<QByteArray>>("sends");
        QTest::addColumn<QList<int>>("acks");
        QTest::addColumn<QByteArray>("image"); // null: none written
        QTest::addColumn<QString>("remark");
        using L = QList<QByteArray>;
        using A = QList<int>;
        // Two full blocks and a short third one that ends the transfer: 512+512+100 = 1124 bytes
        // in 3 blocks.
        const QByteArray b1(512, '1'), b2(512, '2'), b3(100, '3');
        const QByteArray d1 = Data(1, b1), d2 = Data(2, b2), d3 = Data(3, b3);
        const QByteArray whole = b1 + b2 + b3;
        QTest::newRow("in order") << L{d1, d2, d3} << A{1, 2, 3} << whole
                                  << "image complete: 1124 bytes in 3 blocks";
        QTest::newRow("block 1 again: acknowledged again, stored once")
            << L{d1, d1, d2, d3} << A{1, 1, 2, 3} << whole
            << "block 1 again: acknowledged, not stored";
        // Block 3 out of turn is neither stored nor acknowledged. Block 2 then comes and is taken,
        // so the second block 3 is taken too.
        QTest::newRow("gap: block 3 before block 2 is not acknowledged")
            << L{d1, d3, d2, d3} << A{1, 2, 3} << whole << "block 3 ignored: expecting block 2";
        QTest::newRow("an old block is ignored")
            << L{d1, d2, d1, d3} << A{1, 2, 3} << whole << "block 1 ignored: expecting block 3";
        // Block numbers start at 1; block 0 is ignored like any block other than the expected one.
        QTest::newRow("block 0 first is ignored") << L{Data(0, b1), d1, d2, d3} << A{1, 2, 3}
                                                  << whole << "block 0 ignored: expecting block 1";
        QTest::newRow("the last block again after the end: acknowledged again")
            << L{d1, d2, d3, d3} << A{1, 2, 3, 3} << whole
            << "block 3 again: acknowledged, not stored";
        // A DATA payload over 512 bytes fails the image: boot mode is left and the following d2
        // gets no acknowledgement.
        QTest::newRow("513 bytes of data: image bad, boot mode left")
            << L{d1, Data(2, QByteArray(513, '2')), d2} << A{1} << QByteArray()
            << "image bad at block 2: 513 bytes of data, at most 512";
        // TFTP ERROR: opcode 5, error code 1, a zero-terminated message. The test expects the
        // device to leave boot mode, so d2 is not acknowledged.
        QTest::newRow("error from the server: boot mode left")
            << L{d1, Hex("00050001") + QByteArray("File not found\0", 15), d2} << A{1}
            << QByteArray() << "server error 1: File not found";
    }

    void blocksAreTakenInOrder() {
        QFETCH(QList<QByteArray>, sends);
        QFETCH(QList<int>, acks);
        QFETCH(QByteArray, image);
        QFETCH(QString, remark);
        QVERIFY(startSim());
        QVERIFY(load());
        sim.clear();
        for (const QByteArray &datagram : sends)
            data.writeDatagram(datagram, DeviceAddress, DevicePort);
        QVERIFY(settle());
        QCOMPARE(ackLines(), acks);
        QList<QByteArray> got;
        // Counts the acknowledgements that actually arrived, against those the simulator logged.
        // settle()'s 2-byte datagram adds none.
        while (data.hasPendingDatagrams())
            got.append(data.receiveDatagram().data());
        QCOMPARE(got.size(), acks.size());
        QVERIFY2(remarked(Device + remark), qPrintable(sim.remarks().join('\n')));
        // A null `image` means the transfer failed: no image file may be left behind.
        if (image.isNull()) {
            QVERIFY(remarked(Device + "boot mode left"));
            QVERIFY(!QFile::exists(imageFile()));
        } else {
            QFile file(imageFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == image);
        }
    }

    void versionComesFromTheImage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("version");          // in the search reply afterwards
        QTest::addColumn<QList<int>>("readSizes"); // of a read afterwards; empty: not read
        using S = QList<int>;
        // The row names give the version before the transfer, and the default is 4021. The read
        // sizes are compared as they stand.
        QTest::newRow("Z2 4021 -> 4100")
            << QStringList{} << Versioned(4100, 3000) << 4100 << S{130, 50, 85, 302, 4};
        QTest::newRow("Z2 4016 -> 4017: heartbeat and HTTPD images come")
            << QStringList{"--version", "4016"} << Versioned(4017, 700) << 4017
            << S{130, 50, 85, 302, 4};
        QTest::newRow("Z2 4021 -> 4016: they go")
            << QStringList{} << Versioned(4016, 700) << 4016 << S{130, 50, 4};
        // An empty readSizes means no read is done, only the search reply is checked.
        QTest::newRow("Z3 -> 4022")
            << QStringList{"--z3", "1"} << Versioned(4022, 100) << 4022 << S{};
        QTest::newRow("Z1 0x21 -> 0x30")
            << QStringList{"--z1", "1"} << Versioned(0x30, 600) << 0x30 << S{};
        QTest::newRow("no N6FW: the version stays") << QStringList{} << Payload(600) << 4021 << S{};
        // A Z1 keeps its version in one byte, so 300 cannot be taken and the old 0x21 stays.
        QTest::newRow("Z1 and 300: does not fit, stays 0x21")
            << QStringList{"--z1", "1"} << Versioned(300, 600) << 0x21 << S{};
    }

    void versionComesFromTheImage() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, payload);
        QFETCH(int, version);
        QFETCH(QList<int>, readSizes);
        // With --state the device's state is written to this file, so the restart below reads it
        // back.
        args << "--state" << dir.filePath("state.json");
        QVERIFY(startSim(args));
        QVERIFY(load());
        QVERIFY(serve(payload));
        QVERIFY(sim.waitForRemark("boot mode left: image complete"));
        QCOMPARE(searchVersion(), version);
        if (!readSizes.isEmpty())
            QCOMPARE(this->readSizes(int(readSizes.size())), readSizes);

        // Kept across a restart with --state.
        sim.stop();
        // The same arguments, including --state, bring up a fresh process that must show the
        // version from before the restart.
        QVERIFY(startSim(args));
        QCOMPARE(searchVersion(), version);
        if (!readSizes.isEmpty())
            QCOMPARE(this->readSizes(int(readSizes.size())), readSizes);
    }

    void makeFirmwareWritesTheLayout_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("version"); // -1: none
        // The file is the 4-byte identifier followed by `size` image bytes; the version, if
        // present, is "N6FW" and two little-endian bytes right after the identifier.
        QTest::newRow("defaults: Z2, 100000 bytes, 4022")
            << QStringList{} << QByteArray("N6Z2") << 100000 << 4022;
        QTest::newRow("z1: version byte 0x22")
            << QStringList{"--model", "z1", "--firmware-size", "1000"} << QByteArray("N6Z1") << 1000
            << 0x22;
        QTest::newRow("z3, 1023 bytes, 4100")
            << QStringList{"--model", "z3", "--firmware-size", "1023", "--firmware-version", "4100"}
            << QByteArray("N6Z3") << 1023 << 4100;
        // Six bytes are just enough for "N6FW" and the version, leaving no filler: 10 bytes in the
        // file.
        QTest::newRow("--firmware-id, 6 bytes: just the version")
            << QStringList{"--firmware-id",      "0A0B0C0D", "--firmware-size", "6",
                           "--firmware-version", "1"}
            << Hex("0A0B0C0D") << 6 << 1;
        // With fewer than 6 image bytes no version is written, so the image must not start with
        // "N6FW".
        QTest::newRow("5 bytes: no room for a version")
            << QStringList{"--firmware-size", "5"} << QByteArray("N6Z2") << 5 << -1;
        QTest::newRow("0 bytes: the identifier alone")
            << QStringList{"--firmware-size", "0"} << QByteArray("N6Z2") << 0 << -1;
    }

    void makeFirmwareWritesTheLayout() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, id);
        QFETCH(int, size);
        QFETCH(int, version);
        const QString path = dir.filePath("made.bin");
        QFile::remove(path);
        QCOMPARE(RunSim(QStringList{"--make-firmware", path} + args), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The total is the identifier plus the image: 4 + 100000 for the defaults.
        QCOMPARE(bytes.size(), 4 + size);
        QCOMPARE(bytes.left(4), id);
        if (version >= 0)
            QCOMPARE(bytes.mid(4, 6), "N6FW" + Le16(version));
        else
            QVERIFY(!bytes.mid(4).startsWith("N6FW"));
    }

    void makeFirmwareRefuses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exitCode");
        // The table expects exit code 2 when the arguments are refused, and 1 when the file cannot
        // be written.
        QTest::newRow("a version without room for it")
            << QStringList{"--firmware-size", "5", "--firmware-version", "7"} << "made.bin" << 2;
        QTest::newRow("z1 version 256")
            << QStringList{"--model", "z1", "--firmware-version", "256"} << "made.bin" << 2;
        QTest::newRow("model z4") << QStringList{"--model", "z4"} << "made.bin" << 2;
        QTest::newRow("identifier of 3 bytes")
            << QStringList{"--firmware-id", "0A0B0C"} << "made.bin" << 2;
        QTest::newRow("a folder that does not exist") << QStringList{} << "none/made.bin" << 1;
    }

    void makeFirmwareRefuses() {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(int, exitCode);
        const QString path = dir.filePath(file);
        QFile::remove(path);
        QCOMPARE(RunSim(QStringList{"--make-firmware", path} + args), exitCode);
        // No partial file may remain after a refusal.
        QVERIFY(!QFile::exists(path));
    }

    void acknowledgementFaults_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("acks");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<int>("delayMs");
        // An empty remark means no fault remark is checked for that row.
        QTest::newRow("none: one acknowledgement") << QStringList{} << 1 << "" << 0;
        QTest::newRow("--boot-dup-acks: two") << QStringList{"--boot-dup-acks"} << 2 << "" << 0;
        QTest::newRow("--boot-drop-acks 1: none")
            << QStringList{"--boot-drop-acks", "1"} << 0 << "ack 1 dropped (--boot-drop-acks)" << 0;
        QTest::newRow("--boot-drop-blocks 1: none") << QStringList{"--boot-drop-blocks", "1"} << 0
                                                    << "block 1 dropped (--boot-drop-blocks)" << 0;
        QTest::newRow("--boot-ack-delay 300: one, 300 ms late")
            << QStringList{"--boot-ack-delay", "300"} << 1 << "" << 300;
    }

    void acknowledgementFaults() {
        QFETCH(QStringList, args);
        QFETCH(int, acks);
        QFETCH(QString, remark);
        QFETCH(int, delayMs);
        QVERIFY(startSim(args));
        QVERIFY(load());
        sim.clear();
        const QByteArray block = Data(1, Payload(512));
        data.writeDatagram(block, DeviceAddress, DevicePort);
        // The block was handled: the test expects its acknowledgements to have been sent or
        // scheduled by now.
        QVERIFY(settle()); // the block was handled: its acknowledgements sent or scheduled
        QList<QByteArray> got;
        // Waits for at most `acks` acknowledgements. With 0 the loop does not run and takes no
        // time, so one arriving later would go unnoticed.
        for (QNetworkDatagram d; got.size() < acks && (d = next(data)).isValid();)
            got.append(d.data());
        QCOMPARE(got, QList<QByteArray>(acks, Ack(1)));
        // The log is polled, since a delayed acknowledgement may be logged only after it is sent.
        QTRY_COMPARE(ackLines().size(), acks);
        if (!remark.isEmpty())
            QVERIFY(remarked(Device + remark));
        if (delayMs > 0) {
            qint64 in = -1, out = -1;
            for (const SimDatagram &d : sim.datagrams()) {
                // Takes the time of the block as logged coming in and of the acknowledgement going
                // out; their difference must be at least the configured delay.
                if (d.in && d.bytes == block)
                    in = d.ms;
                else if (!d.in && d.bytes == Ack(1))
                    out = d.ms;
            }
            QVERIFY(in >= 0 && out - in >= delayMs);
        }
    }
};

// A main without a GUI application; next()'s processEvents needs the QCoreApplication it creates.
QTEST_GUILESS_MAIN(TestN6SimBoot)
#include "tst_n6sim_boot.moc"
