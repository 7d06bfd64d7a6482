// Fleet sheets against n6sim's devices: what they hold, as n6ctl reads it, passes a sheet's
// check; and --fault-store, a device that acknowledges a write but keeps one field wrong, so
// that a read back tells it; and export, every device read into one sheet. Addresses: the tool
// on .171 of the run's block, n6sim's devices from .172.

#include <CtlRun.h>
#include <FleetCsv.h>
#include <FleetSheet.h>
#include <SimProcess.h>
#include <TestNet.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Z2a = "024E36000001";
const QString Z2b = "024E36000002";
const QString Z3 = "024E36000003";
const QString Z1 = "024E36000004";

using Run = CtlResult;

Run n6ctl(const QStringList &args) {
    return RunCtl(
        QStringLiteral(N6CTL_PATH), args,
        {{"N6_BIND", TestIp(171)}, {"N6_BROADCAST", TestIp(172)}, {"N6_PAUSE_SCALE", "0.02"}});
}

} // namespace

class tst_fleetsim : public QObject {
    Q_OBJECT
private slots:
    void heldValuesPassTheSheetCheck();
    void exportWritesEveryDevice();
    void exportLeavesOutASilentDevice();
    void storedWrongly_data();
    void storedWrongly();
};

// Every field a device reports comes back as a sheet column the check accepts with the value
// the device holds: an exported sheet can be applied as it is.
void tst_fleetsim::heldValuesPassTheSheetCheck() {
    SimProcess sim;
    QVERIFY2(sim.start({"--z2", "2", "--z3", "1", "--z1", "1", "--bind", TestIp(172), "--first-ip",
                        TestIp(172), "--reply", "unicast", "--no-http"}),
             qPrintable(sim.errorText()));
    QStringList columns{"MAC"};
    QList<QHash<QString, QString>> devices;
    for (const QString &mac : {Z2a, Z3, Z1}) {
        const Run read = n6ctl({"read", mac, "--json"});
        QVERIFY2(read.exitCode == 0, read.err.constData());
        const QJsonObject o = QJsonDocument::fromJson(read.out).object();
        QHash<QString, QString> cells{{"MAC", mac}};
        for (auto section = o.begin(); section != o.end(); ++section) {
            if (section.key() == "device")
                continue;
            const QJsonObject keys = section.value().toObject();
            for (auto k = keys.begin(); k != keys.end(); ++k) {
                const QString name = section.key() + '.' + k.key();
                if (name == "modbus.Length")
                    continue;
                const QJsonValue v = k.value();
                cells[name] = v.isBool()     ? QString(v.toBool() ? "true" : "false")
                              : v.isDouble() ? QString::number(v.toInteger())
                                             : v.toString();
                if (!columns.contains(name))
                    columns << name;
            }
        }
        devices << cells;
    }
    QVERIFY(columns.contains("z1.DePort"));
    QVERIFY(columns.contains("port.UARTLength"));
    QList<QStringList> records{columns};
    for (const auto &cells : std::as_const(devices)) {
        QStringList record;
        for (const QString &c : std::as_const(columns))
            record << cells.value(c);
        records << record;
    }
    FleetSheet sheet;
    const QList<SheetProblem> problems = ReadFleetSheet(WriteCsv(records), sheet);
    QStringList texts;
    for (const SheetProblem &p : problems)
        texts << p.Text();
    QVERIFY2(problems.isEmpty(), qPrintable(texts.join('\n')));
    QCOMPARE(sheet.rows.size(), 3);
}

// export reads every device found (side by side) into one sheet that passes the check, with
// the values read gives; a device that does not answer is named and left out.
void tst_fleetsim::exportWritesEveryDevice() {
    SimProcess sim;
    QVERIFY2(sim.start({"--z2", "2", "--z3", "1", "--z1", "1", "--bind", TestIp(172), "--first-ip",
                        TestIp(172), "--reply", "unicast", "--no-http", "--name", "Pump"}),
             qPrintable(sim.errorText()));
    QTemporaryDir dir;
    const QString path = dir.filePath("fleet.csv");
    const Run exported = n6ctl({"export", path});
    QVERIFY2(exported.exitCode == 0, exported.err.constData());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    FleetSheet sheet;
    const QList<SheetProblem> problems = ReadFleetSheet(bytes, sheet);
    QStringList texts;
    for (const SheetProblem &p : problems)
        texts << p.Text();
    QVERIFY2(problems.isEmpty(), qPrintable(texts.join('\n')));
    QStringList macs;
    for (const SheetRow &row : std::as_const(sheet.rows))
        macs << QString::fromLatin1(row.mac);
    QCOMPARE(macs, (QStringList{Z2a, Z2b, Z3, Z1}));
    // A cell holds what read says.
    const Run read = n6ctl({"read", Z3, "--json"});
    QVERIFY2(read.exitCode == 0, read.err.constData());
    const QString name = QJsonDocument::fromJson(read.out)
                             .object()
                             .value("base")
                             .toObject()
                             .value("ModName")
                             .toString();
    QVERIFY(!name.isEmpty());
    QString cell;
    for (const auto &[column, value] : std::as_const(sheet.rows.at(2).cells))
        if (column == "base.ModName")
            cell = value;
    QCOMPARE(cell, name);

    // --json to stdout: one object per device, as read --json prints it.
    const Run json = n6ctl({"export", "-", "--json"});
    QVERIFY2(json.exitCode == 0, json.err.constData());
    QCOMPARE(QJsonDocument::fromJson(json.out).array().size(), 4);
}

void tst_fleetsim::exportLeavesOutASilentDevice() {
    SimProcess sim;
    // The devices answer the search but no command: the Z2 cannot be read, the Z1's settings
    // come with its search reply.
    QVERIFY2(sim.start({"--z2", "1", "--z1", "1", "--bind", TestIp(172), "--first-ip", TestIp(172),
                        "--reply", "unicast", "--no-http", "--mute-commands", "--first-mac",
                        "02:4E:36:00:00:03"}),
             qPrintable(sim.errorText()));
    const Run exported = n6ctl({"export"});
    QCOMPARE(exported.exitCode, 5);
    QVERIFY2(exported.err.contains("02 4E 36 00 00 03 did not answer: left out"),
             exported.err.constData());
    FleetSheet sheet;
    QVERIFY(ReadFleetSheet(exported.out, sheet).isEmpty());
    QCOMPARE(sheet.rows.size(), 1);
    QCOMPARE(QString::fromLatin1(sheet.rows.first().mac), Z1);
}

void tst_fleetsim::storedWrongly_data() {
    QTest::addColumn<QString>("fault");  // --fault-store
    QTest::addColumn<QString>("mac");    // the device written
    QTest::addColumn<QString>("field");  // as n6ctl write takes it
    QTest::addColumn<QString>("value");  // written
    QTest::addColumn<QString>("stored"); // read back
    QTest::newRow("Z2 name") << "base.ModName" << Z2a << "base.ModName"
                             << "Line-7"
                             << "Xine-7";
    QTest::newRow("Z2 local port, short name") << "LocalPort" << Z2a << "port.LocalPort"
                                               << "4001"
                                               << "4000";
    QTest::newRow("Z3 static address") << "base.StaticIP" << Z3 << "base.StaticIP"
                                       << "10.9.8.50"
                                       << "10.9.8.51";
    QTest::newRow("another device's fault leaves this one right")
        << "base.ModName@" + Z2b << Z2a << "base.ModName"
        << "Line-7"
        << "Line-7";
    QTest::newRow("the faulty one of two")
        << "base.ModName@02:4E:36:00:00:02" << Z2b << "base.ModName"
        << "Line-7"
        << "Xine-7";
}

void tst_fleetsim::storedWrongly() {
    QFETCH(QString, fault);
    QFETCH(QString, mac);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, stored);
    SimProcess sim;
    QVERIFY2(sim.start({"--z2", "2", "--z3", "1", "--bind", TestIp(172), "--first-ip", TestIp(172),
                        "--reply", "unicast", "--no-http", "--fault-store", fault}),
             qPrintable(sim.errorText()));
    // The device acknowledges every block: the write itself reports success. (--force: the
    // new static address lies outside the subnet of the gateway the device keeps, a warning.)
    const Run write = n6ctl({"write", mac, field + '=' + value, "--force"});
    QVERIFY2(write.exitCode == 0, write.err.constData());
    const Run read = n6ctl({"read", mac, "--json"});
    QVERIFY2(read.exitCode == 0, read.err.constData());
    const QJsonObject o = QJsonDocument::fromJson(read.out).object();
    const QJsonValue got = o[field.section('.', 0, 0)][field.section('.', 1)];
    QCOMPARE(got.isDouble() ? QString::number(got.toInteger()) : got.toString(), stored);
}

QTEST_GUILESS_MAIN(tst_fleetsim)
#include "tst_fleetsim.moc"
