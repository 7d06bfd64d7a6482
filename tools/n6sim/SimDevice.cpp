/*
 * Turns one received datagram into a SimRequest (search, framed command or unframed Z1 image) and
 * lets a simulated device decide whether it is addressed and what to send back. Handle filters by
 * kind, MAC and local port, then Command checks the sum, then the credentials, then applies the
 * command code. Writes change `stored` only; restart, apply and reset copy `stored` or `factory`
 * into `running`, which the identity getters read at fixed offsets. HandleFrame does the same for
 * serial frames. Both compare snapshots of `stored` and `running` taken before the change to
 * report `changed`.
 */
#include "SimDevice.h"

#include "SimStoreFault.h"

#include "LanPackets.h"
#include "SerialFrames.h"
#include "Unit_ProFun.h"
#include "Unit_Public.h"
#include "Z1Block.h"

namespace {

// Base image offsets the device itself needs (what it answers from and checks against).
constexpr int BaseWebPortOffset = 6;
constexpr int BaseIpOffset = 9;
constexpr int BaseMaskOffset = 17;
constexpr int BaseNameOffset = 21;
constexpr int BaseNameSize = 16;
constexpr int BaseUserOffset = 37;
constexpr int BasePasswordOffset = 43;
constexpr int CredentialSize = 6;
// Z1ModuleIpOffset and Z1AccessCodeOffset are both 6 but index different buffers: the former the
// 28-byte z1 image, the latter the 40-byte LAN datagram.
constexpr int Z1ModuleIpOffset = 6;
constexpr int Z1MaskOffset = 24;
constexpr int Z1AccessCodeOffset = 6;
// In the datagram the image follows the 6 MAC bytes and the 6 access-code bytes, hence 6 + 6 = 12.
constexpr int Z1NetImageOffset = 12;

// Image IPv4 field (last number first) as a 32-bit number, first number highest.
quint32 ImageIp(const QByteArray &image, int offset) {
    quint32 value = 0;
    // Reading from the highest offset down puts the last byte in the top 8 bits: bytes 01 00 A8 C0
    // give 0xC0A80001.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(image.at(offset + i));
    return value;
}

QString HexByte(quint8 byte) {
    // Two uppercase hex digits, zero-padded: 0x5 gives "05". Used only in log notes.
    return QStringLiteral("%1").arg(byte, 2, 16, QChar('0')).toUpper();
}

// Writes `block` over image[offset..], only when it fits exactly.
bool Overwrite(QByteArray &image, int offset, const QByteArray &block, int size) {
    // A block of the wrong length or an image too short leaves the image untouched and returns
    // false, so callers refuse the write instead of applying part of it.
    if (block.size() != size || image.size() < offset + size)
        return false;
    image.replace(offset, size, block);
    return true;
}

} // namespace

QString SimModelName(SimModel model) {
    switch (model) {
    case SimModel::Z1:
        return QStringLiteral("Z1");
    case SimModel::Z2:
        return QStringLiteral("Z2");
    case SimModel::Z3:
        return QStringLiteral("Z3");
    }
    // Reached only for a value outside the enum; the name is then empty.
    return {};
}

bool SimImages::operator==(const SimImages &o) const {
    // All six images count, so `changed` is set by a change to any of them.
    return param == o.param && cloud == o.cloud && heartReg == o.heartReg && httpd == o.httpd &&
           modbus == o.modbus && z1 == o.z1;
}

SimRequest ParseSimRequest(const QByteArray &datagram) {
    SimRequest request;
    const int size = int(datagram.size());
    // The Z1 LAN image is unframed; no framed command carries 18 data bytes, so 40 bytes is it.
    if (size == Z1NetImageSize) {
        request.kind = SimRequest::Z1Image;
        // Layout: MAC at 0..5, access code at 6..11, image from 12.
        request.mac = datagram.left(6);
        request.data = datagram.mid(Z1AccessCodeOffset, 6);
        request.image = datagram.mid(Z1NetImageOffset, Z1ImageSize);
        return request;
    }
    // From here on every datagram is framed; anything shorter than the search packet is dropped
    // before any byte is indexed.
    if (size < SearchPacketSize) {
        request.reason = QStringLiteral("short datagram");
        return request;
    }
    if (quint8(datagram.at(0)) != PacketLead) {
        request.reason = QStringLiteral("lead byte is not FF");
        return request;
    }
    // The length byte holds the size minus 3 and is compared as 8 bits, so sizes above 258 are
    // matched modulo 256.
    if (quint8(datagram.at(1)) != quint8(size - 3)) {
        request.reason = QStringLiteral("length byte does not match the size");
        return request;
    }
    if (size == SearchPacketSize) {
        // The search is valid only with the search code at byte 2 and the sum of bytes 1..2 at
        // byte 3.
        if (quint8(datagram.at(2)) == cmdSearch &&
            SumBytes(datagram, 1, 2) == quint8(datagram.at(3)))
            request.kind = SimRequest::Search;
        else
            request.reason = QStringLiteral("4-byte packet is not the search");
        return request;
    }
    CmdFields fields;
    if (!ParseCmdPacket(datagram, fields)) {
        request.reason = QStringLiteral("not a command packet");
        return request;
    }
    request.kind = SimRequest::Command;
    request.code = fields.cmd;
    request.mac = fields.mac;
    request.user = fields.user;
    request.password = fields.password;
    request.data = fields.data;
    // The sum covers every byte between the lead byte and the final sum byte. It is kept even when
    // it matches, so a check-error reply can quote it.
    request.expectedSum = SumBytes(datagram, 1, size - 2);
    // A wrong sum does not make the request garbage: the addressed device answers it with a check
    // error.
    request.sumOk = request.expectedSum == quint8(datagram.at(size - 1));
    return request;
}

SimDevice::SimDevice(SimModel model, const QByteArray &mac, quint16 version,
                     const SimImages &factoryImages, const QByteArray &z1User,
                     const QByteArray &z1Password)
    : factory(factoryImages)
    , stored(factoryImages)
    , running(factoryImages)
    , m_model(model)
    , m_mac(mac)
    , m_version(version) {
    // The Z1 credentials are fixed fields of CredentialSize zero bytes with the given values put
    // in from byte 0, so they compare like for like with the request's 6-byte fields.
    m_z1User = QByteArray(CredentialSize, '\0');
    m_z1Password = QByteArray(CredentialSize, '\0');
    PutCredentialField(m_z1User, z1User, 0);
    PutCredentialField(m_z1Password, z1Password, 0);
}

quint16 SimDevice::ReplyPort() const {
    return m_model == SimModel::Z3 ? CfgPortZ3 : CfgPort;
}

quint32 SimDevice::Ip() const {
    // A Z1 takes its address from the z1 image; Z2 and Z3 take it from the running base image.
    return m_model == SimModel::Z1 ? ImageIp(running.z1, Z1ModuleIpOffset)
                                   : ImageIp(running.param, BaseIpOffset);
}

void SimDevice::SetAddress(quint32 ip) {
    // Bytes are written low byte first, the reverse of ImageIp, so Ip() returns `ip` afterwards.
    // Both `running` and `stored` are changed, so a later restart keeps the new address.
    const bool z1 = m_model == SimModel::Z1;
    for (SimImages *images : {&running, &stored}) {
        QByteArray &image = z1 ? images->z1 : images->param;
        const int offset = z1 ? Z1ModuleIpOffset : BaseIpOffset;
        // An image too short for the field is skipped without error.
        if (image.size() < offset + 4)
            continue;
        for (int i = 0; i < 4; ++i)
            image[offset + i] = char((ip >> (8 * i)) & 0xFF);
    }
}

quint32 SimDevice::Mask() const {
    return m_model == SimModel::Z1 ? ImageIp(running.z1, Z1MaskOffset)
                                   : ImageIp(running.param, BaseMaskOffset);
}

quint16 SimDevice::WebPort() const {
    if (m_model == SimModel::Z1)
        return 0;
    // Little-endian port at bytes 6..7 of the base image: 0x50 0x00 gives 80.
    return quint16(quint8(running.param.at(BaseWebPortOffset)) |
                   (quint8(running.param.at(BaseWebPortOffset + 1)) << 8));
}

QByteArray SimDevice::Name() const {
    if (m_model == SimModel::Z1)
        return {};
    // The raw 16 bytes, padding included.
    return running.param.mid(BaseNameOffset, BaseNameSize);
}

QByteArray SimDevice::SearchReply() const {
    const QByteArray macText = BytesToMacText(m_mac);
    if (m_model == SimModel::Z1)
        return MakeZ1SearchRecord(macText, quint8(m_version), running.z1);
    QByteArray reply =
        MakeSearchReply(UIntToIPText(Ip()), macText, m_version, Name().left(SearchReplyNameSize));
    // Bytes the tool does not interpret carry recognisable values; the last is the packet sum.
    reply[3] = char(0xA5);
    reply[4] = char(0x5A);
    reply[17] = char(0x3C);
    reply[18] = char(0xC3);
    reply[33] = char(0x7E);
    reply[34] = char(0xE7);
    // The sum is computed last because it covers the marker bytes set above (bytes 1..34).
    reply[35] = char(SumBytes(reply, 1, SearchReplySize - 2));
    return reply;
}

bool SimDevice::Listens(quint8 code, quint16 localPort) const {
    switch (m_model) {
    case SimModel::Z2:
        return localPort == CfgPort;
    case SimModel::Z3:
        // A Z3 takes everything on its own port but only the restart on CfgPort. A Z1 takes only
        // the restart as a command; its settings arrive as the unframed image.
        return localPort == CfgPortZ3 || (localPort == CfgPort && code == cmdRestart);
    case SimModel::Z1:
        return localPort == CfgPort && code == cmdRestart;
    }
    return false;
}

bool SimDevice::CredentialsOk(const SimRequest &request) const {
    // Z2 and Z3 check against the running base image, so a new password written to `stored`
    // applies only after a restart or apply.
    if (m_model == SimModel::Z1)
        return request.user == m_z1User && request.password == m_z1Password;
    return request.user == running.param.mid(BaseUserOffset, CredentialSize) &&
           request.password == running.param.mid(BasePasswordOffset, CredentialSize);
}

QByteArray SimDevice::CodeReply(quint8 code, char status) const {
    QByteArray reply = MakeCodeReply(status);
    reply[2] = char(code); // not interpreted by the tool: the command answered
    return reply;
}

SimAnswer SimDevice::Handle(const SimRequest &request, quint16 localPort, bool badChecksum) {
    SimAnswer answer;
    switch (request.kind) {
    case SimRequest::Garbage:
        break;
    case SimRequest::Search:
        // Every model answers the search, but only when it arrives on CfgPort; the MAC is not
        // checked.
        if (localPort == CfgPort) {
            answer.addressed = true;
            answer.replies.append(SearchReply());
        }
        break;
    case SimRequest::Z1Image:
        if (m_model != SimModel::Z1 || localPort != CfgPort || request.mac != m_mac)
            break;
        answer.addressed = true;
        // A wrong access code still counts as addressed, so the note is logged, but nothing is
        // sent back.
        if (request.data != QByteArray(Z1AccessCode)) {
            answer.note = QStringLiteral("wrong access code, Z1 image not applied");
            break;
        }
        answer.changed = request.image != running.z1;
        // The image is written to both sets, so it is current at once with no restart. `changed`
        // compares against `running` only.
        running.z1 = stored.z1 = request.image;
        answer.note = QStringLiteral("Z1 image applied");
        break;
    case SimRequest::Command:
        // A wrong MAC or a port the model does not listen on gets silence, not an error reply.
        if (request.mac != m_mac || !Listens(request.code, localPort))
            break;
        answer = Command(request, badChecksum);
        // Set after Command because Command's result replaces the whole answer.
        answer.addressed = true;
        break;
    }
    return answer;
}

SimAnswer SimDevice::Command(const SimRequest &request, bool badChecksum) {
    SimAnswer answer;
    // `badChecksum` lets the caller force a check error even when the sum is right. The sum is
    // checked before the credentials, so a bad sum never reveals whether the credentials were
    // right.
    if (!request.sumOk || badChecksum) {
        answer.replies.append(MakeCheckErrReply(request.expectedSum));
        return answer;
    }
    if (!CredentialsOk(request)) {
        answer.replies.append(CodeReply(request.code, CodePswdErr));
        return answer;
    }
    const SimImages before = stored;
    const SimImages beforeRunning = running;
    bool ok = false;
    const QByteArray &d = request.data;
    // Read, restart, apply and reset take no data; any data block makes them not accepted.
    const bool plain = d.isEmpty();
    const bool z2z3 = m_model != SimModel::Z1;
    switch (request.code) {
    case cmdRead:
        // Read answers with the `stored` images, one datagram for each non-empty image in the
        // order listed, and returns without a code reply. On a Z1, or with data, it falls through
        // to a CodeOtherErr reply.
        if (!plain || !z2z3)
            break;
        for (const QByteArray *image :
             {&stored.param, &stored.cloud, &stored.heartReg, &stored.httpd, &stored.modbus})
            if (!image->isEmpty())
                answer.replies.append(*image);
        return answer;
    case cmdRestart:
        // Restart is accepted on every model, but Listens lets a Z1 or Z3 take it only on CfgPort.
        ok = plain;
        if (ok)
            running = stored;
        answer.restarted = ok;
        break;
    case cmdApplyZ3:
        ok = plain && m_model == SimModel::Z3;
        if (ok)
            running = stored;
        answer.restarted = ok;
        break;
    case cmdReset:
        ok = plain && z2z3;
        if (ok)
            running = stored = factory;
        answer.restarted = ok;
        break;
    case cmdWriteBase:
        // Writes go to `stored` only and reach `running` on restart, apply or reset.
        ok = z2z3 && Overwrite(stored.param, 0, d, BaseImageSize);
        break;
    case cmdWritePort:
        // The port image sits right after the base image inside `param`.
        ok = z2z3 && Overwrite(stored.param, BaseImageSize, d, PortImageSize);
        break;
    case cmdWriteCloud:
        ok = z2z3 && Overwrite(stored.cloud, 0, d, CloudImageSize);
        break;
    case cmdWriteHeartReg:
        ok = z2z3 && Overwrite(stored.heartReg, 0, d, HeartRegImageSize);
        break;
    case cmdWriteHttpdUrl:
        ok = z2z3 && Overwrite(stored.httpd, 0, d, HttpdUrlBlockSize);
        break;
    case cmdWriteHttpdHeader:
        ok = z2z3 && Overwrite(stored.httpd, HttpdUrlBlockSize, d, HttpdHeaderBlockSize);
        break;
    case cmdWriteModbus:
        // Either form is taken; the device keeps its own reply length.
        ok = z2z3 && (d.size() == ModbusImageShort || d.size() == ModbusImageLong);
        // At most the stored length is replaced: with a stored length of 1, a 4-byte write stores
        // its first byte only; with a stored length of 4, a 1-byte write replaces byte 0 and keeps
        // the rest. With no stored Modbus bytes, the write is acked but nothing is kept.
        if (ok && !stored.modbus.isEmpty())
            stored.modbus.replace(0, qMin(d.size(), stored.modbus.size()),
                                  d.left(stored.modbus.size()));
        break;
    default:
        break;
    }
    // The fault is applied only to `stored.param` after an accepted command, and only when
    // SpoilStoredField reports that it spoiled something for this code.
    if (ok && !faultStoreField.isEmpty() &&
        SpoilStoredField(stored.param, faultStoreField, request.code))
        answer.note = QStringLiteral("--fault-store: %1 stored wrongly").arg(faultStoreField);
    if (!ok)
        answer.note =
            QStringLiteral("command %1 not accepted").arg(request.code, 2, 16, QChar('0'));
    // Every command that reaches this line gets exactly one code reply, ack or CodeOtherErr.
    answer.replies.append(CodeReply(request.code, ok ? CodeAck : CodeOtherErr));
    answer.changed = !(stored == before) || !(running == beforeRunning);
    return answer;
}

SimAnswer SimDevice::HandleFrame(const QByteArray &frame, bool badSum) {
    SimAnswer answer;
    // A frame that is too short or has the wrong lead is neither addressed nor noted.
    if (frame.size() < ReadRequestSize || quint8(frame.at(0)) != ComLead)
        return answer;
    const quint8 type = quint8(frame.at(1));
    const bool z2 = m_model == SimModel::Z2;
    // The Z1 block read and write are taken by Z1 and Z3; every other type is taken only by a Z2.
    const bool takes = type == scReadZ1 || type == scWriteZ1 ? !z2 : z2;
    if (!takes) {
        answer.note =
            QStringLiteral("a %1 does not answer 55 %2").arg(SimModelName(m_model), HexByte(type));
        return answer;
    }
    answer.addressed = true;
    const SimImages before = stored;
    const SimImages beforeRunning = running;
    const QByteArray ack(1, char(scAck));
    // For the log note, the sum of the frame's data image is recomputed and shown next to the
    // frame's last byte.
    const auto wrongSum = [&frame] {
        const QByteArray image = ComWriteFrameImage(frame);
        return QStringLiteral("wrong sum %1 (expected %2): not stored")
            .arg(HexByte(quint8(frame.back())), HexByte(SumBytes(image)));
    };
    switch (type) {
    case scReadZ2:
        answer.replies.append(
            MakeZ2ReplyFrame(stored.param.left(BaseImageSize), stored.param.mid(BaseImageSize)));
        break;
    case scReadExt:
        // Firmware without heartbeat/registration sends zeros in its place.
        answer.replies.append(MakeZ2ExtReplyFrame(stored.cloud, stored.heartReg));
        break;
    case scWriteBase:
    case scWritePort: {
        const bool base = type == scWriteBase;
        const int size = base ? BaseImageSize : PortImageSize;
        // A frame rejected for this type and size stores nothing and gets no reply, only the note.
        if (!IsComWriteFrame(frame, type, size)) {
            answer.note = wrongSum();
            break;
        }
        Overwrite(stored.param, base ? 0 : BaseImageSize, ComWriteFrameImage(frame), size);
        answer.replies.append(ack);
        break;
    }
    case scRestart:
        // The restart frame copies `stored` to `running` like cmdRestart but leaves `restarted`
        // false.
        running = stored;
        answer.replies.append(ack);
        break;
    case scReadZ1: {
        QByteArray reply = MakeZ1ReplyFrame(stored.z1);
        // The last byte is raised by one, wrapping at FF, so a reader sees a sum mismatch.
        if (badSum)
            reply[Z1ReplyFrameSize - 1] = char(quint8(reply.back()) + 1);
        answer.replies.append(reply);
        break;
    }
    case scWriteZ1:
        if (!IsZ1WriteFrame(frame)) {
            answer.note = wrongSum();
            break;
        }
        // As on the LAN, a Z1 block written here is current at once in both sets.
        stored.z1 = running.z1 = ComWriteFrameImage(frame);
        answer.replies.append(ack);
        break;
    default:
        // An unknown type is reported as not addressed. `changed` is then false, because nothing
        // was touched.
        answer.addressed = false;
        break;
    }
    answer.changed = !(stored == before) || !(running == beforeRunning);
    return answer;
}
