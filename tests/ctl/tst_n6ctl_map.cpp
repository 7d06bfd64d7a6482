// n6ctl map as a user meets it: a device found by its MAC and read, its serial port linked as a
// local serial device until SIGTERM, one line per event and the counts at the end; and the
// cases that end at once, with their exit codes.
//
// Addresses (this build's loopback block, TestNet.h): n6sim bound to .251 with its device at
// .252; n6ctl sends from .253.

#include <CtlRun.h>
#include <SimProcess.h>
#include <TestNet.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The simulator's --first-mac 02:4E:36:00:02:51 written without separators; n6ctl prints it as "02
// 4E 36 00 02 51" in the mapping line.
const QString Mac = QStringLiteral("024E36000251");
// Wait limit in milliseconds for the QTRY macros and waitForRemark.
constexpr int Deadline = 10000;

// n6sim binds .251 and broadcasts to .253, where n6ctl sends from, with one Z2 at .252; the test's
// extra arguments such as --com-server 1 follow.
QStringList SimArgs(const QStringList &extra) {
    return QStringList{"--bind",     TestIp(251), "--broadcast", TestIp(253),
                       "--first-ip", TestIp(252), "--first-mac", "02:4E:36:00:02:51",
                       "--z2",       "1",         "--no-http"} +
           extra;
}

// n6ctl takes its addresses from the environment, mirroring SimArgs: it binds .253 and broadcasts
// to .251.
QList<QPair<QString, QString>> CtlEnv() {
    return {{"N6_BIND", TestIp(253)}, {"N6_BROADCAST", TestIp(251)}};
}

} // namespace

class TstN6ctlMap : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void mapsUntilTerminated() {
        SimProcess sim;
        QVERIFY2(sim.start(SimArgs({"--com-server", "1"})), qPrintable(sim.errorText()));
        const QString link = m_dir.filePath("ttyN6-ctl");
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[key, value] : CtlEnv())
            env.insert(key, value);
        ctl.setProcessEnvironment(env);
        QByteArray out;
        // Output is gathered as it arrives so the QTRY checks can watch it grow while the process
        // is still running.
        connect(&ctl, &QProcess::readyReadStandardOutput, this,
                [&] { out += ctl.readAllStandardOutput(); });
        ctl.start(QStringLiteral(N6CTL_PATH), {"map", Mac, "--link", link});
        // Waiting for the confirmation line first means the mapping line and the link are already
        // in place when they are checked next.
        QTRY_VERIFY2_WITH_TIMEOUT(out.contains("line settings confirmed by the device"),
                                  out.constData(), Deadline);
        QVERIFY2(out.contains(QStringLiteral("mapping 02 4E 36 00 02 51 (%1:20108) as %2, RFC 2217")
                                  .arg(TestIp(252), link)
                                  .toUtf8()),
                 out.constData());
        QCOMPARE(QFileInfo(link).isSymLink(), true);
        // Until an application sets a rate the device keeps its own (115200 from the factory).
        QVERIFY2(out.contains("line settings confirmed by the device: 115200 8N1"),
                 out.constData());

        // The link is opened like any serial device; setting 57600 must reach both the tool's
        // confirmation line and the simulator's RFC 2217 remark.
        QSerialPort app(link);
        QVERIFY2(app.open(QIODevice::ReadWrite), qPrintable(app.errorString()));
        QVERIFY(app.setBaudRate(57600));
        QTRY_VERIFY2_WITH_TIMEOUT(out.contains("line settings confirmed by the device: 57600 8N1"),
                                  out.constData(), Deadline);
        QVERIFY(sim.waitForRemark("RFC 2217: baud rate 57600", Deadline));
        QByteArray echo;
        connect(&app, &QSerialPort::readyRead, this, [&] { echo += app.readAll(); });
        // The five bytes written here and the five echoed back are what the final counts line
        // reports after termination.
        app.write("hello");
        QTRY_COMPARE_WITH_TIMEOUT(echo, QByteArray("hello"), Deadline);
        app.close();

        ::kill(pid_t(ctl.processId()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(ctl.state() == QProcess::NotRunning, Deadline);
        // Picks up output written just before exit that the readyRead handler may not have
        // collected.
        out += ctl.readAllStandardOutput();
        QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ctl.exitCode(), 0);
        QVERIFY2(out.contains("counts: 5 bytes to the device, 5 bytes from the device"),
                 out.constData());
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void endsAtOnce_data() {
        QTest::addColumn<QStringList>("simExtra");
        QTest::addColumn<QStringList>("args"); // {LINK} stands for the link's path
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        // Without --com-server the device's port is in work mode 1, which map refuses with exit
        // code 13.
        QTest::newRow("port not a TCP server")
            << QStringList{} << QStringList{"map", Mac, "--link", "{LINK}"} << 13
            << "not a TCP server (work mode 1)";
        QTest::newRow("no such device") << QStringList{"--com-server", "1"}
                                        << QStringList{"map", "024E360002FF", "--link", "{LINK}"}
                                        << 2 << "no device with MAC 024E360002FF";
        // Argument errors exit with 1, before the network is used.
        QTest::newRow("no link") << QStringList{} << QStringList{"map", Mac} << 1 << "--link PATH";
        QTest::newRow("both modes")
            << QStringList{} << QStringList{"map", Mac, "--link", "{LINK}", "--raw", "--rfc2217"}
            << 1 << "not both";
        QTest::newRow("neither MAC nor IP:PORT")
            << QStringList{} << QStringList{"map", "pump7", "--link", "{LINK}"} << 1
            << "neither a MAC address";
    }

    void endsAtOnce() {
        QFETCH(QStringList, simExtra);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        SimProcess sim;
        QVERIFY2(sim.start(SimArgs(simExtra)), qPrintable(sim.errorText()));
        const QString link = m_dir.filePath("ttyN6-once");
        // Replaces the {LINK} placeholder with a path inside the temporary directory.
        args.replaceInStrings("{LINK}", link);
        const CtlResult r = RunCtl(QStringLiteral(N6CTL_PATH), args, CtlEnv(), 30000);
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
        QCOMPARE(r.exitCode, exitCode);
        // Whatever the failure, nothing is left at the link's path, neither a symbolic link nor
        // any other file.
        QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo::exists(link));
    }
};

QTEST_GUILESS_MAIN(TstN6ctlMap)
#include "tst_n6ctl_map.moc"
