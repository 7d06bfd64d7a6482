#pragma once
// Where a mapping of a device's serial port connects, from what a read of the device gave: its
// first port's TCP server (the device's address, the port's local port) and whether that port
// takes the Com Port Control option: a Z2 by its RFC2217 box (extension flags bit 7) or its
// port's "Synchronize baudrate", a Z3 by the latter (its extension flags hold the ID type), a
// Z1 by the RFC2217 flag of its block. The window and n6ctl both start a bridge from this.

#include <Unit_Public.h>
#include <Z1Block.h>

#include <QString>

struct MapTarget {
    QString host;
    quint16 port = 0;
    bool rfc2217 = false;
    // The device's own data bits and parity (Com Port Control codes): what a mapping uses where
    // the local device cannot tell them (ComBridgeOptions).
    quint8 dataBits = 8;
    quint8 parity = 1;
    int baud = 9600; // the device's rate (the local device starts at it)
    int workMode = 0;
    // Why the device cannot be mapped as it is set.
    enum class Problem { None, NotTcpServer, NoLocalPort } problem = Problem::None;
};

// `model` is ModelZ1, ModelZ2 or ModelZ3; Z1 uses `z1`, the others `base` and `port`.
MapTarget MapTargetOf(int model, const QString &ip, const TBaseParam &base, const TPortParam &port,
                      const Z1Values &z1);
