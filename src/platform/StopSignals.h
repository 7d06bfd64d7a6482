#pragma once
// A command-line program that runs until it is told to stop (Ctrl+C, SIGTERM): the signal ends
// the event loop of QCoreApplication, so that the program leaves through its normal cleanup
// (links removed, counts printed) instead of dying inside a handler.

class QObject;

// Installs the handlers once; `parent` owns what watches for the signal.
void QuitOnStopSignals(QObject *parent);
