#pragma once
// The warnings before a write (SaveWarnings.h) as n6ctl gives them: one line each on stderr;
// without --force the write stops there (exit 3, nothing sent).

#include <SaveWarnings.h>

#include <QString>

// One warning in words: "static address 192.168.0.255 is the broadcast address of 192.168.0.0/24".
QString SaveWarningText(const SaveWarning &w);

// Prints the warnings for `wanted`; ExitOk when there are none or `force` is set, else
// ExitBadField after saying that nothing was sent.
int CheckSaveWarnings(const DeviceReadout &wanted, const QList<ListedDevice> &others, bool force);
