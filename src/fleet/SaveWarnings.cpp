/*
 * Turns a device's settings into a flat SaveWarningInput and checks it against rules for settings
 * that pass the field rules yet could cut the device off. The WarningInputOf overloads read either
 * the base and port records or a Z1 block, cutting each byte text at its first zero. SaveWarnings
 * parses the address, mask and gateway as IPv4 and derives the subnet from them. It then compares
 * the address with the other listed devices by MAC key and checks the client-mode remote and the
 * local port, appending warnings in rule order without refusing anything.
 */
#include "SaveWarnings.h"

#include "DeviceFields.h"

#include <QHostAddress>

namespace {

// Only text that QHostAddress reads as IPv4 after trimming is accepted; empty text or an IPv6
// address returns false and leaves `value` untouched.
bool ParseAddress(const QString &text, quint32 &value) {
    const QHostAddress a(text.trimmed());
    if (a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    value = a.toIPv4Address();
    return true;
}

QString AddressText(quint32 value) {
    return QHostAddress(value).toString();
}

// The prefix length of a contiguous mask; -1 when the ones are not all in front.
int MaskPrefix(quint32 mask) {
    int ones = 0;
    while (ones < 32 && (mask & (0x80000000u >> ones)))
        ++ones;
    // Shifting a 32-bit value by 32 is undefined in C++, so a full mask skips the shift. Any one
    // bit left after the leading run means a gap: 0xFF00FF00 has 8 leading ones, and 0xFF00FF00 <<
    // 8 = 0x00FF0000, so it yields -1.
    const quint32 rest = ones == 32 ? 0 : (mask << ones);
    return rest == 0 ? ones : -1;
}

bool IsClientMode(int workMode) {
    return workMode == 0 || workMode == 1; // UDP client and TCP client on every model
}

QString MacKey(const QString &mac) {
    // Falls back to the trimmed, upper-cased text when MacDigitsOf returns no digits.
    const QByteArray digits = MacDigitsOf(mac);
    return digits.isEmpty() ? mac.trimmed().toUpper() : QString::fromLatin1(digits);
}

QString Latin(const QByteArray &bytes) {
    // Texts of the records stop at their first zero byte, as the page shows them.
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero)).trimmed();
}

} // namespace

SaveWarningInput WarningInputOf(int model, const TBaseParam &base, const TPortParam &port,
                                const QByteArray &mac) {
    SaveWarningInput in;
    in.mac = QString::fromLatin1(mac);
    in.staticAddress = base.AddrType != 0;
    in.address = Latin(base.StaticIP);
    in.mask = Latin(base.SubnetMask);
    in.gateway = Latin(base.GatewayIP);
    in.workMode = port.WorkMode;
    in.remoteAddress = Latin(port.RemoteIP);
    in.remotePort = port.RemotePort;
    in.localPort = port.LocalPort;
    // -1 turns off the LocalPortIsWebPort rule for a Z1, which has no web server port.
    in.webPort = model == ModelZ1 ? -1 : base.HTTPServerPort;
    return in;
}

SaveWarningInput WarningInputOf(const Z1Values &z1, const QByteArray &mac) {
    SaveWarningInput in;
    in.mac = QString::fromLatin1(mac);
    in.staticAddress = true; // a Z1 has no DHCP
    in.address = Latin(z1.ModuleIP);
    in.mask = Latin(z1.Mask);
    in.gateway = Latin(z1.Gateway);
    in.workMode = z1.WorkMode;
    in.remoteAddress = Latin(z1.DeIP);
    in.remotePort = z1.DePort & 0xFFFF;
    in.localPort = z1.ModulePort & 0xFFFF;
    return in;
}

SaveWarningInput WarningInputOf(const DeviceReadout &r) {
    // A readout in Z1 form uses the Z1 block even when its model is not ModelZ1.
    if (r.model == ModelZ1 || r.z1Form)
        return WarningInputOf(r.z1, r.mac.toLatin1());
    return WarningInputOf(r.model, r.base, r.port, r.mac.toLatin1());
}

QList<SaveWarning> SaveWarnings(const SaveWarningInput &in, const QList<ListedDevice> &others) {
    QList<SaveWarning> out;
    quint32 address = 0, mask = 0, gateway = 0;
    const bool haveAddress = ParseAddress(in.address, address);
    const bool haveMask = ParseAddress(in.mask, mask);
    if (in.staticAddress && haveAddress && haveMask) {
        const int prefix = MaskPrefix(mask);
        const quint32 network = address & mask;
        const QString subnet =
            AddressText(network) + u'/' + (prefix >= 0 ? QString::number(prefix) : in.mask);
        // /31 and /32 have no network or broadcast address of their own.
        if (prefix >= 0 && prefix <= 30) {
            if (address == network)
                out << SaveWarning{SaveWarningKind::NetworkAddress, in.address, subnet};
            else if (address == (network | ~mask))
                out << SaveWarning{SaveWarningKind::BroadcastAddress, in.address, subnet};
        }
        if (prefix < 0)
            out << SaveWarning{SaveWarningKind::MaskNotContiguous, in.mask, QString()};
        if (ParseAddress(in.gateway, gateway) && gateway != 0 && (gateway & mask) != network)
            out << SaveWarning{SaveWarningKind::GatewayOutside, in.gateway, subnet};
    }
    if (in.staticAddress && haveAddress) {
        QStringList users;
        for (const ListedDevice &d : others) {
            quint32 other = 0;
            // The device itself is recognised by its MAC key, not by its address. Every other
            // device that matches is named in the detail, in list order.
            if (MacKey(d.first) != MacKey(in.mac) && ParseAddress(d.second, other) &&
                other == address && !users.contains(d.first))
                users << d.first;
        }
        if (!users.isEmpty())
            out << SaveWarning{SaveWarningKind::AddressInUse, in.address, users.join(u", ")};
    }
    if (IsClientMode(in.workMode)) {
        quint32 remote = 0;
        const QString r = in.remoteAddress.trimmed();
        if (r.isEmpty() || (ParseAddress(r, remote) && remote == 0))
            out << SaveWarning{SaveWarningKind::NoRemoteAddress, r, QString()};
        if (in.remotePort == 0)
            out << SaveWarning{SaveWarningKind::NoRemotePort, QStringLiteral("0"), QString()};
    }
    if (in.webPort >= 0 && in.localPort != 0 && in.localPort == in.webPort)
        out << SaveWarning{SaveWarningKind::LocalPortIsWebPort, QString::number(in.localPort),
                           QString()};
    return out;
}
