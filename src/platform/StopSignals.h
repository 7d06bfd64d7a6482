#pragma once
// A console program that runs until it is interrupted: SIGINT and SIGTERM end its event loop
// instead of killing it, so that it finishes its output and exits with its own code. Where the
// system has no such signals, nothing is installed (the default handling stays).

class QObject;

// Quits the application's event loop on SIGINT or SIGTERM. Call once, after the application
// object exists; `parent` owns the notifier.
void QuitOnStopSignals(QObject *parent);
