#include "StopSignals.h"

#include <QCoreApplication>
#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

// Only async-signal-safe calls here: the event loop hears of the signal through the pipe.
void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
}

} // namespace

void QuitOnStopSignals(QObject *parent) {
    if (g_stopPipe[0] >= 0 || ::pipe(g_stopPipe) != 0)
        return;
    for (const int fd : g_stopPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_stopPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(g_stopPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

#else

#include <QTimer>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> g_stopAsked{false};

void OnStopSignal(int) {
    g_stopAsked = true;
}

} // namespace

// Without a pipe to wake the loop, a timer looks at the flag the handler sets.
void QuitOnStopSignals(QObject *parent) {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    auto *timer = new QTimer(parent);
    QObject::connect(timer, &QTimer::timeout, parent, [] {
        if (g_stopAsked)
            QCoreApplication::quit();
    });
    timer->start(200);
}

#endif
