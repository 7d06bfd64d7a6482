#pragma once
// SIGTERM and SIGINT end the simulator's event loop instead of killing it, so that it exits
// cleanly: the --serial-link links are removed on the way out. Nothing happens where there are
// no such signals.

class QObject;

// Quits the application's event loop on SIGTERM or SIGINT. Call once, after the application
// object exists; `parent` owns the notifier.
void QuitOnTerminationSignals(QObject *parent);
