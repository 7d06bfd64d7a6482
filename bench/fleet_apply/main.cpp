// bench_fleet_apply: one sheet applied to a fleet of simulated Z2 devices with `n6ctl apply`,
// once with --jobs 16 and once with --jobs 1, at the real write spacing. Prints the time from
// starting n6ctl to its exit with every row verified, for each, their ratio, and whether every
// row ended verified. A measurement, not a test: it never fails on a figure.
//
//   bench_fleet_apply [--devices N] [--shared M] [--jobs-only N] [--restart-delay MS]
//
// Default: 100 devices, of which the first 20 share one factory address and the others answer
// each from an address of its own; the sheet gives each device a new name and a new local
// port. The second run's sheet has other values than the first's, so both change two fields
// on every device. --jobs-only N runs one pass with that many jobs (for trying things out).
// A device is deaf for --restart-delay MS (default 1500) after it acknowledged its restart, as
// a real one is while it boots; 0 restarts at once, which leaves nothing for --jobs to overlap
// but the writes themselves.
//
// Addresses: the fleet needs more addresses than a test program's share of the tests' block,
// so the bench has a loopback block of its own, 127.c.d.0/24 (N6_BENCH_NET, from the build
// directory like the tests' block, never equal to it: bench/fleet_apply/CMakeLists.txt).
// Devices of their own address: .1 up; the shared factory address .200; n6sim receives on
// .251 (where n6ctl sends: --broadcast) and n6ctl sends from .250. N6_PAUSE_SCALE is removed
// from n6ctl's environment: the 500 ms pauses of every write stay as they are.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#ifndef N6_BENCH_NET
#error "N6_BENCH_NET comes from bench/fleet_apply/CMakeLists.txt"
#endif

namespace {

QString BenchIp(int lastOctet) {
    return QStringLiteral(N6_BENCH_NET ".%1").arg(lastOctet);
}

const int ToolOctet = 250;
const int SimOctet = 251;
const int SharedOctet = 200;

// n6sim numbers MACs up from 02 4E 36 00 00 01 in device order.
QString MacOf(int index) {
    return QStringLiteral("024E3600%1").arg(index + 1, 4, 16, QLatin1Char('0')).toUpper();
}

struct Pass {
    int jobs = 0;
    qint64 ms = 0;
    int exitCode = -1;
    int rows = 0;
    QMap<QString, int> outcomes; // outcome word -> rows
    QString error;
    bool AllVerified(int devices) const {
        return exitCode == 0 && rows == devices && outcomes.value("verified") == devices;
    }
};

QByteArray Sheet(int devices, const QString &tag, int portBase) {
    QByteArray csv = "MAC,base.ModName,port.LocalPort\r\n";
    for (int i = 0; i < devices; ++i)
        csv += QStringLiteral("%1,%2-%3,%4\r\n")
                   .arg(MacOf(i), tag)
                   .arg(i + 1)
                   .arg(portBase + i)
                   .toLatin1();
    return csv;
}

Pass RunApply(const QString &sheetPath, int jobs, int devices) {
    Pass pass;
    pass.jobs = jobs;
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("N6_PAUSE_SCALE");
    env.remove("N6_BIND");
    env.remove("N6_BROADCAST");
    ctl.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    ctl.start(QStringLiteral(N6CTL_PATH),
              {"apply", sheetPath, "--jobs", QString::number(jobs), "--json", "--bind",
               BenchIp(ToolOctet), "--broadcast", BenchIp(SimOctet)});
    // Generous: one device after another at the real spacing takes minutes.
    const int deadlineMs = 60000 + devices * 20000;
    if (!ctl.waitForStarted(10000) || !ctl.waitForFinished(deadlineMs)) {
        pass.error = "n6ctl did not run to its end: " + ctl.errorString();
        ctl.kill();
        ctl.waitForFinished(5000);
        return pass;
    }
    pass.ms = clock.elapsed();
    pass.exitCode = ctl.exitCode();
    const QByteArray out = ctl.readAllStandardOutput();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &parseError);
    if (!doc.isObject()) {
        pass.error = "no JSON report (" + parseError.errorString() +
                     "); stderr: " + QString::fromLocal8Bit(ctl.readAllStandardError());
        return pass;
    }
    const QJsonArray rows = doc.object().value("rows").toArray();
    pass.rows = rows.size();
    for (const QJsonValue &row : rows)
        ++pass.outcomes[row.toObject().value("outcome").toString()];
    if (pass.exitCode != 0)
        pass.error = QString::fromLocal8Bit(ctl.readAllStandardError()).trimmed();
    return pass;
}

void Print(const Pass &pass, int devices) {
    std::printf("--jobs %-2d  %8.1f s  exit %d  %s", pass.jobs, pass.ms / 1000.0, pass.exitCode,
                pass.AllVerified(devices) ? "every row verified" : "NOT every row verified:");
    if (!pass.AllVerified(devices)) {
        for (auto it = pass.outcomes.begin(); it != pass.outcomes.end(); ++it)
            std::printf(" %s %d", qPrintable(it.key()), it.value());
        if (!pass.error.isEmpty())
            std::printf("\n           %s", qPrintable(pass.error.left(2000)));
    }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int devices = 100;
    int shared = 20;
    int jobsOnly = 0;
    int restartDelayMs = 1500;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        bool ok = i + 1 < args.size();
        const int value = ok ? args.at(i + 1).toInt(&ok) : 0;
        if (ok && args.at(i) == "--devices" && value > 0 && value <= 200)
            devices = value;
        else if (ok && args.at(i) == "--shared" && value >= 0)
            shared = value;
        else if (ok && args.at(i) == "--jobs-only" && value > 0)
            jobsOnly = value;
        else if (ok && args.at(i) == "--restart-delay" && value >= 0 && value <= 60000)
            restartDelayMs = value;
        else {
            std::fprintf(stderr, "usage: bench_fleet_apply [--devices N (1..200)] [--shared M] "
                                 "[--jobs-only N] [--restart-delay MS]\n");
            return 2;
        }
        ++i;
    }
    shared = qMin(shared, devices);

    // The first `shared` devices at the factory address, the rest from .1 up.
    QStringList firstIps;
    for (int i = 0; i < shared; ++i)
        firstIps << BenchIp(SharedOctet);
    if (devices > shared)
        firstIps << BenchIp(1);
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(N6SIM_PATH),
              {"--z2", QString::number(devices), "--bind", BenchIp(SimOctet), "--own-address",
               "--first-ip", firstIps.join(','), "--reply", "unicast", "--no-http", "--no-data",
               "--name", "Bench", "--restart-delay", QString::number(restartDelayMs)});
    QElapsedTimer ready;
    ready.start();
    while (sim.state() != QProcess::NotRunning && !sim.canReadLine() && ready.elapsed() < 20000)
        sim.waitForReadyRead(100);
    if (sim.readLine().trimmed() != "ready") {
        std::fprintf(stderr, "bench_fleet_apply: n6sim did not get ready\n");
        sim.kill();
        sim.waitForFinished(5000);
        return 1;
    }

    QTemporaryDir dir;
    const auto writeSheet = [&dir](const QString &name, const QByteArray &csv) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(csv) == csv.size() ? f.fileName()
                                                                          : QString();
    };
    std::printf("fleet: %d Z2 devices, %d at %s (shared), %d at their own addresses from %s; "
                "n6ctl at %s; real write spacing\n",
                devices, shared, qPrintable(BenchIp(SharedOctet)), devices - shared,
                qPrintable(BenchIp(1)), qPrintable(BenchIp(ToolOctet)));
    std::printf("sheet: base.ModName and port.LocalPort of every device; a restart takes %d ms\n",
                restartDelayMs);
    std::fflush(stdout);

    QList<Pass> passes;
    const QList<int> jobList = jobsOnly > 0 ? QList<int>{jobsOnly} : QList<int>{16, 1};
    int portBase = 5000;
    for (const int jobs : jobList) {
        const QString sheet = writeSheet(QStringLiteral("jobs%1.csv").arg(jobs),
                                         Sheet(devices, QStringLiteral("J%1").arg(jobs), portBase));
        portBase += 1000;
        if (sheet.isEmpty()) {
            std::fprintf(stderr, "bench_fleet_apply: cannot write the sheet\n");
            return 1;
        }
        passes << RunApply(sheet, jobs, devices);
        Print(passes.last(), devices);
    }
    if (passes.size() == 2 && passes.at(0).ms > 0) {
        std::printf("ratio (--jobs 1 / --jobs 16): %.1fx\n",
                    double(passes.at(1).ms) / double(passes.at(0).ms));
    }
    if (passes.size() == 2 && restartDelayMs == 0) {
        // Devices sharing an address go one after another whatever --jobs says: with instant
        // restarts, the time one takes alone (--jobs 1) sets the least --jobs 16 can take.
        const double perDevice = passes.at(1).ms / 1000.0 / devices;
        std::printf("floor of --jobs 16: the %d devices at one address, one after another: "
                    "~%.1f s (%.2f s per device with --jobs 1)\n",
                    shared, shared * perDevice, perDevice);
    }
    bool all = true;
    for (const Pass &pass : std::as_const(passes))
        all = all && pass.AllVerified(devices);
    std::printf("every row of every pass verified: %s\n", all ? "yes" : "no");

    sim.terminate();
    if (!sim.waitForFinished(10000))
        sim.kill();
    return 0;
}
