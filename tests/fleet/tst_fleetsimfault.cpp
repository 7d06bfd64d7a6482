// n6sim's --fault-store: the device acknowledges a write but keeps one field wrong, so that a
// read back tells it. Written and read with n6ctl, as a fleet apply will. Addresses: the tool
// on .171 of the run's block, n6sim's devices from .172.

#include <SimProcess.h>
#include <TestNet.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// The devices' MACs in the form n6ctl is given them; the last data row names Z2b in
// colon-separated form for the fault target instead.
const QString Z2a = "024E36000001";
const QString Z2b = "024E36000002";
const QString Z3 = "024E36000003";

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs n6ctl bound to .171 with its broadcasts sent to .172, the simulator's address, and collects
// its exit code and both output streams.
Run n6ctl(const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("N6_BIND", TestIp(171));
    env.insert("N6_BROADCAST", TestIp(172));
    env.insert("N6_PAUSE_SCALE", "0.02");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(N6CTL_PATH), args);
    Run r;
    // If n6ctl has not finished after 60 s it is killed and an empty Run with exit code -1 is
    // returned, so the caller's exit-code check fails.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash counts as exit code -1, whatever exitCode() would report.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class tst_fleetsimfault : public QObject {
    Q_OBJECT
private slots:
    void storedWrongly_data();
    void storedWrongly();
};

void tst_fleetsimfault::storedWrongly_data() {
    QTest::addColumn<QString>("fault");  // --fault-store
    QTest::addColumn<QString>("mac");    // the device written
    QTest::addColumn<QString>("field");  // as n6ctl write takes it
    QTest::addColumn<QString>("value");  // written
    QTest::addColumn<QString>("stored"); // read back
    QTest::newRow("Z2 name") << "base.ModName" << Z2a << "base.ModName"
                             << "Line-7"
                             << "Xine-7";
    // The fault may name a field without its group: LocalPort alone still hits port.LocalPort, so
    // 4001 is written and 4000 read back.
    QTest::newRow("Z2 local port, short name") << "LocalPort" << Z2a << "port.LocalPort"
                                               << "4001"
                                               << "4000";
    QTest::newRow("Z3 static address") << "base.StaticIP" << Z3 << "base.StaticIP"
                                       << "10.9.8.50"
                                       << "10.9.8.51";
    // A fault aimed at Z2b (the MAC after @) leaves a write to Z2a stored exactly as written.
    QTest::newRow("another device's fault leaves this one right")
        << "base.ModName@" + Z2b << Z2a << "base.ModName"
        << "Line-7"
        << "Line-7";
    // The same fault, its MAC in colon form and written to Z2b itself, comes back as Xine-7.
    QTest::newRow("the faulty one of two")
        << "base.ModName@02:4E:36:00:00:02" << Z2b << "base.ModName"
        << "Line-7"
        << "Xine-7";
}

void tst_fleetsimfault::storedWrongly() {
    QFETCH(QString, fault);
    QFETCH(QString, mac);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, stored);
    SimProcess sim;
    // Two Z2 devices and one Z3 from .172 upward, answering by unicast without HTTP; the row's
    // fault text goes to --fault-store unchanged.
    QVERIFY2(sim.start({"--z2", "2", "--z3", "1", "--bind", TestIp(172), "--first-ip", TestIp(172),
                        "--reply", "unicast", "--no-http", "--fault-store", fault}),
             qPrintable(sim.errorText()));
    // The device acknowledges every block: the write itself reports success.
    const Run write = n6ctl({"write", mac, field + '=' + value});
    QVERIFY2(write.exitCode == 0, write.err.constData());
    const Run read = n6ctl({"read", mac, "--json"});
    QVERIFY2(read.exitCode == 0, read.err.constData());
    const QJsonObject o = QJsonDocument::fromJson(read.out).object();
    // The part before the first dot picks the JSON object and the rest the key: port.LocalPort
    // reads o["port"]["LocalPort"].
    const QJsonValue got = o[field.section('.', 0, 0)][field.section('.', 1)];
    // Numeric fields come back as JSON numbers, so they are turned into integer text (4000) and
    // every row compares as a string.
    QCOMPARE(got.isDouble() ? QString::number(got.toInteger()) : got.toString(), stored);
}

QTEST_GUILESS_MAIN(tst_fleetsimfault)
#include "tst_fleetsimfault.moc"
