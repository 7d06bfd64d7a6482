/*
 * Routes SIGTERM and SIGINT, through the event-loop signal bridge, to QCoreApplication::quit.
 */
#include "StopSignals.h"

#include "TerminationSignals.h"

#include <QCoreApplication>

void QuitOnStopSignals(QObject *parent) {
    OnTerminationSignals(parent, [] { QCoreApplication::quit(); });
}
