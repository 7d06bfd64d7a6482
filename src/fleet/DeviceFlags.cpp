/*
 * Decides the marks each found device carries. Two devices share an address when different MACs
 * answer with it. A device is outside its subnet when its IPv4 address falls outside the subnet of
 * the binding that heard it. The address mode is taken from a read. FlagSubjectsOf turns readouts
 * into subjects, and DecideDeviceFlags groups MACs by address in one pass and hands each device
 * the other MACs of its group in a second. SummarizeFlags pairs subjects with flags by index for
 * the log. MacKey and AddressKey let different spellings of one MAC or address compare equal.
 */
#include "DeviceFlags.h"

#include "DeviceFields.h"

#include <QHash>
#include <QHostAddress>

namespace {

// Compares MACs by their twelve hex digits, so "aa:bb:cc:dd:ee:ff" and "AA-BB-CC-DD-EE-FF" give
// one key; text MacDigitsOf rejects keys as its trimmed upper-case self, matching only the same
// spelling.
QString MacKey(const QString &mac) {
    const QByteArray digits = MacDigitsOf(mac);
    return digits.isEmpty() ? mac.trimmed().toUpper() : QString::fromLatin1(digits);
}

// One spelling per address ("010.0.0.1" is 10.0.0.1); a text that is no address as it is.
QString AddressKey(const QString &ip) {
    // Only a text that parses as IPv4 is re-spelt by toString; anything else keeps its trimmed
    // spelling and groups only with identical text.
    const QHostAddress a(ip.trimmed());
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
        return a.toString();
    return ip.trimmed();
}

} // namespace

bool InBindingSubnet(const QString &ip, const QString &bindAddress, int prefix) {
    // Any prefix outside 0..32, the -1 of an unknown binding included, judges nothing: the device
    // counts as inside.
    if (prefix < 0 || prefix > 32)
        return true;
    const QHostAddress device(ip.trimmed());
    const QHostAddress local(bindAddress.trimmed());
    if (local.protocol() != QAbstractSocket::IPv4Protocol)
        return true;
    if (device.protocol() != QAbstractSocket::IPv4Protocol)
        return false; // an address the device cannot be reached at
    return device.isInSubnet(local, prefix);
}

QList<DeviceFlags> DecideDeviceFlags(const QList<FlagSubject> &devices) {
    // Address -> the distinct MACs answering with it, in list order.
    QHash<QString, QStringList> macsAt;
    for (const FlagSubject &d : devices) {
        // First pass: per normalized address, each distinct MAC once, in the order the list first
        // gives it.
        QStringList &macs = macsAt[AddressKey(d.ip)];
        bool known = false;
        // A device heard on two bindings appears twice with one MAC; this check keeps it from
        // being counted as a second device.
        for (const QString &m : std::as_const(macs))
            known = known || MacKey(m) == MacKey(d.mac);
        if (!known)
            macs << d.mac;
    }
    QList<DeviceFlags> flags;
    flags.reserve(devices.size());
    for (const FlagSubject &d : devices) {
        DeviceFlags f;
        for (const QString &m : macsAt.value(AddressKey(d.ip)))
            if (MacKey(m) != MacKey(d.mac))
                f.sameAddressMacs << m;
        f.outsideSubnet = !InBindingSubnet(d.ip, d.bindAddress, d.bindPrefix);
        f.mode = d.mode;
        flags << f;
    }
    return flags;
}

FlagSummary SummarizeFlags(const QList<FlagSubject> &devices, const QList<DeviceFlags> &flags) {
    FlagSummary s;
    QHash<QString, int> sharedIndex; // address -> index in s.sharedAddresses
    QStringList outsideKeys;
    // Devices and flags are paired by index; entries past the shorter list are ignored.
    for (int i = 0; i < devices.size() && i < flags.size(); ++i) {
        const FlagSubject &d = devices.at(i);
        const DeviceFlags &f = flags.at(i);
        if (f.Duplicate()) {
            const QString key = AddressKey(d.ip);
            // sharedIndex keeps each shared address once, in first-seen order, and finds its entry
            // for later devices.
            if (!sharedIndex.contains(key)) {
                sharedIndex.insert(key, int(s.sharedAddresses.size()));
                s.sharedAddresses.append({key, QStringList()});
            }
            QStringList &macs = s.sharedAddresses[sharedIndex.value(key)].second;
            bool known = false;
            for (const QString &m : std::as_const(macs))
                known = known || MacKey(m) == MacKey(d.mac);
            if (!known)
                macs << d.mac;
        }
        // The outside list is deduplicated by MAC key but keeps the MAC as the first device
        // spelled it.
        if (f.outsideSubnet && !outsideKeys.contains(MacKey(d.mac))) {
            outsideKeys << MacKey(d.mac);
            s.outside << d.mac;
        }
    }
    return s;
}

QStringList FlagWords(const DeviceFlags &flags) {
    QStringList words;
    if (flags.Duplicate())
        words << QStringLiteral("duplicate-address");
    if (flags.outsideSubnet)
        words << QStringLiteral("outside-subnet");
    if (flags.mode == AddressMode::Dhcp)
        words << QStringLiteral("dhcp");
    else if (flags.mode == AddressMode::Static)
        words << QStringLiteral("static");
    return words;
}

QString AddressModeWord(AddressMode mode) {
    switch (mode) {
    case AddressMode::Dhcp:
        return QStringLiteral("DHCP");
    case AddressMode::Static:
        return QStringLiteral("static");
    case AddressMode::Unknown:
        break;
    }
    return QString();
}

QList<FlagSubject> FlagSubjectsOf(const QList<DeviceReadout> &devices) {
    QList<FlagSubject> subjects;
    subjects.reserve(devices.size());
    for (const DeviceReadout &d : devices) {
        FlagSubject s;
        s.ip = d.ip;
        s.mac = d.mac;
        s.bindAddress = d.bindAddress;
        s.bindPrefix = d.bindPrefix;
        // Z1 devices have no address type; the others tell it in their base image.
        if (d.hasParam && d.model != ModelZ1 && !d.z1Form)
            s.mode = d.base.AddrType != 0 ? AddressMode::Static : AddressMode::Dhcp;
        subjects << s;
    }
    return subjects;
}
