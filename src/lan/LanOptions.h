#pragma once
// TLanOptions: how the LAN endpoint (TUdpSvr) reaches the network, given by the program's edge
// (the window from the environment, n6ctl from its options, tests and benches directly).

#include <QString>
#include <QStringList>

#include <optional>

struct TLanOptions {
    // Replaces the list of local addresses the endpoint binds (N6_BIND); unset: the addresses
    // of the interfaces that are up.
    std::optional<QStringList> bind;
    // Replaces 255.255.255.255 as the destination of every datagram (N6_BROADCAST); empty: none.
    QString broadcast;
    // Receive buffer each socket asks for, bytes (N6_RCVBUF); 0: 4 MiB (the kernel caps it).
    int receiveBufferBytes = 0;
    // Most receive sockets per binding (N6_RCVSOCKETS); 0: the endpoint's own maximum.
    int receiveSockets = 0;
};
