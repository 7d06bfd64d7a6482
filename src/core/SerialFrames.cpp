/*
 * Builds the serial configuration frames the tool sends and the reply frames a device side would
 * send, and classifies received chunks. Write and reply frames pass each image through Fit, which
 * cuts or zero-pads it to its exact size, so a frame's length never depends on the caller's image
 * size. The write checksum is computed over that fitted image. ClassifyComChunk decides by length
 * only and decodes the two Z2 replies without any check.
 */
#include "SerialFrames.h"

#include "Unit_ProFun.h"
#include "Z1Block.h"

namespace {

// Pads or cuts to the exact size: a 60-byte port image gains 3 zero bytes, and a 70-byte one keeps
// its first 63.
QByteArray Fit(const QByteArray &bytes, int size) {
    QByteArray out = bytes.left(size);
    if (out.size() < size)
        out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

QByteArray ImageFrame(quint8 type, const QByteArray &image, int imageSize) {
    const QByteArray body = Fit(image, imageSize);
    QByteArray frame;
    frame.reserve(imageSize + 3);
    frame.append(char(ComLead));
    frame.append(char(type));
    frame.append(body);
    // The sum covers only the fitted body, padding zeros included; the lead and type bytes are not
    // in it.
    frame.append(char(SumBytes(body)));
    return frame;
}

} // namespace

QByteArray ReadRequestFrame(quint8 type) {
    QByteArray frame;
    frame.append(char(ComLead));
    frame.append(char(type));
    return frame;
}

QByteArray ReadExtRequestFrame() {
    return ReadRequestFrame(scReadExt);
}

QByteArray BaseWriteFrame(const QByteArray &baseImage) {
    return ImageFrame(scWriteBase, baseImage, BaseImageSize);
}

QByteArray PortWriteFrame(const QByteArray &portImage) {
    return ImageFrame(scWritePort, portImage, PortImageSize);
}

QByteArray RestartFrame() {
    QByteArray frame = ReadRequestFrame(scRestart);
    frame.append(char(scRestartTail));
    return frame;
}

bool IsComWriteFrame(const QByteArray &frame, quint8 type, int imageSize) {
    // Length, lead and type are tested before the sum, so the sum is taken only when all image
    // bytes and the last byte exist.
    if (frame.size() != imageSize + 3 || quint8(frame.at(0)) != ComLead ||
        quint8(frame.at(1)) != type)
        return false;
    return SumBytes(frame, 2, imageSize) == quint8(frame.at(frame.size() - 1));
}

QByteArray ComWriteFrameImage(const QByteArray &frame) {
    // Drops the lead, the type and the trailing sum without checking them; a frame shorter than 3
    // bytes gives an empty image.
    return frame.size() < 3 ? QByteArray() : frame.mid(2, frame.size() - 3);
}

QByteArray MakeZ2ReplyFrame(const QByteArray &baseImage, const QByteArray &portImage) {
    QByteArray frame;
    frame.reserve(Z2ReplyFrameSize);
    frame.append(char(ComLead));
    frame.append(char(scReadZ2));
    frame.append(Fit(baseImage, BaseImageSize));
    frame.append(Fit(portImage, PortImageSize));
    // Filling bytes 132..135 with zeros puts the sum of bytes 2..135 at byte 136, making 2 + 67 +
    // 63 + 4 + 1 = 137 bytes.
    frame.append(QByteArray(4, '\0'));
    frame.append(char(SumBytes(frame, 2, Z2ReplyFrameSize - 3)));
    return frame;
}

QByteArray MakeZ2ExtReplyFrame(const QByteArray &cloudImage, const QByteArray &heartRegImage) {
    QByteArray frame;
    frame.reserve(Z2ExtReplyFrameSize);
    frame.append(char(ComLead));
    frame.append(char(scReadExt));
    // Fitting to 30 bytes and dropping the first two keeps cloud bytes 2..29 at the same offsets
    // in the frame. Appending 85 bytes then gives 115, with no sum.
    frame.append(Fit(cloudImage, Z2ExtHeartRegOffset).mid(2));
    frame.append(Fit(heartRegImage, HeartRegImageSize));
    return frame;
}

ComChunkClass ClassifyComChunk(const QByteArray &chunk) {
    ComChunkClass c;
    switch (chunk.size()) {
    case 1:
        c.kind = quint8(chunk.at(0)) == scAck ? ComChunkKind::Ack : ComChunkKind::OtherByte;
        break;
    case Z1ReplyFrameSize:
        // A 32-byte chunk is always classed as a Z1 reply, either valid or bad, so that length
        // never ends as Unknown.
        if (IsZ1ReplyFrame(chunk)) {
            c.kind = ComChunkKind::Z1Reply;
            c.z1Image = Z1ReplyImage(chunk);
        } else {
            c.kind = ComChunkKind::Z1ReplyBad;
        }
        break;
    case Z2ReplyFrameSize:
        c.kind = ComChunkKind::Z2Reply;
        c.baseImage = chunk.mid(Z2ReplyBaseOffset, BaseImageSize);
        c.portImage = chunk.mid(Z2ReplyPortOffset, PortImageSize);
        // These are byte 3 of the base image and byte 50 of the port image, read straight from the
        // frame.
        c.baseFlags = quint8(chunk.at(Z2ReplyBaseOffset + 3));
        c.portFlags = quint8(chunk.at(Z2ReplyPortOffset + 50));
        c.base = DecodeBaseImage(c.baseImage);
        c.port = DecodePortImage(c.portImage);
        break;
    case Z2ExtReplyFrameSize:
        c.kind = ComChunkKind::Z2ExtReply;
        // The first 50 frame bytes are decoded as a cloud image, so only the ID and password
        // offsets correspond to cloud fields in this frame.
        c.cloud = DecodeCloudImage(chunk.left(CloudImageSize));
        c.heartRegImage = chunk.mid(Z2ExtHeartRegOffset, HeartRegImageSize);
        break;
    default:
        break;
    }
    return c;
}
