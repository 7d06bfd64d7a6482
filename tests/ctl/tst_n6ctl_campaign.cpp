// n6ctl upgrade --mac/--all as a script sees it: the devices chosen by a search, upgraded one
// after another and read back after their restart, one JSON line each and a summary, the
// record as CSV, and an exit code that is 0 only when every device ended upgraded or already
// current. The tool works from .235 of the run's block (TestNet.h), n6sim binds .236 and plays
// its devices from .237; every upgrade port is moved (TestUpgradeOffset).

#include <CtlRun.h>
#include <FleetCsv.h>
#include <SimProcess.h>
#include <TestNet.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The tool binds to Here and broadcasts to Sim, while StartSim binds the simulator to Sim and
// broadcasts to Here, so the two addresses stay paired across both command lines.
const QString Here = TestIp(235);
const QString Sim = TestIp(236);
// The same offset goes to n6sim as --boot-port-offset and to n6ctl as --port-offset; changing only
// one would put the two sides on different upgrade ports.
const int Offset = TestUpgradeOffset(8);

// The simulator's n-th device's MAC (from 0), as n6ctl prints it.
QString MacOf(int n) {
    // Formats 0x41+n as two uppercase hex digits after the fixed prefix, so n=0 gives
    // 024E36000041, matching StartSim's --first-mac, and n=2 gives 024E36000043; only n below 191
    // keeps the suffix at two digits.
    return QStringLiteral("024E360000%1").arg(0x41 + n, 2, 16, QLatin1Char('0')).toUpper();
}

// The one-line JSON objects of stdout.
QList<QJsonObject> JsonLines(const QByteArray &out) {
    // Blank lines, including the one after the final newline, are skipped; a line that is not a
    // JSON object still yields an empty QJsonObject, so the size checks in the tests count it
    // rather than losing it.
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    return objects;
}

} // namespace

class tst_n6ctl_campaign : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by pointer so that each test starts its own simulator with its own device arguments,
    // and cleanup can drop it after every test.
    std::unique_ptr<SimProcess> m_sim;

    // Builds an image with n6sim --make-firmware once per model and version and caches it under
    // the temporary directory, e.g. z3 and 4077 give z3-4077.bin; a later call with the same pair
    // returns the existing file without building.
    QString Firmware(const QString &model, int version) {
        const QString path = m_dir.filePath(QStringLiteral("%1-%2.bin").arg(model).arg(version));
        if (QFile::exists(path))
            return path;
        QProcess make;
        make.start(SimProcess::program(),
                   {"--make-firmware", path, "--model", model, "--firmware-size", "2000",
                    "--firmware-version", QString::number(version)});
        // A build that does not finish within 20000 ms or exits non-zero aborts the whole test run
        // through qFatal, not just the current test.
        if (!make.waitForFinished(20000) || make.exitCode() != 0)
            qFatal("n6sim --make-firmware failed");
        return path;
    }
    // Fixed addresses, first MAC, port offset, no data or HTTP services and a 500 ms reboot delay
    // come first, then the caller's device arguments; on failure the simulator's error text is
    // logged and false is returned for the caller's QVERIFY.
    bool StartSim(const QStringList &args) {
        m_sim = std::make_unique<SimProcess>();
        const bool started =
            m_sim->start(QStringList{"--bind", Sim, "--broadcast", Here, "--first-ip", TestIp(237),
                                     "--first-mac", "02:4E:36:00:00:41", "--boot-port-offset",
                                     QString::number(Offset), "--no-data", "--no-http",
                                     "--reboot-delay", "500"} +
                         args);
        if (!started)
            qWarning("%s", qPrintable(m_sim->errorText()));
        return started;
    }
    // Every call is an upgrade with the fixed bind, broadcast, offset, timeout and wait options,
    // followed by the test's arguments, with no extra environment and a limit of 240000 passed to
    // RunCtl.
    static CtlResult Run(const QStringList &args) {
        return RunCtl(QStringLiteral(N6CTL_PATH),
                      QStringList{"upgrade", "--bind", Here, "--broadcast", Sim, "--port-offset",
                                  QString::number(Offset), "--timeout", "1500", "--wait", "20"} +
                          args,
                      {}, 240000);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Resetting after each test means no simulator is left running; the refused cases rely on this
    // because they start none.
    void cleanup() { m_sim.reset(); }

    // The devices already on the expected version are skipped, the others upgraded to it; the
    // exit code is 0 and the record lists every device in the search's order.
    void allWithExpectedVersion() {
        // Two Z2 devices at MAC index 0 and 1 report 4077 and one Z3 at index 2 reports 4021, so
        // only the Z3 differs from the expected version and needs the z3 file.
        QVERIFY(StartSim({"--z2", "2", "--z3", "1", "--version", "4077", "--version-z3", "4021"}));
        const QString record = m_dir.filePath("record.csv");
        const CtlResult r = Run({"--all", "--expect-version", "4077", "--file",
                                 "z3=" + Firmware("z3", 4077), "--json", "--result", record});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QList<QJsonObject> lines = JsonLines(r.out);
        // Three device lines followed by the summary as the fourth.
        QCOMPARE(lines.size(), 4);
        // Keying the device lines by MAC makes the outcome checks independent of the order they
        // were printed; that order is compared with the CSV record further down.
        QHash<QString, QJsonObject> byMac;
        for (int n = 0; n < 3; ++n)
            byMac.insert(lines.at(n).value("mac").toString(), lines.at(n));
        for (int n = 0; n < 2; ++n) {
            const QJsonObject z2 = byMac.value(MacOf(n));
            QCOMPARE(z2.value("outcome").toString(), QStringLiteral("skipped"));
            QCOMPARE(z2.value("reason").toString(), QStringLiteral("already on version 4077"));
        }
        const QJsonObject z3 = byMac.value(MacOf(2));
        QCOMPARE(z3.value("outcome").toString(), QStringLiteral("upgraded"));
        QCOMPARE(z3.value("versionBefore").toString(), QStringLiteral("4021"));
        QCOMPARE(z3.value("versionAfter").toString(), QStringLiteral("4077"));
        QCOMPARE(z3.value("localAddress").toString(), Here);
        const QJsonObject summary = lines.at(3).value("summary").toObject();
        QCOMPARE(summary.value("devices").toInt(), 3);
        QCOMPARE(summary.value("upgraded").toInt(), 1);
        QCOMPARE(summary.value("skipped").toInt(), 2);
        QCOMPARE(summary.value("ok").toBool(), true);
        // Nothing was sent to the devices already current.
        QVERIFY(m_sim->waitForMarker(QHostAddress(Sim)));
        // Any "boot mode entered" remark must name the Z3's MAC, so neither skipped Z2 was ever
        // put into boot mode.
        for (const QString &remark : m_sim->remarks())
            QVERIFY2(!remark.contains(": boot mode entered") || remark.contains(MacOf(2)),
                     qPrintable(remark));

        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString text, error;
        QVERIFY(DecodeSheetBytes(file.readAll(), text, error));
        QList<QStringList> rows;
        int errorRecord = 0;
        QVERIFY(ParseCsv(text, rows, error, errorRecord));
        // One header row plus one row per device, three in all.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).join(','),
                 QStringLiteral("time,MAC,address,model,version before,version after,outcome,"
                                "reason"));
        // Column 1 of data row n equals the MAC of JSON line n-1, so the record keeps the order in
        // which the lines were printed.
        for (int n = 1; n < 4; ++n)
            QCOMPARE(rows.at(n).at(1), lines.at(n - 1).value("mac").toString());
        // From column 3 on, the last row holds the model, the versions before and after, the
        // outcome and an empty reason.
        QCOMPARE(rows.at(3).mid(3), (QStringList{"Z3", "4021", "4077", "upgraded", ""}));
    }

    // --mac: the devices in the order given; the exit code tells whether all went well.
    void macs_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outcomes"); // MAC outcome, in the order printed
        QTest::newRow("two devices in the order given")
            << QStringList{"--z2", "2"} << QStringList{"--mac", MacOf(1), "--mac", MacOf(0)} << 0
            << QStringList{MacOf(1) + " upgraded", MacOf(0) + " upgraded"};
        // The unknown MAC is given with colons but printed without them; its failure does not stop
        // the next device from being upgraded, and the run still exits 9.
        QTest::newRow("a MAC nobody has fails, the next is upgraded")
            << QStringList{"--z2", "1"}
            << QStringList{"--mac", "02:4E:36:00:00:99", "--mac", MacOf(0)} << 9
            << QStringList{"024E36000099 failed", MacOf(0) + " upgraded"};
        // The simulator makes the first device faulty with a wrong id; with --stop-on-failure the
        // second device still gets a line, with the outcome "not started".
        QTest::newRow("other hardware fails; stop at the first failure")
            << QStringList{"--z2", "2", "--boot-faulty", "02:4E:36:00:00:41", "--boot-wrong-id"}
            << QStringList{"--mac", MacOf(0), "--mac", MacOf(1), "--stop-on-failure"} << 9
            << QStringList{MacOf(0) + " failed", MacOf(1) + " not started"};
        // Without --expect-version a device already on 4078 is not skipped; it is upgraded with
        // the 4078 file, returns on the same version, and that counts as a failure.
        QTest::newRow("back with the same version is no success")
            << QStringList{"--z2", "1", "--version", "4078"} << QStringList{"--mac", MacOf(0)} << 9
            << QStringList{MacOf(0) + " same version"};
    }
    void macs() {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outcomes);
        QVERIFY(StartSim(simArgs));
        // The z2-4078 image goes first as the positional FILE, ahead of the row's MAC options.
        const CtlResult r = Run(QStringList{Firmware("z2", 4078), "--json"} + args);
        QVERIFY2(r.exitCode == exitCode, r.out + r.err);
        const QList<QJsonObject> lines = JsonLines(r.out);
        // One line per expected outcome plus the trailing summary line.
        QCOMPARE(lines.size(), outcomes.size() + 1);
        QStringList seen;
        for (int n = 0; n < outcomes.size(); ++n)
            seen << lines.at(n).value("mac").toString() + ' ' +
                        lines.at(n).value("outcome").toString();
        QCOMPARE(seen, outcomes);
        // The summary's ok flag must match whether the exit code is 0.
        QCOMPARE(lines.last().value("summary").toObject().value("ok").toBool(), exitCode == 0);
        if (exitCode != 0)
            QVERIFY2(r.err.contains("not every device was upgraded"), r.err.constData());
    }

    // Command lines refused before anything is sent (no simulator runs).
    void refused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("--mac and --all")
            << QStringList{"FILE", "--all", "--mac", MacOf(0)} << "either --mac";
        QTest::newRow("no file") << QStringList{"--all"} << "wants a firmware file";
        QTest::newRow("--file without a model")
            << QStringList{"--all", "--file", "fw.bin"} << "--file wants MODEL=PATH";
        QTest::newRow("--file of an unknown model")
            << QStringList{"--all", "--file", "z9=fw.bin"} << "--file wants MODEL=PATH";
        QTest::newRow("a MAC that is none")
            << QStringList{"FILE", "--mac", "02:4E:36"} << "is not a MAC address";
        QTest::newRow("an unknown --model")
            << QStringList{"FILE", "--all", "--model", "z9"} << "--model wants z1, z2 or z3";
        QTest::newRow("two files") << QStringList{"A", "B", "--all"} << "at most one FILE";
    }
    // No simulator runs here, so each row has to be refused by argument checks alone: exit code 1,
    // the row's message on stderr and nothing on stdout. The names FILE, A and B never need to
    // exist as files.
    void refused() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const CtlResult r = Run(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_n6ctl_campaign)
#include "tst_n6ctl_campaign.moc"
