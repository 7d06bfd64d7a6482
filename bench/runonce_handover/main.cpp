// bench_runonce_handover: how long TRunOnce::TryBecomeFirst takes in each of its cases, the
// time a start of the program spends before it either shows its window or ends:
//   first     nobody holds the name
//   later     another instance (here: another guard of this process) holds it and answers
//   stale     a file is left where the socket would be (a crashed instance, Unix)
// Each case is run --rounds N times (default 200) under a name of its own; prints the median,
// the 99th percentile and the largest time. A measurement, not a test: it never fails on a
// figure. The hand-over waits at most TRunOnce::HandOverTimeoutMs for the first instance.

#include <wdRunOnce.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

int g_name = 0;

QString FreshName() {
    return QStringLiteral("n6bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(++g_name);
}

// Times `decide` (which returns what TryBecomeFirst said) after `prepare` set up a fresh name.
void Measure(const char *label, int rounds, bool expectFirst,
             const std::function<void(const QString &)> &prepare) {
    std::vector<double> ms;
    int unexpected = 0;
    for (int i = 0; i < rounds; ++i) {
        const QString name = FreshName();
        TRunOnce holder(name);
        prepare(name);
        if (!expectFirst)
            holder.TryBecomeFirst();
        TRunOnce guard(name);
        QElapsedTimer clock;
        clock.start();
        const bool first = guard.TryBecomeFirst();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        unexpected += first != expectFirst;
        QFile::remove(QDir(QDir::tempPath()).filePath(name));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-6s rounds %d  median %.2f ms  p99 %.2f ms  max %.2f ms%s\n", label, rounds,
                ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back(),
                unexpected ? "  (some decided otherwise than expected)" : "");
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int rounds = 200;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--rounds")));
    if (at >= 0 && at + 1 < args.size())
        rounds = std::max(1, args.at(at + 1).toInt());
    std::printf("hand-over time-out %d ms\n", TRunOnce::HandOverTimeoutMs);
    Measure("first", rounds, true, [](const QString &) {});
    Measure("later", rounds, false, [](const QString &) {});
    Measure("stale", rounds, true, [](const QString &name) {
        QFile stale(QDir(QDir::tempPath()).filePath(name));
        stale.open(QIODevice::WriteOnly);
    });
    return 0;
}
