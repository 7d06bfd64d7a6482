/*
 * Hands the shared termination-signal handler a callback that quits the running event loop.
 */
#include "SimSignals.h"

#include <TerminationSignals.h>

#include <QCoreApplication>

void QuitOnTerminationSignals(QObject *parent) {
    OnTerminationSignals(parent, [] { QCoreApplication::quit(); });
}
