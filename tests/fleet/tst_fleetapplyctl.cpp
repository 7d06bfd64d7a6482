// n6ctl apply against n6sim over real sockets: export, edit, dry run, apply, apply again; the
// outcomes a device can end with and their exit codes; sheets refused before anything is
// written; devices sharing one address, one of them moved to a new one. Addresses: n6ctl on
// .187 of the run's block, n6sim's devices from .188 to .199.

#include "FleetSimLog.h"

#include <CtlRun.h>
#include <FleetCsv.h>
#include <FleetSheet.h>
#include <TestNet.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// These four match macOf(1), macOf(2), macOf(4) and macOf(6). The simulator's devices are checked
// against macOf(1..devices), so a MAC's last digits are its device number.
const QString Mac1 = "024E36000001";
const QString Mac2 = "024E36000002";
const QString Mac4 = "024E36000004";
const QString Mac6 = "024E36000006";

// Runs the built tool, bound to .187 and broadcasting to the simulator's address, with pauses
// scaled to 0.02. The terminate test starts the tool by hand instead, because it needs a live
// process to signal.
CtlResult n6ctl(int simOctet, const QStringList &args) {
    return RunCtl(
        QStringLiteral(N6CTL_PATH), args,
        {{"N6_BIND", TestIp(187)}, {"N6_BROADCAST", TestIp(simOctet)}, {"N6_PAUSE_SCALE", "0.02"}});
}

// Returns false if the file cannot be opened or is written short, so callers can wrap it in
// QVERIFY.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives empty bytes, so a later record-count comparison fails instead of the
// test crashing.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Decodes the sheet bytes, then parses them as CSV. On either failure it warns and returns
// whatever records were gathered, which the callers' size checks then reject.
QList<QStringList> csvRecords(const QByteArray &bytes) {
    QString text, error;
    QList<QStringList> records;
    int errorRecord = 0;
    if (!DecodeSheetBytes(bytes, text, error) || !ParseCsv(text, records, error, errorRecord))
        qWarning("not CSV: %s", qPrintable(error));
    return records;
}

// The rows of apply --json, by MAC.
QHash<QString, QJsonObject> rowsByMac(const QJsonObject &root) {
    // Keyed by each row's "mac". If two rows had the same MAC, only the last one would remain.
    QHash<QString, QJsonObject> rows;
    for (const QJsonValue &v : root.value("rows").toArray())
        rows.insert(v.toObject().value("mac").toString(), v.toObject());
    return rows;
}

// Field names of one row's "changes" array, in array order; the test only counts them.
QStringList fieldsOf(const QJsonArray &diffs) {
    QStringList out;
    for (const QJsonValue &v : diffs)
        out << v.toObject().value("field").toString();
    return out;
}

// Pads n to six uppercase hex digits after the fixed prefix. For example, 30 is 0x1e, so macOf(30)
// gives "024E3600001E", and macOf(1) equals Mac1.
QString macOf(int n) {
    return QStringLiteral("024E36%1").arg(n, 6, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Runs the tool as a separate process against the simulator and checks its exit codes, JSON rows,
// result CSV and the simulator's record of commands.
class tst_fleetapplyctl : public QObject {
    Q_OBJECT
private slots:
    void exportEditApplyTwice_data();
    void exportEditApplyTwice();
    void outcomes_data();
    void outcomes();
    void refusedBeforeAnyWrite_data();
    void refusedBeforeAnyWrite();
    void sharedAddressOneAfterAnother();
    void terminatedFinishesTheDeviceBeingWritten();
};

// Each row chooses a fleet, the number of devices the export must list, and the MACs whose rows
// get edited.
void tst_fleetapplyctl::exportEditApplyTwice_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("devices");
    QTest::addColumn<QStringList>("edited"); // MACs of the rows whose two fields change
    // Three Z2, two Z3 and one Z1, each on its own address, make six devices. By the MAC
    // numbering, the edited rows cover one of each model.
    QTest::newRow("each model, addresses of their own")
        << QStringList{"--z2", "3", "--z3", "2", "--z1", "1", "--own-address"} << 6
        << QStringList{Mac1, Mac4, Mac6}; // a Z2, a Z3, a Z1
    // All answer from the simulator's one address: written one after another.
    QStringList thirty;
    // Only the first 30 MACs are edited, so the other 10 must come out unchanged in the same run.
    for (int n = 1; n <= 30; ++n)
        thirty << macOf(n);
    QTest::newRow("30 of 40 on one address") << QStringList{"--z2", "40"} << 40 << thirty;
}

// Export, change two fields in some rows, dry run, apply, apply again.
void tst_fleetapplyctl::exportEditApplyTwice() {
    QFETCH(QStringList, simArgs);
    QFETCH(int, devices);
    QFETCH(QStringList, edited);
    SimProcess sim;
    // The shared bind and first address are appended after each row's own simulator arguments.
    QVERIFY2(sim.start(simArgs + QStringList{"--bind", TestIp(188), "--first-ip", TestIp(188),
                                             "--no-http", "--no-data"}),
             qPrintable(sim.errorText()));
    // The directory and both sheets are removed when it goes out of scope.
    QTemporaryDir dir;
    const QString sheetPath = dir.filePath("fleet.csv");
    const CtlResult exported = n6ctl(188, {"export", sheetPath});
    QVERIFY2(exported.exitCode == 0, exported.err.constData());
    QList<QStringList> records = csvRecords(readFile(sheetPath));
    // One header record plus one record per device found.
    QCOMPARE(records.size(), devices + 1);
    const QStringList header = records.first();
    // This is -1 when the export has no Z1 column, which makes every row count as a non-Z1 row
    // below.
    const int z1Column = header.indexOf("z1.DePort");
    for (QStringList &record : records) {
        // The header record also passes through this loop; it is skipped as long as its digits are
        // not in edited.
        const QString mac = QString::fromLatin1(MacDigitsOf(record.first()));
        if (!edited.contains(mac))
            continue;
        // The last two hex digits give k. Mac4 yields 4, so "Line-4" and port 4004; macOf(30)
        // yields 30, so "Line-30" and 4030.
        const int k = mac.right(2).toInt(nullptr, 16);
        // A Z1 row carries its block's fields, the others the base and port fields.
        const bool z1 = z1Column > 0 && !record.value(z1Column).isEmpty();
        const QList<QPair<QString, QString>> cells =
            z1 ? QList<QPair<QString, QString>>{{"z1.DePort", "8100"}, {"z1.ModulePort", "8101"}}
               : QList<QPair<QString, QString>>{{"base.ModName", QString("Line-%1").arg(k)},
                                                {"port.LocalPort", QString::number(4000 + k)}};
        for (const auto &[field, value] : cells) {
            const int column = header.indexOf(field);
            // Column 0 is MAC, so a field column must be greater than 0.
            QVERIFY2(column > 0, qPrintable(field));
            // The new value must differ from the exported one. Otherwise the row would come out
            // unchanged and the expected verified and unchanged counts would be wrong.
            QVERIFY(record.at(column) != value);
            record[column] = value;
        }
    }
    // Overwrites the exported sheet with the edited records, so the dry run and both applies use
    // the same file.
    QVERIFY(writeFile(sheetPath, WriteCsv(records)));

    // Dry run: the differences field by field, nothing written.
    sim.clear();
    // The dry run must exit 0 and list differences without sending any write.
    const CtlResult dry = n6ctl(188, {"apply", sheetPath, "--dry-run"});
    QVERIFY2(dry.exitCode == 0, dry.err.constData());
    const QString dryText = QString::fromLocal8Bit(dry.out);
    // Expects Mac1's line to read MAC, address, model Z2, "would-change", then both edited fields.
    QVERIFY2(dryText.contains(QRegularExpression(Mac1 + " +\\S+ +Z2 +would-change +"
                                                        "base.ModName, port.LocalPort")),
             dry.out.constData());
    QVERIFY2(dryText.contains("    base.ModName: \"N6-Z2-1\" -> \"Line-1\""), dry.out.constData());
    // Starts at macOf(1) and, while the candidate is edited, steps down from the highest device.
    // The first row gives macOf(1), then macOf(6), then stops at macOf(5); the second row stops at
    // macOf(40).
    QString untouched = macOf(1);
    for (int n = devices; edited.contains(untouched); --n)
        untouched = macOf(n);
    QVERIFY2(dryText.contains(QRegularExpression(untouched + " +\\S+ +\\S+ +unchanged")),
             dry.out.constData());
    QVERIFY(sim.waitForMarker(TestAddress(188)));
    // A dry run leaves the simulator with no write commands at all.
    QCOMPARE(SimWrites(sim), QStringList());

    // Apply: the edited rows written and proven, the others only searched and read.
    sim.clear();
    const QString resultPath = dir.filePath("result.csv");
    // --result also writes a per-row CSV table, checked further down.
    const CtlResult applied = n6ctl(188, {"apply", sheetPath, "--json", "--result", resultPath});
    QVERIFY2(applied.exitCode == 0, applied.err.constData() + applied.out);
    const QJsonObject root = applied.json();
    const QHash<QString, QJsonObject> rows = rowsByMac(root);
    // Exactly one JSON row per device listed in the export.
    QCOMPARE(rows.size(), devices);
    QStringList expected; // the write commands each edited device must get, no more
    // Looks devices up by macOf(n), relying on the simulator numbering them 1 to devices.
    for (int n = 1; n <= devices; ++n) {
        const QString mac = macOf(n);
        const QJsonObject row = rows.value(mac);
        const bool changed = edited.contains(mac);
        QCOMPARE(row.value("outcome").toString(), changed ? "verified" : "unchanged");
        QCOMPARE(row.value("written").toBool(), changed);
        QCOMPARE(fieldsOf(row.value("changes").toArray()).size(), changed ? 2 : 0);
        const QString model = row.value("model").toString();
        // A Z1 takes its block in one ":z1" write, instead of the base, port and closing write
        // sequence.
        if (changed && model == "Z1")
            expected << mac + ":z1";
        else if (changed) // base, port, then restart (Z2) or apply (Z3)
            expected << mac + ":05" << mac + ":06" << mac + (model == "Z3" ? ":04" : ":02");
    }
    const QJsonObject summary = root.value("summary").toObject();
    QCOMPARE(summary.value("changed").toBool(), true);
    QCOMPARE(summary.value("written").toInt(), int(edited.size()));
    QCOMPARE(summary.value("counts").toObject().value("verified").toInt(), int(edited.size()));
    QCOMPARE(summary.value("counts").toObject().value("unchanged").toInt(),
             devices - int(edited.size()));

    QVERIFY(sim.waitForMarker(TestAddress(188)));
    QStringList writes = SimWrites(sim);
    // Both lists are sorted so that only the set of writes is compared, not the order in which the
    // devices got them.
    std::sort(writes.begin(), writes.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(writes, expected);
    const QStringList commands = SimCommands(sim);
    // An unedited device receives a single read (":03") and no other command.
    for (int n = 1; n <= devices; ++n)
        if (!edited.contains(macOf(n))) // one read, nothing else
            QCOMPARE(commands.filter(macOf(n)), QStringList{macOf(n) + ":03"});

    const QList<QStringList> result = csvRecords(readFile(resultPath));
    QCOMPARE(result.size(), devices + 1);
    // The result table's header, with one record per device under it.
    QCOMPARE(result.first(), (QStringList{"row", "MAC", "address", "model", "outcome",
                                          "changed fields", "reason"}));
    // The export lists the devices in the order their replies came: find the row by its MAC.
    QStringList mac1Record;
    // Column 1 holds the MAC; the last record that matches Mac1 is kept.
    for (const QStringList &record : result)
        if (record.value(1) == Mac1)
            mac1Record = record;
    QCOMPARE(mac1Record.value(4), QString("verified"));
    // Changed field names are joined by one space in the table.
    QCOMPARE(mac1Record.value(5), QString("base.ModName port.LocalPort"));

    // What the engine verified, read by another command.
    const CtlResult read = n6ctl(188, {"read", Mac1, "--json"});
    // A separate read command, run after the apply ended, must return the value the apply wrote.
    QVERIFY2(read.exitCode == 0, read.err.constData());
    QCOMPARE(read.json().value("base").toObject().value("ModName").toString(), QString("Line-1"));

    // The same sheet again: nothing to write.
    sim.clear();
    // The same edited sheet applied a second time must find nothing to change.
    const CtlResult again = n6ctl(188, {"apply", sheetPath, "--json"});
    QVERIFY2(again.exitCode == 0, again.err.constData());
    QCOMPARE(again.json().value("summary").toObject().value("changed").toBool(), false);
    QCOMPARE(again.json()
                 .value("summary")
                 .toObject()
                 .value("counts")
                 .toObject()
                 .value("unchanged")
                 .toInt(),
             devices);
    QVERIFY(sim.waitForMarker(TestAddress(188)));
    // The second apply sends no write commands.
    QCOMPARE(SimWrites(sim), QStringList());
}

// Each row pairs simulator faults with a sheet and gives the expected exit code and per-row
// outcomes. Empty strings turn off the mismatch and secret checks; an empty reason matches any
// reason.
void tst_fleetapplyctl::outcomes_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outcomes"); // per row
    QTest::addColumn<QString>("mismatch");     // row 1's: "field read wanted"
    QTest::addColumn<QString>("secret");       // must not reach the result file
    QTest::addColumn<QString>("reason");       // row 1's reason holds it
    // The simulator stores Mac1's name wrongly, so the read-back differs and row 1 fails with exit
    // code 11. Mac2 is still verified.
    QTest::newRow("device stores a field wrongly")
        << QStringList{"--fault-store", "base.ModName@" + Mac1}
        << QList<QStringList>{{"MAC", "base.ModName"}, {Mac1, "Line-7"}, {Mac2, "Line-8"}} << 11
        << QStringList{"failed", "verified"} << "base.ModName Xine-7 Line-7" << QString()
        << "base.ModName: read \"Xine-7\", wanted \"Line-7\"";
    // The simulator accepts only "s3cr3t". Row 2's wrong password ends as password-refused with
    // exit code 4, and the right password must appear neither in the result file nor on stdout.
    QTest::newRow("row credentials, one refused")
        << QStringList{"--password", "s3cr3t"}
        << QList<QStringList>{{"MAC", "Password", "base.ModName"},
                              {Mac1, "s3cr3t", "Line-1"},
                              {Mac2, "wrong1", "Line-2"}}
        << 4 << QStringList{"verified", "password-refused"} << QString() << "s3cr3t" << QString();
    // After the restart the device takes only its new password: the read back must use it.
    QTest::newRow("row changes the device's own password")
        << QStringList() << QList<QStringList>{{"MAC", "base.Password"}, {Mac1, "n3wpw"}} << 0
        << QStringList{"verified"} << QString() << "n3wpw" << QString();
    // A cloud field given without the registration type is rejected before it is written, and the
    // test expects exit code 3. The other row still goes through.
    QTest::newRow("the device's model rules refuse a row")
        << QStringList()
        << QList<QStringList>{{"MAC", "cloud.DeviceID", "base.ModName"},
                              {Mac1, "dev-9", ""},
                              {Mac2, "", "Line-2"}}
        << 3 << QStringList{"rejected", "verified"} << QString() << QString()
        << "cloud fields are written only with the registration type";
    // No simulated device has the second MAC, so that row ends as not-found with exit code 2,
    // while row 1 is verified.
    QTest::newRow("device not found")
        << QStringList()
        << QList<QStringList>{{"MAC", "port.LocalPort"}, {Mac1, "4444"}, {"024E360000FF", "1"}} << 2
        << QStringList{"verified", "not-found"} << QString() << QString() << QString();
}

void tst_fleetapplyctl::outcomes() {
    QFETCH(QStringList, simArgs);
    QFETCH(QList<QStringList>, records);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, mismatch);
    QFETCH(QString, secret);
    QFETCH(QString, reason);
    SimProcess sim;
    // Two Z2 devices on their own addresses, plus any fault or password arguments from the row.
    QVERIFY2(sim.start(QStringList{"--z2", "2", "--bind", TestIp(194), "--first-ip", TestIp(194),
                                   "--own-address", "--no-http", "--no-data"} +
                       simArgs),
             qPrintable(sim.errorText()));
    QTemporaryDir dir;
    const QString sheetPath = dir.filePath("fleet.csv");
    const QString resultPath = dir.filePath("result.csv");
    QVERIFY(writeFile(sheetPath, WriteCsv(records)));
    const CtlResult r = n6ctl(194, {"apply", sheetPath, "--json", "--result", resultPath});
    // stderr and stdout are both shown when the exit code differs.
    QVERIFY2(r.exitCode == exitCode, r.err.constData() + r.out);
    const QJsonArray rows = r.json().value("rows").toArray();
    QStringList got;
    for (const QJsonValue &row : rows)
        got << row.toObject().value("outcome").toString();
    QCOMPARE(got, outcomes);
    // Only row 1's reason is checked. QString::contains of an empty string is true, so rows
    // without a reason pass.
    const QString reasonGot = rows.first().toObject().value("reason").toString();
    QVERIFY2(reasonGot.contains(reason), qPrintable(reasonGot));
    if (!mismatch.isEmpty()) {
        const QJsonArray list = rows.first().toObject().value("mismatches").toArray();
        // Exactly one mismatch, written as "field read wanted" to compare with the column.
        QCOMPARE(list.size(), 1);
        const QJsonObject m = list.first().toObject();
        QCOMPARE(QStringList({m.value("field").toString(), m.value("read").toString(),
                              m.value("wanted").toString()})
                     .join(' '),
                 mismatch);
        // The table names the field too.
        const QByteArray csv = readFile(resultPath);
        // In the CSV each quote inside a field is doubled, so the reason's quotes appear as pairs.
        QVERIFY2(csv.contains("base.ModName: read \"\"Xine-7\"\", wanted \"\"Line-7\"\""),
                 csv.constData());
    }
    const QByteArray csv = readFile(resultPath);
    // The result table has a header and one record per row, the same count as the input sheet.
    QCOMPARE(csvRecords(csv).size(), int(records.size()));
    if (!secret.isEmpty()) {
        // stdout carries the JSON, so this covers the rows and the summary as well as the table.
        QVERIFY(!csv.contains(secret.toLatin1()));
        QVERIFY(!r.out.contains(secret.toLatin1()));
    }
}

// Every row is refused with exit code 3. nothingSent tells whether the refusal comes from the
// sheet alone or only after the devices are searched.
void tst_fleetapplyctl::refusedBeforeAnyWrite_data() {
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<QString>("problem");  // on stderr
    QTest::addColumn<bool>("nothingSent"); // not even a search: the sheet alone is refused
    // "fast" is not a value the baud rate column accepts.
    QTest::newRow("bad cell") << QList<QStringList>{{"MAC", "port.BaudRate"}, {Mac1, "fast"}}
                              << "row 1, column port.BaudRate, value \"fast\"" << true;
    // A lowercase MAC written with colons still counts as Mac1, so the two rows clash.
    QTest::newRow("duplicate MAC")
        << QList<QStringList>{{"MAC", "base.ModName"}, {Mac1, "A"}, {"02:4e:36:00:00:01", "B"}}
        << "rows 1 and 2, column MAC" << true;
    // Both rows ask for a static address type and the same static address.
    QTest::newRow("two rows, one static address")
        << QList<QStringList>{{"MAC", "base.AddrType", "base.StaticIP"},
                              {Mac1, "1", TestIp(199)},
                              {Mac2, "1", TestIp(199)}}
        << "rows 1 and 2, column base.StaticIP" << true;
    // The clash shows only once the search finds where Mac2 answers, so searches go out and no
    // writes do. Each row is then rejected.
    QTest::newRow("moved onto the address another listed device keeps")
        << QList<QStringList>{{"MAC", "base.StaticIP", "base.ModName"},
                              {Mac1, TestIp(197), "A"},
                              {Mac2, "", "B"}}
        << "rows 1 and 2, column base.StaticIP, value \"" + TestIp(197) + "\"" << false;
}

void tst_fleetapplyctl::refusedBeforeAnyWrite() {
    QFETCH(QList<QStringList>, records);
    QFETCH(QString, problem);
    QFETCH(bool, nothingSent);
    SimProcess sim;
    QVERIFY2(sim.start({"--z2", "2", "--bind", TestIp(196), "--first-ip", TestIp(196),
                        "--own-address", "--no-http", "--no-data"}),
             qPrintable(sim.errorText()));
    QTemporaryDir dir;
    const QString sheetPath = dir.filePath("fleet.csv");
    QVERIFY(writeFile(sheetPath, WriteCsv(records)));
    const CtlResult r = n6ctl(196, {"apply", sheetPath, "--json"});
    // Each refusal, wherever it is found, ends with exit code 3.
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(problem.toUtf8()), r.err.constData());
    QVERIFY(sim.waitForMarker(TestAddress(196)));
    if (nothingSent) {
        // With nothingSent, the simulator received nothing and stdout stays empty.
        QCOMPARE(sim.received().size(), 0);
        QVERIFY(r.out.isEmpty());
    } else {
        QCOMPARE(SimWrites(sim), QStringList());
        QVERIFY(SimSearches(sim) > 0);
        // Every row, not only the clashing one, is rejected and nothing counts as changed.
        for (const QJsonValue &row : r.json().value("rows").toArray())
            QCOMPARE(row.toObject().value("outcome").toString(), QString("rejected"));
        QCOMPARE(r.json().value("summary").toObject().value("changed").toBool(), false);
    }
}

// Two factory-fresh devices answer from one address: their write sequences run one after the
// other; the one whose row gives it a new address is found and read back there.
void tst_fleetapplyctl::sharedAddressOneAfterAnother() {
    SimProcess sim;
    // Both devices are given the same first address, .198, so they answer from one place.
    QVERIFY2(
        sim.start({"--z2", "2", "--bind", TestIp(198), "--first-ip",
                   TestIp(198) + ',' + TestIp(198), "--own-address", "--no-http", "--no-data"}),
        qPrintable(sim.errorText()));
    QTemporaryDir dir;
    const QString sheetPath = dir.filePath("fleet.csv");
    QVERIFY(writeFile(sheetPath, WriteCsv({{"MAC", "base.StaticIP", "base.ModName"},
                                           {Mac1, TestIp(199), "Moved"},
                                           {Mac2, "", "Stayed"}})));
    // Eight jobs are allowed, yet the two sequences on the shared address still must not overlap.
    const CtlResult r = n6ctl(198, {"apply", sheetPath, "--json", "--jobs", "8"});
    QVERIFY2(r.exitCode == 0, r.err.constData() + r.out);
    const QHash<QString, QJsonObject> rows = rowsByMac(r.json());
    QCOMPARE(rows.value(Mac1).value("outcome").toString(), QString("verified"));
    // Mac1 is reported at its new address and Mac2 at the shared one.
    QCOMPARE(rows.value(Mac1).value("address").toString(), TestIp(199));
    QCOMPARE(rows.value(Mac2).value("outcome").toString(), QString("verified"));
    QCOMPARE(rows.value(Mac2).value("address").toString(), TestIp(198));
    QVERIFY(sim.waitForMarker(TestAddress(198)));
    // The first reads, then the first device's sequence whole; the second device's write
    // starts only after it, while the first is looked for at its new address.
    const QStringList commands = SimCommands(sim);
    // Both reads come first. Then Mac1 gets its base write and its restart; both edited fields are
    // base fields, so there is no port write.
    QCOMPARE(commands.mid(0, 4),
             (QStringList{Mac1 + ":03", Mac2 + ":03", Mac1 + ":05", Mac1 + ":02"}));
    // After that, Mac1 only gets the read-back at its new address.
    QCOMPARE(commands.mid(4).filter(Mac1), QStringList{Mac1 + ":03"});
    // Mac2 gets its whole sequence and its read-back, all after Mac1's restart.
    QCOMPARE(commands.mid(4).filter(Mac2), (QStringList{Mac2 + ":05", Mac2 + ":02", Mac2 + ":03"}));
}

// SIGTERM while the first of two devices is written (one at a time): that device gets its whole
// sequence and is read back, the other is not touched, and the results are still printed. On
// the outcomes test's addresses, which it no longer uses.
void tst_fleetapplyctl::terminatedFinishesTheDeviceBeingWritten() {
    SimProcess sim;
    // Its reboot keeps the first device busy long after the signal.
    QVERIFY2(sim.start({"--z2", "2", "--bind", TestIp(194), "--first-ip", TestIp(194),
                        "--own-address", "--no-http", "--no-data", "--restart-delay", "6000"}),
             qPrintable(sim.errorText()));
    QTemporaryDir dir;
    const QString sheetPath = dir.filePath("fleet.csv");
    QVERIFY(writeFile(sheetPath, WriteCsv({{"MAC", "base.ModName", "port.LocalPort"},
                                           {Mac1, "Line-1", "4001"},
                                           {Mac2, "Line-2", "4002"}})));
    // A QProcess is used directly so the test can signal the tool while it runs.
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("N6_BIND", TestIp(187));
    env.insert("N6_BROADCAST", TestIp(194));
    // Pauses stay unscaled here, unlike the 0.02 that n6ctl() passes.
    env.insert("N6_PAUSE_SCALE", "1");
    ctl.setProcessEnvironment(env);
    // One job at a time, so the second device waits for the first to finish.
    ctl.start(QStringLiteral(N6CTL_PATH), {"apply", sheetPath, "--json", "--jobs", "1"});
    QVERIFY(ctl.waitForStarted(10000));
    // The signal is sent only after the simulator has seen a first write.
    QTRY_VERIFY_WITH_TIMEOUT(!SimWrites(sim).isEmpty(), 30000);
    // On Unix, QProcess::terminate sends SIGTERM.
    ctl.terminate();
    QVERIFY(ctl.waitForFinished(60000));
    // A normal exit means the tool stopped on its own after the signal rather than being killed.
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    const QByteArray err = ctl.readAllStandardError();
    // The test expects exit code 12 after the signal and the "apply: stopping" line on stderr.
    QVERIFY2(ctl.exitCode() == 12, err.constData());
    QVERIFY2(err.contains("apply: stopping"), err.constData());
    // The JSON rows are still printed on stdout despite the stop.
    const QJsonArray rows =
        QJsonDocument::fromJson(ctl.readAllStandardOutput()).object().value("rows").toArray();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).toObject().value("outcome").toString(), QString("verified"));
    QCOMPARE(rows.at(1).toObject().value("outcome").toString(), QString("cancelled"));
    QVERIFY(sim.waitForMarker(TestAddress(194)));
    // Exactly Mac1's whole sequence was written, and nothing was sent to Mac2.
    QCOMPARE(SimWrites(sim), (QStringList{Mac1 + ":05", Mac1 + ":06", Mac1 + ":02"}));
}

// Generates a main() without a GUI application for this test class.
QTEST_GUILESS_MAIN(tst_fleetapplyctl)
#include "tst_fleetapplyctl.moc"
