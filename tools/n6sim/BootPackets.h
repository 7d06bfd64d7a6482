#pragma once
// Byte layouts of the boot loader (the device's side of the firmware upgrade) and of a firmware
// file. Pure functions; SimBoot moves the bytes. Written from the wire formats on purpose rather
// than taken from the tool's codec, so that a fault there shows as a disagreement here.
//
// Ports (every one plus --boot-port-offset):
//   trigger          tool -> device :9 (broadcast)
//   boot request     device :68 -> tool :67 (broadcast)
//   boot reply       tool :67 -> device :68 (broadcast)
//   read request     device :13633 -> tool :69 (the reply's siaddr)
//   data             tool :40300 -> device :13633
//   acknowledgement  device :13633 -> the data's sender
//
// All numbers big-endian.
//   Trigger (30)          0..5 AA; the target MAC at 6, 12, 18 and 24
//   Boot request (300)    0 op 1 | 1 htype 1 | 2 hlen 6 | 3 hops 0 | 4..7 xid | 8..9 secs |
//                         10..11 flags 0 | 12..15 ciaddr | 16..19 yiaddr | 20..23 siaddr |
//                         24..27 giaddr (26 not 0: report a mismatch) | 28..43 chaddr (MAC,
//                         then zeros) | 44..107 sname (44..47 the firmware identifier) |
//                         108..235 file | 236..299 vend
//   Boot reply (300)      the same with op 2, yiaddr = the address to use, siaddr = the server
//   Read request (21)     00 01 "firmware.bin" 00 "octet" 00
//   Data (4..516)         00 03 | block (from 1) | 0..512 payload bytes; fewer than 512 end it
//   Acknowledgement (4)   00 04 | block
//   Error (from the tool) 00 05 | code | text 00
//
// Firmware file: 0..3 the identifier of the model it is for, then the payload (what the tool
// serves). A payload that starts with "N6FW" carries the firmware version in payload bytes 4..5,
// little-endian (a Z1 takes it as its version byte, 0..255).

#include "SimDevice.h"

#include <QByteArray>
#include <QString>

namespace BootLoader {

inline constexpr quint16 TriggerPort = 9;
inline constexpr quint16 ServerPort = 67;
inline constexpr quint16 ClientPort = 68;
inline constexpr quint16 TftpPort = 69;
inline constexpr quint16 DevicePort = 13633;
inline constexpr quint16 ServerDataPort = 40300;
// The largest offset that keeps every port above in range.
inline constexpr int MaxPortOffset = 65535 - ServerDataPort;

inline constexpr int TriggerSize = 30;
inline constexpr int PacketSize = 300;
inline constexpr int ReportOffset = 26;
inline constexpr int IdOffset = 44;
inline constexpr int IdSize = 4;
inline constexpr int BlockSize = 512;
inline constexpr int DataHeaderSize = 4;
inline constexpr int AckSize = 4;

inline constexpr quint16 OpData = 3;
inline constexpr quint16 OpAck = 4;
inline constexpr quint16 OpError = 5;

// The MAC (6 bytes) a trigger names; empty with `why` when the datagram is not a trigger.
QByteArray TriggerMac(const QByteArray &datagram, QString &why);

QByteArray MakeBootRequest(const QByteArray &mac, quint32 xid, quint16 secs,
                           const QByteArray &firmwareId, bool reportMismatch);

struct BootReply {
    quint32 xid = 0;
    quint32 yiaddr = 0; // first dotted number highest
    quint32 siaddr = 0;
};
// False with `why` for anything but a 300-byte message with op 2.
bool ParseBootReply(const QByteArray &datagram, BootReply &out, QString &why);

QByteArray MakeReadRequest();

// The 16-bit opcode and block (or error code) of a TFTP datagram of at least 4 bytes.
inline quint16 Word(const char *bytes) {
    return quint16((quint8(bytes[0]) << 8) | quint8(bytes[1]));
}
inline void PutWord(char *bytes, quint16 value) {
    bytes[0] = char(value >> 8);
    bytes[1] = char(value & 0xFF);
}

// The identifier a matching file of `model` starts with: "N6Z1", "N6Z2", "N6Z3".
QByteArray DefaultFirmwareId(SimModel model);
// What --boot-wrong-id claims instead: every bit of the identifier flipped.
QByteArray WrongFirmwareId(const QByteArray &id);

// A sample firmware file: `id`, then `size` payload bytes; with `version` >= 0 (and `size` of
// at least 6) the payload starts "N6FW" and the version, the rest filler (payload offset i holds
// i mod 251, so a block served from the wrong place shows).
QByteArray MakeSampleFirmware(const QByteArray &id, int size, int version);
inline constexpr int VersionHeaderSize = 6;
// The version a payload carries; false when it carries none.
bool PayloadVersion(const QByteArray &payload, quint16 &version);

} // namespace BootLoader
