// A chunk from the serial line: its classification, the Z1 and Z2 decoders, and the session
// that reports it (no port is open, so whatever it would send is refused and counted).
//
// Input: the chunk. Checks: the kind matches the length and the checks of the frame; decoded
// images write back as their encoders promise (FuzzChecks.cpp); a Z2 write built on a Z2
// answer carries valid frames; the session reports exactly the kind's signals and tries to send
// only the read-more request after a Z2 answer, never anything in answer to other bytes.

#include "FuzzSupport.h"

#include <ComSession.h>
#include <SerialFrames.h>
#include <Unit_ProFun.h>

namespace {

void CheckChunk(const QByteArray &chunk, const ComChunkClass &c) {
    switch (c.kind) {
    case ComChunkKind::Ack:
    case ComChunkKind::OtherByte:
        FUZZ_CHECK(chunk.size() == 1 &&
                   (c.kind == ComChunkKind::Ack) == (chunk.at(0) == char(scAck)));
        break;
    case ComChunkKind::Z1Reply:
        FUZZ_CHECK(IsZ1ReplyFrame(chunk));
        FUZZ_CHECK(MakeZ1ReplyFrame(c.z1Image, quint8(chunk.at(30))) == chunk);
        fuzz::CheckZ1Image(c.z1Image);
        break;
    case ComChunkKind::Z1ReplyBad:
        FUZZ_CHECK(chunk.size() == Z1ReplyFrameSize && !IsZ1ReplyFrame(chunk));
        break;
    case ComChunkKind::Z2Reply: {
        FUZZ_CHECK(chunk.size() == Z2ReplyFrameSize);
        FUZZ_CHECK(c.baseImage.size() == BaseImageSize && c.portImage.size() == PortImageSize);
        fuzz::CheckBaseImage(c.baseImage);
        fuzz::CheckPortImage(c.portImage);
        // The page's write on top of this answer, nothing edited.
        const ComZ2Write w =
            BuildZ2ComWrite(c.baseImage, c.portImage, c.baseFlags, c.portFlags, c.base, c.port);
        FUZZ_CHECK(w.badFields.isEmpty() && w.frames.size() == 3);
        FUZZ_CHECK(IsComWriteFrame(w.frames[0], scWriteBase, BaseImageSize));
        FUZZ_CHECK(IsComWriteFrame(w.frames[1], scWritePort, PortImageSize));
        FUZZ_CHECK(ComWriteFrameImage(w.frames[0]) == w.baseImage);
        FUZZ_CHECK(ComWriteFrameImage(w.frames[1]) == w.portImage);
        FUZZ_CHECK(w.frames[2] == RestartFrame());
        QByteArray base = c.baseImage; // Z2 keeps only the high nibble of byte 52
        base[52] = char(quint8(base.at(52)) & 0xF0);
        FUZZ_CHECK(w.baseImage == base);
        break;
    }
    case ComChunkKind::Z2ExtReply:
        FUZZ_CHECK(chunk.size() == Z2ExtReplyFrameSize);
        fuzz::CheckCloudImage(chunk.left(CloudImageSize));
        fuzz::CheckHeartRegImage(c.heartRegImage);
        break;
    case ComChunkKind::Unknown:
        FUZZ_CHECK(chunk.size() != 1 && chunk.size() != Z1ReplyFrameSize &&
                   chunk.size() != Z2ReplyFrameSize && chunk.size() != Z2ExtReplyFrameSize);
        break;
    }
}

struct Counts {
    int chunks = 0, acks = 0, z1 = 0, z1Bad = 0, param = 0, cloud = 0, heartReg = 0;
    int sent = 0, refused = 0;
    QByteArray refusedFrame;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::App();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const QByteArray chunk(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const ComChunkClass c = ClassifyComChunk(chunk);
    CheckChunk(chunk, c);

    // One session for the process (it owns a port thread): it keeps the last Z2 answer.
    static TComSession &session = *new TComSession;
    static Counts n;
    static const ComChunkClass *current = nullptr;
    static bool connected = false;
    if (!connected) {
        connected = true;
        QObject::connect(&session, &TComSession::OnChunkReceived, &session, [] { ++n.chunks; });
        QObject::connect(&session, &TComSession::OnAck, &session, [] { ++n.acks; });
        QObject::connect(&session, &TComSession::OnZ1Reply, &session, [](const QByteArray &block) {
            FUZZ_CHECK(block == current->z1Image);
            ++n.z1;
        });
        QObject::connect(&session, &TComSession::OnZ1ReplyBad, &session, [] { ++n.z1Bad; });
        QObject::connect(&session, &TComSession::OnParamRead, &session, [] { ++n.param; });
        QObject::connect(&session, &TComSession::OnCloudRead, &session, [] { ++n.cloud; });
        QObject::connect(&session, &TComSession::OnHeartRegRead, &session, [] { ++n.heartReg; });
        QObject::connect(&session, &TComSession::OnFrameSent, &session, [] { ++n.sent; });
        QObject::connect(&session, &TComSession::OnSendFailed, &session,
                         [](const QByteArray &frame) {
                             ++n.refused;
                             n.refusedFrame = frame;
                         });
    }
    n = Counts();
    current = &c;
    const QByteArray lastBase = session.LastBaseImage();
    session.ComDataReceived(chunk);

    const bool z2 = c.kind == ComChunkKind::Z2Reply;
    const bool ext = c.kind == ComChunkKind::Z2ExtReply;
    FUZZ_CHECK(n.chunks == 1);
    FUZZ_CHECK(n.acks == (c.kind == ComChunkKind::Ack));
    FUZZ_CHECK(n.z1 == (c.kind == ComChunkKind::Z1Reply));
    FUZZ_CHECK(n.z1Bad == (c.kind == ComChunkKind::Z1ReplyBad));
    FUZZ_CHECK(n.param == z2 && n.cloud == ext && n.heartReg == ext);
    FUZZ_CHECK(n.sent == 0);
    FUZZ_CHECK(n.refused == z2 && (!z2 || n.refusedFrame == ReadExtRequestFrame()));
    // A Z2 answer becomes the start of the next write; nothing else touches it.
    FUZZ_CHECK(session.LastBaseImage() == (z2 ? c.baseImage : lastBase));
    return 0;
}
