#pragma once
// `n6ctl upgrade` for many devices: the window's firmware campaign (TUpgradeCampaign,
// src/campaign) from the command line.
//
//   upgrade [FILE] --mac A [--mac B ...] | --all [--model z2] [--file MODEL=PATH ...]
//           [--expect-version V] [--stop-on-failure] [--wait MS] [--result FILE.csv] [--json]
//
// A search chooses the devices (--all: every one that answers, of --model when given, in the
// order their replies came; --mac: those, in the order given). FILE is the firmware of every
// model that no --file names. Each device is served from this computer's address in its /24
// subnet, then searched for until it answers again (up to --wait, default 60000 ms). One line
// (--json: one object) per device as it ends, then a summary; --result writes the record as CSV.
// Exit code 0 only when every device ended upgraded or skipped as already on --expect-version.

#include "CtlCommands.h"

#include <CampaignTypes.h>

int RunCampaignCommand(const CtlOptions &options);

// A campaign's outcome and reason as n6ctl and its record word them.
QString CampaignOutcomeWord(CampaignOutcome outcome);
QString CampaignReasonWords(const CampaignDevice &device);
