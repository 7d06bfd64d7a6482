/*
 * Connects a DeviceReadout with the LAN layer. It tells where a device's commands go, copies a
 * read operation's outcome into the readout, and decodes a Z1 device's settings from its stored
 * search reply. It also hands the readout's values to the Z2 or Z3 write builder. The model
 * decides the port, whether the Z3 port tail is decoded and which builder runs.
 */
#include "DeviceLan.h"

#include <LanPackets.h>
#include <Unit_ProFun.h>
#include <Z1Block.h>

QString LanAnswerWord(const TLanAnswer &answer) {
    switch (answer.status) {
    case stAck:
        return QStringLiteral("ACK");
    case stPswdErr:
        return QStringLiteral("password refused");
    case stOtherErr:
        return QStringLiteral("error");
    case stCheckErr:
        return QStringLiteral("checksum complaint (device expected %1)").arg(answer.text);
    default:
        return QStringLiteral("status %1").arg(answer.status);
    }
}

LanTarget DeviceTarget(const DeviceReadout &dev) {
    return LanTarget{dev.bindIndex, dev.mac.toLatin1()};
}

quint16 DeviceCommandPort(const DeviceReadout &dev) {
    return dev.model == ModelZ3 ? CfgPortZ3 : CfgPort;
}

DeviceReadResult TakeReadOutcome(DeviceReadout &dev, const TLanOutcome &o, QString &deviceError) {
    // The first answer ends the read: a password refusal is reported apart from every other
    // status, and `dev` is not touched.
    for (const TLanAnswer &a : o.answers) {
        if (a.status == stPswdErr)
            return DeviceReadResult::PasswordRefused;
        deviceError = LanAnswerWord(a);
        return DeviceReadResult::DeviceError;
    }
    // With no answer and no parameter reply the read timed out; `dev` keeps its earlier values.
    if (!o.hasParam)
        return DeviceReadResult::Timeout;
    dev.hasParam = true;
    dev.base = o.base;
    dev.port = o.port;
    // For Z3 the tail of the port image is decoded on top of the port fields just copied.
    if (dev.model == ModelZ3)
        DecodePortTailZ3(o.images.PortImage(), dev.port);
    // Each has-flag is overwritten on every read, but the values only where the reply came, so a
    // missing reply leaves the old values under a false flag.
    dev.hasCloud = o.hasCloud;
    if (o.hasCloud)
        dev.cloud = o.cloud;
    dev.hasHeartReg = o.hasHeartReg;
    if (o.hasHeartReg)
        dev.heartreg = DecodeHeartRegImage(o.images.LastHeartRegImage);
    dev.hasHttpd = o.hasHttpd;
    if (o.hasHttpd)
        dev.httpd = HttpdTexts{o.url, o.header};
    dev.modbusLength = o.modbusLength;
    if (o.modbusLength > 0) {
        // The reply's raw fields become booleans only when they equal 1; a PollTime text that is
        // no number becomes 0 through toInt.
        dev.modbus.ModbusTCP = o.modbus.ModbusTCP == 1;
        dev.modbus.PollEnable = o.modbus.PollEnable == 1;
        dev.modbus.PollTime = o.modbus.PollTime.toInt();
    }
    return DeviceReadResult::Ok;
}

void TakeZ1Record(DeviceReadout &dev) {
    dev.hasZ1 = true;
    dev.z1Form = true;
    dev.z1 = DecodeZ1Image(Z1RecordImage(dev.searchReply));
}

WriteSequence DeviceWriteSequence(const DeviceReadout &dev, const TLastImages &images,
                                  const QByteArray &user, const QByteArray &password) {
    const LanTarget target = DeviceTarget(dev);
    // The Z3 builder takes only the images, base and port; the readout's cloud, heartreg, httpd
    // and Modbus values are not passed.
    if (dev.model == ModelZ3) {
        Z3WriteInputs in;
        in.images = images;
        in.base = dev.base;
        in.port = dev.port;
        in.row = target;
        in.user = user;
        in.password = password;
        return BuildZ3Write(in);
    }
    Z2WriteInputs in;
    in.images = images;
    in.base = dev.base;
    in.port = dev.port;
    in.cloud = dev.cloud;
    in.heartReg = dev.heartreg;
    in.httpdUrl = dev.httpd.URL;
    in.httpdHeader = dev.httpd.Header;
    in.modbus = dev.modbus;
    in.registrationType = RegistrationType(dev.port);
    in.modbusShown = dev.modbusLength > 0;
    // The Modbus reply's length picks the form; any length above zero marks the section shown.
    in.modbusForm = dev.modbusLength;
    in.versionText = dev.version;
    in.row = target;
    in.selected = target;
    in.user = user;
    in.password = password;
    return BuildZ2Write(in);
}
