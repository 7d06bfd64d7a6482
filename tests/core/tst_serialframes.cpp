// Serial frames: what the tool sends, the device-side builders, and the classification of a
// received chunk by its length.
#include "ImageEncoders.h"
#include "SerialFrames.h"
#include "Unit_ProFun.h"
#include "Z1Block.h"

#include <QtTest>

// Readable kinds in failure messages.
char *toString(ComChunkKind kind) {
    // QTest calls this overload to print ComChunkKind values by name when a QCOMPARE on kinds
    // fails; QTest frees the returned string with delete[], so each branch hands back a qstrdup
    // copy rather than a literal.
    switch (kind) {
    case ComChunkKind::Unknown:
        return qstrdup("Unknown");
    case ComChunkKind::Ack:
        return qstrdup("Ack");
    case ComChunkKind::OtherByte:
        return qstrdup("OtherByte");
    case ComChunkKind::Z1Reply:
        return qstrdup("Z1Reply");
    case ComChunkKind::Z1ReplyBad:
        return qstrdup("Z1ReplyBad");
    case ComChunkKind::Z2Reply:
        return qstrdup("Z2Reply");
    case ComChunkKind::Z2ExtReply:
        return qstrdup("Z2ExtReply");
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to
    // ComChunkKind.
    return qstrdup("?");
}

namespace {

// Turns a hex literal into raw bytes, so frames in the rows read as they appear on the wire.
QByteArray Hex(const char *hex) {
    return QByteArray::fromHex(hex);
}

// The 28-byte Z1 block of the worked example (tst_z1block checks its encoding); its write frame
// ends in the sum 3D.
const QByteArray ExampleZ1Block = Hex("C900A8C02A200700A8C08C4EC900A8C00100C2010300008400FFFFFF");

// An image whose byte i is (seed + 7 * i) & 0xFF: every byte is distinguishable.
QByteArray Pattern(int size, int seed) {
    // 7 is odd and so coprime to 256, which means a value repeats only every 256 positions; for
    // images of 67 bytes or fewer no two bytes are equal. Seed 0x11 gives 11, 18, 1F, 26 and so
    // on.
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((seed + 7 * i) & 0xFF);
    return image;
}

// A base image as a Z2 read would give it: static address, clear cache, flags read as 4B.
QByteArray SampleBaseImage() {
    // The image starts as a pattern and is then encoded, so any byte the encoder leaves alone
    // keeps a pattern value and a decoder reading the wrong offset shows up as a mismatch.
    TBaseParam v;
    v.AddrType = 1;
    v.LocationURLPort = 0x1234;
    v.HTTPServerPort = 80;
    v.StaticIP = "192.168.0.7";
    v.GatewayIP = "192.168.0.201";
    v.SubnetMask = "255.255.255.0";
    v.ModName = "N6-Z2";
    v.UserName = "admin";
    v.Password = "12345";
    v.ExtFlags = 0xA0;
    v.ClearCache = true;
    v.UserMAC = "00 11 22 33 44 55";
    v.DNS = "8.8.4.4";
    v.ShortTime = 3;
    QByteArray image = Pattern(BaseImageSize, 0x11);
    // The third argument is the flags byte as read (4B); with AddrType 1 and ClearCache set, the
    // flags byte that ends up in the image is DB (4B | 80 | 10), which z2Reply checks.
    EncodeBaseZ2(image, v, 0x4B);
    return image;
}

// A port image: TCP client to example.org:8234, 115200 8/ODD/1 over RS485, flags read as C3.
QByteArray SamplePortImage() {
    // Parity 2 is ODD, per the description above.
    TPortParam v;
    v.BaudRate = 115200;
    v.DataBits = 8;
    v.Parity = 2;
    v.StopBits = 1;
    v.FlowControl = 5;
    v.LocalPort = 20108;
    v.RemotePort = 8234;
    v.RemoteIP = "example.org";
    v.WorkMode = 1;
    v.TCPSvrCount = 4;
    v.ResetTime = 300;
    v.HttpdMethod = 1;
    v.KickOld = true;
    QByteArray image = Pattern(PortImageSize, 0x23);
    // C3 is the flags byte as read; z2Reply and deviceRepliesRoundTrip read the port flags back
    // from index 50 of this image.
    EncodePortZ2(image, v, 0xC3);
    return image;
}

// An 11-character DeviceID; z2ExtReply shows it decodes padded with 9 zero bytes to 20 bytes.
QByteArray SampleCloudImage() {
    TCloudParam v;
    v.DeviceID = "N6Z2-000123";
    v.CommPassword = "pw345678";
    QByteArray image = Pattern(CloudImageSize, 0x35);
    EncodeCloud(image, v);
    return image;
}

// The image starts empty and EncodeHeartReg produces all of it; z2ExtReply shows the result is 85
// bytes (115 minus the 2 lead and 28 cloud bytes).
QByteArray SampleHeartRegImage() {
    HeartRegValues v;
    v.NetHeart = true;
    v.RegHex = true;
    v.HeartTime = 60;
    v.HeartData = "ping";
    v.RegData = "0A0B0C";
    QByteArray image;
    EncodeHeartReg(image, v);
    return image;
}

// Compares every field one by one, so a failure names the field where the classifier's decode and
// a direct DecodeBaseImage disagree.
void CompareBase(const TBaseParam &a, const TBaseParam &b) {
    QCOMPARE(a.FlagBit1, b.FlagBit1);
    QCOMPARE(a.AddrType, b.AddrType);
    QCOMPARE(a.HeartTarget, b.HeartTarget);
    QCOMPARE(a.RegSendMode, b.RegSendMode);
    QCOMPARE(a.LocationURLPort, b.LocationURLPort);
    QCOMPARE(a.HTTPServerPort, b.HTTPServerPort);
    QCOMPARE(a.StaticIP, b.StaticIP);
    QCOMPARE(a.GatewayIP, b.GatewayIP);
    QCOMPARE(a.SubnetMask, b.SubnetMask);
    QCOMPARE(a.ModName, b.ModName);
    QCOMPARE(a.UserName, b.UserName);
    QCOMPARE(a.Password, b.Password);
    QCOMPARE(a.ExtFlags, b.ExtFlags);
    QCOMPARE(a.ClearCache, b.ClearCache);
    QCOMPARE(a.ShortConn, b.ShortConn);
    QCOMPARE(a.UserMAC, b.UserMAC);
    QCOMPARE(a.DNS, b.DNS);
    QCOMPARE(a.ShortTime, b.ShortTime);
}

// Same field-by-field comparison for port parameters, used to check the port half of a Z2 reply.
void ComparePort(const TPortParam &a, const TPortParam &b) {
    QCOMPARE(a.BaudRate, b.BaudRate);
    QCOMPARE(a.DataBits, b.DataBits);
    QCOMPARE(a.Parity, b.Parity);
    QCOMPARE(a.StopBits, b.StopBits);
    QCOMPARE(a.FlowControl, b.FlowControl);
    QCOMPARE(a.LocalPort, b.LocalPort);
    QCOMPARE(a.RemotePort, b.RemotePort);
    QCOMPARE(a.RemoteIP, b.RemoteIP);
    QCOMPARE(a.ModbusTCP, b.ModbusTCP);
    QCOMPARE(a.BaudSync, b.BaudSync);
    QCOMPARE(a.CloudEnable, b.CloudEnable);
    QCOMPARE(a.WorkMode, b.WorkMode);
    QCOMPARE(a.TCPSvrCount, b.TCPSvrCount);
    QCOMPARE(a.ResetTime, b.ResetTime);
    QCOMPARE(a.TCPStyle, b.TCPStyle);
    QCOMPARE(a.HttpdMethod, b.HttpdMethod);
    QCOMPARE(a.MacReg, b.MacReg);
    QCOMPARE(a.KickOld, b.KickOld);
    QCOMPARE(a.CustomReg, b.CustomReg);
}

} // namespace

// Covers both directions: frames the tool builds and checks, and how ClassifyComChunk sorts
// whatever arrives from the port.
class TstSerialFrames : public QObject {
    Q_OBJECT

private slots:
    void fixedFrames_data();
    void fixedFrames();
    void imageFrames_data();
    void imageFrames();
    void writeFrameCheck_data();
    void writeFrameCheck();
    void chunkKind_data();
    void chunkKind();
    void z1ReplyBlock();
    void z2Reply_data();
    void z2Reply();
    void z2ExtReply_data();
    void z2ExtReply();
    void deviceRepliesRoundTrip();
};

// The fixed requests carry no image and no sum; Z1 and Z3 reads share scReadZ1 and therefore the
// same 55 BC bytes.
void TstSerialFrames::fixedFrames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("read Z1/Z3 -> 55 BC") << ReadRequestFrame(scReadZ1) << Hex("55BC");
    QTest::newRow("read Z2 -> 55 BD") << ReadRequestFrame(scReadZ2) << Hex("55BD");
    QTest::newRow("read more -> 55 C1") << ReadExtRequestFrame() << Hex("55C1");
    QTest::newRow("restart -> 55 B1 5A") << RestartFrame() << Hex("55B15A");
}

void TstSerialFrames::fixedFrames() {
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, bytes);
    QCOMPARE(frame, bytes);
}

// A write frame is the 55 BE (base) or 55 BF (port) head, the image cut or zero-padded to its
// fixed size, and one byte holding the sum of the image bytes only, mod 256.
void TstSerialFrames::imageFrames_data() {
    QTest::addColumn<bool>("base");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("body"); // the image bytes the frame must carry
    QTest::addColumn<quint8>("sum");

    // BaseImageSize is 67 here, as the size checks in imageFrames confirm (2 + 67 + 1 = 70).
    const QByteArray zeros67(BaseImageSize, '\0');
    // A sum over the lead and type too would give 13 (55 + BE) here.
    QTest::newRow("base, all zero -> sum 00") << true << zeros67 << zeros67 << quint8(0x00);
    QByteArray fives = zeros67;
    // 60 bytes of 05 sum to 300 = 0x12C, and the low byte 2C is what the frame carries.
    fives.replace(0, 60, QByteArray(60, '\x05'));
    QTest::newRow("base summing to 300 -> 2C") << true << fives << fives << quint8(0x2C);
    // FF + 2D is also 0x12C and gives 2C; the two bytes are followed by 65 zeros to reach 67.
    QTest::newRow("base FF 2D zero-padded -> 2C")
        << true << Hex("FF2D") << Hex("FF2D") + QByteArray(65, '\0') << quint8(0x2C);
    QTest::newRow("base empty zero-padded -> 00") << true << QByteArray() << zeros67 << quint8(0);
    // A 70-byte image loses its last three FF bytes, and because they are cut before summing the
    // sum stays 00.
    QTest::newRow("base 70 bytes cut, the cut bytes not summed")
        << true << zeros67 + Hex("FFFFFF") << zeros67 << quint8(0x00);

    // The port image is 63 bytes; 63 bytes of 01 sum to 63 = 0x3F.
    const QByteArray ones63(PortImageSize, '\x01');
    QTest::newRow("port 63 x 01 -> sum 3F") << false << ones63 << ones63 << quint8(0x3F);
    QTest::newRow("port 64 bytes cut, the cut byte not summed")
        << false << ones63 + Hex("80") << ones63 << quint8(0x3F);
    // One byte 80 padded with 62 zeros; the zeros add nothing, so the sum is 80.
    QTest::newRow("port 80 zero-padded -> 80")
        << false << Hex("80") << Hex("80") + QByteArray(62, '\0') << quint8(0x80);
}

void TstSerialFrames::imageFrames() {
    QFETCH(bool, base);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, body);
    QFETCH(quint8, sum);
    const QByteArray frame = base ? BaseWriteFrame(image) : PortWriteFrame(image);
    const QByteArray head = base ? Hex("55BE") : Hex("55BF");
    QCOMPARE(frame, head + body + char(sum));
    // 70 = 2 head + 67 image + 1 sum; 66 = 2 + 63 + 1.
    QCOMPARE(frame.size(), base ? 70 : 66);
}

// IsComWriteFrame must match the lead 55, the given type byte, the length imageSize + 3 and the
// image-only sum; the rejected rows below each break exactly one of these.
void TstSerialFrames::writeFrameCheck_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<quint8>("type");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<bool>("accepted");

    const QByteArray base = BaseWriteFrame(SampleBaseImage());
    const QByteArray port = PortWriteFrame(SamplePortImage());
    // The 31-byte Z1 write frame: 55 BA, the 28-byte block, and its sum 3D.
    const QByteArray z1 = Hex("55BA") + ExampleZ1Block + Hex("3D");
    QTest::newRow("base frame") << base << scWriteBase << BaseImageSize << true;
    QTest::newRow("port frame") << port << scWritePort << PortImageSize << true;
    QTest::newRow("Z1 example 55 BA .. 3D") << z1 << scWriteZ1 << Z1ImageSize << true;
    // 55 BE followed by 67 zero image bytes and a zero sum byte.
    QTest::newRow("all-zero base image, sum 00")
        << Hex("55BE") + QByteArray(68, '\0') << scWriteBase << BaseImageSize << true;

    QByteArray sumOff = base;
    // Index 69 is the sum byte of the 70-byte base frame.
    sumOff[69] = char(sumOff[69] + 1);
    QTest::newRow("sum off by one") << sumOff << scWriteBase << BaseImageSize << false;
    QByteArray imageChanged = port;
    // Changing one image byte without updating the sum must fail the check.
    imageChanged[10] = char(imageChanged[10] + 1);
    QTest::newRow("image byte changed, sum kept")
        << imageChanged << scWritePort << PortImageSize << false;
    // 4C is 3D + 55 + BA = 0x14C cut to a byte, the value a sum that also covered the head would
    // give.
    QTest::newRow("Z1 sum over lead and type too (4C)")
        << Hex("55BA") + ExampleZ1Block + Hex("4C") << scWriteZ1 << Z1ImageSize << false;
    QByteArray lead = base;
    lead[0] = 0x56;
    QTest::newRow("lead 56") << lead << scWriteBase << BaseImageSize << false;
    // The frame is well formed, but its type byte is BE, not the port type asked for.
    QTest::newRow("base frame checked as port type")
        << base << scWritePort << BaseImageSize << false;
    // Right type byte, but 66 bytes where the base size requires 70.
    QTest::newRow("port frame checked with the base size")
        << port << scWritePort << BaseImageSize << false;
    QTest::newRow("one byte short") << base.left(69) << scWriteBase << BaseImageSize << false;
    QTest::newRow("one byte more") << base + '\0' << scWriteBase << BaseImageSize << false;
    QTest::newRow("empty") << QByteArray() << scWriteBase << BaseImageSize << false;
}

void TstSerialFrames::writeFrameCheck() {
    QFETCH(QByteArray, frame);
    QFETCH(quint8, type);
    QFETCH(int, imageSize);
    QFETCH(bool, accepted);
    QCOMPARE(IsComWriteFrame(frame, type, imageSize), accepted);
    // For an accepted frame, ComWriteFrameImage must return the image between the two-byte head
    // and the trailing sum.
    if (accepted)
        QCOMPARE(ComWriteFrameImage(frame), frame.mid(2, imageSize));
}

// Classification goes by length first: one byte is Ack for 4B and OtherByte otherwise; 32 bytes is
// a checked Z1 reply; 137 and 115 are Z2 replies; every other length is Unknown.
void TstSerialFrames::chunkKind_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<ComChunkKind>("kind");

    QTest::newRow("4B -> ack") << Hex("4B") << ComChunkKind::Ack;
    QTest::newRow("00 -> other byte") << Hex("00") << ComChunkKind::OtherByte;
    QTest::newRow("4C -> other byte") << Hex("4C") << ComChunkKind::OtherByte;
    QTest::newRow("FF -> other byte") << Hex("FF") << ComChunkKind::OtherByte;

    // 32 bytes: 55 BC, block, spare, sum of the 29 bytes 2..30 (3D + 11 = 4E).
    const QByteArray block = ExampleZ1Block;
    QTest::newRow("55 BC block 11 4E -> Z1 reply")
        << Hex("55BC") + block + Hex("114E") << ComChunkKind::Z1Reply;
    // With a zero spare byte, the sum equals the block's own sum, 3D.
    QTest::newRow("55 BC block 00 3D -> Z1 reply")
        << Hex("55BC") + block + Hex("003D") << ComChunkKind::Z1Reply;
    QTest::newRow("lead 56 -> bad")
        << Hex("56BC") + block + Hex("114E") << ComChunkKind::Z1ReplyBad;
    QTest::newRow("type BD -> bad")
        << Hex("55BD") + block + Hex("114E") << ComChunkKind::Z1ReplyBad;
    QTest::newRow("sum 4F, off by one -> bad")
        << Hex("55BC") + block + Hex("114F") << ComChunkKind::Z1ReplyBad;
    // The sum has to cover the spare byte too, so 3D with spare 11 is rejected.
    QTest::newRow("sum 3D of the block only, spare 11 -> bad")
        << Hex("55BC") + block + Hex("113D") << ComChunkKind::Z1ReplyBad;
    // 5F = 4E + 55 + BC = 0x15F cut to a byte, the value a sum over the head as well would give.
    QTest::newRow("sum 5F over lead and type too -> bad")
        << Hex("55BC") + block + Hex("115F") << ComChunkKind::Z1ReplyBad;
    // The sum of 00 matches, but the lead and type are wrong, so the reply is Bad, not Unknown.
    QTest::newRow("32 zero bytes -> bad") << QByteArray(32, '\0') << ComChunkKind::Z1ReplyBad;

    // 137 and 115 bytes carry no check: any content is a reply.
    QTest::newRow("137 zero bytes -> Z2 reply") << QByteArray(137, '\0') << ComChunkKind::Z2Reply;
    QTest::newRow("137 x FF -> Z2 reply") << QByteArray(137, '\xFF') << ComChunkKind::Z2Reply;
    QTest::newRow("115 zero bytes -> Z2 ext reply")
        << QByteArray(115, '\0') << ComChunkKind::Z2ExtReply;
    QTest::newRow("115 x FF -> Z2 ext reply")
        << QByteArray(115, '\xFF') << ComChunkKind::Z2ExtReply;

    // The following rows sit one byte off the accepted lengths, or are echoes of outgoing frames,
    // and none of them may be taken for a reply.
    QTest::newRow("empty -> unknown") << QByteArray() << ComChunkKind::Unknown;
    QTest::newRow("4B 4B -> unknown") << Hex("4B4B") << ComChunkKind::Unknown;
    QTest::newRow("55 BC echoed -> unknown") << Hex("55BC") << ComChunkKind::Unknown;
    QTest::newRow("31: Z1 write frame echoed -> unknown")
        << Hex("55BA") + block + Hex("3D") << ComChunkKind::Unknown;
    QTest::newRow("33: Z1 reply and 4B -> unknown")
        << Hex("55BC") + block + Hex("114E4B") << ComChunkKind::Unknown;
    // An empty image is zero-padded, so this frame is 70 bytes long.
    QTest::newRow("70: base write frame echoed -> unknown")
        << BaseWriteFrame(QByteArray()) << ComChunkKind::Unknown;
    QTest::newRow("114 -> unknown") << QByteArray(114, '\0') << ComChunkKind::Unknown;
    QTest::newRow("116 -> unknown") << QByteArray(116, '\0') << ComChunkKind::Unknown;
    QTest::newRow("136 -> unknown") << QByteArray(136, '\0') << ComChunkKind::Unknown;
    QTest::newRow("138 -> unknown") << QByteArray(138, '\0') << ComChunkKind::Unknown;
}

void TstSerialFrames::chunkKind() {
    QFETCH(QByteArray, chunk);
    QFETCH(ComChunkKind, kind);
    // Besides the kind, the result carries decoded images and values; the checks below pin which
    // of them stay empty.
    const ComChunkClass c = ClassifyComChunk(chunk);
    QCOMPARE(c.kind, kind);
    // Only the members of the chunk's kind are filled.
    QCOMPARE(c.z1Image.isEmpty(), kind != ComChunkKind::Z1Reply);
    QCOMPARE(c.baseImage.isEmpty(), kind != ComChunkKind::Z2Reply);
    QCOMPARE(c.portImage.isEmpty(), kind != ComChunkKind::Z2Reply);
    QCOMPARE(c.heartRegImage.isEmpty(), kind != ComChunkKind::Z2ExtReply);
}

void TstSerialFrames::z1ReplyBlock() {
    // The z1Image is only the 28 block bytes at indices 2 to 29, with head, spare byte and sum
    // stripped.
    const ComChunkClass c = ClassifyComChunk(Hex("55BC") + ExampleZ1Block + Hex("114E"));
    QCOMPARE(c.kind, ComChunkKind::Z1Reply);
    QCOMPARE(c.z1Image, ExampleZ1Block);
    const Z1Values v = DecodeZ1Image(c.z1Image);
    QCOMPARE(v.DeIP, QByteArray("192.168.0.201"));
    QCOMPARE(v.ModulePort, 20108);
    QCOMPARE(v.Mask, QByteArray("255.255.255.0"));
}

void TstSerialFrames::z2Reply_data() {
    // Neither the lead nor the five trailing bytes are checked in a Z2 reply, so each row sets
    // them to different values.
    QTest::addColumn<QByteArray>("lead"); // bytes 0..1
    QTest::addColumn<QByteArray>("tail"); // bytes 132..136
    QTest::newRow("55 BD, tail 00 00 00 00 42") << Hex("55BD") << Hex("0000000042");
    QTest::newRow("00 00 .. 00 x5") << Hex("0000") << Hex("0000000000");
    QTest::newRow("FF FF .. FF x5") << Hex("FFFF") << Hex("FFFFFFFFFF");
}

void TstSerialFrames::z2Reply() {
    QFETCH(QByteArray, lead);
    QFETCH(QByteArray, tail);
    const QByteArray base = SampleBaseImage();
    const QByteArray port = SamplePortImage();
    // Layout: 2 lead bytes, the base image at 2 to 68, the port image at 69 to 131, and the tail
    // at 132 to 136, for 2 + 67 + 63 + 5 = 137.
    const QByteArray chunk = lead + base + port + tail;
    QCOMPARE(chunk.size(), 137);

    const ComChunkClass c = ClassifyComChunk(chunk);
    QCOMPARE(c.kind, ComChunkKind::Z2Reply);
    QCOMPARE(c.baseImage, base);
    QCOMPARE(c.portImage, port);
    // Chunk index 5 is base image index 3, where the base flags byte sits.
    QCOMPARE(c.baseFlags, quint8(chunk[5]));
    QCOMPARE(c.baseFlags, quint8(0xDB)); // read 4B, static address (80), clear cache (10)
    // Chunk index 119 = 69 + 50, that is port image index 50.
    QCOMPARE(c.portFlags, quint8(chunk[119]));
    QCOMPARE(c.portFlags, quint8(port[50]));
    CompareBase(c.base, DecodeBaseImage(base));
    ComparePort(c.port, DecodePortImage(port));
    QCOMPARE(c.base.StaticIP, QByteArray("192.168.0.7"));
    // ModName decodes at a fixed 16 bytes (5 + 11 zeros), and RemoteIP at 30 bytes (11 + 19).
    QCOMPARE(c.base.ModName, QByteArray("N6-Z2") + QByteArray(11, '\0'));
    QCOMPARE(c.port.BaudRate, 115200);
    QCOMPARE(c.port.RemoteIP, QByteArray("example.org") + QByteArray(19, '\0'));
}

void TstSerialFrames::z2ExtReply_data() {
    QTest::addColumn<QByteArray>("lead"); // bytes 0..1
    // The lead of an extended reply is not checked either.
    QTest::newRow("55 C1") << Hex("55C1");
    QTest::newRow("00 00") << Hex("0000");
    QTest::newRow("FF FF") << Hex("FFFF");
}

void TstSerialFrames::z2ExtReply() {
    QFETCH(QByteArray, lead);
    const QByteArray cloud = SampleCloudImage();
    const QByteArray heartReg = SampleHeartRegImage();
    // Bytes 2..29 sit where they sit in the 50-byte cloud image.
    const QByteArray chunk = lead + cloud.mid(2, 28) + heartReg;
    // 2 lead + 28 cloud bytes + 85 heart/register bytes.
    QCOMPARE(chunk.size(), 115);

    const ComChunkClass c = ClassifyComChunk(chunk);
    QCOMPARE(c.kind, ComChunkKind::Z2ExtReply);
    // Decoding the full 50-byte cloud image must give the same DeviceID and CommPassword as the 28
    // bytes in the chunk, so both fields lie inside bytes 2 to 29.
    const TCloudParam expected = DecodeCloudImage(cloud);
    QCOMPARE(c.cloud.DeviceID, expected.DeviceID);
    QCOMPARE(c.cloud.CommPassword, expected.CommPassword);
    QCOMPARE(c.cloud.DeviceID, QByteArray("N6Z2-000123") + QByteArray(9, '\0'));
    QCOMPARE(c.cloud.CommPassword, QByteArray("pw345678"));
    // The heart/register image is chunk bytes 30 to 114, returned unchanged.
    QCOMPARE(c.heartRegImage, heartReg);
    const HeartRegValues hr = DecodeHeartRegImage(c.heartRegImage);
    QCOMPARE(hr.HeartTime, 60);
    QCOMPARE(hr.HeartData, QByteArray("ping"));
    QCOMPARE(hr.RegData, QByteArray("0A0B0C"));
}

void TstSerialFrames::deviceRepliesRoundTrip() {
    const QByteArray base = SampleBaseImage();
    const QByteArray port = SamplePortImage();
    // MakeZ2ReplyFrame is the device-side builder, and its output must classify as a normal Z2
    // reply.
    const QByteArray z2 = MakeZ2ReplyFrame(base, port);
    QCOMPARE(z2.left(2), Hex("55BD"));
    const ComChunkClass c = ClassifyComChunk(z2);
    QCOMPARE(c.kind, ComChunkKind::Z2Reply);
    QCOMPARE(c.baseImage, base);
    QCOMPARE(c.portImage, port);
    // The flags come from base image index 3, the same byte as chunk index 5.
    QCOMPARE(c.baseFlags, quint8(base[3]));
    QCOMPARE(c.portFlags, quint8(port[50]));
    CompareBase(c.base, DecodeBaseImage(base));
    ComparePort(c.port, DecodePortImage(port));

    // Short images are zero-padded: the frame keeps its length and the images their places.
    const ComChunkClass padded = ClassifyComChunk(MakeZ2ReplyFrame(Hex("0000004B"), Hex("80")));
    QCOMPARE(padded.kind, ComChunkKind::Z2Reply);
    // 4 + 63 = 67 and 1 + 62 = 63, so both images keep their sizes, and the 4B at base index 3
    // becomes the flags.
    QCOMPARE(padded.baseImage, Hex("0000004B") + QByteArray(63, '\0'));
    QCOMPARE(padded.portImage, Hex("80") + QByteArray(62, '\0'));
    QCOMPARE(padded.baseFlags, quint8(0x4B));

    const QByteArray cloud = SampleCloudImage();
    const QByteArray heartReg = SampleHeartRegImage();
    const QByteArray ext = MakeZ2ExtReplyFrame(cloud, heartReg);
    QCOMPARE(ext.left(2), Hex("55C1"));
    const ComChunkClass e = ClassifyComChunk(ext);
    QCOMPARE(e.kind, ComChunkKind::Z2ExtReply);
    QCOMPARE(e.cloud.DeviceID, DecodeCloudImage(cloud).DeviceID);
    QCOMPARE(e.cloud.CommPassword, DecodeCloudImage(cloud).CommPassword);
    QCOMPARE(e.heartRegImage, heartReg);
    // Even with empty cloud and heart/register inputs the builder pads to 115 bytes, which still
    // classifies as an extended reply.
    QCOMPARE(ClassifyComChunk(MakeZ2ExtReplyFrame({}, {})).kind, ComChunkKind::Z2ExtReply);

    // The write frames the tool sends are what the device-side check accepts.
    QVERIFY(IsComWriteFrame(BaseWriteFrame(base), scWriteBase, BaseImageSize));
    QCOMPARE(ComWriteFrameImage(BaseWriteFrame(base)), base);
    QVERIFY(IsComWriteFrame(PortWriteFrame(port), scWritePort, PortImageSize));
    QCOMPARE(ComWriteFrameImage(PortWriteFrame(port)), port);
    // A frame with only the two-byte head gives an empty image instead of a negative-length slice.
    QCOMPARE(ComWriteFrameImage(Hex("55BE")), QByteArray());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstSerialFrames)
#include "tst_serialframes.moc"
