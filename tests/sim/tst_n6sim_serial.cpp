// The simulator's serial devices seen from the cable: the test opens the pty slave n6sim prints
// (plain POSIX, raw, as a COM port would be) and writes frames built here byte by byte; the
// answers are checked byte by byte, their timing on the simulator's log.
//
// Devices: serial devices follow the LAN devices in MAC and address order; with no LAN device
// the first serial device is 02 4E 36 00 00 30 at 192.0.2.30. The one test that also reads a
// LAN device binds the simulator to .61 of the run's loopback block (TestNet.h) and sends from
// .60.

#include "SimProcess.h"
#include "TestNet.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QStringList BaseArgs = {"--bind",     TestIp(61),   "--first-mac", "02:4E:36:00:00:30",
                              "--first-ip", "192.0.2.30", "--name",      "lab"};
// No LAN Z2, so the first serial device takes the first MAC and address and its name starts
// "lab-".
const QStringList NoLan = {"--z2", "0"};

QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Adds `count` bytes starting at `from` in 8 bits, wrapping around; callers pick the span the
// frame's sum covers.
quint8 Sum(const QByteArray &bytes, int from, int count) {
    quint8 sum = 0;
    for (int i = from; i < from + count; ++i)
        sum += quint8(bytes.at(i));
    return sum;
}

// 55, the type, the image, the sum of the image (plus `sumError`).
QByteArray WriteFrame(quint8 type, const QByteArray &image, int sumError = 0) {
    // A write frame is one byte longer than lead, type and image together: a 67-byte image gives
    // 70 bytes.
    QByteArray frame = Hex("55") + char(type) + image;
    // `sumError` is added before the cast to char, so -1 on a correct sum of 0x00 gives 0xFF and
    // +1 on 0xFF gives 0x00.
    frame.append(char(Sum(image, 0, int(image.size())) + sumError));
    return frame;
}

// The reads are two bytes, lead and type; the restart carries a third byte; writes and the restart
// are answered by the single byte 4B.
const QByteArray ReadZ2 = Hex("55BD");
const QByteArray ReadMore = Hex("55C1");
const QByteArray ReadZ1 = Hex("55BC");
const QByteArray Restart = Hex("55B15A");
const QByteArray Ack = Hex("4B");

// The test's end of a serial device's line: the slave opened raw, non-blocking.
class Line {
public:
    ~Line() { close(); }
    bool open(const QString &path) {
        close();
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal; O_NONBLOCK makes
        // reads and writes return at once, so all waiting is done through poll().
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios settings;
        // When open() failed, the short circuit skips tcgetattr() and m_fd stays negative.
        if (m_fd < 0 || ::tcgetattr(m_fd, &settings) != 0)
            return false;
        ::cfmakeraw(&settings);
        // Dropping whatever is queued in either direction keeps stale bytes from an earlier use of
        // the pty out of the next answer.
        return ::tcsetattr(m_fd, TCSANOW, &settings) == 0 && ::tcflush(m_fd, TCIOFLUSH) == 0;
    }
    void close() {
        // m_fd is -1 whenever no pty is open, so close() may be called any number of times.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool write(const QByteArray &bytes) {
        qsizetype done = 0;
        QDeadlineTimer deadline(5000);
        while (done < bytes.size() && !deadline.hasExpired()) {
            // write() may take only part of the rest; `done` counts what went out and the next
            // pass sends from there.
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else
                wait(POLLOUT, 50);
        }
        // False if the deadline passed with bytes still unsent.
        return done == bytes.size();
    }
    // Whatever arrives until `count` bytes are in or the deadline passes.
    QByteArray read(int count, int timeoutMs = 5000) {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            // Polls in slices of at most 100 ms, never past the deadline; a slice without data
            // just loops to check the deadline again.
            if (!wait(POLLIN, int(qMin<qint64>(deadline.remainingTime(), 100))))
                continue;
            char buffer[512];
            // One read takes up to 512 bytes, so the result can be longer than `count` when more
            // arrives together; the callers' size checks would then fail.
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, int(n));
        }
        return got;
    }

private:
    // True only when poll() reports the descriptor ready (or in an error state); a timeout or a
    // failed poll gives false.
    bool wait(short events, int ms) {
        pollfd p{m_fd, events, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // -1 marks the line closed.
    int m_fd = -1;
};

} // namespace

class TestN6SimSerial : public QObject {
    Q_OBJECT

private:
    // The simulator's error text goes to the test log, because callers only see the false.
    bool startSim(const QStringList &extra) {
        if (!sim.start(BaseArgs + extra)) {
            qWarning() << sim.errorText();
            return false;
        }
        return true;
    }
    // value() gives an empty path for an index past the end, and open() then fails.
    bool openLine(int com = 0) { return line.open(sim.serialPorts().value(com)); }
    // A failed write returns a text no expected answer equals, so the comparison that follows
    // fails.
    QByteArray ask(const QByteArray &request, int answerSize) {
        if (!line.write(request))
            return "write failed";
        return line.read(answerSize);
    }

    SimProcess sim;
    Line line;

private slots:
    // Runs after every test function: the pty is closed before the simulator that owns it is
    // stopped.
    void cleanup() {
        line.close();
        sim.stop();
    }

    // A LAN Z2 and a serial Z2 at the same address: the serial frames carry the images a LAN
    // read gives, except for the name and the MAC inside the cloud ID.
    void readCarriesTheImagesOfTheLanRead_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("heartReg");
        QTest::newRow("firmware 4021") << "4021" << true;
        QTest::newRow("firmware 4016: zeros for heartbeat/registration") << "4016" << false;
    }

    void readCarriesTheImagesOfTheLanRead() {
        QFETCH(QString, version);
        QFETCH(bool, heartReg);
        QVERIFY(startSim({"--z2", "1", "--serial", "z2", "--first-ip", "192.0.2.30,192.0.2.30",
                          "--version", version}));
        QCOMPARE(sim.serialPorts().size(), 1);

        QUdpSocket udp;
        // Sends from .60 to the simulator at .61, the LAN device's UDP port 1500.
        QVERIFY(udp.bind(TestAddress(60), 0));
        // 0x13 is 19, the length a command without data carries; the sum covers every byte after
        // the leading FF.
        QByteArray read = Hex("FF1303 024E36000030") + QByteArray("vexol\0vexol\0", 12);
        read.append(char(Sum(read, 1, int(read.size()) - 1)));
        udp.writeDatagram(read, TestAddress(61), 1500);
        QList<QByteArray> images;
        // Firmware 4021 sends two more datagrams than 4016; only the first three are used below:
        // parameters, cloud and, with heartReg, the one compared with the heartbeat/registration
        // span.
        const int expected = heartReg ? 5 : 3;
        QDeadlineTimer deadline(5000);
        // Collects datagrams until the expected number is in or 5 s have passed, so a missing or
        // extra one shows in the count below.
        while (images.size() < expected && !deadline.hasExpired())
            if (udp.waitForReadyRead(100))
                while (udp.hasPendingDatagrams())
                    images.append(udp.receiveDatagram().data());
        QCOMPARE(images.size(), expected);
        const QByteArray param = images.at(0), cloud = images.at(1);
        // 130 bytes: the 67-byte base image followed by the 63-byte port image, as the two
        // comparisons below split it.
        QCOMPARE(param.size(), 130);

        QVERIFY(openLine());
        // 137 = 2 (lead and type) + 67 (base) + 63 (port) + 4 zero bytes + 1 sum.
        const QByteArray frame = ask(ReadZ2, 137);
        QCOMPARE(frame.size(), 137);
        // The serial device is named after the --name option, its model and its COM index; every
        // other base byte must equal the LAN image.
        QByteArray base = param.left(67);
        base.replace(21, 16, QByteArray("lab-Z2-COM0").leftJustified(16, '\0'));
        QCOMPARE(frame.left(2), ReadZ2);
        QCOMPARE(frame.mid(2, 67).toHex(' '), base.toHex(' '));
        QCOMPARE(frame.mid(69, 63).toHex(' '), param.mid(67).toHex(' '));
        QCOMPARE(frame.mid(132, 4), QByteArray(4, '\0'));
        // The sum covers bytes 2 through 135: both images and the four zero bytes, not the lead.
        QCOMPARE(quint8(frame.at(136)), Sum(frame, 2, 134));

        // 115 = 2 (lead and type) + 20 (cloud ID) + 8 (copied from the cloud image) + 85
        // (heartbeat/registration or zeros).
        const QByteArray more = ask(ReadMore, 115);
        QCOMPARE(more.size(), 115);
        QCOMPARE(more.left(2), ReadMore);
        // Cloud ID "QV" + the serial device's MAC: the one after the LAN device's.
        QCOMPARE(more.mid(2, 20), QByteArray("QV024E36000031").leftJustified(20, '\0'));
        QCOMPARE(more.mid(22, 8), cloud.mid(22, 8));
        QCOMPARE(more.mid(30).toHex(' '),
                 (heartReg ? images.at(2) : QByteArray(85, '\0')).toHex(' '));
    }

    void z2WritesAreAcknowledgedAndReadBack() {
        QVERIFY(startSim(NoLan + QStringList{"--serial", "z2"}));
        QVERIFY(openLine());
        const QByteArray factory = ask(ReadZ2, 137);
        QCOMPARE(factory.size(), 137);
        // The base image begins at frame byte 2, so image offsets here are frame offsets minus 2.
        QByteArray base = factory.mid(2, 67);
        base.replace(9, 4, Hex("630200C0")); // 192.0.2.99
        base.replace(21, 16, QByteArray("written").leftJustified(16, '\0'));
        QByteArray port = factory.mid(69, 63);
        port.replace(12, 2, Hex("E110")); // local port 4321

        // Base and port images are written with separate frame types, BE and BF, each acknowledged
        // on its own.
        QCOMPARE(ask(WriteFrame(0xBE, base), 1), Ack);
        QCOMPARE(ask(WriteFrame(0xBF, port), 1), Ack);
        const QByteArray written = ask(ReadZ2, 137);
        QCOMPARE(written.mid(2, 67).toHex(' '), base.toHex(' '));
        QCOMPARE(written.mid(69, 63).toHex(' '), port.toHex(' '));
        QCOMPARE(ask(Restart, 1), Ack);
        // The tool opens the port anew for each operation.
        line.close();
        QVERIFY(openLine());
        // The whole frame, sum included, is the same after the restart and a fresh open as right
        // after the writes.
        QCOMPARE(ask(ReadZ2, 137), written);
    }

    void z1BlockReadAndWrite_data() {
        QTest::addColumn<QString>("model");
        QTest::newRow("Z1") << "z1";
        QTest::newRow("Z3 speaks the Z1 block on the cable") << "z3";
    }

    void z1BlockReadAndWrite() {
        QFETCH(QString, model);
        QVERIFY(startSim(NoLan + QStringList{"--serial", model}));
        QVERIFY(openLine());
        // 32 bytes: lead and type, a 28-byte block, one more byte, and the sum over bytes 2
        // through 30.
        const QByteArray reply = ask(ReadZ1, 32);
        QCOMPARE(reply.size(), 32);
        QCOMPARE(reply.left(2), ReadZ1);
        QCOMPARE(quint8(reply.at(31)), Sum(reply, 2, 29));
        QByteArray block = reply.mid(2, 28);
        QCOMPARE(block.mid(6, 4), Hex("1E0200C0")); // module address: the device's 192.0.2.30

        block.replace(10, 2, Hex("E110")); // module port 4321
        block[16] = char(3);               // TCP server
        QCOMPARE(ask(WriteFrame(0xBA, block), 1), Ack);
        QCOMPARE(ask(ReadZ1, 32).mid(2, 28).toHex(' '), block.toHex(' '));
    }

    // The frame goes unanswered and changes nothing: a read right behind it gets exactly the
    // answer it got before.
    void frameIsNotAnswered_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("remark");
        // The images have the right sizes, so only the sum, the frame type or the model decides
        // that they are refused.
        const QByteArray image67(67, char(0x11)), image63(63, char(0x22)), image28(28, '\0');
        QTest::newRow("Z2: base write with a wrong sum")
            << "z2" << WriteFrame(0xBE, image67, 1) << "wrong sum";
        QTest::newRow("Z2: port write with a wrong sum")
            << "z2" << WriteFrame(0xBF, image63, -1) << "wrong sum";
        QTest::newRow("Z1: block write with a wrong sum")
            << "z1" << WriteFrame(0xBA, image28, 1) << "wrong sum";
        QTest::newRow("Z2: 55 BC is for Z1 and Z3") << "z2" << ReadZ1 << "does not answer 55 BC";
        QTest::newRow("Z2: Z1 block write")
            << "z2" << WriteFrame(0xBA, image28) << "does not answer 55 BA";
        QTest::newRow("Z1: 55 BD is for Z2") << "z1" << ReadZ2 << "does not answer 55 BD";
        QTest::newRow("Z3: 55 C1 is for Z2") << "z3" << ReadMore << "does not answer 55 C1";
        QTest::newRow("Z3: base write")
            << "z3" << WriteFrame(0xBE, image67) << "does not answer 55 BE";
        QTest::newRow("Z2: restart without its 5A")
            << "z2" << Hex("55B1A5") << "discarded 3 bytes 55B1A5";
    }

    void frameIsNotAnswered() {
        QFETCH(QString, model);
        QFETCH(QByteArray, frame);
        QFETCH(QString, remark);
        QVERIFY(startSim(NoLan + QStringList{"--serial", model}));
        QVERIFY(openLine());
        // Z1 and Z3 both answer 55 BC, so every model but the Z2 is checked with the Z1 read.
        const QByteArray read = model == "z2" ? ReadZ2 : ReadZ1;
        const int size = model == "z2" ? 137 : 32;
        const QByteArray before = ask(read, size);
        QCOMPARE(before.size(), size);
        QVERIFY(sim.waitForSerialOut(0, 1)); // its log line is in before the clear

        // After the clear, the serial log holds only what follows, so exactly one answer proves
        // that the refused frame got none.
        sim.clear();
        // Frame and read go out in one write: the read must still be recognised after the refused
        // bytes and must get the same answer byte for byte.
        QCOMPARE(ask(frame + read, size).toHex(' '), before.toHex(' '));
        QVERIFY(sim.waitForSerialOut(0, 1));
        QCOMPARE(sim.serialOut(0).size(), 1);
        QVERIFY2(sim.waitForRemark(remark), qPrintable(sim.remarks().join('\n')));
    }

    void framesAreAssembledFromAnyPieces_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<int>("answerSize");
        QTest::addColumn<QString>("remark");
        // 67 bytes of 5A give a 70-byte frame whose sum is 67 × 0x5A = 6030, which is 0x8E in 8
        // bits.
        const QByteArray baseWrite = WriteFrame(0xBE, QByteArray(67, char(0x5A)));
        QList<QByteArray> bytes;
        for (const char byte : baseWrite)
            bytes.append(QByteArray(1, byte));
        QTest::newRow("a base write byte by byte")
            << bytes << QList<QByteArray>{baseWrite} << 1 << QString();
        QTest::newRow("a read cut after its lead") << QList<QByteArray>{Hex("55"), Hex("BD")}
                                                   << QList<QByteArray>{ReadZ2} << 137 << QString();
        QTest::newRow("two reads in one write")
            << QList<QByteArray>{ReadZ2 + ReadMore} << QList<QByteArray>{ReadZ2, ReadMore}
            << 137 + 115 << QString();
        // 00 13, then 55 00 (no frame type), AA, then 55 55 (the first lead starts nothing).
        QTest::newRow("garbage before a read")
            << QList<QByteArray>{Hex("00135500AA55") + ReadZ2} << QList<QByteArray>{ReadZ2} << 137
            << "discarded 6 bytes 00135500AA55";
    }

    void framesAreAssembledFromAnyPieces() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<QByteArray>, frames);
        QFETCH(int, answerSize);
        QFETCH(QString, remark);
        QVERIFY(startSim(NoLan + QStringList{"--serial", "z2"}));
        QVERIFY(openLine());
        for (const QByteArray &piece : pieces) {
            QVERIFY(line.write(piece));
            QThread::msleep(2); // lets the device read each piece on its own
        }
        // The byte-by-byte base write is answered by the single Ack; reads wait for their whole
        // answer.
        QCOMPARE(line.read(answerSize).size(), answerSize);
        // The serial-in log holds the frames the device assembled, so the comparison shows exactly
        // how the pieces were joined or split, with the garbage left out.
        QVERIFY(sim.waitForSerialIn(0, int(frames.size())));
        QList<QByteArray> assembled;
        for (const SimDatagram &d : sim.serialIn(0))
            assembled.append(d.bytes);
        QCOMPARE(assembled, frames);
        if (!remark.isEmpty())
            QVERIFY2(sim.waitForRemark(remark), qPrintable(sim.remarks().join('\n')));
    }

    // Without the discard, the read would become the rest of the base write and go unanswered.
    void incompleteFrameIsDiscarded() {
        QVERIFY(startSim(NoLan + QStringList{"--serial", "z2"}));
        QVERIFY(openLine());
        // Twelve bytes of a base write that needs 70; nothing completes it, so the simulator has
        // to give up on it by itself.
        QVERIFY(line.write(Hex("55BE") + QByteArray(10, char(0x33))));
        // Up to 10 s, because the discard comes only after the simulator stops waiting for the
        // rest of the frame.
        QVERIFY2(sim.waitForRemark("discarded 12 bytes 55BE3333", 10000),
                 qPrintable(sim.remarks().join('\n')));
        QCOMPARE(ask(ReadZ2, 137).left(2), ReadZ2);
    }

    void stateKeepsSerialWrites() {
        QTemporaryDir dir;
        const QString file = dir.filePath("devices.json");
        const QStringList args = NoLan + QStringList{"--serial", "z2", "--state", file};
        // Reads the state file as saved at that moment and returns the first four name bytes
        // (image offset 21) of the device's "stored" or "running" parameter image, decoded from
        // hex.
        const auto stateName = [&file](const char *set) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return QByteArray("no state file");
            const QJsonObject device =
                QJsonDocument::fromJson(f.readAll())["devices"]["024E36000030"].toObject();
            const QString param = device[QLatin1String(set)]["param"].toString();
            return QByteArray::fromHex(param.toLatin1()).mid(21, 4);
        };
        QVERIFY(startSim(args));
        QVERIFY(openLine());
        QByteArray base = ask(ReadZ2, 137).mid(2, 67);
        base.replace(21, 16, QByteArray("kept").leftJustified(16, '\0'));
        QCOMPARE(ask(WriteFrame(0xBE, base), 1), Ack);
        // Stored, not yet running; the restart makes it running.
        QCOMPARE(stateName("stored"), QByteArray("kept"));
        // The running image still carries the factory name, whose first four bytes are "lab-".
        QCOMPARE(stateName("running"), QByteArray("lab-"));
        QCOMPARE(ask(Restart, 1), Ack);
        QCOMPARE(stateName("running"), QByteArray("kept"));
        line.close();
        sim.stop();

        QVERIFY(startSim(args));
        QVERIFY(openLine());
        // 2 + 21 is the name's offset in the frame; the fifth byte, a NUL, shows that the name
        // ends after "kept".
        QCOMPARE(ask(ReadZ2, 137).mid(2 + 21, 5), QByteArray("kept\0", 5));
    }

    void linksNameThePtysAndGoAway() {
        QTemporaryDir dir;
        const QString first = dir.filePath("com-z2"), second = dir.filePath("com-z1");
        // A dangling link whose target does not exist stands at the path before the simulator
        // starts.
        QVERIFY(QFile::link(dir.filePath("gone"), first)); // an old link is replaced
        QVERIFY(startSim(NoLan + QStringList{"--serial", "z2", "--serial-link", first, "--serial",
                                             "z1", "--serial-link", second}));
        QCOMPARE(sim.serialPorts().size(), 2);
        QCOMPARE(QFileInfo(first).symLinkTarget(), sim.serialPorts().at(0));
        QCOMPARE(QFileInfo(second).symLinkTarget(), sim.serialPorts().at(1));
        QVERIFY(line.open(first));
        QCOMPARE(ask(ReadZ2, 137).left(2), ReadZ2);
        QVERIFY(line.open(second));
        QCOMPARE(ask(ReadZ1, 32).left(2), ReadZ1);
        // Each device's frames are logged under its own index.
        QVERIFY(sim.waitForSerialIn(1, 1));
        // Device 0 received exactly its one read; device 1's read went to its own log.
        QCOMPARE(sim.serialIn(0).size(), 1);
        QCOMPARE(sim.serialIn(1).first().bytes, ReadZ1);
        line.close();
        sim.stop();
        // Stopping the simulator removes both links.
        QVERIFY(!QFileInfo(first).isSymLink());
        QVERIFY(!QFileInfo(second).isSymLink());
    }

    // A second simulator asked for a link that a running one serves refuses and ends; the
    // first one's link still names its pty and answers, also after the second has ended.
    void aSecondSimulatorLeavesARunningOnesLink() {
        QTemporaryDir dir;
        const QString link = dir.filePath("com-z2");
        QVERIFY(startSim(NoLan + QStringList{"--serial", "z2", "--serial-link", link}));
        const QString pty = sim.serialPorts().value(0);
        QCOMPARE(QFileInfo(link).symLinkTarget(), pty);
        QProcess second;
        // The same base arguments and link path as the running simulator.
        second.start(SimProcess::program(),
                     BaseArgs + NoLan + QStringList{"--serial", "z2", "--serial-link", link});
        QVERIFY(second.waitForFinished(10000));
        // Exit code 1 with the refusal text; the running simulator's link must be untouched.
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(second.readAllStandardError())
                    .contains("served by another running simulator"));
        QCOMPARE(QFileInfo(link).symLinkTarget(), pty);
        QVERIFY(line.open(link));
        QCOMPARE(ask(ReadZ2, 137).left(2), ReadZ2);
        line.close();
        // Once the first has ended, its link and lock are gone and the path is free again.
        sim.stop();
        QVERIFY(!QFileInfo(link).isSymLink());
        // The lock kept beside the link is removed too, so a new start can take the path.
        QVERIFY(!QFileInfo::exists(link + ".lock"));
        QVERIFY(startSim(NoLan + QStringList{"--serial", "z2", "--serial-link", link}));
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.serialPorts().value(0));
    }

    void argumentsAreRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Argument errors end with code 2; the refused link over a regular file ends with code 1.
        QTest::newRow("unknown model") << QStringList{"--serial", "z4"} << 2 << "--serial";
        QTest::newRow("link without a device")
            << QStringList{"--serial", "z2", "--serial-link", "a", "--serial-link", "b"} << 2
            << "--serial-link";
        QTest::newRow("link over a regular file")
            << QStringList{"--serial", "z2", "--serial-link", "FILE"} << 1
            << "is not a symbolic link";
    }

    void argumentsAreRefused() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QFile file(dir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // FILE stands for the path of the regular file just created, which must still exist after
        // the refusal.
        args.replaceInStrings(QStringLiteral("FILE"), file.fileName());
        QProcess process;
        process.start(SimProcess::program(), BaseArgs + NoLan + args);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), exitCode);
        QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).contains(message));
        QVERIFY(QFileInfo(file.fileName()).isFile());
    }

    void splitAnswerLeavesInTwoBursts() {
        QVERIFY(startSim(NoLan + QStringList{"--serial", "z2", "--serial-split"}));
        QVERIFY(openLine());
        const QByteArray answer = ask(ReadZ2, 137);
        QCOMPARE(answer.left(2), ReadZ2);
        QVERIFY(sim.waitForSerialOut(0, 2));
        const QList<SimDatagram> bursts = sim.serialOut(0);
        QCOMPARE(bursts.size(), 2);
        QCOMPARE(bursts.at(0).bytes + bursts.at(1).bytes, answer);
        QVERIFY(!bursts.at(0).bytes.isEmpty() && !bursts.at(1).bytes.isEmpty());
        // Longer than the tool's 50 ms idle gap by far: the tool sees two chunks.
        QVERIFY2(bursts.at(1).ms - bursts.at(0).ms >= 100,
                 qPrintable(QString::number(bursts.at(1).ms - bursts.at(0).ms)));
        QCOMPARE(ask(Restart, 1), Ack); // one byte stays whole
    }

    void delayHoldsTheAnswerBack() {
        QVERIFY(startSim(NoLan + QStringList{"--serial", "z1", "--serial-delay", "600"}));
        QVERIFY(openLine());
        QCOMPARE(ask(ReadZ1, 32).size(), 32);
        QVERIFY(sim.waitForSerialOut(0, 1));
        // Time from the request's arrival to the answer's departure, both from the simulator's
        // log.
        const qint64 late = sim.serialOut(0).first().ms - sim.serialIn(0).first().ms;
        QVERIFY2(late >= 600, qPrintable(QString::number(late)));
    }

    void badSumSpoilsTheZ1Reply() {
        QVERIFY(startSim(NoLan + QStringList{"--serial", "z1", "--serial-bad-sum"}));
        QVERIFY(openLine());
        const QByteArray reply = ask(ReadZ1, 32);
        QCOMPARE(reply.size(), 32);
        // The sum is one above the correct sum of bytes 2 through 30, wrapped to 8 bits.
        QCOMPARE(quint8(reply.at(31)), quint8(Sum(reply, 2, 29) + 1));
    }
};

QTEST_GUILESS_MAIN(TestN6SimSerial)
#include "tst_n6sim_serial.moc"
