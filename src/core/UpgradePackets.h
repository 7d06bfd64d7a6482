#pragma once
// Packets of the firmware upgrade exchange, and the arithmetic of a firmware file's blocks.
//
// The tool wakes the device's boot loader with a trigger, answers its boot request (a 300-byte
// BOOTP message) and serves the file to its read request in TFTP data blocks. All numbers are
// big-endian.
//
//  Trigger        30  AA x 6, the target MAC four times                    tool -> :9
//  Boot request  300  op 1, htype 1, hlen 6, hops 0, flags 0 0; firmware     device -> :67
//                     identifier at 44..47; byte 26 != 0: report a mismatch
//  Boot reply    300  the request with op 2, yiaddr (16..19) the target IP,  tool -> :68
//                     siaddr (20..23) the server's IP, "firmware.bin" at 108
//  Read request   21  00 01 "firmware.bin" 00 "octet" 00                     device -> :69
//  Data block  4 + k  00 03, block number, k payload bytes (k < 512 ends)    tool -> :13633
//  Ack             4  00 04, block number                                    device -> :40300
//
// A firmware file: bytes 0..3 the identifier of the hardware it is for (never sent), then the
// payload; block n (from 1) carries payload bytes (n-1)*512 .. n*512; a payload that is a
// multiple of 512 ends with a block of 0 bytes.

#include <QByteArray>

inline constexpr int UpgradeTriggerSize = 30;
inline constexpr int BootPacketSize = 300;
inline constexpr int TftpReadRequestSize = 21;
inline constexpr int TftpAckSize = 4;
inline constexpr int UpgradeBlockSize = 512;
inline constexpr int FirmwareIdSize = 4;
inline constexpr int BootIdOffset = 44;
inline constexpr int BootReportOffset = 26;
inline constexpr int BootYiaddrOffset = 16;
inline constexpr int BootSiaddrOffset = 20;
inline constexpr int BootFileOffset = 108;
inline constexpr char BootFileName[] = "firmware.bin";
inline constexpr char TftpMode[] = "octet";
// Block numbers travel in 16 bits.
inline constexpr int MaxUpgradeBlocks = 65535;

// AA x 6 and the MAC four times. Throws ConvertError when the MAC text does not convert.
QByteArray UpgradeTrigger(const QByteArray &macText);
// The MAC a trigger names (6 bytes), or empty when it is not a trigger.
QByteArray TriggerMac(const QByteArray &datagram);

// 300 bytes with op 1, htype 1, hlen 6, hops 0 and flags 0 0.
bool IsBootRequest(const QByteArray &datagram);
// The firmware identifier of a boot request (bytes 44..47).
QByteArray BootRequestId(const QByteArray &request);
// Byte 26 is not zero: the device wants a mismatch reported.
bool BootRequestReportsMismatch(const QByteArray &request);
// The reply to a boot request: op 2, yiaddr and siaddr from the dotted texts, the file name.
// Throws ConvertError when an address text does not convert.
QByteArray BootReply(const QByteArray &request, const QByteArray &targetIp,
                     const QByteArray &serverIp);
// Four bytes of a dotted text in text order ("192.168.0.7" -> C0 A8 00 07): blanks removed,
// each number's low 8 bits. Throws ConvertError when a part is not a number.
QByteArray DottedTextToBytes(const QByteArray &text);

// 00 01 "firmware.bin" 00 "octet" 00 (the device's side; tests).
QByteArray TftpReadRequest();
// 21 bytes with opcode 1, the file name and the mode (the zero terminators not examined).
bool IsTftpReadRequest(const QByteArray &datagram);
// 00 03, the low 16 bits of `block`, the payload.
QByteArray TftpDataBlock(int block, const QByteArray &payload);
// 00 04 and the block number (the device's side; tests).
QByteArray TftpAck(int block);
// An acknowledgement: 4 bytes with opcode 4; `block` gets its number.
bool IsTftpAck(const QByteArray &datagram, quint16 &block);

// ---- Blocks of a firmware file -----------------------------------------------------------------
// Number of blocks of a payload: the full ones plus the one that ends the file.
int UpgradeBlockCount(qint64 payloadSize);
// The payload of block n (from 1) of a whole file (identifier included).
QByteArray UpgradeBlockPayload(const QByteArray &file, int block);
// Percent shown after block n of `count` was sent: 100 only for the last block, else the share
// of the blocks sent, rounded down (so 100% means the whole file is out).
int UpgradeBlockPercent(int block, int count);
