/*
 * Builds and recognises the datagrams of the firmware upgrade exchange and cuts a firmware file
 * into blocks. Builders append fixed bytes and big-endian 16-bit numbers. Checkers compare a
 * datagram's size before reading fixed bytes at set offsets. The block helpers work as a set:
 * UpgradeBlockCount gives the blocks for a payload size, UpgradeBlockPayload slices block 1..count
 * out of the whole file, and UpgradeBlockPercent turns a sent block into progress.
 */
#include "UpgradePackets.h"

#include "Unit_ProFun.h"

#include <climits>

namespace {

// Reads a byte as unsigned so it compares correctly with values above 0x7F; it does no bounds
// check, so each caller tests the size first.
quint8 At(const QByteArray &data, int i) {
    return quint8(data.at(i));
}

// Writes the high byte first and keeps only the low 16 bits, e.g. 3 gives 00 03.
void PutU16(QByteArray &out, int value) {
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

} // namespace

// The result is 6 bytes plus four copies of the converted MAC, so it is 30 bytes only when the MAC
// converts to 6 bytes.
QByteArray UpgradeTrigger(const QByteArray &macText) {
    const QByteArray mac = MacTextToBytes(macText);
    QByteArray out(6, char(0xAA));
    for (int i = 0; i < 4; ++i)
        out.append(mac);
    return out;
}

// The size and prefix are tested first; then copies 2 to 4 must each equal the first copy.
QByteArray TriggerMac(const QByteArray &datagram) {
    if (datagram.size() != UpgradeTriggerSize || datagram.left(6) != QByteArray(6, char(0xAA)))
        return QByteArray();
    const QByteArray mac = datagram.mid(6, 6);
    for (int i = 1; i < 4; ++i)
        if (datagram.mid(6 + 6 * i, 6) != mac)
            return QByteArray();
    return mac;
}

bool IsBootRequest(const QByteArray &d) {
    return d.size() == BootPacketSize && At(d, 0) == 1 && At(d, 1) == 1 && At(d, 2) == 6 &&
           At(d, 3) == 0 && At(d, 10) == 0 && At(d, 11) == 0;
}

QByteArray BootRequestId(const QByteArray &request) {
    return request.mid(BootIdOffset, FirmwareIdSize);
}

bool BootRequestReportsMismatch(const QByteArray &request) {
    return request.size() > BootReportOffset && At(request, BootReportOffset) != 0;
}

// Missing parts read as empty texts and parts past the fourth are ignored; the mask keeps the low
// byte, e.g. "300" gives 0x2C.
QByteArray DottedTextToBytes(const QByteArray &text) {
    const QList<QByteArray> parts = RemoveSpaces(text).split('.');
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(TextToInt(parts.value(i)) & 0xFF);
    return out;
}

// Resizing pads a short request with zeros or cuts a long one; the name is written without its
// terminator, and the bytes after it stay as the request had them.
QByteArray BootReply(const QByteArray &request, const QByteArray &targetIp,
                     const QByteArray &serverIp) {
    QByteArray reply = request;
    reply.resize(BootPacketSize, '\0');
    reply[0] = 2;
    reply.replace(BootYiaddrOffset, 4, DottedTextToBytes(targetIp));
    reply.replace(BootSiaddrOffset, 4, DottedTextToBytes(serverIp));
    reply.replace(BootFileOffset, int(sizeof BootFileName) - 1, BootFileName);
    return reply;
}

QByteArray TftpReadRequest() {
    QByteArray out;
    PutU16(out, 1);
    out.append(BootFileName);
    out.append('\0');
    out.append(TftpMode);
    out.append('\0');
    return out;
}

// The offsets skip the zero after the 12-byte name at 14, and 2 + 12 + 1 + 5 + 1 gives the 21
// bytes.
bool IsTftpReadRequest(const QByteArray &d) {
    return d.size() == TftpReadRequestSize && At(d, 0) == 0 && At(d, 1) == 1 &&
           d.mid(2, 12) == BootFileName && d.mid(15, 5) == TftpMode;
}

// The block number wraps at 16 bits, e.g. 65536 is sent as 0.
QByteArray TftpDataBlock(int block, const QByteArray &payload) {
    QByteArray out;
    out.reserve(4 + payload.size());
    PutU16(out, 3);
    PutU16(out, block & 0xFFFF);
    out.append(payload);
    return out;
}

QByteArray TftpAck(int block) {
    QByteArray out;
    PutU16(out, 4);
    PutU16(out, block & 0xFFFF);
    return out;
}

// `block` is written only when the result is true.
bool IsTftpAck(const QByteArray &d, quint16 &block) {
    if (d.size() != TftpAckSize || At(d, 0) != 0 || At(d, 1) != 4)
        return false;
    block = quint16(At(d, 2) << 8 | At(d, 3));
    return true;
}

// Integer division plus one adds the block that ends the file, e.g. 1000 bytes give 2 blocks and
// 1024 give 3, the last one empty; 0 gives 1.
int UpgradeBlockCount(qint64 payloadSize) {
    return payloadSize < 0 ? 0 : int(qMin<qint64>(payloadSize / UpgradeBlockSize + 1, INT_MAX));
}

// The offset skips the identifier, e.g. block 2 starts at 4 + 512 = 516. It is computed in 64 bits
// so large block numbers do not overflow. The empty final block comes from the range test: a
// 1028-byte file's block 3 starts at 1028.
QByteArray UpgradeBlockPayload(const QByteArray &file, int block) {
    const qint64 offset = FirmwareIdSize + qint64(block - 1) * UpgradeBlockSize;
    if (block < 1 || offset >= file.size())
        return QByteArray();
    return file.mid(offset, UpgradeBlockSize);
}

// The product is taken in 64 bits, e.g. block 1 of 3 gives 33.
int UpgradeBlockPercent(int block, int count) {
    if (count <= 0 || block >= count)
        return 100;
    return int(qint64(block) * 100 / count);
}
