// bench_cycle_timing: how exactly cyclic sending keeps its times. Three chosen rows with 10 ms
// delays and an interval of 50 ms are sent for 10 seconds over a UDP test connection to a
// receiver in this program; then again while the receive log takes a flood of 10,000 datagrams
// per second on the same connection (sent from a second thread). For every send after the
// first, the intended moment is the previous send plus the waits between them (its row's delay,
// and the interval after a pass); prints the median, 99th percentile and largest deviation
// |actual - intended|. A measurement, not a test: it never fails on a figure.
//
// Alongside each run, a plain thread sleeps the same schedule (std::this_thread::sleep_until to
// the same kind of deadlines, no event loop, no sockets): the floor the machine itself sets at
// that moment, printed under the run's figures. On a shared virtual machine late wake-ups of
// an idle processor dominate both.
//
// Loopback .89 of the build's block (TestNet.h), ports picked by the system. Options: --seconds N
// (default 10).

#include <CmdListFile.h>
#include <CycleSender.h>
#include <ReceiveLogModel.h>
#include <TestConnection.h>
#include <TestNet.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

const QString Address = TestIp(89);
constexpr int RowDelayMs = 10;
constexpr int IntervalMs = 50;
constexpr int FloodPerSecond = 10000;

struct Figures {
    int sends = 0;
    int received = 0;
    double medianMs = 0, p99Ms = 0, maxMs = 0;
};

double Percentile(const std::vector<qint64> &sorted, double p) {
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return double(sorted[i]) / 1e6;
}

// Fills the figures from the deviations (ns) of the sends.
void Summarise(std::vector<qint64> deviations, Figures &figures) {
    std::sort(deviations.begin(), deviations.end());
    figures.medianMs = Percentile(deviations, 0.5);
    figures.p99Ms = Percentile(deviations, 0.99);
    figures.maxMs = deviations.empty() ? 0 : double(deviations.back()) / 1e6;
}

// The same schedule slept by a plain thread for `seconds`: RowDelayMs after each send,
// IntervalMs more after every third, each deadline anchored at the moment the previous one was
// reached.
Figures Floor(int seconds) {
    using Clock = std::chrono::steady_clock;
    std::vector<qint64> deviations;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto last = Clock::now();
    Figures figures;
    for (int send = 1; last < end; ++send) {
        const auto deadline =
            last + std::chrono::milliseconds(RowDelayMs + (send % 3 == 0 ? IntervalMs : 0));
        std::this_thread::sleep_until(deadline);
        last = Clock::now();
        deviations.push_back(std::llabs(
            std::chrono::duration_cast<std::chrono::nanoseconds>(last - deadline).count()));
        ++figures.sends;
    }
    Summarise(std::move(deviations), figures);
    return figures;
}

// Sends FloodPerSecond datagrams a second to the port, paced by its own clock, until stopped.
class Flood {
public:
    Flood(quint16 port)
        : m_port(port) {}
    void Start() {
        m_thread.reset(QThread::create([this] { Run(); }));
        m_thread->start();
    }
    qint64 Stop() {
        m_stop = true;
        m_thread->wait();
        return m_sent;
    }

private:
    void Run() {
        QUdpSocket socket;
        socket.bind(QHostAddress(Address), 0);
        const QByteArray payload(32, 'f');
        const auto start = std::chrono::steady_clock::now();
        for (qint64 tick = 0; !m_stop; ++tick) {
            // 10 datagrams each millisecond.
            for (int i = 0; i < FloodPerSecond / 1000; ++i)
                if (socket.writeDatagram(payload, QHostAddress(Address), m_port) > 0)
                    ++m_sent;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(tick + 1));
        }
    }

    quint16 m_port;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
};

// One run of cyclic sending; `floor` gets the plain thread's figures of the same time.
Figures Run(QCoreApplication &app, int seconds, bool flood, TReceiveLogModel &log, Figures &floor) {
    const auto tool = TTestConnection::Create(TTestConnection::Protocol::UdpServer);
    QUdpSocket receiver;
    if (!receiver.bind(QHostAddress(Address), 0) || !tool->Open(Address, QStringLiteral("0"))) {
        std::fprintf(stderr, "bench_cycle_timing: cannot bind on %s\n", qPrintable(Address));
        std::exit(1);
    }
    tool->SetDestination(Address, QString::number(receiver.localPort()));
    QObject::connect(tool.get(), &TTestConnection::OnReceived, &log, &TReceiveLogModel::Append);
    QObject::connect(tool.get(), &TTestConnection::OnSent, &log, &TReceiveLogModel::CountSent);

    Figures figures;
    QObject::connect(&receiver, &QUdpSocket::readyRead, &receiver, [&] {
        while (receiver.hasPendingDatagrams()) {
            receiver.readDatagram(nullptr, 0);
            ++figures.received;
        }
    });

    QList<TCmdRow> rows(CmdRowCount, TCmdRow::Cleared(QStringLiteral("row")));
    for (int i = 0; i < 3; ++i)
        rows[i] = TCmdRow{true, QStringLiteral("row %1").arg(i), QStringLiteral("AT+ROW%1").arg(i),
                          false, QString::number(RowDelayMs)};

    TCycleSender sender;
    sender.SetRowSource([&](int i) { return rows.at(i); });
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> deviations;
    qint64 last = -1;
    int lastRow = -1;
    QObject::connect(&sender, &TCycleSender::OnSendRow, &sender, [&](int row) {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) {
            const qint64 wait = qint64(RowDelayMs + (row <= lastRow ? IntervalMs : 0)) * 1000000;
            deviations.push_back(std::llabs(now - (last + wait)));
        }
        last = now;
        lastRow = row;
        tool->Send(CmdBytes(rows.at(row)));
        ++figures.sends;
    });

    Flood flooder(tool->LocalPort());
    if (flood)
        flooder.Start();
    std::thread floorThread([&] { floor = Floor(seconds); });
    sender.Start(QString::number(IntervalMs));
    // Stopped in a pause it ends at once, in a delay when the delay is over.
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
        sender.Stop();
        if (!sender.Busy())
            app.quit();
    });
    QObject::connect(&sender, &TCycleSender::OnPassFinished, &app, [&] {
        if (!sender.Running() && !sender.Busy())
            app.quit();
    });
    app.exec();
    floorThread.join();
    if (flood) {
        const qint64 floodSent = flooder.Stop();
        log.Flush();
        std::printf("  flood: %lld datagrams sent, %lld bytes received by the log, %d rows kept\n",
                    floodSent, log.ReceivedBytes(), log.rowCount());
    }

    Summarise(std::move(deviations), figures);
    return figures;
}

void Print(const char *title, const Figures &f) {
    std::printf("%-22s sends %4d", title, f.sends);
    if (f.received > 0)
        std::printf(" (received %4d)", f.received);
    else
        std::printf("                ");
    std::printf("  |actual - intended| median %.3f ms  p99 %.3f ms  max %.3f ms\n", f.medianMs,
                f.p99Ms, f.maxMs);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int seconds = 10;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
    if (at >= 0 && at + 1 < args.size())
        seconds = std::max(1, args.at(at + 1).toInt());

    std::printf("bench_cycle_timing: 3 rows, %d ms delays, interval %d ms, %d s per run\n",
                RowDelayMs, IntervalMs, seconds);
    TReceiveLogModel quietLog, floodLog;
    Figures floor;
    Print("without flood", Run(app, seconds, false, quietLog, floor));
    Print("  floor meanwhile", floor);
    Print("with 10,000 dgrams/s", Run(app, seconds, true, floodLog, floor));
    Print("  floor meanwhile", floor);
    return 0;
}
