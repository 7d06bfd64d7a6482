#pragma once
// Why a serial port could not be opened, in words a user can act on.

#include <QString>

// A hint for a port that exists but may not be opened by this user: on Linux the name of the
// group that owns the device (membership grants access), as "add your user to the group
// 'dialout' and log in again". Empty where there is nothing to add (other systems, a port that
// does not exist, a group that cannot be named).
QString SerialAccessHint(const QString &portPath);
