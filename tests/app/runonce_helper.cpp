// A second program for the single-instance tests: takes part under the socket name given as its
// argument. Prints "first" and stays (printing "raised" on each request to come forward), or
// prints "second <ms>" (how long handing over took) and ends with exit code 3. With a second
// argument "--on-go" it first prints "ready" and waits for a line on stdin, so that a test can
// let several helpers try at the same moment.
#include "wdRunOnce.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    TRunOnce guard(QString::fromLocal8Bit(argv[1]));
    if (argc > 2 && std::strcmp(argv[2], "--on-go") == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        char go[16];
        if (!std::fgets(go, sizeof go, stdin))
            return 2;
    }
    QElapsedTimer clock;
    clock.start();
    if (!guard.TryBecomeFirst()) {
        std::printf("second %lld\n", static_cast<long long>(clock.elapsed()));
        return 3;
    }
    std::printf("first\n");
    std::fflush(stdout);
    QObject::connect(&guard, &TRunOnce::OnRaiseRequested, &app, [] {
        std::printf("raised\n");
        std::fflush(stdout);
    });
    // Ends by itself should the test never end it.
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    return app.exec();
}
