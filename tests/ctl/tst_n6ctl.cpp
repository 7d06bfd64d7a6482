// n6ctl as a script sees it: its output, JSON and exit codes, and what n6sim received.
//
// The same suite runs on loopback (the tool on .30 of the run's block, TestNet.h, n6sim on .31,
// unicast replies) and in the network lab (real broadcast; the first Z2 device sits at
// 198.51.100.7, a subnet the PC has no route to, so it can only answer by broadcast).

#include <CtlRun.h>
#include <SimProcess.h>
#include <TestNet.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString FarZ2 = "024E36000001"; // Z2-1: in the lab the device in the other subnet
const QString Z2 = "024E36000002";
const QString Z3 = "024E36000003";
const QString Z1 = "024E36000004";

bool inLab() {
    return !qEnvironmentVariableIsEmpty("N6_SIM_NETNS");
}

QStringList simArgs(const QStringList &extra) {
    QStringList args{"--z2", "2", "--z3", "1", "--z1", "1"};
    if (inLab())
        args << "--first-ip"
             << "198.51.100.7,192.0.2.11";
    else
        args << "--bind" << TestIp(31) << "--first-ip" << TestIp(31) << "--reply"
             << "unicast";
    return args + extra;
}

using Run = CtlResult;

Run n6ctl(const QStringList &args) {
    QList<QPair<QString, QString>> env{{"N6_PAUSE_SCALE", "0.02"}};
    if (!inLab())
        env << qMakePair(QStringLiteral("N6_BIND"), TestIp(30))
            << qMakePair(QStringLiteral("N6_BROADCAST"), TestIp(31));
    return RunCtl(QStringLiteral(N6CTL_PATH), args, env, 30000);
}

// The commands the devices received (searches left out).
QList<SimDatagram> receivedCommands(const SimProcess &sim) {
    QList<SimDatagram> out;
    for (const SimDatagram &d : sim.received())
        if (d.bytes != QByteArray::fromHex("FF010102"))
            out << d;
    return out;
}

// The same once everything n6ctl sent is in the simulator's log: n6ctl has ended, so its
// datagrams were queued at the simulator's sockets before a marker sent now. The marker goes
// where n6ctl's datagrams went: the simulator's address on loopback, the broadcast in the lab.
// False when the marker did not come back: then the log may miss some of them.
bool commands(SimProcess &sim, QList<SimDatagram> &out) {
    const QStringList args = simArgs({});
    const int bind = int(args.indexOf("--bind"));
    const QHostAddress to(bind >= 0 ? args.at(bind + 1) : QStringLiteral("255.255.255.255"));
    const QString labPc = qEnvironmentVariable("N6_BIND").section(',', 0, 0);
    const QHostAddress from = inLab() ? QHostAddress(labPc) : QHostAddress(QHostAddress::AnyIPv4);
    out.clear();
    if (!sim.waitForMarker(to, {1500, 1901}, from))
        return false;
    out = receivedCommands(sim);
    return true;
}

const char MarkerLost[] = "the simulator did not log the marker: what n6ctl sent is unknown";

} // namespace

class tst_n6ctl : public QObject {
    Q_OBJECT
private slots:
    void searchLists();
    void emptySearchHint_data();
    void emptySearchHint();
    void readPrintsEveryReply();
    void readCommandBytes();
    void exitCodes_data();
    void exitCodes();
    void writeRunsTheSequence();
    void writeFailsPartWay_data();
    void writeFailsPartWay();
    void writeFromJsonFile();
    void restartAndReset_data();
    void restartAndReset();
    void z1ReadAndWrite();
    void readNamesListCodes_data();
    void readNamesListCodes();
};

void tst_n6ctl::searchLists() {
    SimProcess sim;
    QVERIFY2(sim.start(simArgs({})), qPrintable(sim.errorText()));
    const Run plain = n6ctl({"search", "--timeout", "3000"});
    QCOMPARE(plain.exitCode, 0);
    const QList<QByteArray> lines = plain.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(plain.out.contains("\t02 4E 36 00 00 01\t4021\tZ2"));
    QVERIFY(plain.out.contains("N6-Z3-1\t02 4E 36 00 00 03\t4021\tZ3"));
    QVERIFY(plain.out.contains("\t02 4E 36 00 00 04\t2.1\tZ1"));
    if (inLab())
        QVERIFY(plain.out.contains("198.51.100.7\tN6-Z2-1\t"));

    const Run json = n6ctl({"search", "--json", "--timeout", "3000"});
    QCOMPARE(json.exitCode, 0);
    const QJsonArray list = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(list.size(), 4);
    QStringList models;
    for (const QJsonValue &v : list)
        models << v.toObject().value("Model").toString();
    models.sort();
    QCOMPARE(models, (QStringList{"Z1", "Z2", "Z2", "Z3"}));
}

// A search that finds nothing says on stderr where it looked and how to reach the demo's
// devices; stdout stays what scripts parse. Its own addresses: the tool on .105, the search to
// .106, where a simulator plays one device or none.
void tst_n6ctl::emptySearchHint_data() {
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("json");
    QTest::newRow("nothing answers, text") << false << false;
    QTest::newRow("nothing answers, json") << false << true;
    QTest::newRow("a device answers, text: no hint") << true << false;
    QTest::newRow("a device answers, json: no hint") << true << true;
}

void tst_n6ctl::emptySearchHint() {
    QFETCH(bool, device);
    QFETCH(bool, json);
    if (inLab())
        QSKIP("uses loopback addresses of its own");
    SimProcess sim;
    if (device)
        QVERIFY2(sim.start({"--bind", TestIp(106), "--first-ip", TestIp(106), "--reply", "unicast",
                            "--no-http"}),
                 qPrintable(sim.errorText()));
    QStringList args{"search",    "--bind",    TestIp(105), "--broadcast",
                     TestIp(106), "--timeout", "500"};
    if (device) // the device must be listed: time enough on a loaded machine
        args[args.indexOf("--timeout") + 1] = QStringLiteral("3000");
    if (json)
        args << "--json";
    const Run r = n6ctl(args);
    // Nothing found is no success: scripts tell it by the exit code.
    QCOMPARE(r.exitCode, device ? 0 : 2);
    if (json) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, r.out.constData());
        QCOMPARE(doc.array().size(), device ? 1 : 0);
    } else {
        QCOMPARE(r.out.count('\n'), device ? 1 : 0);
    }
    if (device) {
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        return;
    }
    const QString err = QString::fromLocal8Bit(r.err);
    QVERIFY2(err.contains("no device answered the search sent from " + TestIp(105) + " to " +
                          TestIp(106) + " port 1500 within 500 ms"),
             r.err.constData());
    // The addresses scripts/run --demo gives the tool (its N6_BIND and N6_BROADCAST).
    QVERIFY2(err.contains("N6_BIND=127.0.0.2 N6_BROADCAST=127.0.0.1 n6ctl search"),
             r.err.constData());
    QCOMPARE(r.err.count('\n'), 2);
    QVERIFY(!r.out.contains("n6ctl"));
}

void tst_n6ctl::readPrintsEveryReply() {
    SimProcess sim;
    QVERIFY2(sim.start(simArgs({})), qPrintable(sim.errorText()));
    const Run r = n6ctl({"read", FarZ2, "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    for (const char *section : {"device", "base", "port", "cloud", "heartreg", "httpd", "modbus"})
        QVERIFY2(o.contains(section), section);
    QCOMPARE(o["base"]["ModName"].toString(), QStringLiteral("N6-Z2-1"));
    QCOMPARE(o["modbus"]["Length"].toInt(), 4);
    QCOMPARE(o["device"]["Model"].toString(), QStringLiteral("Z2"));

    const Run z3 = n6ctl({"read", Z3});
    QCOMPARE(z3.exitCode, 0);
    QVERIFY(z3.out.contains("port.UARTLength = "));
    QVERIFY(!z3.out.contains("port.HttpdMethod"));
}

// The read command of a device with empty credentials, byte for byte.
void tst_n6ctl::readCommandBytes() {
    SimProcess sim;
    QVERIFY2(
        sim.start(simArgs({"--first-mac", "00 11 22 33 44 55", "--user", "", "--password", ""})),
        qPrintable(sim.errorText()));
    const Run r = n6ctl({"read", "00:11:22:33:44:55", "--user", "", "--password", ""});
    QCOMPARE(r.exitCode, 0);
    QList<SimDatagram> got;
    QVERIFY2(commands(sim, got), MarkerLost);
    QVERIFY(!got.isEmpty());
    QCOMPARE(got.first().bytes,
             QByteArray::fromHex("FF1303001122334455") + QByteArray(12, '\0') + '\x15');
    QCOMPARE(got.first().localPort, quint16(1500));
}

void tst_n6ctl::exitCodes_data() {
    QTest::addColumn<QStringList>("simExtra");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("no command -> 1") << QStringList() << QStringList() << 1 << "no command";
    QTest::newRow("MAC of four digits -> 1")
        << QStringList() << QStringList{"read", "0011"} << 1 << "is not a MAC address";
    QTest::newRow("no device with that MAC -> 2")
        << QStringList() << QStringList{"read", "024E360000FF", "--timeout", "500"} << 2
        << "no device with MAC 024E360000FF";
    QTest::newRow("unknown field -> 3")
        << QStringList() << QStringList{"write", Z2, "Bogus=1"} << 3 << "Bogus=1: unknown field";
    QTest::newRow("bad address -> 3")
        << QStringList() << QStringList{"write", Z2, "base.StaticIP=300.1.1.1"} << 3
        << "must be a dotted IPv4 address";
    QTest::newRow("ambiguous key -> 3") << QStringList() << QStringList{"write", Z2, "ModbusTCP=1"}
                                        << 3 << "ambiguous, say port.ModbusTCP or modbus.ModbusTCP";
    QTest::newRow("field not written to Z3 -> 3")
        << QStringList() << QStringList{"write", Z3, "DNS=1.1.1.1"} << 3
        << "not written to Z3 devices";
    QTest::newRow("cloud field without cloud registration -> 3")
        << QStringList() << QStringList{"write", Z2, "DeviceID=abc"} << 3 << "registration type";
    QTest::newRow("password refused -> 4")
        << QStringList() << QStringList{"read", Z2, "--password", "nope"} << 4
        << "refused the user name or password";
    QTest::newRow("password refused on restart -> 4")
        << QStringList() << QStringList{"restart", FarZ2, "--user", "x"} << 4
        << "restart: the device refused";
    QTest::newRow("read not answered -> 5")
        << QStringList{"--mute-commands"} << QStringList{"read", Z2, "--timeout", "700"} << 5
        << "read: device 02 4E 36 00 00 02 did not answer";
    QTest::newRow("restart not answered -> 5")
        << QStringList{"--mute-commands"} << QStringList{"restart", Z3, "--timeout", "700"} << 5
        << "restart: the device did not answer";
    QTest::newRow("checksum complaint -> 6")
        << QStringList{"--bad-checksum"} << QStringList{"read", Z2} << 6 << "checksum complaint";
}

void tst_n6ctl::exitCodes() {
    QFETCH(QStringList, simExtra);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    SimProcess sim;
    QVERIFY2(sim.start(simArgs(simExtra)), qPrintable(sim.errorText()));
    const Run r = n6ctl(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(stderrHas.toUtf8()), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1); // one clear line
    if (exitCode == 3) {
        // Nothing but the search and the read reached the devices.
        QList<SimDatagram> got;
        QVERIFY2(commands(sim, got), MarkerLost);
        for (const SimDatagram &d : got)
            QCOMPARE(int(quint8(d.bytes.at(2))), 0x03);
    }
}

void tst_n6ctl::writeRunsTheSequence() {
    SimProcess sim;
    QVERIFY2(sim.start(simArgs({})), qPrintable(sim.errorText()));
    const Run w =
        n6ctl({"write", FarZ2, "ModName=ctl-written", "WorkMode=4", "httpd.URL=/ctl", "--json"});
    QCOMPARE(w.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(w.out).object();
    QCOMPARE(o["result"].toString(), QStringLiteral("ok"));
    QStringList steps;
    for (const QJsonValue &s : o["steps"].toArray()) {
        steps << s["name"].toString();
        QCOMPARE(s["answer"].toString(), QStringLiteral("K"));
    }
    QCOMPARE(steps.join(','),
             QStringLiteral("base,port,heartreg,httpd-url,httpd-header,modbus,restart"));

    // On the wire: the read, then the blocks in order with a 4-byte Modbus block.
    QList<SimDatagram> got;
    QVERIFY2(commands(sim, got), MarkerLost);
    QCOMPARE(got.size(), 8);
    const QList<int> cmds{0x03, 0x05, 0x06, 0x21, 0x22, 0x23, 0x24, 0x02};
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(int(quint8(got.at(i).bytes.at(2))), cmds.at(i));
    QCOMPARE(got.at(6).bytes.size(), 22 + 4);

    const Run r = n6ctl({"read", FarZ2, "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject after = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(after["base"]["ModName"].toString(), QStringLiteral("ctl-written"));
    QCOMPARE(after["port"]["WorkMode"].toInt(), 4);
    QCOMPARE(after["httpd"]["URL"].toString(), QStringLiteral("/ctl"));
}

// The device takes the read and the base block, then fails at the port block: the write says
// so in its exit code, its one line on stderr and the step list, and the blocks after the
// failing one still go out (the sequence does not stop at an answer).
void tst_n6ctl::writeFailsPartWay_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<QString>("portAnswer");
    QTest::newRow("port block refused -> 6")
        << "06:refuse" << 6 << "write: the device reported an error"
        << "E";
    QTest::newRow("port block answered with a checksum complaint -> 6")
        << "06:checksum" << 6 << "write: the device reported an error"
        << "checksum";
    // The answers carry no MAC and count in order: with one missing, the port step shows the
    // next block's answer and the last step has none.
    QTest::newRow("port block unanswered -> 5")
        << "06:mute" << 5 << "write: the device did not answer"
        << "K";
}

void tst_n6ctl::writeFailsPartWay() {
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    QFETCH(QString, portAnswer);
    SimProcess sim;
    QVERIFY2(sim.start(simArgs({"--fault", fault})), qPrintable(sim.errorText()));
    const Run w = n6ctl({"write", Z2, "ModName=part-way", "--json"});
    QCOMPARE(w.exitCode, exitCode);
    QVERIFY2(w.err.contains(stderrHas.toUtf8()), w.err.constData());
    QCOMPARE(w.err.count('\n'), 1);
    const QJsonObject o = QJsonDocument::fromJson(w.out).object();
    QCOMPARE(o["result"].toString(), QStringLiteral("failed"));
    const QJsonArray steps = o["steps"].toArray();
    QCOMPARE(steps.size(), 5); // base, port, heartreg, modbus, restart
    QCOMPARE(steps.at(0)["answer"].toString(), QStringLiteral("K"));
    QCOMPARE(steps.at(1)["answer"].toString(), portAnswer);
    if (exitCode == 5)
        QVERIFY(steps.at(4)["answer"].isNull());
    // Every block went out, in order.
    QList<SimDatagram> got;
    QVERIFY2(commands(sim, got), MarkerLost);
    QByteArray codes;
    for (const SimDatagram &d : got)
        codes.append(d.bytes.at(2));
    QCOMPARE(codes.toHex(), QByteArray("0305062124"
                                       "02"));
}

void tst_n6ctl::writeFromJsonFile() {
    SimProcess sim;
    QVERIFY2(sim.start(simArgs({})), qPrintable(sim.errorText()));
    const Run r = n6ctl({"read", Z2, "--json"});
    QCOMPARE(r.exitCode, 0);
    QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QJsonObject port = o["port"].toObject();
    port["LocalPort"] = 30000;
    o["port"] = port;
    QTemporaryDir dir;
    const QString path = dir.filePath("dev.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(o).toJson());
    file.close();

    const Run w = n6ctl({"write", Z2, "--from", path});
    QCOMPARE(w.exitCode, 0);
    QVERIFY(w.out.contains("restart: ACK"));
    const Run again = n6ctl({"read", Z2, "--json"});
    const QJsonObject after = QJsonDocument::fromJson(again.out).object();
    QCOMPARE(after["port"]["LocalPort"].toInt(), 30000);
}

void tst_n6ctl::restartAndReset_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("port");
    QTest::newRow("restart Z2 -> 02 to 1500") << "restart" << FarZ2 << 0x02 << 1500;
    QTest::newRow("restart Z3 -> 02 to 1500") << "restart" << Z3 << 0x02 << 1500;
    QTest::newRow("reset Z2 -> 0B to 1500") << "reset" << Z2 << 0x0B << 1500;
    QTest::newRow("reset Z3 -> 0B to 1901") << "reset" << Z3 << 0x0B << 1901;
}

void tst_n6ctl::restartAndReset() {
    QFETCH(QString, command);
    QFETCH(QString, mac);
    QFETCH(int, cmd);
    QFETCH(int, port);
    SimProcess sim;
    QVERIFY2(sim.start(simArgs({})), qPrintable(sim.errorText()));
    const Run r = n6ctl({command, mac});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), (command + ": ACK").toUtf8());
    QList<SimDatagram> got;
    QVERIFY2(commands(sim, got), MarkerLost);
    QCOMPARE(got.size(), 1);
    QCOMPARE(int(quint8(got.at(0).bytes.at(2))), cmd);
    QCOMPARE(int(got.at(0).localPort), port);
}

void tst_n6ctl::z1ReadAndWrite() {
    SimProcess sim;
    QVERIFY2(sim.start(simArgs({})), qPrintable(sim.errorText()));
    const Run r = n6ctl({"read", Z1});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("device.Model = Z1"));
    QVERIFY(r.out.contains("z1.DePort = 8234"));

    const Run w = n6ctl({"write", Z1, "DePort=9000"});
    QCOMPARE(w.exitCode, 0);
    QList<SimDatagram> got;
    QVERIFY2(commands(sim, got), MarkerLost);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).bytes.size(), 40);
    QCOMPARE(got.at(0).bytes.mid(6, 6), QByteArray("738296"));
    QTRY_VERIFY(n6ctl({"read", Z1}).out.contains("z1.DePort = 9000"));
}

// read's text lines follow a list field's code with its name as the device's page lists it;
// fields that are no list (data bits of Z2/Z3, ports) show the bare number, and --json keeps
// the codes. Rows with assignments write them first and read what the device then holds.
void tst_n6ctl::readNamesListCodes_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("Z2 factory") << Z2 << QStringList()
                                << QStringList{"port.Parity = 1 (none)",
                                               "port.FlowControl = 1 (none)",
                                               "port.WorkMode = 1 (TCP client)",
                                               "port.ModbusTCP = 0 (none)",
                                               "port.HttpdMethod = 0 (GET)",
                                               "port.TCPStyle = 1 (transparent)",
                                               "port.DataBits = 8",
                                               "port.StopBits = 1",
                                               "port.TCPSvrCount = 4"};
    QTest::newRow("Z2 written") << Z2
                                << QStringList{"port.Parity=2", "port.FlowControl=5",
                                               "port.WorkMode=4", "port.HttpdMethod=1"}
                                << QStringList{"port.Parity = 2 (odd)",
                                               "port.FlowControl = 5 (RS485)",
                                               "port.WorkMode = 4 (HTTPD client)",
                                               "port.HttpdMethod = 1 (POST)"};
    QTest::newRow("Z2 space parity, hardware flow, UDP server")
        << Z2 << QStringList{"port.Parity=5", "port.FlowControl=3", "port.WorkMode=2"}
        << QStringList{"port.Parity = 5 (space)", "port.FlowControl = 3 (hardware)",
                       "port.WorkMode = 2 (UDP server)"};
    QTest::newRow("Z3 UDP") << Z3 << QStringList{"port.WorkMode=0"}
                            << QStringList{"port.WorkMode = 0 (UDP)"};
    QTest::newRow("Z1 written")
        << Z1 << QStringList{"z1.Parity=1", "z1.StopBits=1", "z1.DataBits=2", "z1.WorkMode=3"}
        << QStringList{"z1.Parity = 1 (odd)", "z1.StopBits = 1 (2 stop bits)",
                       "z1.DataBits = 2 (7 bits)", "z1.WorkMode = 3 (TCP server)"};
}

void tst_n6ctl::readNamesListCodes() {
    QFETCH(QString, mac);
    QFETCH(QStringList, assignments);
    QFETCH(QStringList, lines);
    SimProcess sim;
    QVERIFY2(sim.start(simArgs({})), qPrintable(sim.errorText()));
    if (!assignments.isEmpty()) {
        const Run w = n6ctl(QStringList{"write", mac} + assignments);
        QVERIFY2(w.exitCode == 0, w.err.constData());
    }
    // The written settings become the device's own as it restarts: read until they show.
    Run r;
    QTRY_VERIFY_WITH_TIMEOUT((r = n6ctl({"read", mac})).exitCode == 0 &&
                                 r.out.contains(lines.first().toUtf8() + '\n'),
                             20000);
    const QStringList got = QString::fromUtf8(r.out).split('\n');
    const Run j = n6ctl({"read", mac, "--json"});
    QCOMPARE(j.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(j.out).object();
    static const QRegularExpression line(R"(^(\w+)\.(\w+) = (-?\d+)( \(.+\))?$)");
    for (const QString &want : lines) {
        QVERIFY2(got.contains(want), qPrintable(want + " not in:\n" + QString::fromUtf8(r.out)));
        const QRegularExpressionMatch m = line.match(want);
        QVERIFY(m.hasMatch());
        const QJsonValue code = json[m.captured(1)][m.captured(2)];
        QVERIFY2(code.isDouble(), qPrintable(want)); // a bare number, no name
        QCOMPARE(code.toInt(), m.captured(3).toInt());
    }
}

QTEST_GUILESS_MAIN(tst_n6ctl)
#include "tst_n6ctl.moc"
