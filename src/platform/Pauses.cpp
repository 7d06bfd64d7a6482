/*
 * Holds one process-wide scale factor; ScaledPause applies it, and WaitWithMessages waits the
 * scaled time while handling events, or sleeps when no application object exists.
 */
#include "Pauses.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <climits>
#include <cmath>

namespace {

double &Scale() {
    static double scale = 1.0;
    return scale;
}

} // namespace

void SetPauseScale(double scale) {
    Scale() = std::isfinite(scale) && scale > 0 ? scale : 0.0;
}

double PauseScale() {
    return Scale();
}

int ScaledPause(int ms) {
    if (ms <= 0)
        return 0;
    const double scaled = std::round(double(ms) * Scale());
    // A huge factor clamps at INT_MAX instead of overflowing the int; with 0.1, 500 ms becomes 50.
    return scaled >= double(INT_MAX) ? INT_MAX : int(scaled);
}

void WaitWithMessages(int ms) {
    const int scaled = ScaledPause(ms);
    if (!QCoreApplication::instance()) {
        if (scaled > 0)
            QThread::msleep(ulong(scaled));
        return;
    }
    QDeadlineTimer deadline(scaled);
    // Process what is pending at least once, then sleep in the event loop until the deadline.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (!deadline.hasExpired()) {
        // Each pass runs a local loop that a timer quits at the remaining time; the check repeats
        // until the deadline has passed.
        QEventLoop loop;
        QTimer::singleShot(int(deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
}
