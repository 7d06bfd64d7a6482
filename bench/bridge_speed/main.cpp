// bench_bridge_speed: what a mapped serial port costs. n6sim plays a device whose first port is
// an RFC 2217 TCP server that echoes; the same run measures
//   direct   this program's QTcpSocket to that server (data with 0xFF doubled, as the option
//            wants), and
//   bridge   `n6ctl map IP:PORT --rfc2217` in its own process, this program's QSerialPort on the
//            local device it links,
// the throughput of SIZE bytes sent while their echo is read, and the round trip of one byte
// (ROUNDS times: median and 99th percentile). A measurement, never a pass or fail.
//
//   bench_bridge_speed [SIZE_MIB] [ROUNDS]     (default 8 MiB, 2000 round trips)
//
// Addresses (this build's loopback block, TestNet.h): n6sim bound to .245, its device at .246 (as
// tst_ComBridge; a bench does not run beside the tests).

#include <TelnetCodec.h>
#include <TestNet.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr quint16 DevicePort = 20108; // the simulated device's factory local port
constexpr int Deadline = 60000;

// Writes `data` to `io` while reading what comes back until `expected` bytes came; seconds, or
// -1 when they did not come in time.
double Stream(QIODevice &io, const QByteArray &data, qint64 expected) {
    qint64 got = 0;
    qint64 sent = 0;
    QElapsedTimer clock;
    clock.start();
    while (got < expected && clock.elapsed() < Deadline) {
        if (sent < data.size() && io.bytesToWrite() < 256 * 1024) {
            const qint64 n =
                io.write(data.constData() + sent, qMin<qint64>(64 * 1024, data.size() - sent));
            if (n > 0)
                sent += n;
        }
        // Sleeps until bytes come (pending writes go out meanwhile): a spinning reader would take
        // the processor from the bridge and the simulator it measures.
        if (io.bytesAvailable() == 0)
            io.waitForReadyRead(20);
        got += io.readAll().size();
    }
    return got >= expected ? clock.nsecsElapsed() / 1e9 : -1;
}

// One byte out and back, `rounds` times; microseconds each, sorted.
std::vector<double> RoundTrips(QIODevice &io, const QByteArray &out, int rounds) {
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
        io.readAll();
        clock.start();
        io.write(out);
        qint64 got = 0;
        while (got < out.size() && clock.elapsed() < Deadline) {
            if (io.bytesAvailable() == 0)
                io.waitForReadyRead(1000);
            got += io.readAll().size();
        }
        times.push_back(clock.nsecsElapsed() / 1e3);
    }
    std::sort(times.begin(), times.end());
    return times;
}

double Percentile(const std::vector<double> &sorted, double p) {
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

bool WaitForLine(QProcess &process, const QByteArray &text, QByteArray &seen) {
    QElapsedTimer clock;
    clock.start();
    process.waitForStarted(Deadline);
    while (!seen.contains(text) && clock.elapsed() < Deadline &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        seen += process.readAllStandardOutput();
    }
    return seen.contains(text);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int mib = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 8;
    const int rounds = args.size() > 2 ? qMax(10, args.at(2).toInt()) : 2000;
    QTemporaryDir dir;

    QProcess sim;
    sim.start(QStringLiteral(N6SIM_PATH),
              {"--bind", TestIp(245), "--broadcast", TestIp(247), "--first-ip", TestIp(246),
               "--first-mac", "02:4E:36:00:02:45", "--z2", "1", "--com-server", "1", "--no-http"});
    QByteArray simOut;
    if (!WaitForLine(sim, "ready", simOut)) {
        std::fprintf(stderr, "n6sim did not start: %s\n", sim.readAllStandardError().constData());
        return 1;
    }

    QByteArray data(mib * 1024 * 1024, '\0');
    QRandomGenerator random(2217);
    for (char &c : data)
        c = char(random.bounded(256));

    // Direct: the Telnet stream by hand, so that both paths carry the same wire bytes.
    QTcpSocket direct;
    direct.connectToHost(TestIp(246), DevicePort);
    if (!direct.waitForConnected(Deadline)) {
        std::fprintf(stderr, "no connection to the device: %s\n", qPrintable(direct.errorString()));
        return 1;
    }
    direct.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray wire = EscapeIac(data);
    const double directSeconds = Stream(direct, wire, wire.size());
    const std::vector<double> directTrips = RoundTrips(direct, "a", rounds);
    direct.disconnectFromHost();

    // Through the bridge.
    const QString link = dir.filePath(QStringLiteral("ttyN6-bench"));
    QProcess ctl;
    ctl.start(QStringLiteral(N6CTL_PATH), {"map", TestIp(246) + ':' + QString::number(DevicePort),
                                           "--link", link, "--rfc2217"});
    QByteArray ctlOut;
    if (!WaitForLine(ctl, "confirmed", ctlOut)) {
        std::fprintf(stderr, "n6ctl map did not come up:\n%s%s\n", ctlOut.constData(),
                     ctl.readAllStandardError().constData());
        return 1;
    }
    QSerialPort port(link);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(link),
                     qPrintable(port.errorString()));
        return 1;
    }
    port.setBaudRate(115200);
    const double bridgeSeconds = Stream(port, data, data.size());
    const std::vector<double> bridgeTrips = RoundTrips(port, "a", rounds);
    port.close();
    ctl.terminate();
    ctl.waitForFinished(Deadline);
    sim.terminate();
    sim.waitForFinished(Deadline);

    const double mb = data.size() / 1e6;
    std::printf("throughput, %d MiB echoed (MB/s of payload):\n", mib);
    std::printf("  direct TCP socket   %8.1f%s\n", directSeconds > 0 ? mb / directSeconds : 0.0,
                directSeconds > 0 ? "" : "  (did not finish)");
    std::printf("  through the bridge  %8.1f%s\n", bridgeSeconds > 0 ? mb / bridgeSeconds : 0.0,
                bridgeSeconds > 0 ? "" : "  (did not finish)");
    if (directSeconds > 0 && bridgeSeconds > 0)
        std::printf("  bridge / direct     %8.2f\n", directSeconds / bridgeSeconds);
    std::printf("one-byte round trip, %d rounds (microseconds):\n", rounds);
    std::printf("  direct   median %8.0f  p99 %8.0f\n", Percentile(directTrips, 0.5),
                Percentile(directTrips, 0.99));
    std::printf("  bridge   median %8.0f  p99 %8.0f\n", Percentile(bridgeTrips, 0.5),
                Percentile(bridgeTrips, 0.99));
    std::printf("  added    median %8.0f  p99 %8.0f\n",
                Percentile(bridgeTrips, 0.5) - Percentile(directTrips, 0.5),
                Percentile(bridgeTrips, 0.99) - Percentile(directTrips, 0.99));
    return 0;
}
