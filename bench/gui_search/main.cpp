// Prints how fast the main window lists N devices answering one search (n6sim on .51 of the build's
// loopback block, TestNet.h; default 1000), and how fast its log panes take 100k lines. Run
// offscreen:
//   QT_QPA_PLATFORM=offscreen bench_gui_search [devices] [--stock-buffer] [--one-socket] [--no-log]
// --stock-buffer asks for the receive buffer of an ordinary Linux machine (212992 bytes, the
// stock net.core.rmem_max) instead of 4 MiB, through N6_RCVBUF; --one-socket keeps the binding
// to one receive socket (N6_RCVSOCKETS=1); --no-log skips the log panes.
#include <SimProcess.h>
#include <TestNet.h>
#include <Unit_Main.h>
#include <Unit_Udp.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char *argv[]) {
    qputenv("N6_BIND", TestIpLatin1(51));
    qputenv("N6_BROADCAST", TestIpLatin1(51));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int devices = 1000;
    bool stock = false;
    bool logPanes = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--stock-buffer") {
            stock = true;
        } else if (arg == "--one-socket") {
            qputenv("N6_RCVSOCKETS", "1");
        } else if (arg == "--no-log") {
            logPanes = false;
        } else if (arg.toInt() > 0) {
            devices = arg.toInt();
        } else {
            std::fprintf(
                stderr,
                "usage: bench_gui_search [devices] [--stock-buffer] [--one-socket] [--no-log]\n");
            return 2;
        }
    }
    if (stock)
        qputenv("N6_RCVBUF", "212992");
    QApplication app(argc, argv);

    SimProcess sim;
    if (!sim.start({"--bind", TestIp(51), "--no-data", "--z2", QString::number(devices),
                    "--first-ip", TestIp(51)})) {
        std::fprintf(stderr, "n6sim did not start: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    TFrm_Main w;
    w.show();
    auto *list = w.findChild<QTreeWidget *>(QStringLiteral("lv_Dev"));
    auto *search = w.findChild<QPushButton *>(QStringLiteral("btn_Search"));

    qint64 dropped = 0;
    QObject::connect(w.findChild<TUdpSvr *>(), &TUdpSvr::OnDatagramsDropped, &w,
                     [&](int, qint64 count) { dropped += count; });

    // Search: time from the click to the last row listed (waits up to 10 s, or a millisecond
    // per device when that is longer, then 1 s of quiet).
    const int waitMs = qMax(10000, devices);
    QElapsedTimer t;
    t.start();
    qint64 lastRowMs = -1;
    int rows = 0;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [&] {
        rows = list->topLevelItemCount();
        lastRowMs = t.elapsed();
    });
    t.restart();
    search->click();
    while (t.elapsed() < waitMs && rows < devices)
        QTest::qWait(5);
    QTest::qWait(1000);
    std::printf("receive buffer asked: %s\n", stock ? "212992 (stock)" : "4 MiB");
    std::printf("search: %d rows listed of %d (%.2f %%), last row after %lld ms\n", rows, devices,
                100.0 * rows / devices, static_cast<long long>(lastRowMs));
    std::printf("datagrams the kernel reported dropped: %lld\n", static_cast<long long>(dropped));
    std::printf("listener thread: %s\n", w.findChild<TUdpSvr *>()->ListenerHasPrecedence()
                                             ? "real-time priority (ahead of ordinary threads)"
                                             : "ordinary priority (real-time not granted)");
    if (!logPanes)
        return 0;

    // Log panes: 100k appends, half to each pane, as the flows write them.
    const int lines = 100000;
    qint64 longestNs = 0;
    QElapsedTimer one;
    t.restart();
    for (int i = 0; i < lines; ++i) {
        one.start();
        if (i % 2)
            w.AddHexPlain(
                QStringLiteral("FF 13 03 02 4E 36 00 00 01 76 65 78 6F 6C 00 %1 ").arg(i));
        else
            w.AddLog(QStringLiteral(" Data has been sent %1").arg(i), TFrm_Main::ColorGreen());
        longestNs = qMax(longestNs, one.nsecsElapsed());
        if (i % 1000 == 0)
            QCoreApplication::processEvents(); // the window repaints as it would in use
    }
    QCoreApplication::processEvents();
    std::printf("log: %d lines in %lld ms, longest single append %.2f ms\n", lines,
                static_cast<long long>(t.elapsed()), longestNs / 1e6);
    return 0;
}
