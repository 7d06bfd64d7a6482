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
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Mac1 = "024E36000001";
const QString Mac2 = "024E36000002";
const QString Mac3 = "024E36000003";
const QString Mac4 = "024E36000004";
const QString Mac5 = "024E36000005";
const QString Mac6 = "024E36000006";

CtlResult n6ctl(int simOctet, const QStringList &args) {
    return RunCtl(
        QStringLiteral(N6CTL_PATH), args,
        {{"N6_BIND", TestIp(187)}, {"N6_BROADCAST", TestIp(simOctet)}, {"N6_PAUSE_SCALE", "0.02"}});
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    QHash<QString, QJsonObject> rows;
    for (const QJsonValue &v : root.value("rows").toArray())
        rows.insert(v.toObject().value("mac").toString(), v.toObject());
    return rows;
}

QStringList fieldsOf(const QJsonArray &diffs) {
    QStringList out;
    for (const QJsonValue &v : diffs)
        out << v.toObject().value("field").toString();
    return out;
}

} // namespace

class tst_fleetapplyctl : public QObject {
    Q_OBJECT
private slots:
    void exportEditApplyTwice();
    void outcomes_data();
    void outcomes();
    void refusedBeforeAnyWrite_data();
    void refusedBeforeAnyWrite();
    void sharedAddressOneAfterAnother();
};

// Export, change two fields in three rows (a Z2, a Z3, a Z1), dry run, apply, apply again.
void tst_fleetapplyctl::exportEditApplyTwice() {
    SimProcess sim;
    QVERIFY2(sim.start({"--z2", "3", "--z3", "2", "--z1", "1", "--bind", TestIp(188), "--first-ip",
                        TestIp(188), "--own-address", "--no-http", "--no-data"}),
             qPrintable(sim.errorText()));
    QTemporaryDir dir;
    const QString sheetPath = dir.filePath("fleet.csv");
    const CtlResult exported = n6ctl(188, {"export", sheetPath});
    QVERIFY2(exported.exitCode == 0, exported.err.constData());
    QList<QStringList> records = csvRecords(readFile(sheetPath));
    QCOMPARE(records.size(), 7);
    const QStringList header = records.first();
    const QHash<QString, QPair<QString, QString>> edits{
        {Mac1, {"base.ModName", "Line-1"}}, {Mac1 + '+', {"port.LocalPort", "4001"}},
        {Mac4, {"base.ModName", "Line-4"}}, {Mac4 + '+', {"port.LocalPort", "4004"}},
        {Mac6, {"z1.DePort", "8100"}},      {Mac6 + '+', {"z1.ModulePort", "8101"}}};
    for (QStringList &record : records)
        for (const QString &key : {QString::fromLatin1(MacDigitsOf(record.first())),
                                   QString::fromLatin1(MacDigitsOf(record.first())) + '+'})
            if (edits.contains(key)) {
                const int column = header.indexOf(edits.value(key).first);
                QVERIFY2(column > 0, qPrintable(edits.value(key).first));
                QVERIFY(record.at(column) != edits.value(key).second);
                record[column] = edits.value(key).second;
            }
    QVERIFY(writeFile(sheetPath, WriteCsv(records)));
    const QStringList changed{Mac1, Mac4, Mac6};

    // Dry run: the differences field by field, nothing written.
    sim.clear();
    const CtlResult dry = n6ctl(188, {"apply", sheetPath, "--dry-run"});
    QVERIFY2(dry.exitCode == 0, dry.err.constData());
    const QString dryText = QString::fromLocal8Bit(dry.out);
    QVERIFY2(dryText.contains(QRegularExpression(Mac1 + " +\\S+ +Z2 +would-change +"
                                                        "base.ModName, port.LocalPort")),
             dry.out.constData());
    QVERIFY2(dryText.contains("    base.ModName: \"N6-Z2-1\" -> \"Line-1\""), dry.out.constData());
    QVERIFY2(dryText.contains(QRegularExpression(Mac2 + " +\\S+ +Z2 +unchanged")),
             dry.out.constData());
    QVERIFY(sim.waitForMarker(TestAddress(188)));
    QCOMPARE(SimWrites(sim), QStringList());

    // Apply: the three rows written and proven, the others only searched and read.
    sim.clear();
    const QString resultPath = dir.filePath("result.csv");
    const CtlResult applied = n6ctl(188, {"apply", sheetPath, "--json", "--result", resultPath});
    QVERIFY2(applied.exitCode == 0, applied.err.constData() + applied.out);
    const QJsonObject root = applied.json();
    const QHash<QString, QJsonObject> rows = rowsByMac(root);
    QCOMPARE(rows.size(), 6);
    for (const QString &mac : {Mac1, Mac2, Mac3, Mac4, Mac5, Mac6}) {
        const QJsonObject row = rows.value(mac);
        QCOMPARE(row.value("outcome").toString(), changed.contains(mac) ? "verified" : "unchanged");
        QCOMPARE(row.value("written").toBool(), changed.contains(mac));
        QCOMPARE(fieldsOf(row.value("changes").toArray()).size(), changed.contains(mac) ? 2 : 0);
    }
    QCOMPARE(fieldsOf(rows.value(Mac4).value("changes").toArray()),
             (QStringList{"base.ModName", "port.LocalPort"}));
    QCOMPARE(rows.value(Mac4).value("model").toString(), QString("Z3"));
    const QJsonObject summary = root.value("summary").toObject();
    QCOMPARE(summary.value("changed").toBool(), true);
    QCOMPARE(summary.value("written").toInt(), 3);
    QCOMPARE(summary.value("counts").toObject().value("verified").toInt(), 3);
    QCOMPARE(summary.value("counts").toObject().value("unchanged").toInt(), 3);

    QVERIFY(sim.waitForMarker(TestAddress(188)));
    QStringList expected{Mac1 + ":05", Mac1 + ":06", Mac1 + ":02", // base, port, restart
                         Mac4 + ":05", Mac4 + ":06", Mac4 + ":04", // base, port, apply
                         Mac6 + ":z1"};
    QStringList writes = SimWrites(sim);
    std::sort(writes.begin(), writes.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(writes, expected);
    const QStringList commands = SimCommands(sim);
    for (const QString &mac : {Mac2, Mac3, Mac5})
        QCOMPARE(commands.filter(mac), QStringList{mac + ":03"}); // one read, nothing else

    const QList<QStringList> result = csvRecords(readFile(resultPath));
    QCOMPARE(result.size(), 7);
    QCOMPARE(result.first(), (QStringList{"row", "MAC", "address", "model", "outcome",
                                          "changed fields", "reason"}));
    QCOMPARE(result.at(1).at(1), Mac1);
    QCOMPARE(result.at(1).at(4), QString("verified"));
    QCOMPARE(result.at(1).at(5), QString("base.ModName port.LocalPort"));

    // What the engine verified, read by another command.
    const CtlResult read = n6ctl(188, {"read", Mac1, "--json"});
    QVERIFY2(read.exitCode == 0, read.err.constData());
    QCOMPARE(read.json().value("base").toObject().value("ModName").toString(), QString("Line-1"));

    // The same sheet again: nothing to write.
    sim.clear();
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
             6);
    QVERIFY(sim.waitForMarker(TestAddress(188)));
    QCOMPARE(SimWrites(sim), QStringList());
}

void tst_fleetapplyctl::outcomes_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outcomes"); // per row
    QTest::addColumn<QString>("mismatch");     // row 1's: "field read wanted"
    QTest::addColumn<QString>("secret");       // must not reach the result file
    QTest::newRow("device stores a field wrongly")
        << QStringList{"--fault-store", "base.ModName@" + Mac1}
        << QList<QStringList>{{"MAC", "base.ModName"}, {Mac1, "Line-7"}, {Mac2, "Line-8"}} << 11
        << QStringList{"failed", "verified"} << "base.ModName Xine-7 Line-7" << QString();
    QTest::newRow("row credentials, one refused")
        << QStringList{"--password", "s3cr3t"}
        << QList<QStringList>{{"MAC", "Password", "base.ModName"},
                              {Mac1, "s3cr3t", "Line-1"},
                              {Mac2, "wrong1", "Line-2"}}
        << 4 << QStringList{"verified", "password-refused"} << QString() << "s3cr3t";
    QTest::newRow("device not found")
        << QStringList()
        << QList<QStringList>{{"MAC", "port.LocalPort"}, {Mac1, "4444"}, {"024E360000FF", "1"}} << 2
        << QStringList{"verified", "not-found"} << QString() << QString();
}

void tst_fleetapplyctl::outcomes() {
    QFETCH(QStringList, simArgs);
    QFETCH(QList<QStringList>, records);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, mismatch);
    QFETCH(QString, secret);
    SimProcess sim;
    QVERIFY2(sim.start(QStringList{"--z2", "2", "--bind", TestIp(194), "--first-ip", TestIp(194),
                                   "--own-address", "--no-http", "--no-data"} +
                       simArgs),
             qPrintable(sim.errorText()));
    QTemporaryDir dir;
    const QString sheetPath = dir.filePath("fleet.csv");
    const QString resultPath = dir.filePath("result.csv");
    QVERIFY(writeFile(sheetPath, WriteCsv(records)));
    const CtlResult r = n6ctl(194, {"apply", sheetPath, "--json", "--result", resultPath});
    QVERIFY2(r.exitCode == exitCode, r.err.constData() + r.out);
    const QJsonArray rows = r.json().value("rows").toArray();
    QStringList got;
    for (const QJsonValue &row : rows)
        got << row.toObject().value("outcome").toString();
    QCOMPARE(got, outcomes);
    if (!mismatch.isEmpty()) {
        const QJsonArray list = rows.first().toObject().value("mismatches").toArray();
        QCOMPARE(list.size(), 1);
        const QJsonObject m = list.first().toObject();
        QCOMPARE(QStringList({m.value("field").toString(), m.value("read").toString(),
                              m.value("wanted").toString()})
                     .join(' '),
                 mismatch);
        // The table names the field too.
        const QByteArray csv = readFile(resultPath);
        QVERIFY2(csv.contains("base.ModName: read \"\"Xine-7\"\", wanted \"\"Line-7\"\""),
                 csv.constData());
    }
    const QByteArray csv = readFile(resultPath);
    QCOMPARE(csvRecords(csv).size(), int(records.size()));
    if (!secret.isEmpty()) {
        QVERIFY(!csv.contains(secret.toLatin1()));
        QVERIFY(!r.out.contains(secret.toLatin1()));
    }
}

void tst_fleetapplyctl::refusedBeforeAnyWrite_data() {
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<QString>("problem");  // on stderr
    QTest::addColumn<bool>("nothingSent"); // not even a search: the sheet alone is refused
    QTest::newRow("bad cell") << QList<QStringList>{{"MAC", "port.BaudRate"}, {Mac1, "fast"}}
                              << "row 1, column port.BaudRate, value \"fast\"" << true;
    QTest::newRow("duplicate MAC")
        << QList<QStringList>{{"MAC", "base.ModName"}, {Mac1, "A"}, {"02:4e:36:00:00:01", "B"}}
        << "rows 1 and 2, column MAC" << true;
    QTest::newRow("two rows, one static address")
        << QList<QStringList>{{"MAC", "base.AddrType", "base.StaticIP"},
                              {Mac1, "1", TestIp(199)},
                              {Mac2, "1", TestIp(199)}}
        << "rows 1 and 2, column base.StaticIP" << true;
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
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(problem.toUtf8()), r.err.constData());
    QVERIFY(sim.waitForMarker(TestAddress(196)));
    if (nothingSent) {
        QCOMPARE(sim.received().size(), 0);
        QVERIFY(r.out.isEmpty());
    } else {
        QCOMPARE(SimWrites(sim), QStringList());
        QVERIFY(SimSearches(sim) > 0);
        for (const QJsonValue &row : r.json().value("rows").toArray())
            QCOMPARE(row.toObject().value("outcome").toString(), QString("rejected"));
        QCOMPARE(r.json().value("summary").toObject().value("changed").toBool(), false);
    }
}

// Two factory-fresh devices answer from one address: each is written, restarted and read back
// before the other starts; the one whose row gives it a new address is found there.
void tst_fleetapplyctl::sharedAddressOneAfterAnother() {
    SimProcess sim;
    QVERIFY2(
        sim.start({"--z2", "2", "--bind", TestIp(198), "--first-ip",
                   TestIp(198) + ',' + TestIp(198), "--own-address", "--no-http", "--no-data"}),
        qPrintable(sim.errorText()));
    QTemporaryDir dir;
    const QString sheetPath = dir.filePath("fleet.csv");
    QVERIFY(writeFile(sheetPath, WriteCsv({{"MAC", "base.StaticIP", "base.ModName"},
                                           {Mac1, TestIp(199), "Moved"},
                                           {Mac2, "", "Stayed"}})));
    const CtlResult r = n6ctl(198, {"apply", sheetPath, "--json", "--jobs", "8"});
    QVERIFY2(r.exitCode == 0, r.err.constData() + r.out);
    const QHash<QString, QJsonObject> rows = rowsByMac(r.json());
    QCOMPARE(rows.value(Mac1).value("outcome").toString(), QString("verified"));
    QCOMPARE(rows.value(Mac1).value("address").toString(), TestIp(199));
    QCOMPARE(rows.value(Mac2).value("outcome").toString(), QString("verified"));
    QCOMPARE(rows.value(Mac2).value("address").toString(), TestIp(198));
    QVERIFY(sim.waitForMarker(TestAddress(198)));
    QCOMPARE(SimCommands(sim), (QStringList{Mac1 + ":03", Mac2 + ":03", // the first reads
                                            Mac1 + ":05", Mac1 + ":02", Mac1 + ":03", Mac2 + ":05",
                                            Mac2 + ":02", Mac2 + ":03"}));
}

QTEST_GUILESS_MAIN(tst_fleetapplyctl)
#include "tst_fleetapplyctl.moc"
