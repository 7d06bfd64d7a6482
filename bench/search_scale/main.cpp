// bench_search_scale: one search through TUdpSvr answered by N simulated Z2 devices on
// loopback (default 1000). Prints how many were found, the milliseconds from the search to the
// last OnDevFound, and the datagrams the kernel reported dropped. A measurement, not a test:
// it never fails on a figure.
//
//   bench_search_scale [devices] [--stock-buffer] [--one-socket]
//
// --stock-buffer asks for the receive buffer of an ordinary Linux machine (212992 bytes, the
// stock net.core.rmem_max) instead of 4 MiB, through N6_RCVBUF; --one-socket keeps the binding
// to one receive socket (N6_RCVSOCKETS=1) instead of spreading a burst over several.
//
// The tool binds .50 of the build's loopback block (TestNet.h), n6sim .51 (replies by unicast).

#include <TestLan.h>
#include <TestNet.h>
#include <Unit_Udp.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int StockReceiveBuffer = 212992;

QByteArray KernelCeiling() {
    QFile f(QStringLiteral("/proc/sys/net/core/rmem_max"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("unknown");
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int devices = 1000;
    bool stock = false;
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("--stock-buffer")) {
            stock = true;
        } else if (arg == QLatin1String("--one-socket")) {
            qputenv("N6_RCVSOCKETS", "1");
        } else if (arg.toInt() > 0) {
            devices = arg.toInt();
        } else {
            std::fprintf(stderr,
                         "usage: bench_search_scale [devices] [--stock-buffer] [--one-socket]\n");
            return 2;
        }
    }
    qputenv("N6_BIND", TestIpLatin1(50));
    qputenv("N6_BROADCAST", TestIpLatin1(51));
    if (stock)
        qputenv("N6_RCVBUF", QByteArray::number(StockReceiveBuffer));
    const int waitMs = qMax(5000, devices);

    QProcess sim;
    sim.start(QStringLiteral(N6SIM_PATH),
              {"--bind", TestIp(51), "--first-ip", TestIp(51), "--reply", "unicast", "--no-data",
               "--z2", QString::number(devices)});
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_search_scale: cannot start n6sim: %s\n",
                     qPrintable(sim.errorString()));
        return 1;
    }
    QElapsedTimer ready;
    ready.start();
    while (!sim.canReadLine() && ready.elapsed() < 10000)
        sim.waitForReadyRead(100);
    if (sim.readLine().trimmed() != "ready") {
        std::fprintf(stderr, "bench_search_scale: n6sim did not get ready\n");
        return 1;
    }

    TUdpSvr udp(TestLanOptions());
    int found = 0;
    qint64 dropped = 0;
    qint64 lastMs = 0;
    QElapsedTimer clock;
    QObject::connect(
        &udp, &TUdpSvr::OnDevFound, &app,
        [&](const QString &, const QByteArray &, const QString &, const QString &, int, int) {
            ++found;
            lastMs = clock.elapsed();
            if (found == devices)
                app.quit();
        });
    QObject::connect(&udp, &TUdpSvr::OnDatagramsDropped, &app,
                     [&](int, qint64 count) { dropped += count; });
    QTimer::singleShot(waitMs, &app, &QCoreApplication::quit);
    clock.start();
    udp.SearchDevices();
    app.exec();
    udp.FlushDropReports();

    std::printf("receive buffer asked: %s (kernel ceiling net.core.rmem_max %s)\n",
                stock ? "212992 (stock)" : "4 MiB", KernelCeiling().constData());
    std::printf("devices found: %d of %d (%.2f %%)\n", found, devices, 100.0 * found / devices);
    std::printf("search to last OnDevFound: %lld ms\n", static_cast<long long>(lastMs));
    std::printf("datagrams the kernel reported dropped: %lld\n", static_cast<long long>(dropped));
    std::printf("listener thread: %s\n", udp.ListenerHasPrecedence()
                                             ? "real-time priority (ahead of ordinary threads)"
                                             : "ordinary priority (real-time not granted)");
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
