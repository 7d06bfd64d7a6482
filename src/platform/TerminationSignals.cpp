/*
 * Turns SIGTERM and SIGINT into event-loop callbacks with a self-pipe. The signal handler only
 * writes one byte to a pipe. A QSocketNotifier on the pipe's read end then fires in the event
 * loop, drains that byte and calls the stored handler. The pipe is process-wide state, so only the
 * first successful call installs anything.
 */
#include "TerminationSignals.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe calls here: the event loop hears of the signal through the pipe.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

void OnTerminationSignals(QObject *parent, std::function<void()> handler) {
    // An open pipe means the handlers are already installed, so a later call does nothing; if
    // pipe() fails, nothing is installed.
    if (g_signalPipe[0] >= 0 || ::pipe(g_signalPipe) != 0)
        return;
    for (const int fd : g_signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [handler = std::move(handler)] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        handler();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes many system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

#else

void OnTerminationSignals(QObject *, std::function<void()>) {}

#endif
