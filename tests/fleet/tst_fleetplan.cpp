// What a sheet row changes on a device: the fields, the write blocks that carry them (the
// write sequence's own block rules), and the comparison of a device read back with its row.

#include "FleetFixtures.h"

#include <FleetPlan.h>

#include <QtTest>

namespace {

using Cells = QList<QPair<QString, QString>>;

// Builds the readout for a kind string. "z3" and "z1" return their fixtures unchanged. Any other
// kind starts from the Z2 fixture, and each suffixed kind alters one field: the version text
// becomes 4016, WorkMode becomes 4, or CloudEnable becomes 1. An unrecognised kind quietly gives
// the plain Z2 fixture.
DeviceReadout device(const QString &kind) {
    if (kind == "z3")
        return FixtureZ3();
    if (kind == "z1")
        return FixtureZ1();
    DeviceReadout d = FixtureZ2();
    if (kind == "z2-4016")
        d.version = QStringLiteral("4016");
    if (kind == "z2-httpd")
        d.port.WorkMode = 4;
    if (kind == "z2-cloud")
        d.port.CloudEnable = 1;
    return d;
}

// Each "name=value" text is split at its first '=': section('=', 0, 0) is the text before it and
// section('=', 1) is everything after it. So "httpd.Header=Host: b" keeps "Host: b", and a value
// that itself holds '=' stays whole. The row number is always 1.
SheetRow rowOf(const QStringList &cells) {
    SheetRow row;
    row.number = 1;
    for (const QString &c : cells)
        row.cells.append({c.section('=', 0, 0), c.section('=', 1)});
    return row;
}

// Keeps the field names in diff order, so a comparison with an expected list also checks that
// order.
QStringList fieldsOf(const QList<FieldDiff> &diffs) {
    QStringList out;
    for (const FieldDiff &d : diffs)
        out << d.field;
    return out;
}

} // namespace

class tst_fleetplan : public QObject {
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void diffValues();
    void keepPlannedSteps();
    void verify_data();
    void verify();
};

// Each row gives the device kind, the "name=value" cells, the expected diff fields in order, and
// the expected write blocks. The rows show that short names such as "ModName" resolve to
// "base.ModName", that Z2 writes end with "restart", that Z3 writes end with "apply", and that Z1
// has only its "z1" block.
void tst_fleetplan::plan_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<QString>("error"); // in the errors; empty: none
    using L = QStringList;
    // Values equal to the fixture's give no diff and no block, even when written under a short
    // name or as "false" for a Boolean.
    QTest::newRow("Z2 same values: unchanged")
        << "z2" << L{"base.ModName=车间一号", "BaudRate=115200", "port.MacReg=false"} << L{} << L{}
        << "";
    QTest::newRow("Z2 name") << "z2" << L{"ModName=新名"} << L{"base.ModName"}
                             << L{"base", "restart"} << "";
    QTest::newRow("Z2 baud rate") << "z2" << L{"port.BaudRate=9600"} << L{"port.BaudRate"}
                                  << L{"port", "restart"} << "";
    QTest::newRow("Z2 base and port")
        << "z2" << L{"base.StaticIP=10.0.0.50", "LocalPort=4001"}
        << L{"base.StaticIP", "port.LocalPort"} << L{"base", "port", "restart"} << "";
    QTest::newRow("Z2 heartbeat only") << "z2" << L{"heartreg.HeartTime=60"}
                                       << L{"heartreg.HeartTime"} << L{"heartreg", "restart"} << "";
    QTest::newRow("Z2 Modbus only")
        << "z2" << L{"modbus.PollTime=200"} << L{"modbus.PollTime"} << L{"modbus", "restart"} << "";
    QTest::newRow("Z2 registration type turns cloud on, with an ID")
        << "z2" << L{"port.CloudEnable=1", "cloud.DeviceID=dev-2"}
        << L{"port.CloudEnable", "cloud.DeviceID"} << L{"port", "cloud", "restart"} << "";
    // The diff is still listed, but with no blocks, and the error refuses the whole row.
    QTest::newRow("Z2 cloud ID without the cloud registration type")
        << "z2" << L{"cloud.DeviceID=dev-2"} << L{"cloud.DeviceID"} << L{} << "registration type";
    QTest::newRow("Z2 cloud ID with the cloud type")
        << "z2-cloud" << L{"cloud.DeviceID=dev-2"} << L{"cloud.DeviceID"} << L{"cloud", "restart"}
        << "";
    QTest::newRow("Z2 HTTPD header in HTTPD client mode")
        << "z2-httpd" << L{"httpd.Header=Host: b"} << L{"httpd.Header"}
        << L{"httpd-header", "restart"} << "";
    QTest::newRow("Z2 HTTPD URL outside HTTPD client mode")
        << "z2" << L{"httpd.URL=/x"} << L{"httpd.URL"} << L{} << "work mode 4";
    // This row's heartbeat change is the same as the "heartbeat only" row's; only the firmware
    // version makes it an error.
    QTest::newRow("Z2 heartbeat on firmware 4016")
        << "z2-4016" << L{"heartreg.HeartTime=60"} << L{"heartreg.HeartTime"} << L{}
        << "above 4016";
    QTest::newRow("Z2 name of 15 bytes (a Z3 takes 16)")
        << "z2" << L{"base.ModName=abcdefghijklmno"} << L{} << L{} << "at most 14";
    QTest::newRow("Z2 printed-only field changed")
        << "z2" << L{"base.FlagBit1=1"} << L{} << L{} << "not written to Z2";
    QTest::newRow("Z2 printed-only field as read")
        << "z2" << L{"base.FlagBit1=0"} << L{} << L{} << "";
    QTest::newRow("Z3 name") << "z3" << L{"ModName=Z3-new"} << L{"base.ModName"}
                             << L{"base", "apply"} << "";
    QTest::newRow("Z3 serial length")
        << "z3" << L{"UARTLength=256"} << L{"port.UARTLength"} << L{"port", "apply"} << "";
    QTest::newRow("Z3 connection count above its 8")
        << "z3" << L{"port.TCPSvrCount=12"} << L{} << L{} << "from 1 to 8";
    QTest::newRow("Z3 has no cloud reply")
        << "z3" << L{"cloud.DeviceID=x"} << L{} << L{} << "cloud";
    QTest::newRow("Z1 port") << "z1" << L{"DePort=9000"} << L{"z1.DePort"} << L{"z1"} << "";
    QTest::newRow("Z1 given a Z2 field")
        << "z1" << L{"base.ModName=x"} << L{} << L{} << "not written to Z1";
    // Both cells are invalid, and only the second is checked for, which shows that planning
    // reports every error instead of stopping at the first.
    QTest::newRow("every error of the row")
        << "z2" << L{"port.LocalPort=99999", "base.DNS=1.2.3"} << L{} << L{} << "base.DNS";
}

// Runs one plan_data row through PlanRow.
void tst_fleetplan::plan() {
    QFETCH(QString, kind);
    QFETCH(QStringList, cells);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, blocks);
    QFETCH(QString, error);
    const RowPlan plan = PlanRow(device(kind), rowOf(cells));
    if (error.isEmpty()) {
        QVERIFY2(plan.errors.isEmpty(), qPrintable(plan.errors.join('\n')));
    } else {
        // The expected error only has to appear somewhere in the newline-joined errors, so several
        // errors can be matched by one substring.
        QVERIFY2(plan.errors.join('\n').contains(error), qPrintable(plan.errors.join('\n')));
        QVERIFY(!plan.Unchanged());
    }
    // When a row expects an error but lists no fields, its diffs are left unchecked. Rows that
    // expect an error but still list fields, such as the cloud ID row, compare them.
    if (!fields.isEmpty() || error.isEmpty())
        QCOMPARE(fieldsOf(plan.diffs), fields);
    QCOMPARE(plan.blocks, blocks);
    // Unchanged() must be true exactly when the row expects neither a diff nor an error.
    QCOMPARE(plan.Unchanged(), fields.isEmpty() && error.isEmpty());
}

// A difference carries the value read and the value wanted as `read --json` prints them;
// choosing a registration type clears the other's flag, which is a difference too.
void tst_fleetplan::diffValues() {
    DeviceReadout d = FixtureZ2();
    // MacReg starts true, so that asking for CustomReg has a flag to clear.
    d.port.MacReg = true;
    const RowPlan plan = PlanRow(d, rowOf({"port.CustomReg=1", "StaticIP=10.0.0.070"}));
    QVERIFY2(plan.errors.isEmpty(), qPrintable(plan.errors.join('\n')));
    // Three diffs in this order: base before port, and within port the cleared MacReg before the
    // requested CustomReg.
    QCOMPARE(plan.diffs.size(), 3);
    QCOMPARE(plan.diffs.at(0).field, QStringLiteral("base.StaticIP"));
    QCOMPARE(plan.diffs.at(0).read, QStringLiteral("10.0.0.7"));
    QCOMPARE(plan.diffs.at(0).wanted, QStringLiteral("10.0.0.070"));
    QCOMPARE(plan.diffs.at(1).field, QStringLiteral("port.MacReg"));
    QCOMPARE(plan.diffs.at(1).read, QStringLiteral("true"));
    QCOMPARE(plan.diffs.at(1).wanted, QStringLiteral("false"));
    QCOMPARE(plan.diffs.at(2).field, QStringLiteral("port.CustomReg"));
    // The plan's wanted readout carries the change that will be written.
    QCOMPARE(plan.wanted.port.CustomReg, true);
    QCOMPARE(plan.blocks, (QStringList{"base", "port", "restart"}));
}

// The kept steps are the sequence's own, with their bytes and pauses.
void tst_fleetplan::keepPlannedSteps() {
    const DeviceReadout d = FixtureZ2();
    Z2WriteInputs in;
    in.base = d.base;
    in.port = d.port;
    in.heartReg = d.heartreg;
    // With a Modbus form shown, the full sequence also holds a modbus step, which KeepPlannedSteps
    // must drop.
    in.modbusShown = true;
    in.modbusForm = 4;
    in.versionText = d.version;
    const WriteSequence seq = BuildZ2Write(in);
    // Only the named steps are kept, and in the sequence's own order.
    const WriteSequence kept = KeepPlannedSteps(seq, {"port", "restart"});
    QCOMPARE(kept.steps.size(), 2);
    QCOMPARE(kept.steps.at(0).name, QByteArray("port"));
    // The kept port step has the same bytes as the full sequence's second step, so filtering does
    // not rebuild any data.
    QCOMPARE(kept.steps.at(0).data, seq.steps.at(1).data);
    QCOMPARE(kept.steps.at(0).pauseAfterMs, WriteBlockPauseMs);
    QCOMPARE(kept.steps.at(1).name, QByteArray("restart"));
}

void tst_fleetplan::verify_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("cells");
    // Each mismatch is written as "field=read->wanted", which is the text verify() builds from
    // each FieldDiff.
    QTest::addColumn<QStringList>("mismatches"); // field=read->wanted
    QTest::addColumn<QString>("error");
    using L = QStringList;
    // The BaudRate cell has a leading space and still counts as equal to the device's 115200.
    QTest::newRow("everything holds")
        << "z2" << L{"ModName=车间一号", "port.BaudRate= 115200"} << L{} << "";
    QTest::newRow("the device kept another name")
        << "z2" << L{"ModName=新名", "BaudRate=115200"} << L{"base.ModName=车间一号->新名"} << "";
    QTest::newRow("two fields differ")
        << "z3" << L{"LocalPort=4001", "base.StaticIP=10.0.0.66"}
        << L{"port.LocalPort=20108->4001", "base.StaticIP=10.0.0.9->10.0.0.66"} << "";
    // The Z3 cannot take a cloud cell. That cell only adds an error, and the LocalPort mismatch
    // after it is still reported.
    QTest::newRow("a cell that cannot be compared hides no other")
        << "z3" << L{"cloud.DeviceID=x", "LocalPort=4001"} << L{"port.LocalPort=20108->4001"}
        << "cloud";
    QTest::newRow("unknown field") << "z1" << L{"Colour=red"} << L{} << "unknown field";
}

// VerifyRow returns the mismatches and appends any error texts to the list passed in. The test
// checks both.
void tst_fleetplan::verify() {
    QFETCH(QString, kind);
    QFETCH(QStringList, cells);
    QFETCH(QStringList, mismatches);
    QFETCH(QString, error);
    QStringList errors;
    const QList<FieldDiff> got = VerifyRow(device(kind), rowOf(cells), errors);
    QStringList text;
    for (const FieldDiff &d : got)
        text << d.field + '=' + d.read + "->" + d.wanted;
    QCOMPARE(text, mismatches);
    if (error.isEmpty())
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    else
        QVERIFY2(errors.join('\n').contains(error), qPrintable(errors.join('\n')));
}

QTEST_GUILESS_MAIN(tst_fleetplan)
#include "tst_fleetplan.moc"
