#pragma once
// The serial commands of n6ctl: read and write over the configuration cable, through the same
// serial operations as the window (TComSession, src/serial).
//
//   read  --serial PORT [--baud N] [--model z1|z2|z3] [--json]
//   write --serial PORT [--baud N] [--model ...] FIELD=VALUE...
//
// A Z2 device answers the read with its base and port images and, asked for more, its cloud
// and heartbeat/registration data: the sections base, port, cloud and heartreg, with the keys
// of a LAN read. Z1 and Z3 devices answer on the cable with the Z1 block: the z1 section. A
// write reads first, changes only the named fields and writes the block(s) back with the
// window's frames and pauses (Z2: base, port, restart; Z1/Z3: the Z1 block).

#include "CtlCommands.h"

int RunSerialCommand(const CtlOptions &options);
