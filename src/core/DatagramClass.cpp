/*
 * Turns one received datagram into a DatagramClass by switching on its length, with a short header
 * test for a few lengths. The helpers in the anonymous namespace build the Status, ModbusInfo and
 * DevFound results. Each helper runs only for the one length the switch matched, so it indexes
 * bytes inside that length without its own bounds check. ClassifyDatagram then stamps the model
 * taken from the peer port on every result except DevFound, whose helpers set the device's model
 * themselves.
 */
#include "DatagramClass.h"

#include "ImageEncoders.h"
#include "LanPackets.h"
#include "Unit_ProFun.h"
#include "Z1Block.h"

namespace {

// Reads the byte as unsigned so that tests against 0xFF and shifts see 0..255 rather than a
// negative char.
quint8 ByteAt(const QByteArray &data, int i) {
    return static_cast<quint8>(data.at(i));
}

DatagramClass MakeStatus(int code, const QString &text = QString()) {
    DatagramClass c;
    c.kind = DatagramKind::Status;
    c.status = code;
    c.statusText = text;
    return c;
}

// Called only for exactly 4 bytes. After FF 01, only byte 3 picks the status and byte 2 is not
// inspected. An unknown letter returns a default DatagramClass, whose kind is Ignored.
DatagramClass ClassifyFourBytes(const QByteArray &data) {
    if (ByteAt(data, 0) == 0xFF && ByteAt(data, 1) == 0x01) {
        switch (ByteAt(data, 3)) {
        case 'E':
            return MakeStatus(stOtherErr);
        case 'K':
            return MakeStatus(stAck);
        case 'P':
            return MakeStatus(stPswdErr);
        default:
            return {};
        }
    }
    DatagramClass c;
    c.kind = DatagramKind::ModbusInfo;
    c.modbusLength = 4;
    c.modbus.ModbusTCP = ByteAt(data, 0);
    c.modbus.PollEnable = ByteAt(data, 1);
    // The poll time is big-endian and stored as text: bytes 01 F4 give 1*256+244 = 500, so "500".
    c.modbus.PollTime = QByteArray::number(ByteAt(data, 2) * 256 + ByteAt(data, 3));
    return c;
}

DatagramClass ClassifySearchReply(const QByteArray &data, quint16 peerPort) {
    // Fails the FF 24 01 header test: the empty result stays Ignored, with no status text.
    if (!IsSearchReply(data))
        return {};
    const SearchReplyInfo info = DecodeSearchReply(data);
    DatagramClass c;
    c.kind = DatagramKind::DevFound;
    c.ip = QString::fromLatin1(info.IP);
    c.mac = QString::fromLatin1(info.MAC);
    c.version = QString::number(info.Version);
    c.name = info.Name;
    // The model depends on both the reported version and the port the reply came from, not on the
    // port alone.
    c.model = ModelFromSearchReply(info.Version, peerPort);
    return c;
}

// A Z1 module answers the search with its 35-byte record. An all-zero MAC is no device, and
// neither is a group address (bit 0 of the first byte): a device's own MAC never is one, while
// a search reply cut by one byte (FF 24 01 ...) would otherwise show as a Z1 module.
DatagramClass ClassifyZ1Record(const QByteArray &data) {
    // count('\0') == 6 means all six MAC bytes are zero. A rejected record becomes a Status with
    // the length as text ("35"), so ClassifyDatagram later gives it the port's model.
    if (data.left(6).count('\0') == 6 || (ByteAt(data, 0) & 0x01) != 0)
        return MakeStatus(stReceiveOther, QString::number(data.size()));
    DatagramClass c;
    c.kind = DatagramKind::DevFound;
    c.model = ModelZ1;
    c.mac = QString::fromLatin1(BytesToMacText(data, 0));
    // One byte holds both parts: 0x23 gives "2.3".
    c.version = QStringLiteral("%1.%2").arg(ByteAt(data, 6) >> 4).arg(ByteAt(data, 6) & 0x0F);
    c.ip = QString::fromLatin1(DecodeZ1Image(Z1RecordImage(data)).ModuleIP);
    return c;
}

} // namespace

DatagramClass ClassifyDatagram(const QByteArray &data, quint16 peerPort) {
    const int model = ModelFromPort(peerPort);
    DatagramClass c;
    switch (data.size()) {
    case 1:
        c.kind = DatagramKind::ModbusInfo;
        c.modbusLength = 1;
        c.modbus.ModbusTCP = ByteAt(data, 0);
        break;
    case 2:
        if (ByteAt(data, 0) == 'E')
            c = MakeStatus(stCheckErr, QString::fromLatin1(BytesToHexText(data.mid(1, 1))));
        break;
    case 4:
        c = ClassifyFourBytes(data);
        break;
    case Z1SearchRecordSize:
        c = ClassifyZ1Record(data);
        break;
    case SearchReplySize:
        c = ClassifySearchReply(data, peerPort);
        break;
    // 40 bytes are deliberately left as the default Ignored result, so they raise no
    // stReceiveOther status.
    case 40:
        break;
    case CloudImageSize:
        c.kind = DatagramKind::CloudImage;
        c.cloud = DecodeCloudImage(data);
        break;
    case HeartRegImageSize:
        c.kind = DatagramKind::HeartRegImage;
        break;
    case ParamImageSize:
        c.kind = DatagramKind::ParamImage;
        c.base = DecodeBaseImage(data.left(BaseImageSize));
        c.port = DecodePortImage(data.mid(BaseImageSize));
        break;
    case HttpdImageSize:
        c.kind = DatagramKind::HttpdImage;
        DecodeHttpdImage(data, c.url, c.header);
        break;
    case 193:
    case 256:
        c = MakeStatus(stVerIncompatible);
        break;
    default:
        c = MakeStatus(stReceiveOther, QString::number(data.size()));
        break;
    }
    // DevFound keeps the model its helper chose; every other kind, Status and Ignored included,
    // gets the model from the peer port.
    if (c.kind != DatagramKind::DevFound)
        c.model = model;
    return c;
}
