// bench_upgrade_speed: how fast TUpgradeSession serves firmware to n6sim's boot loader on
// loopback, next to the lockstep limit measured in the same run. A measurement, not a test: it
// never fails on a figure.
//
// The exchange is lockstep (one block in flight), so its limit is the round trip of a 516-byte
// datagram answered by a 4-byte one. The limit is measured the same way the transfer runs:
// this process's event loop sends from a QUdpSocket and another process (this program with
// --echo) answers from a QUdpSocket in its own event loop, as n6sim does. The echo answers
// every datagram with an acknowledgement of the number in its bytes 2..3, which makes it a
// bare block client as well: the session serving the echo shows the tool's share of the gap,
// serving n6sim the whole of it.
//
//   bench_upgrade_speed [rounds] [--free]   (default 5 rounds; the best and the median of each)
//
// All three processes run on one processor (taskset -c 0, where taskset exists): where the
// scheduler puts two processes that wake each other decides a round trip more than any code
// (on a small virtual machine by a factor of five, and not alike for both pairs), and the ratio
// is meant to be about the code. --free leaves the placement to the scheduler.
//
// Besides the times it prints this process's processor time per block for either: what the
// session costs beyond a bare lockstep client. N6_BENCH_VERBOSE=1 prints every round.
//
// Addresses (in the build's loopback block, TestNet.h): the tool on .90, n6sim bound to .91
// playing its device at .92, the echo at .93 on the device's data port. The upgrade ports are moved
// (TestUpgradeOffset).

#include <TestNet.h>
#include <UpgradeSession.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const QString Tool = TestIp(90);
const QString SimBind = TestIp(91);
const QString Target = TestIp(92);
const QHostAddress Echo = TestAddress(93);
const int Offset = TestUpgradeOffset(4);
const quint16 EchoPort = UpgradePorts().WithOffset(Offset).device;
const QString Mac = QStringLiteral("024E36000090");
const QString NoSuchMac = QStringLiteral("024E360000FF"); // the echo: n6sim ignores its trigger

// The echo side: every datagram answered with a 4-byte acknowledgement of its number; "rrq"
// answered with the read request to the sender's read request port.
int RunEcho() {
    QUdpSocket socket;
    if (!socket.bind(Echo, EchoPort)) {
        std::fprintf(stderr, "echo: %s\n", qPrintable(socket.errorString()));
        return 1;
    }
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram();
            if (d.data() == "rrq")
                socket.writeDatagram(QByteArray::fromHex("0001") + "firmware.bin" + '\0' + "octet" +
                                         '\0',
                                     d.senderAddress(), UpgradePorts().WithOffset(Offset).tftp);
            else
                socket.writeDatagram(QByteArray::fromHex("0004") + d.data().mid(2, 2),
                                     d.senderAddress(), quint16(d.senderPort()));
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

bool WaitReady(QProcess &p, const char *what) {
    p.waitForStarted(10000);
    QElapsedTimer t;
    t.start();
    while (!p.canReadLine() && t.elapsed() < 10000 && p.state() == QProcess::Running)
        p.waitForReadyRead(100);
    if (p.readLine().trimmed() == "ready")
        return true;
    std::fprintf(stderr, "bench_upgrade_speed: %s did not get ready: %s\n", what,
                 p.readAllStandardError().constData());
    return false;
}

// Processor time this process used, in microseconds.
double CpuUs() {
    return double(std::clock()) * 1e6 / CLOCKS_PER_SEC;
}

// `count` lockstep round trips of 516 bytes out, 4 back; milliseconds (and this process's
// processor time in `cpuUs`).
double Lockstep(int count, double &cpuUs) {
    QUdpSocket socket;
    socket.bind(QHostAddress(Tool), 0);
    const QByteArray block = QByteArray::fromHex("0003") + QByteArray(514, '\x5A');
    int done = 0;
    QEventLoop loop;
    QElapsedTimer clock;
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&] {
        while (socket.hasPendingDatagrams()) {
            socket.receiveDatagram();
            if (++done == count) {
                loop.quit();
                return;
            }
            socket.writeDatagram(block, Echo, EchoPort);
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    const double cpu0 = CpuUs();
    clock.start();
    socket.writeDatagram(block, Echo, EchoPort);
    loop.exec();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    cpuUs = CpuUs() - cpu0;
    return done == count ? ms : -1;
}

// One upgrade of `file` to n6sim's device or to the echo; milliseconds from block 1 to the last
// acknowledgement (this process's processor time in `cpuUs`), -1 when it did not succeed.
double Upgrade(const QString &file, bool toEcho, int &blocks, double &cpuUs) {
    TUpgradeSession session;
    session.SetPorts(UpgradePorts().WithOffset(Offset));
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 firstBlockNs = -1;
    UpgradeOutcome outcome = UpgradeOutcome::Failed;
    bool finished = false;
    QString why;
    QObject::connect(&session, &TUpgradeSession::OnStatus, &session,
                     [&](UpgradeStatus status, const UpgradeReason &reason) {
                         if (firstBlockNs < 0 && status == UpgradeStatus::Progress)
                             firstBlockNs = clock.nsecsElapsed();
                         why = QStringLiteral("status %1, reason %2 (%3)")
                                   .arg(int(status))
                                   .arg(int(reason.kind))
                                   .arg(reason.systemError);
                     });
    QObject::connect(&session, &TUpgradeSession::OnFinished, &session, [&](UpgradeOutcome o) {
        outcome = o;
        finished = true;
        loop.quit();
    });
    const double cpu0 = CpuUs();
    clock.start();
    if (!session.Start(toEcho ? Echo.toString() : Target, toEcho ? NoSuchMac : Mac, Tool, file)) {
        std::fprintf(stderr, "bench_upgrade_speed: refused: %s\n", qPrintable(why));
        return -1;
    }
    QUdpSocket asker;
    if (toEcho && asker.bind(QHostAddress(Tool), 0))
        asker.writeDatagram("rrq", Echo, EchoPort);
    if (!finished) // a port that cannot be bound ends it at once
        loop.exec();
    const qint64 endNs = clock.nsecsElapsed();
    cpuUs = CpuUs() - cpu0;
    blocks = session.BlockCount();
    if (outcome != UpgradeOutcome::Succeeded) {
        std::fprintf(stderr, "bench_upgrade_speed: upgrade did not succeed: %s\n", qPrintable(why));
        return -1;
    }
    return double(endNs - firstBlockNs) / 1e6;
}

double Best(std::vector<double> v) {
    return *std::min_element(v.begin(), v.end());
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--echo")
        return RunEcho();
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool free = args.removeAll(QStringLiteral("--free")) > 0;
    const int rounds = args.isEmpty() ? 5 : qMax(1, args.first().toInt());
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    if (!free && !taskset.isEmpty() && !qEnvironmentVariableIsSet("N6_BENCH_PINNED")) {
        qputenv("N6_BENCH_PINNED", "1");
        QProcess pinned;
        pinned.setProcessChannelMode(QProcess::ForwardedChannels);
        pinned.start(taskset, QStringList{"-c", "0", QCoreApplication::applicationFilePath()} +
                                  QCoreApplication::arguments().mid(1));
        pinned.waitForFinished(-1);
        return pinned.exitStatus() == QProcess::NormalExit ? pinned.exitCode() : 1;
    }
    qputenv("N6_BROADCAST", SimBind.toLatin1());

    QTemporaryDir dir;
    const QList<int> mebibytes{1, 8};
    for (int mib : mebibytes) {
        const QString file = dir.filePath(QStringLiteral("fw%1.bin").arg(mib));
        if (QProcess::execute(QStringLiteral(N6SIM_PATH),
                              {"--make-firmware", file, "--model", "z2", "--firmware-size",
                               QString::number(mib << 20)}) != 0) {
            std::fprintf(stderr, "bench_upgrade_speed: n6sim --make-firmware failed\n");
            return 1;
        }
    }

    QProcess sim;
    sim.start(QStringLiteral(N6SIM_PATH),
              {"--bind", SimBind, "--broadcast", Tool, "--first-ip", Target, "--first-mac", Mac,
               "--z2", "1", "--boot-port-offset", QString::number(Offset)});
    QProcess echo;
    echo.start(QCoreApplication::applicationFilePath(), {"--echo"});
    if (!WaitReady(sim, "n6sim") || !WaitReady(echo, "the echo"))
        return 1;

    std::printf("firmware upgrade on loopback against the lockstep limit (516/4-byte round trips "
                "between two event loops); %d rounds each, interleaved, best and median; %s\n",
                rounds,
                qEnvironmentVariableIsSet("N6_BENCH_PINNED") ? "all on processor 0"
                                                             : "placed by the scheduler");
    const bool verbose = qEnvironmentVariableIsSet("N6_BENCH_VERBOSE");
    for (int mib : mebibytes) {
        const QString file = dir.filePath(QStringLiteral("fw%1.bin").arg(mib));
        // Milliseconds and this process's processor microseconds per block: to n6sim, to the
        // echo, lockstep.
        std::vector<double> ms[3], cpu[3];
        int blocks = 0;
        for (int r = 0; r < rounds; ++r) {
            for (int kind = 0; kind < 3; ++kind) {
                double used = 0;
                const double t =
                    kind < 2 ? Upgrade(file, kind == 1, blocks, used) : Lockstep(blocks, used);
                if (t < 0) {
                    std::fprintf(stderr, "bench_upgrade_speed: round %d did not end well\n", r);
                    return 1;
                }
                ms[kind].push_back(t);
                cpu[kind].push_back(used / blocks);
            }
            if (verbose)
                std::printf("  round %d: n6sim %.1f ms, echo %.1f ms, lockstep %.1f ms\n", r + 1,
                            ms[0].back(), ms[1].back(), ms[2].back());
        }
        const double limit = Best(ms[2]), limitMedian = Median(ms[2]);
        std::printf("%d MiB, %d blocks:\n", mib, blocks);
        const char *names[3] = {"upgrade to n6sim", "upgrade to the echo", "lockstep limit"};
        for (int kind = 0; kind < 3; ++kind)
            std::printf("  %-20s %8.1f ms (median %8.1f) %7.0f blocks/s  ratio %.2f (medians "
                        "%.2f)  tool CPU %.1f us/block\n",
                        names[kind], Best(ms[kind]), Median(ms[kind]),
                        blocks * 1000.0 / Best(ms[kind]), limit / Best(ms[kind]),
                        limitMedian / Median(ms[kind]), Median(cpu[kind]));
    }
    echo.terminate();
    sim.terminate();
    echo.waitForFinished(5000);
    sim.waitForFinished(5000);
    return 0;
}
