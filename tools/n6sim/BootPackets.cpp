/*
 * Builds and checks the device's side of the boot loader messages laid out in the header: it takes
 * the MAC from a trigger, writes a boot request, reads a boot reply and makes sample firmware
 * files. Header fields go through the big-endian Get32/Put32 helpers, while the firmware version
 * is stored little-endian. The functions keep no shared state.
 */
#include "BootPackets.h"

namespace BootLoader {

namespace {

constexpr quint8 TriggerLead = 0xAA;
constexpr int TriggerLeadSize = 6;
constexpr int MacSize = 6;
constexpr int XidOffset = 4;
constexpr int SecsOffset = 8;
constexpr int YiaddrOffset = 16;
constexpr int SiaddrOffset = 20;
constexpr int ChaddrOffset = 28;
constexpr char VersionMagic[] = "N6FW";

// The caller must have checked that offset+3 is in range, as ParseBootReply does with its size
// test; bytes C0 00 02 01 give 0xC0000201.
quint32 Get32(const QByteArray &bytes, int offset) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// Fills from the last byte back, shifting by 8 each step, so bytes[offset] ends up with the
// highest byte.
void Put32(QByteArray &bytes, int offset, quint32 value) {
    for (int i = 3; i >= 0; --i, value >>= 8)
        bytes[offset + i] = char(value & 0xFF);
}

} // namespace

QByteArray TriggerMac(const QByteArray &datagram, QString &why) {
    if (datagram.size() != TriggerSize) {
        why = QStringLiteral("%1 bytes, not %2").arg(datagram.size()).arg(TriggerSize);
        return {};
    }
    for (int i = 0; i < TriggerLeadSize; ++i)
        if (quint8(datagram.at(i)) != TriggerLead) {
            why = QStringLiteral("bytes 0..5 are not AA");
            return {};
        }
    const QByteArray mac = datagram.mid(TriggerLeadSize, MacSize);
    // Copies at 12, 18 and 24 are each compared with the one at 6.
    for (int copy = 1; copy < 4; ++copy)
        if (datagram.mid(TriggerLeadSize + copy * MacSize, MacSize) != mac) {
            why = QStringLiteral("the four MAC copies differ");
            return {};
        }
    return mac;
}

QByteArray MakeBootRequest(const QByteArray &mac, quint32 xid, quint16 secs,
                           const QByteArray &firmwareId, bool reportMismatch) {
    // Zero fill leaves hops, flags, ciaddr and the other unset fields at 0.
    QByteArray request(PacketSize, '\0');
    request[0] = char(1); // op: request
    request[1] = char(1); // htype: Ethernet
    request[2] = char(MacSize);
    Put32(request, XidOffset, xid);
    request[SecsOffset] = char(secs >> 8);
    request[SecsOffset + 1] = char(secs & 0xFF);
    request[ReportOffset] = char(reportMismatch ? 1 : 0);
    // With a 6-byte MAC and an identifier of at least 4 bytes, each replace swaps equal lengths
    // and the request stays 300 bytes.
    request.replace(ChaddrOffset, MacSize, mac.left(MacSize));
    request.replace(IdOffset, IdSize, firmwareId.left(IdSize));
    return request;
}

bool ParseBootReply(const QByteArray &datagram, BootReply &out, QString &why) {
    if (datagram.size() != PacketSize) {
        why = QStringLiteral("%1 bytes, not %2").arg(datagram.size()).arg(PacketSize);
        return false;
    }
    if (datagram.at(0) != 2) {
        why = QStringLiteral("op %1, not 2").arg(quint8(datagram.at(0)));
        return false;
    }
    out.xid = Get32(datagram, XidOffset);
    out.yiaddr = Get32(datagram, YiaddrOffset);
    out.siaddr = Get32(datagram, SiaddrOffset);
    return true;
}

QByteArray MakeReadRequest() {
    // The explicit length keeps the embedded zeros that would otherwise end the literal.
    return QByteArray("\0\1firmware.bin\0octet\0", 21);
}

QByteArray DefaultFirmwareId(SimModel model) {
    return "N6" + SimModelName(model).toLatin1();
}

QByteArray WrongFirmwareId(const QByteArray &id) {
    QByteArray wrong = id;
    // 'N' (0x4E) becomes 0xB1, so the result never equals the identifier.
    for (char &byte : wrong)
        byte = char(~quint8(byte));
    return wrong;
}

QByteArray MakeSampleFirmware(const QByteArray &id, int size, int version) {
    QByteArray payload(size, '\0');
    // Since 512 mod 251 is 10, offset 512 holds 10 where offset 0 holds 0.
    for (int i = 0; i < size; ++i)
        payload[i] = char(i % 251);
    if (version >= 0 && size >= VersionHeaderSize) {
        payload.replace(0, 4, VersionMagic);
        // Version 4017 (0x0FB1) is stored as B1 0F.
        payload[4] = char(version & 0xFF);
        payload[5] = char((version >> 8) & 0xFF);
    }
    return id.left(IdSize) + payload;
}

bool PayloadVersion(const QByteArray &payload, quint16 &version) {
    if (payload.size() < VersionHeaderSize || !payload.startsWith(VersionMagic))
        return false;
    version = quint16(quint8(payload.at(4)) | (quint8(payload.at(5)) << 8));
    return true;
}

} // namespace BootLoader
