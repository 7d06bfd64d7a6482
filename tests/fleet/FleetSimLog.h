#pragma once
// What n6sim's devices were asked, read from its log: one "MAC:cmd" text per command (two hex
// digits, "05" a base write, "02" a restart, "03" a read) and "MAC:z1" per Z1 image, in the
// order they arrived; searches and anything else are left out.

#include <LanPackets.h>
#include <SimProcess.h>
#include <Z1Block.h>

#include <QStringList>

inline QStringList SimCommands(const SimProcess &sim) {
    QStringList out;
    for (const SimDatagram &d : sim.received()) {
        if (d.com >= 0)
            continue;
        CmdFields f;
        QByteArray mac, image;
        if (d.bytes.startsWith(char(PacketLead)) && ParseCmdPacket(d.bytes, f))
            out << QStringLiteral("%1:%2")
                       .arg(QString::fromLatin1(f.mac.toHex().toUpper()))
                       .arg(f.cmd, 2, 16, QLatin1Char('0'));
        else if (ParseZ1NetImage(d.bytes, mac, image))
            out << QString::fromLatin1(mac.toHex().toUpper()) + QStringLiteral(":z1");
    }
    return out;
}

// The searches n6sim received.
inline int SimSearches(const SimProcess &sim) {
    int n = 0;
    for (const SimDatagram &d : sim.received())
        n += d.com < 0 && d.bytes == SearchPacket() ? 1 : 0;
    return n;
}

// The commands of SimCommands that write or restart (anything but a read).
inline QStringList SimWrites(const SimProcess &sim) {
    QStringList out;
    for (const QString &c : SimCommands(sim))
        if (!c.endsWith(QLatin1String(":03")))
            out << c;
    return out;
}
