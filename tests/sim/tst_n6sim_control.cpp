// The simulator's control commands and --blink over loopback (.231-232 of the run's block): a
// device silenced answers nothing until it answers again, a moved device's search reply names
// its new address, a line it cannot use is refused by a remark, and a blinking device comes and
// goes on its own.

#include <LanPackets.h>
#include <SimProcess.h>
#include <TestNet.h>
#include <Unit_Public.h>

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

namespace {
const QString Mac1 = QStringLiteral("02 4E 36 00 00 01");
const QString Mac2 = QStringLiteral("02 4E 36 00 00 02");
} // namespace

class tst_n6sim_control : public QObject {
    Q_OBJECT

    // MAC -> IP of every search reply to one search from .231.
    QMap<QString, QString> Search(SimProcess &sim) {
        QUdpSocket socket;
        QMap<QString, QString> found;
        if (!socket.bind(TestAddress(231), 0))
            return found;
        socket.writeDatagram(SearchPacket(), TestAddress(232), CfgPort);
        // The simulator logged the search and its replies before the marker sent after it.
        if (!sim.waitForMarker(TestAddress(232)))
            return {{QStringLiteral("marker"), QStringLiteral("lost")}};
        const int replies = sim.sentAfterLast(
            [](const SimDatagram &d) { return d.bytes == QByteArray::fromHex("FF010102"); });
        int got = 0;
        const bool all = QTest::qWaitFor(
            [&] {
                while (socket.hasPendingDatagrams()) {
                    const QByteArray d = socket.receiveDatagram().data();
                    ++got;
                    if (IsSearchReply(d)) {
                        const SearchReplyInfo info = DecodeSearchReply(d);
                        found.insert(QString::fromLatin1(info.MAC), QString::fromLatin1(info.IP));
                    }
                }
                return got >= replies;
            },
            10000);
        if (!all)
            found.insert(QStringLiteral("replies"), QStringLiteral("missing"));
        return found;
    }

private slots:
    void commands() {
        SimProcess sim;
        QVERIFY2(sim.start({"--bind", TestIp(232), "--first-ip", TestIp(233), "--z2", "2",
                            "--no-http", "--no-data", "--control"}),
                 qPrintable(sim.errorText()));
        QCOMPARE(Search(sim).keys(), (QStringList{Mac1, Mac2}));

        QVERIFY(sim.control("silent 02:4E:36:00:00:02"));
        QVERIFY(sim.remarks().contains("control: 024E36000002 silent"));
        QCOMPARE(Search(sim).keys(), QStringList{Mac1});
        // Silent to commands too: a read of it goes unanswered.
        sim.clear();
        QUdpSocket socket;
        QVERIFY(socket.bind(TestAddress(231), 0));
        socket.writeDatagram(CmdPacket(cmdRead, Mac2.toLatin1(), "vexol", "vexol"),
                             TestAddress(232), CfgPort);
        QVERIFY(sim.waitForMarker(TestAddress(232)));
        QCOMPARE(sim.sent().size(), 0);

        QVERIFY(sim.control("answer 024E36000002"));
        QCOMPARE(Search(sim).keys(), (QStringList{Mac1, Mac2}));

        QVERIFY(sim.control("move 024E36000001 " + TestIpLatin1(234)));
        QVERIFY(sim.remarks().contains("control: 024E36000001 moved to " + TestIp(234)));
        QCOMPARE(Search(sim).value(Mac1), TestIp(234));
        QCOMPARE(Search(sim).value(Mac2), TestIp(234)); // .233 + 1: the second device's own
    }

    void refusedLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("remark");
        QTest::newRow("unknown command") << QByteArray("reboot 024E36000001") << "reboot";
        QTest::newRow("no MAC") << QByteArray("silent") << "silent MAC, answer MAC";
        QTest::newRow("MAC of no device")
            << QByteArray("silent 024E360000FF") << "no device 024E360000FF";
        QTest::newRow("no address")
            << QByteArray("move 024E36000001 10.0.0.300") << "10.0.0.300 is no IPv4 address";
    }
    void refusedLines() {
        QFETCH(QByteArray, line);
        QFETCH(QString, remark);
        SimProcess sim;
        QVERIFY2(sim.start({"--bind", TestIp(232), "--first-ip", TestIp(233), "--z2", "2",
                            "--no-http", "--no-data", "--control"}),
                 qPrintable(sim.errorText()));
        QVERIFY(sim.control(line));
        const QString got = sim.remarks().filter("control: ").value(0);
        QVERIFY2(got.startsWith("control: ignored: ") && got.contains(remark), qPrintable(got));
        QCOMPARE(Search(sim).size(), 2); // nothing changed
    }

    // --blink: silent after its period, back after the next one, by itself.
    void blink() {
        SimProcess sim;
        QVERIFY2(sim.start({"--bind", TestIp(232), "--first-ip", TestIp(233), "--z2", "2",
                            "--no-http", "--no-data", "--blink", "02-4E-36-00-00-02:1"}),
                 qPrintable(sim.errorText()));
        QVERIFY(sim.waitForRemark("control: 024E36000002 silent", 10000));
        QVERIFY(sim.waitForRemark("control: 024E36000002 answers", 10000));
    }
};

QTEST_GUILESS_MAIN(tst_n6sim_control)
#include "tst_n6sim_control.moc"
