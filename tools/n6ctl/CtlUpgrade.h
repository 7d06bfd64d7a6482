#pragma once
// The upgrade command of n6ctl: one firmware upgrade through the window's session
// (TUpgradeSession, src/upgrade).
//
//   upgrade MAC FILE --ip TARGET --local LOCAL [--port-offset N] [--json]
//
// The tool wakes the device named by MAC, answers its boot request and serves FILE's payload in
// blocks from LOCAL. Progress goes to stderr when stderr is a terminal; the result (outcome,
// blocks, retransmissions, seconds) to stdout. Exit codes: 0 done, 1 refused before anything
// was sent (addresses, MAC, not one /24 subnet, options), 5 timeout, 8 the device's boot request
// names other hardware (the first such report ends the command), 9 failure (file, ports, sends).

#include "CtlCommands.h"

// With --mac or --all the command runs a campaign instead (CtlCampaign.h).
int RunUpgradeCommand(const CtlOptions &options);

struct UpgradeReason;
// A session's reason in the words of a command line (empty for none).
QString UpgradeReasonWords(const UpgradeReason &reason);
