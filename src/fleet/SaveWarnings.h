#pragma once
// Warnings before a save: settings that the field rules accept but that would cut a device
// off its network or its peer. They never refuse a value; the window asks whether to save
// anyway, `n6ctl write` wants --force. One function for every front end.
//
//   NetworkAddress      static address = its subnet's network address (prefixes up to /30)
//   BroadcastAddress    static address = its subnet's broadcast address (prefixes up to /30)
//   MaskNotContiguous   the mask is not a run of ones followed by zeros
//   GatewayOutside      a gateway other than 0.0.0.0 outside the device's subnet
//   AddressInUse        the static address is the address of another device in the list
//   NoRemoteAddress     client work mode (UDP/TCP client, Z1 UDP/TCP Client) with remote
//                       address 0.0.0.0 or none
//   NoRemotePort        client work mode with remote port 0
//   LocalPortIsWebPort  the local port is the device's web server port
// The address rules apply to a static address only (DHCP gives the device its own).

#include <ImageEncoders.h>
#include <Unit_Public.h>
#include <Z1Block.h>

#include <QList>
#include <QPair>
#include <QString>

struct DeviceReadout;

// What the rules look at, from a page or from a readout with assignments applied.
struct SaveWarningInput {
    QString mac;
    bool staticAddress = true;
    QString address, mask, gateway;
    int workMode = -1;
    QString remoteAddress;
    int remotePort = 0;
    int localPort = 0;
    int webPort = -1; // -1: the model has no web server (Z1)
};

SaveWarningInput WarningInputOf(int model, const TBaseParam &base, const TPortParam &port,
                                const QByteArray &mac);
SaveWarningInput WarningInputOf(const Z1Values &z1, const QByteArray &mac);
SaveWarningInput WarningInputOf(const DeviceReadout &r);

enum class SaveWarningKind {
    NetworkAddress,
    BroadcastAddress,
    MaskNotContiguous,
    GatewayOutside,
    AddressInUse,
    NoRemoteAddress,
    NoRemotePort,
    LocalPortIsWebPort,
};

struct SaveWarning {
    SaveWarningKind kind = SaveWarningKind::NetworkAddress;
    QString value;  // the value warned about (address, mask, gateway, remote address, port)
    QString detail; // the subnet "a.b.c.d/n", the other devices' MACs, or empty
};

// A device of the list: its MAC and the address it answered with.
using ListedDevice = QPair<QString, QString>;

// Every warning for these settings, in the order of the table above. `others` is the device
// list; the device itself (same MAC, any spelling) is skipped in it.
QList<SaveWarning> SaveWarnings(const SaveWarningInput &in, const QList<ListedDevice> &others);
