#include "FuzzSupport.h"

#include <Unit_ProFun.h>

namespace fuzz {

void CheckBaseImage(const QByteArray &image) {
    FUZZ_CHECK(image.size() == BaseImageSize);
    const TBaseParam base = DecodeBaseImage(image);

    // Z2: every byte comes back except the low nibble of byte 52, which Z2 does not keep.
    QByteArray z2 = image;
    FUZZ_CHECK(EncodeBaseZ2(z2, base, quint8(image.at(3))).ok);
    QByteArray expected = image;
    expected[52] = char(quint8(image.at(52)) & 0xF0);
    FUZZ_CHECK(z2 == expected);

    // Z3: byte 3 keeps only the address type; everything else comes back.
    QByteArray z3 = image;
    FUZZ_CHECK(EncodeBaseZ3(z3, base).ok);
    expected = image;
    expected[3] = char(quint8(image.at(3)) & 0x80);
    FUZZ_CHECK(z3 == expected);
}

void CheckPortImage(const QByteArray &image) {
    FUZZ_CHECK(image.size() == PortImageSize);
    const TPortParam port = DecodePortImage(image);

    // Z2: what the record says, written again, gives the same bytes and the same record.
    QByteArray z2 = image;
    EncodePortZ2(z2, port, quint8(image.at(50)));
    FUZZ_CHECK(z2.size() == PortImageSize);
    TPortParam expected = port;
    expected.ModbusTCP = ModbusTcpBit(port) ? 1 : 0;
    FUZZ_CHECK(Same(DecodePortImage(z2), expected));
    QByteArray again = z2;
    EncodePortZ2(again, DecodePortImage(z2), quint8(z2.at(50)));
    FUZZ_CHECK(again == z2);

    // Z3: its tail read the Z3 way.
    TPortParam z3Port = port;
    DecodePortTailZ3(image, z3Port);
    QByteArray z3 = image;
    EncodePortZ3(z3, z3Port);
    FUZZ_CHECK(z3.size() == PortImageSize);
    FUZZ_CHECK(z3.mid(52) == image.mid(52));
    TPortParam back = DecodePortImage(z3);
    DecodePortTailZ3(z3, back);
    QByteArray z3again = z3;
    EncodePortZ3(z3again, back);
    FUZZ_CHECK(z3again == z3);
}

void CheckCloudImage(const QByteArray &image) {
    QByteArray copy = image;
    EncodeCloud(copy, DecodeCloudImage(image));
    FUZZ_CHECK(copy == image);
}

void CheckHeartRegImage(const QByteArray &image) {
    const HeartRegValues values = DecodeHeartRegImage(image);
    QByteArray copy = image;
    FUZZ_CHECK(EncodeHeartReg(copy, values));
    FUZZ_CHECK(copy.size() == HeartRegImageSize);
    FUZZ_CHECK(Same(DecodeHeartRegImage(copy), values));
}

void CheckHttpdImage(const QByteArray &image) {
    QByteArray url, header;
    DecodeHttpdImage(image, url, header);
    FUZZ_CHECK(url.size() <= HttpdUrlBlockSize - 1 && header.size() <= HttpdHeaderBlockSize - 1);
    QByteArray copy = image;
    EncodeHttpdUrl(copy, url);
    EncodeHttpdHeader(copy, header);
    FUZZ_CHECK(copy.size() == HttpdImageSize);
    // Lengths within their fields come back as they were; larger ones are cut to the field.
    if (quint8(image.at(0)) <= HttpdUrlBlockSize - 1 &&
        quint8(image.at(HttpdUrlBlockSize)) <= HttpdHeaderBlockSize - 1)
        FUZZ_CHECK(copy == image);
    QByteArray url2, header2;
    DecodeHttpdImage(copy, url2, header2);
    FUZZ_CHECK(url2 == url && header2 == header);
    FUZZ_CHECK(HttpdUrlBlock(copy) + HttpdHeaderBlock(copy) == copy);
}

void CheckZ1Image(const QByteArray &image) {
    const Z1Values values = DecodeZ1Image(image);
    QByteArray encoded;
    try {
        encoded = EncodeZ1Image(values);
    } catch (const ConvertError &) {
        FUZZ_CHECK(!"a decoded Z1 block does not encode");
    }
    FUZZ_CHECK(encoded.size() == Z1ImageSize);
    FUZZ_CHECK(Same(DecodeZ1Image(encoded), values));
    // Addresses, ports, work mode, rate, ID and flags come back byte for byte.
    FUZZ_CHECK(encoded.left(20) == image.left(20));
    FUZZ_CHECK(encoded.mid(21) == image.mid(21));
    FUZZ_CHECK(IsZ1WriteFrame(Z1WriteFrame(encoded)));
}

} // namespace fuzz
