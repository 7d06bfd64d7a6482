/*
 * Builds the step lists that TWriteRunner sends and turns one step into a TUdpSvr send. Each
 * builder copies the caller's last images into the sequence, encodes the edited fields over them
 * and appends one step per block, so the sequence carries both the bytes to send and the images
 * the runner stores once it starts. A field that does not encode is named in badFields, but its
 * block is still added. SendWriteStep picks the Z3 calls by the step's port and the data calls by
 * whether the step has bytes.
 */
#include "WriteSequence.h"

#include "Unit_Udp.h"

#include <LanPackets.h>
#include <Unit_ProFun.h>

namespace {

WriteStep MakeStep(const char *name, const LanTarget &target, quint16 port, quint8 cmd,
                   const QByteArray &data, const QByteArray &user, const QByteArray &password,
                   int pauseAfterMs) {
    WriteStep s;
    s.name = name;
    s.target = target;
    s.port = port;
    s.cmd = cmd;
    s.data = data;
    s.user = user;
    s.password = password;
    s.pauseAfterMs = pauseAfterMs;
    return s;
}

// LastParamImage holds the base image in its first BaseImageSize bytes and the port image right
// after it; these two helpers overwrite only their own part.
void SetBaseImage(TLastImages &images, const QByteArray &base) {
    images.LastParamImage.replace(0, BaseImageSize, base);
}

void SetPortImage(TLastImages &images, const QByteArray &port) {
    images.LastParamImage.replace(BaseImageSize, PortImageSize, port);
}

} // namespace

// Empty data makes a bare command packet, as for restart or apply; SendWriteStep uses the same
// test.
QByteArray WriteStep::Packet() const {
    return data.isEmpty() ? CmdPacket(cmd, target.mac, user, password)
                          : DataPacket(cmd, target.mac, user, password, data);
}

// The text is trimmed first, and 0 is the default when it does not convert, so such firmware
// counts as old.
int VersionNumber(const QString &versionText) {
    return TextToIntDef(versionText.trimmed().toLatin1(), 0);
}

// Later flags win: with CloudEnable 1 and MacReg set the result is RegTypeMac, and CustomReg beats
// both.
int RegistrationType(const TPortParam &port) {
    int type = RegTypeNone;
    if (port.CloudEnable == 1)
        type = RegTypeCloud;
    if (port.MacReg)
        type = RegTypeMac;
    if (port.CustomReg)
        type = RegTypeUser;
    return type;
}

// Sets at most one of the three flags, so RegistrationType of the result gives back RegTypeMac,
// RegTypeUser or RegTypeCloud unchanged.
void ApplyRegistrationType(TPortParam &port, int regType) {
    port.MacReg = regType == RegTypeMac;
    port.CustomReg = regType == RegTypeUser;
    port.CloudEnable = regType == RegTypeCloud ? 1 : 0;
}

WriteSequence BuildZ2Write(const Z2WriteInputs &in) {
    WriteSequence seq;
    seq.images = in.images;
    TLastImages &im = seq.images;
    const auto add = [&](const char *name, const LanTarget &target, quint8 cmd,
                         const QByteArray &data, int pause) {
        seq.steps.append(MakeStep(name, target, CfgPort, cmd, data, in.user, in.password, pause));
    };

    QByteArray base = im.BaseImage();
    // A bad field is only recorded; the encoded block is still stored and sent.
    const EncodeResult r = EncodeBaseZ2(base, in.base, im.LastBaseFlags);
    if (!r.ok)
        seq.badFields.append(r.badField);
    SetBaseImage(im, base);
    // The base and port blocks go to in.row, while the later blocks go to in.selected.
    add("base", in.row, cmdWriteBase, base, WriteBlockPauseMs);

    QByteArray port = im.PortImage();
    EncodePortZ2(port, in.port, im.LastPortFlags);
    SetPortImage(im, port);
    add("port", in.row, cmdWritePort, port, WriteBlockPauseMs);

    if (in.registrationType == RegTypeCloud) {
        EncodeCloud(im.LastCloudImage, in.cloud);
        add("cloud", in.selected, cmdWriteCloud, im.LastCloudImage, WriteBlockPauseMs);
    }

    // The heartbeat/registration block is only written to firmware newer than
    // LastVersionWithoutHeartReg; HTTPD blocks need this too.
    const bool newFirmware = VersionNumber(in.versionText) > LastVersionWithoutHeartReg;
    if (newFirmware) {
        if (!EncodeHeartReg(im.LastHeartRegImage, in.heartReg))
            seq.badFields.append(in.heartReg.HeartHex ? "HeartData" : "RegData");
        add("heartreg", in.selected, cmdWriteHeartReg, im.LastHeartRegImage, WriteBlockPauseMs);
    }

    if (in.port.WorkMode == WorkModeHttpdClient && newFirmware) {
        EncodeHttpdUrl(im.LastHttpdImage, in.httpdUrl);
        // URL and header are encoded into the same LastHttpdImage, each step sending only its own
        // block of it.
        add("httpd-url", in.selected, cmdWriteHttpdUrl, HttpdUrlBlock(im.LastHttpdImage),
            WriteBlockPauseMs);
        EncodeHttpdHeader(im.LastHttpdImage, in.httpdHeader);
        add("httpd-header", in.selected, cmdWriteHttpdHeader, HttpdHeaderBlock(im.LastHttpdImage),
            WriteBlockPauseMs);
    }

    if (in.modbusShown) {
        // Any form other than the long one is written as the short image.
        const int form = in.modbusForm == ModbusImageLong ? ModbusImageLong : ModbusImageShort;
        add("modbus", in.selected, cmdWriteModbus, EncodeModbus(in.modbus, form), 0);
    }

    // The restart always closes a Z2 write; the step before it has pause 0, so they go out back to
    // back.
    add("restart", in.row, cmdRestart, QByteArray(), 0);
    return seq;
}

WriteSequence BuildZ3Write(const Z3WriteInputs &in) {
    WriteSequence seq;
    seq.images = in.images;
    TLastImages &im = seq.images;

    QByteArray base = im.BaseImage();
    const EncodeResult r = EncodeBaseZ3(base, in.base);
    if (!r.ok)
        seq.badFields.append(r.badField);
    SetBaseImage(im, base);
    seq.steps.append(MakeStep("base", in.row, CfgPortZ3, cmdWriteBase, base, in.user, in.password,
                              WriteBlockPauseMs));

    QByteArray port = im.PortImage();
    EncodePortZ3(port, in.port);
    SetPortImage(im, port);
    seq.steps.append(MakeStep("port", in.row, CfgPortZ3, cmdWritePort, port, in.user, in.password,
                              WriteBlockPauseMs));

    // A Z3 write ends with the apply command instead of a restart.
    seq.steps.append(
        MakeStep("apply", in.row, CfgPortZ3, cmdApplyZ3, QByteArray(), in.user, in.password, 0));
    return seq;
}

WriteSequence BuildCommand(const char *name, const LanTarget &target, quint16 port, quint8 cmd,
                           const QByteArray &user, const QByteArray &password,
                           const TLastImages &images) {
    WriteSequence seq;
    seq.images = images;
    // A single command has no data and no pause, so the runner ends once it is answered or its
    // answer time is over.
    seq.steps.append(MakeStep(name, target, port, cmd, QByteArray(), user, password, 0));
    return seq;
}

void SendWriteStep(TUdpSvr &udp, const WriteStep &s) {
    const bool z3 = s.port == CfgPortZ3;
    if (s.data.isEmpty()) {
        if (z3)
            udp.SendDevCmdZ3(s.target.bindIndex, s.target.mac, s.cmd, s.user, s.password);
        else
            udp.SendDevCmd(s.target.bindIndex, s.target.mac, s.cmd, s.user, s.password);
    } else {
        if (z3)
            udp.SendDevDataZ3(s.target.bindIndex, s.target.mac, s.cmd, s.user, s.password, s.data);
        else
            udp.SendDevData(s.target.bindIndex, s.target.mac, s.cmd, s.user, s.password, s.data);
    }
}
