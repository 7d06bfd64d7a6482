#pragma once
// Whether n6sim runs in a network namespace of its own (one the network lab made and entered with
// `ip netns exec`) rather than in the one process 1 runs in. --data-lab is taken only there, so
// that the data side never reaches beyond loopback on a machine's real networks. Linux only;
// elsewhere the answer is always no.

#include <QString>

// True inside a namespace of its own; otherwise false with the reason in `why`.
bool InOwnNetworkNamespace(QString &why);
