#pragma once
// SIGTERM and SIGINT as an event of the program's event loop instead of an end on the spot, so
// that a program can end what it must not leave half done. Nothing happens where there are no
// such signals.

#include <functional>

class QObject;

// Calls `handler` from the event loop at each SIGTERM or SIGINT from now on. Call once, after
// the application object exists; `parent` owns the notifier.
void OnTerminationSignals(QObject *parent, std::function<void()> handler);
