#pragma once
// Frames of the serial configuration protocol, and the classification of a received chunk.
//
// A device whose CFG pin is grounded answers small frames on its serial line. Every frame the
// tool sends starts with 55 and a type byte; the image frames end with the 8-bit sum of their
// image bytes only.
//
//  Sent                 Length  Layout
//  ReadRequest            2     55, BC (Z1 and Z3) or BD (Z2)
//  read-more request      2     55 C1 (after a Z2 reply: cloud and heartbeat/registration)
//  BaseWriteFrame        70     55 BE, base image (67), sum of bytes 2..68
//  PortWriteFrame        66     55 BF, port image (63), sum of bytes 2..64
//  RestartFrame           3     55 B1 5A
//  Z1WriteFrame          31     55 BA, Z1 block (28), sum of bytes 2..29      (Z1Block.h)
//
// A received chunk (bytes that arrived until the line was idle for 50 ms) is told apart by its
// length alone:
//
//  Length  Kind          Layout / check
//     1    Ack           4B; any other byte: OtherByte
//    32    Z1Reply       55 BC, Z1 block, spare, sum of 2..30; a failed check: Z1ReplyBad
//   137    Z2Reply       0..1 not read, base image 2..68, port image 69..131, 132..136 not read
//   115    Z2ExtReply    0..1 not read, cloud ID 2..21 and password 22..29 (the offsets of the
//                        50-byte cloud image), heartbeat/registration image 30..114
//  other   Unknown
//
// The 137- and 115-byte frames carry no check; their contents are shown as they are.

#include "Unit_Public.h"

#include <QByteArray>

// The lead and type bytes (ComLead, scReadZ1 ...) are in Unit_Public.h.
inline constexpr int ReadRequestSize = 2;
inline constexpr int BaseWriteFrameSize = 70;
inline constexpr int PortWriteFrameSize = 66;
inline constexpr int RestartFrameSize = 3;
inline constexpr int Z2ReplyFrameSize = 137;
inline constexpr int Z2ExtReplyFrameSize = 115;
inline constexpr int Z2ReplyBaseOffset = 2;
inline constexpr int Z2ReplyPortOffset = 69;
inline constexpr int Z2ExtHeartRegOffset = 30;

// ---- Frames the tool sends ---------------------------------------------------------------------
// 55 and the read type (scReadZ1 or scReadZ2).
QByteArray ReadRequestFrame(quint8 type);
// 55 C1.
QByteArray ReadExtRequestFrame();
// 55 BE, the base image (cut or zero-padded to 67 bytes), its sum.
QByteArray BaseWriteFrame(const QByteArray &baseImage);
// 55 BF, the port image (cut or zero-padded to 63 bytes), its sum.
QByteArray PortWriteFrame(const QByteArray &portImage);
// 55 B1 5A.
QByteArray RestartFrame();

// ---- The device's side (simulator, tests) ------------------------------------------------------
// A write frame of `type` with an image of `imageSize` bytes: `size` = imageSize + 3, lead 55,
// the type, and the last byte the sum of the image bytes.
bool IsComWriteFrame(const QByteArray &frame, quint8 type, int imageSize);
// The image bytes of a write frame (bytes 2 .. size-2).
QByteArray ComWriteFrameImage(const QByteArray &frame);
// 55 BD, base image, port image, four zero bytes, the sum of bytes 2..135.
QByteArray MakeZ2ReplyFrame(const QByteArray &baseImage, const QByteArray &portImage);
// 55 C1, bytes 2..29 of the cloud image, the heartbeat/registration image.
QByteArray MakeZ2ExtReplyFrame(const QByteArray &cloudImage, const QByteArray &heartRegImage);

// ---- Received chunks ---------------------------------------------------------------------------
enum class ComChunkKind {
    Unknown,    // a length the tool does not act on
    Ack,        // the one byte 4B
    OtherByte,  // one byte other than 4B
    Z1Reply,    // a valid 32-byte Z1 reply
    Z1ReplyBad, // 32 bytes with a wrong lead, type or sum
    Z2Reply,    // 137 bytes
    Z2ExtReply, // 115 bytes
};

// What one received chunk means. Only the members of its kind are filled.
struct ComChunkClass {
    ComChunkKind kind = ComChunkKind::Unknown;
    // Z1Reply: the 28-byte block.
    QByteArray z1Image;
    // Z2Reply: the images as received, decoded, and the two flag bytes a LAN read also keeps
    // (byte 3 of the base image, byte 50 of the port image).
    QByteArray baseImage;
    QByteArray portImage;
    TBaseParam base;
    TPortParam port;
    quint8 baseFlags = 0;
    quint8 portFlags = 0;
    // Z2ExtReply: the cloud fields (decoded from bytes 0..49 as a cloud image) and the 85-byte
    // heartbeat/registration image.
    TCloudParam cloud;
    QByteArray heartRegImage;
};

// Classifies a received chunk by its length (table above). Never fails.
ComChunkClass ClassifyComChunk(const QByteArray &chunk);
