// Prints how often the threads of an idle program wake: the main window open (offscreen) and
// nothing happening, first as started, then after one search (n6sim on .53 of the build's
// loopback block, TestNet.h) has started the listener thread. A wake-up is a context switch
// of one of the program's threads (voluntary and involuntary, /proc/self/task/*/status),
// counted over the given seconds (default 10). Linux only; target: at most 5 a second.
//   QT_QPA_PLATFORM=offscreen bench_idle_wakeups [seconds]
#include <SimProcess.h>
#include <TestNet.h>
#include <Unit_Main.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

struct TaskCount {
    QString name;
    qint64 switches = 0;
};

// Every thread of this process now: its name and its context switches so far.
QMap<QString, TaskCount> SampleTasks() {
    QMap<QString, TaskCount> tasks;
    const QDir dir(QStringLiteral("/proc/self/task"));
    const QStringList ids = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile status(dir.filePath(id + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        TaskCount t;
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const int colon = line.indexOf(':');
            const QByteArray key = line.left(colon);
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (key == "Name")
                t.name = QString::fromLocal8Bit(value);
            else if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches")
                t.switches += value.toLongLong();
        }
        tasks.insert(id, t);
    }
    return tasks;
}

// Lets the event loop run for `seconds` with nothing asked of it and prints the wake-ups.
void Measure(const char *what, int seconds) {
    const QMap<QString, TaskCount> before = SampleTasks();
    QElapsedTimer clock;
    clock.start();
    // The program's own event loop, one timer to end it (QTest::qWait would wake every 10 ms).
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const QMap<QString, TaskCount> after = SampleTasks();
    qint64 total = 0;
    std::printf("%s: %d threads over %.1f s\n", what, int(after.size()), elapsed);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 woke = it->switches - before.value(it.key()).switches;
        total += woke;
        std::printf("  %-24s tid %-8s %8.2f wake-ups/s\n", qPrintable(it->name),
                    qPrintable(it.key()), double(woke) / elapsed);
    }
    std::printf("  all threads: %.2f wake-ups/s (target <= 5)\n", double(total) / elapsed);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("N6_BIND", TestIpLatin1(53));
    qputenv("N6_BROADCAST", TestIpLatin1(53));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 10;
    if (argc > 2 || (argc == 2 && QByteArray(argv[1]).toInt() <= 0)) {
        std::fprintf(stderr, "usage: bench_idle_wakeups [seconds]\n");
        return 2;
    }
    if (argc == 2)
        seconds = QByteArray(argv[1]).toInt();
    QApplication app(argc, argv);

    SimProcess sim;
    if (!sim.start({"--bind", TestIp(53), "--no-data", "--z2", "3", "--first-ip", TestIp(53)})) {
        std::fprintf(stderr, "n6sim did not start: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    TFrm_Main w;
    w.show();
    QTest::qWait(1000); // the window settles: first paint, fonts
    Measure("window open, no search yet", seconds);

    auto *list = w.findChild<QTreeWidget *>(QStringLiteral("lv_Dev"));
    auto *search = w.findChild<QPushButton *>(QStringLiteral("btn_Search"));
    if (!list || !search) {
        std::fprintf(stderr, "the window has no lv_Dev or btn_Search\n");
        return 1;
    }
    search->click();
    if (!QTest::qWaitFor([&] { return list->topLevelItemCount() >= 3; }, 20000)) {
        std::fprintf(stderr, "the search found %d of 3 devices\n", list->topLevelItemCount());
        return 1;
    }
    QTest::qWait(2000); // the search's own timers run out
    Measure("after one search (listener running)", seconds);
    return 0;
}
