#pragma once
// n6ctl apply: a fleet sheet applied to the devices it names, each proven by reading it back
// (TFleetApply); the results as a table, as JSON, and as a CSV file.

#include "CtlCommands.h"

// Runs `apply SHEET`; prints the results on stdout and each problem as one line on stderr.
int RunApplyCommand(const CtlOptions &options);
