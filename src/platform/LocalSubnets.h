#pragma once
// The subnet of a local IPv4 address: which addresses a binding reaches without a router.

#include <QString>

// The prefix length (0..32) of the interface address entry that is `localAddress` itself, or
// else of the first entry whose subnet holds it (a loopback address such as 127.1.2.3 lies in
// lo's 127.0.0.0/8 without being an entry of its own); -1 when no interface has such an entry
// or the text is no IPv4 address.
int LocalSubnetPrefix(const QString &localAddress);
