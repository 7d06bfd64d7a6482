#pragma once
// What a search tells about the devices on the network beyond their list: the marks a device
// row carries after a search, decided from the replies and the local bindings that heard them.
//
//   duplicate address   two or more MACs answer with the same address: traffic to that address
//                       reaches one of them at random (every factory-new unit has the same one)
//   outside subnet      the address is in no subnet of the binding that heard the device: it
//                       is configured by MAC (broadcast) all the same, but its data ports and
//                       web page cannot be reached until it is moved
//   address mode        DHCP or static, where a reply carries it (the search reply does not;
//                       a read's base image does)
//
// The window, `n6ctl search` and the exported sheet show the same marks from DecideDeviceFlags.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct DeviceReadout;

enum class AddressMode { Unknown, Dhcp, Static };

// One device as found: what the flags are decided from.
struct FlagSubject {
    QString ip;          // the address its reply names
    QString mac;         // as the reply gives it (any spelling of the same MAC is one device)
    QString bindAddress; // the local binding that heard it
    int bindPrefix = -1; // that binding's subnet prefix (0..32); -1: unknown, nothing is judged
    AddressMode mode = AddressMode::Unknown;
};

struct DeviceFlags {
    QStringList sameAddressMacs; // the other MACs answering with this address, in list order
    bool outsideSubnet = false;
    AddressMode mode = AddressMode::Unknown;
    bool Duplicate() const { return !sameAddressMacs.isEmpty(); }
    bool Any() const { return Duplicate() || outsideSubnet || mode != AddressMode::Unknown; }
    bool operator==(const DeviceFlags &other) const {
        return sameAddressMacs == other.sameAddressMacs && outsideSubnet == other.outsideSubnet &&
               mode == other.mode;
    }
};

// The flags of every device, in the order given. A device listed twice under one MAC (heard
// on two bindings) shares its address with no one but itself.
QList<DeviceFlags> DecideDeviceFlags(const QList<FlagSubject> &devices);

// True when `ip` lies in the subnet of `bindAddress`/`prefix`; also true when `prefix` is
// unknown (-1) or either text is no IPv4 address, so that nothing is flagged on a guess.
bool InBindingSubnet(const QString &ip, const QString &bindAddress, int prefix);

// What the log's summary line needs: each shared address with its MACs (each MAC once, in list
// order), and the MACs outside their binding's subnet.
struct FlagSummary {
    QList<QPair<QString, QStringList>> sharedAddresses;
    QStringList outside;
    bool IsEmpty() const { return sharedAddresses.isEmpty() && outside.isEmpty(); }
};
FlagSummary SummarizeFlags(const QList<FlagSubject> &devices, const QList<DeviceFlags> &flags);

// The flags as words for scripts (n6ctl's JSON and table): "duplicate-address",
// "outside-subnet", "dhcp", "static", in that order.
QStringList FlagWords(const DeviceFlags &flags);
// "DHCP", "static" or empty.
QString AddressModeWord(AddressMode mode);

// The subjects of devices as found and read (a read's base image gives the address mode).
QList<FlagSubject> FlagSubjectsOf(const QList<DeviceReadout> &devices);
