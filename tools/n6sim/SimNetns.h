#pragma once
// Whether n6sim runs in a network namespace that was made for it: one created with
// `ip netns add` (it appears under /run/netns) and entered with `ip netns exec`, as the network
// lab does, and not the one process 1 runs in. --data-lab is taken only there, so that the data
// side never reaches beyond loopback on a machine's real networks. Linux only; elsewhere the
// answer is always no.

#include <QString>

// True inside such a namespace, with its name in `why`; otherwise false with the reason.
bool InOwnNetworkNamespace(QString &why);
