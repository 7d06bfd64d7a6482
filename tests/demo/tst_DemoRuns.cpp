// scripts/run --demo started twice, one after the other: the second start finds the running
// demo and only hands over to its window; it starts no simulator of its own and leaves the first
// demo's serial links alone, so the first window's serial read still answers after the second
// start has ended. The script runs what is built (N6_RUN_NO_BUILD), headless, with its links in
// a folder of the test's own and its addresses in the run's loopback block.

#include <TestNet.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// The demo's addresses: the simulator on .201, the tool on .202, the devices from .211.
constexpr int DemoBase = 200;

struct Run {
    int exitCode = -1;
    QString out;
};

// Stops a demo's script, simulator and tool together (they share the script's process group),
// also when a check fails half-way.
void StopDemo(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(-pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(30000)) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }
}

struct DemoGuard {
    QProcess &process;
    ~DemoGuard() { StopDemo(process); }
};

} // namespace

class tst_DemoRuns : public QObject {
    Q_OBJECT

    QTemporaryDir demoDir;  // links, lock, state and firmware files
    QTemporaryDir filesDir; // the tool's Cfg.ini and Lang.txt (and its single-instance name)

    QProcessEnvironment demoEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("N6_RUN_NO_BUILD", "1");
        env.insert("N6_BUILD_DIR", N6_BUILD_DIR);
        env.insert("N6_DEMO_DIR", demoDir.path());
        env.insert("N6_FILES_DIR", filesDir.path());
        env.insert("N6_DEMO_NET", N6_TEST_NET);
        env.insert("N6_DEMO_BASE", QString::number(DemoBase));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    // Starts the script in a process group of its own, so that the test can stop the script,
    // its simulator and its tool together.
    // `keepOutput` false: a demo that runs on while the test waits writes nowhere (a pipe
    // nobody reads could fill and stop it).
    void startDemo(QProcess &process, bool keepOutput) const {
        process.setProcessEnvironment(demoEnvironment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (!keepOutput)
            process.setStandardOutputFile(QProcess::nullDevice());
        process.setChildProcessModifier([] { ::setsid(); });
        process.start("bash", {QStringLiteral(N6_SOURCE_DIR "/scripts/run"), "--demo"});
    }

    QString link(const char *name) const { return demoDir.filePath(QString::fromLatin1(name)); }

    // The serial read of the Z2 on the demo's cable (what the window's Read Config does).
    static Run serialRead(const QString &port) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(N6CTL_PATH, {"read", "--serial", port, "--model", "z2"});
        Run run;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitCode();
        run.out = QString::fromLocal8Bit(process.readAll());
        return run;
    }

private slots:
    void initTestCase() {
        QVERIFY(demoDir.isValid());
        QVERIFY(filesDir.isValid());
        for (const char *program : {"/src/n6config", "/tools/n6sim/n6sim"})
            QVERIFY2(QFileInfo(QStringLiteral(N6_BUILD_DIR) + program).isExecutable(), program);
    }

    void aSecondDemoLeavesTheFirstWorking() {
        QProcess first;
        const DemoGuard firstGuard{first};
        startDemo(first, false);
        QVERIFY(first.waitForStarted(10000));
        // The first demo is up when its simulator has linked the cable and its tool, the first
        // instance, has written its language file.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link("demo-com-z2")).isSymLink() &&
                                     QFileInfo::exists(filesDir.filePath("Lang.txt")),
                                 60000);
        const QString pty = QFileInfo(link("demo-com-z2")).symLinkTarget();
        const Run before = serialRead(link("demo-com-z2"));
        QVERIFY2(before.exitCode == 0, qPrintable(before.out));

        QProcess second;
        const DemoGuard secondGuard{second};
        startDemo(second, true);
        QVERIFY(second.waitForFinished(60000));
        const QString secondOut = QString::fromLocal8Bit(second.readAll());
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
                 qPrintable(secondOut));
        QVERIFY2(secondOut.contains("a demo is already running"), qPrintable(secondOut));

        // The first demo runs on with its own links, and its serial read still answers.
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(QFileInfo(link("demo-com-z2")).symLinkTarget(), pty);
        QVERIFY(QFileInfo(link("demo-com-z1")).isSymLink());
        const Run after = serialRead(link("demo-com-z2"));
        QVERIFY2(after.exitCode == 0, qPrintable(after.out));
        QCOMPARE(after.out, before.out);

        // Stopping the first demo ends its simulator, which takes its links away.
        StopDemo(first);
        QVERIFY(!QFileInfo(link("demo-com-z2")).isSymLink());
        QVERIFY(!QFileInfo(link("demo-com-z1")).isSymLink());
    }
};

QTEST_GUILESS_MAIN(tst_DemoRuns)
#include "tst_DemoRuns.moc"
