#pragma once
// n6ctl map: a device's serial port as a local serial device (TComBridge), in the foreground
// until SIGINT or SIGTERM; one line per event on stdout.

#include "CtlCommands.h"

int RunMapCommand(const CtlOptions &options);
