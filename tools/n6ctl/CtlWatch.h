#pragma once
// `n6ctl search --watch`: the search again every interval, one JSON line per change on stdout
// (appeared, changed, vanished, returned), until SIGINT or SIGTERM ends it with exit code 0.
//
//   {"event":"vanished","time":"2026-12-13T07:40:05.120Z","MAC":"02 4E 36 00 00 01",
//    "IP":"192.168.0.7","Name":"N6-Z2-1","Version":"4021","Model":"Z2",
//    "lastSeen":"2026-12-13T07:39:55.002Z"}
// "changed" adds "from": {"IP": ..., "Version": ...}; appeared, changed and returned add the
// device's "Flags" as `search --json` gives them. Local addresses that cannot be bound end it
// with exit code 7.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

class CtlSession;
struct DeviceReadout;

// The flag fields of `search --json` for each device found together: "Flags" (words) and,
// for a shared address, "SharesAddressWith" (the other MACs).
QList<QJsonObject> SearchFlagsJson(const QList<DeviceReadout> &devices);

// Runs the watch; returns the exit code.
int RunSearchWatch(CtlSession &session, int intervalMs);
