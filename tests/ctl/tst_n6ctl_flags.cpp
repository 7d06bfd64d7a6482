// What n6ctl says about the network beyond the device list, against n6sim (the tool on .227 of
// the run's block, the simulator on .228): two Z2 devices answering with one address (.229), a
// Z2 outside the binding's subnet (192.168.0.7; the binding is on loopback, 127.0.0.0/8) and a
// Z3 of its own (.230). search and export carry the flags; write warns and needs --force;
// search --watch prints a line per change until it is stopped.

#include <CtlRun.h>
#include <FleetCsv.h>
#include <FleetSheet.h>
#include <SimProcess.h>
#include <TestNet.h>
#include <Unit_Public.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

const QString Dup1 = QStringLiteral("02 4E 36 00 00 01");
const QString Dup2 = QStringLiteral("02 4E 36 00 00 02");
const QString Far = QStringLiteral("02 4E 36 00 00 03");
const QString Own = QStringLiteral("02 4E 36 00 00 04");

QList<QPair<QString, QString>> Env() {
    return {{"N6_BIND", TestIp(227)}, {"N6_BROADCAST", TestIp(228)}, {"N6_PAUSE_SCALE", "0.02"}};
}

CtlResult Ctl(const QStringList &args) {
    return RunCtl(QStringLiteral(N6CTL_PATH), args, Env(), 30000);
}

bool IsWrite(const SimDatagram &d) {
    return d.in && d.bytes.size() > 2 && quint8(d.bytes[0]) == 0xFF &&
           d.bytes != QByteArray::fromHex("FF010102") && quint8(d.bytes[2]) != cmdRead;
}

} // namespace

class tst_n6ctl_flags : public QObject {
    Q_OBJECT

    SimProcess sim;

    // What n6ctl sent is all in the simulator's log once a marker sent now came back.
    QList<SimDatagram> Writes() {
        if (!sim.waitForMarker(TestAddress(228)))
            return {SimDatagram()}; // a marker lost: never "nothing sent"
        QList<SimDatagram> out;
        for (const SimDatagram &d : sim.received())
            if (IsWrite(d))
                out << d;
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY2(sim.start({"--bind", TestIp(228), "--first-ip",
                            TestIp(229) + ',' + TestIp(229) + ",192.168.0.7," + TestIp(230), "--z2",
                            "3", "--z3", "1", "--no-http", "--no-data", "--control"}),
                 qPrintable(sim.errorText()));
    }
    void init() { sim.clear(); }

    void searchCarriesTheFlags() {
        const CtlResult table = Ctl({"search", "--timeout", "3000"});
        QCOMPARE(table.exitCode, 0);
        QVERIFY2(table.out.contains(TestIpLatin1(229) + "\tN6-Z2-1\t" + Dup1.toLatin1() +
                                    "\t4021\tZ2\tduplicate-address\n"),
                 table.out.constData());
        QVERIFY(table.out.contains(Dup2.toLatin1() + "\t4021\tZ2\tduplicate-address\n"));
        QVERIFY(table.out.contains("192.168.0.7\tN6-Z2-3\t" + Far.toLatin1() +
                                   "\t4021\tZ2\toutside-subnet\n"));
        QVERIFY(table.out.contains(Own.toLatin1() + "\t4021\tZ3\t-\n"));

        const CtlResult json = Ctl({"search", "--json", "--timeout", "3000"});
        QCOMPARE(json.exitCode, 0);
        QHash<QString, QJsonObject> byMac;
        for (const QJsonValue &v : QJsonDocument::fromJson(json.out).array())
            byMac.insert(v.toObject().value("MAC").toString(), v.toObject());
        QCOMPARE(byMac.size(), 4);
        QCOMPARE(byMac[Dup1].value("Flags").toArray(), QJsonArray{"duplicate-address"});
        QCOMPARE(byMac[Dup1].value("SharesAddressWith").toArray(), QJsonArray{Dup2});
        QCOMPARE(byMac[Dup2].value("SharesAddressWith").toArray(), QJsonArray{Dup1});
        QCOMPARE(byMac[Far].value("Flags").toArray(), QJsonArray{"outside-subnet"});
        QCOMPARE(byMac[Own].value("Flags").toArray(), QJsonArray());
        QVERIFY(!byMac[Own].contains("SharesAddressWith"));
    }

    // The flag columns close the sheet; every column before them is a field as it always was,
    // and reading the sheet skips them (they are never applied).
    void exportEndsWithTheFlags() {
        const CtlResult r = Ctl({"export", "--timeout", "3000"});
        QCOMPARE(r.exitCode, 0);
        QList<QStringList> records;
        QString error;
        int bad = 0;
        QByteArray text = r.out;
        if (text.startsWith("\xEF\xBB\xBF"))
            text = text.mid(3);
        QVERIFY2(ParseCsv(QString::fromUtf8(text), records, error, bad), qPrintable(error));
        QCOMPARE(records.size(), 5);
        const QStringList header = records.first();
        const int flags = int(header.size()) - 3;
        QCOMPARE(header.mid(flags), SheetFlagColumns());
        QCOMPARE(header.first(), QStringLiteral("MAC"));
        for (const QString &c : header.mid(1, flags - 1))
            QVERIFY2(!FieldCandidates(c).isEmpty(), qPrintable(c));
        QHash<QString, QStringList> byMac;
        for (const QStringList &rec : records.mid(1))
            byMac.insert(rec.first(), rec);
        QCOMPARE(byMac[Dup1].at(flags), Dup2);
        QCOMPARE(byMac[Far].at(flags + 1), QStringLiteral("yes"));
        QCOMPARE(byMac[Own].at(flags), QString());
        QCOMPARE(byMac[Own].at(flags + 2), QStringLiteral("static")); // read from its image

        // Read back, the flag columns are no problem; the two static devices on one address
        // are, as in any sheet (the flag column shows the technician which rows to mend).
        FleetSheet sheet;
        const QList<SheetProblem> problems = ReadFleetSheet(r.out, sheet);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().why.contains("same static address"),
                 qPrintable(problems.first().Text()));
        QCOMPARE(problems.first().column, QStringLiteral("base.StaticIP"));
    }

    // A write that would give the Z3 the duplicated address warns: without --force nothing is
    // sent and the exit code is 3; with it the write goes out.
    void writeWarnsAndNeedsForce_data() {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("without --force: exit 3, nothing sent") << QStringList() << 3;
        QTest::newRow("with --force: written") << QStringList{"--force"} << 0;
    }
    void writeWarnsAndNeedsForce() {
        QFETCH(QStringList, extra);
        QFETCH(int, exitCode);
        const CtlResult r = Ctl(QStringList{"write", "024E36000004", "AddrType=1",
                                            "StaticIP=" + TestIp(229), "RemotePort=0"} +
                                extra);
        QCOMPARE(r.exitCode, exitCode);
        const QString err = QString::fromLocal8Bit(r.err);
        QVERIFY2(err.contains("warning: static address " + TestIp(229) + " is already used by " +
                              Dup1 + ", " + Dup2),
                 r.err.constData());
        QVERIFY2(err.contains("warning: client work mode with remote port 0"), r.err.constData());
        if (exitCode == 3) {
            QVERIFY(err.contains("nothing sent; --force writes anyway"));
            QCOMPARE(Writes().size(), 0);
        } else {
            QVERIFY(Writes().size() >= 2);
            // Back where it was, for the other cases.
            QVERIFY(sim.control("move 024E36000004 " + TestIpLatin1(230)));
        }
    }

    // One JSON line per change: the four devices appear, a silenced one vanishes after two
    // searches and returns; SIGINT or SIGTERM ends the watch with exit code 0.
    void watchPrintsChanges_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("stopped by SIGINT") << int(SIGINT);
        QTest::newRow("stopped by SIGTERM") << int(SIGTERM);
    }
    void watchPrintsChanges() {
        QFETCH(int, signal);
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : Env())
            env.insert(name, value);
        ctl.setProcessEnvironment(env);
        ctl.start(QStringLiteral(N6CTL_PATH), {"search", "--watch", "--interval", "0.3"});
        QVERIFY(ctl.waitForStarted());
        QList<QJsonObject> lines;
        QByteArray pending;
        const auto read = [&] {
            pending += ctl.readAllStandardOutput();
            for (int nl = int(pending.indexOf('\n')); nl >= 0; nl = int(pending.indexOf('\n'))) {
                QJsonParseError e;
                const QJsonDocument doc = QJsonDocument::fromJson(pending.left(nl), &e);
                QVERIFY2(e.error == QJsonParseError::NoError && doc.isObject(),
                         pending.left(nl).constData());
                lines << doc.object();
                pending.remove(0, nl + 1);
            }
        };
        const auto has = [&](const char *event, const QString &mac) {
            read();
            return std::any_of(lines.begin(), lines.end(), [&](const QJsonObject &o) {
                return o.value("event") == QLatin1String(event) && o.value("MAC") == mac;
            });
        };
        for (const QString &mac : {Dup1, Dup2, Far, Own})
            QVERIFY2(QTest::qWaitFor([&] { return has("appeared", mac); }, 15000), qPrintable(mac));
        QVERIFY(sim.control("silent 024E36000002"));
        QVERIFY(QTest::qWaitFor([&] { return has("vanished", Dup2); }, 15000));
        QVERIFY(sim.control("answer 024E36000002"));
        QVERIFY(QTest::qWaitFor([&] { return has("returned", Dup2); }, 15000));
        // Vanished before returned; the line names where it was last seen.
        int vanished = -1, returned = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).value("MAC") != Dup2)
                continue;
            if (lines.at(i).value("event") == QLatin1String("vanished") && vanished < 0) {
                vanished = i;
                QCOMPARE(lines.at(i).value("IP").toString(), TestIp(229));
                QVERIFY(!lines.at(i).value("lastSeen").toString().isEmpty());
            }
            if (lines.at(i).value("event") == QLatin1String("returned"))
                returned = i;
        }
        QVERIFY(vanished >= 0 && returned > vanished);
        QCOMPARE(lines.at(returned).value("Flags").toArray(), QJsonArray{"duplicate-address"});

        ::kill(pid_t(ctl.processId()), signal);
        QVERIFY(ctl.waitForFinished(15000));
        QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ctl.exitCode(), 0);
        read();
        QVERIFY2(pending.isEmpty(), pending.constData()); // whole lines only
    }
};

QTEST_GUILESS_MAIN(tst_n6ctl_flags)
#include "tst_n6ctl_flags.moc"
