// Text, hex, address and number conversions: worked examples and bad input.
#include "Unit_ProFun.h"
#include "Z1Block.h"

#include <QtTest>

namespace {
// Builds expected bytes from hex literals so each row reads as the bytes it checks; every literal
// passed here holds only hex digits and has an even length.
QByteArray Hex(const char *hex) {
    return QByteArray::fromHex(hex);
}
} // namespace

// Each slot pair follows the QtTest data-driven pattern: the _data slot adds columns and named
// rows, and the matching slot runs once per row, reading that row's values with QFETCH.
class TstConversions : public QObject {
    Q_OBJECT

private slots:
    void hexText_data();
    void hexText();
    void tryHexText_data();
    void tryHexText();
    void hexTextToBuffer_data();
    void hexTextToBuffer();
    void fixedWidthTexts();
    void hexDumps();
    void textToInt_data();
    void textToInt();
    void ipTextToUInt_data();
    void ipTextToUInt();
    void isSameSubnet_data();
    void isSameSubnet();
    void ipTextToBytes_data();
    void ipTextToBytes();
    void macTextToBytes_data();
    void macTextToBytes();
    void credentialField_data();
    void credentialField();
    void bytesToInt_data();
    void bytesToInt();
    void smallHelpers();
    void sumBytes_data();
    void sumBytes();
    void lineSettingsByte_data();
    void lineSettingsByte();
};

// BytesToHexText / HexTextToBytes, including the "returned unchanged" rule.
void TstConversions::hexText_data() {
    // HexTextToBytes reads two digits per byte, in either case; when a pair is not hex or a blank
    // sits between pairs, the rows expect the input text back unchanged rather than an error.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("007fff lower case") << QByteArray("007fff") << Hex("007FFF");
    // "0A1" keeps the full pair 0A and drops the lone 1, while "A" alone holds no full pair and
    // yields an empty array.
    QTest::newRow("trailing odd digit ignored") << QByteArray("0A1") << Hex("0A");
    QTest::newRow("single digit gives nothing") << QByteArray("A") << QByteArray();
    QTest::newRow("blank between pairs: unchanged") << QByteArray("00 7F") << QByteArray("00 7F");
    QTest::newRow("bad pair: unchanged") << QByteArray("01ZZ") << QByteArray("01ZZ");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstConversions::hexText() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexTextToBytes(text), bytes);
    // The reverse check skips rows whose text came back unchanged and odd-length texts, since
    // neither is the hex form of its bytes; the empty row is skipped too because its bytes equal
    // its text. For "007fff" BytesToHexText gives upper-case "007FFF", hence toUpper.
    if (bytes != text && text.size() % 2 == 0)
        QCOMPARE(BytesToHexText(bytes), text.toUpper());
}

void TstConversions::tryHexText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    // Unlike HexTextToBytes, the Try form takes a single digit as a whole byte, so "A" gives 0A.
    QTest::newRow("single digit A") << QByteArray("A") << true << Hex("0A");
    QTest::newRow("bad first pair") << QByteArray("ZZ01") << false << QByteArray();
    // Only a bad first pair makes the call fail; a bad pair later is dropped and the pairs around
    // it are kept.
    QTest::newRow("bad later pair skipped") << QByteArray("01ZZ02") << true << Hex("0102");
    QTest::newRow("blanks removed") << QByteArray("0 1 f f") << true << Hex("01FF");
    // "123" gives 12 from the first pair and 03 from the lone last digit.
    QTest::newRow("odd last digit alone") << QByteArray("123") << true << Hex("1203");
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
}

void TstConversions::tryHexText() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    // out starts non-empty so the rows prove it is replaced on every call, including the failing
    // one, which leaves it empty.
    QByteArray out("stale");
    QCOMPARE(TryHexTextToBytes(text, out), ok);
    QCOMPARE(out, bytes);
}

void TstConversions::hexTextToBuffer_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("ok");
    // Text pairs fill the buffer from offset on, and the bytes of the size not covered by text are
    // set to zero: 0102 at offset 1 with size 4 gives AA 01 02 00 00 AA.
    QTest::addColumn<QByteArray>("buffer");
    // The buffer starts as six AA bytes.
    QTest::newRow("pairs then zeros")
        << QByteArray("0102") << 1 << 4 << true << Hex("AA01020000AA");
    // Conversion stops at ZZ with false; 01 is already stored and every later byte keeps its AA.
    QTest::newRow("bad pair stops, rest untouched")
        << QByteArray("01ZZ03") << 0 << 4 << false << Hex("01AAAAAAAAAA");
    // The blank makes " 2" the second pair, which is not hex, so the call fails after writing 01.
    QTest::newRow("blank makes a pair bad")
        << QByteArray("01 2") << 0 << 3 << false << Hex("01AAAAAAAAAA");
    // Positions past the buffer end are skipped rather than appended: offset 4 leaves room for 01
    // and 02 only, the buffer keeps six bytes and the call still returns true.
    QTest::newRow("size past the buffer end")
        << QByteArray("0102030405") << 4 << 40 << true << Hex("AAAAAAAA0102");
    // Each byte goes to offset plus its index and only positions inside the buffer are written: 01
    // and 02 fall at -2 and -1 and are dropped, 03 lands at 0.
    QTest::newRow("negative offset")
        << QByteArray("010203") << -2 << 3 << true << Hex("03AAAAAAAAAA");
}

void TstConversions::hexTextToBuffer() {
    QFETCH(QByteArray, text);
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(bool, ok);
    QFETCH(QByteArray, buffer);
    // A fresh buffer per row, so AA bytes in the expected value mark positions the call left
    // untouched.
    QByteArray actual = Hex("AAAAAAAAAAAA");
    QCOMPARE(HexTextToBuffer(text, actual, offset, size), ok);
    QCOMPARE(actual, buffer);
}

void TstConversions::fixedWidthTexts() {
    // Exactly count bytes, zeros included; bytes outside the source read as zero.
    QCOMPARE(BytesToText(QByteArray("ab\0cd", 5), 1, 3), QByteArray("b\0c", 3));
    QCOMPARE(BytesToText(QByteArray("ab"), 1, 4), QByteArray("b\0\0\0", 4));
    // Offset -1 reads one position before the source, which gives a zero, then a.
    QCOMPARE(BytesToText(QByteArray("ab"), -1, 2), QByteArray("\0a", 2));
    // A negative count yields an empty array.
    QCOMPARE(BytesToText(QByteArray("ab"), 0, -5), QByteArray());

    QByteArray dest = Hex("AAAAAAAAAAAA");
    // TextToFixedBytes(dest, offset, text, width) writes xyz at 1 to 3 and pads the fourth width
    // byte, at 4, with zero, leaving bytes 0 and 5 as AA.
    TextToFixedBytes(dest, 1, "xyz", 4);
    QCOMPARE(dest, QByteArray("\xAAxyz\0\xAA", 6));
    // Text longer than the width is cut to the width; bytes 3 to 5 keep z, zero and AA from the
    // call before.
    TextToFixedBytes(dest, 0, "longer than the width", 3);
    QCOMPARE(dest.left(3), QByteArray("lon"));
    TextToFixedBytes(dest, 4, "past the end", 10); // only the two bytes inside are written
    // The last call wrote p and a at 4 and 5 and dropped the rest, and dest stays six bytes long.
    QCOMPARE(dest, QByteArray("lonz", 4) + "pa");

    QCOMPARE(RemoveSpaces(" a b  c "), QByteArray("abc"));
    // Only space characters are removed; a tab stays.
    QCOMPARE(RemoveSpaces("a\tb"), QByteArray("a\tb"));
    QCOMPARE(ReverseText("abc"), QByteArray("cba"));
}

void TstConversions::hexDumps() {
    QCOMPARE(BytesToHexText(Hex("007FFF")), QByteArray("007FFF"));
    QCOMPARE(BytesToHexText({}), QByteArray());
    // BytesToSpacedHex puts a blank after every byte, the last one included.
    QCOMPARE(BytesToSpacedHex(Hex("FF01")), QByteArray("FF 01 "));
    // BytesToHexSep converts at most count bytes, each followed by the separator: two of three
    // bytes give "0A-0B-". A count above the size converts every byte and a negative count
    // converts none.
    QCOMPARE(BytesToHexSep(Hex("0A0B0C"), 2, "-"), QByteArray("0A-0B-"));
    QCOMPARE(BytesToHexSep(Hex("0A0B"), 99, ""), QByteArray("0A0B"));
    QCOMPARE(BytesToHexSep(Hex("0A0B"), -1, " "), QByteArray());
    // BytesToMacText always gives six blank-separated pairs with no trailing blank; bytes missing
    // from a short source show as 00.
    QCOMPARE(BytesToMacText(Hex("00112233445F")), QByteArray("00 11 22 33 44 5F"));
    QCOMPARE(BytesToMacText(Hex("0011")), QByteArray("00 11 00 00 00 00"));
}

void TstConversions::textToInt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("123") << QByteArray("123") << true << 123;
    QTest::newRow("leading blanks") << QByteArray("  42") << true << 42;
    QTest::newRow("negative") << QByteArray("-5") << true << -5;
    // INT_MIN is in range and accepted, while 2147483648, one above INT_MAX, is rejected rather
    // than wrapped.
    QTest::newRow("lowest 32-bit") << QByteArray("-2147483648") << true << INT_MIN;
    QTest::newRow("above 32 bits") << QByteArray("2147483648") << false << 0;
    QTest::newRow("many digits") << QByteArray("99999999999999999999999") << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    // Leading blanks are skipped, but a trailing blank makes the whole text invalid.
    QTest::newRow("trailing blank") << QByteArray("12 ") << false << 0;
    QTest::newRow("letters") << QByteArray("12a") << false << 0;
}

void TstConversions::textToInt() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // Each invalid row must make TextToInt throw ConvertError and make TextToIntDef return the
    // given default 77; each valid row must give the same value from both.
    if (ok)
        QCOMPARE(TextToInt(text), value);
    else
        QVERIFY_THROWS_EXCEPTION(ConvertError, TextToInt(text));
    QCOMPARE(TextToIntDef(text, 77), ok ? value : 77);
}

void TstConversions::ipTextToUInt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("value");
    QTest::newRow("192.168.0.7") << QByteArray("192.168.0.7") << true << 0xC0A80007u;
    QTest::newRow("three numbers") << QByteArray("192.168.0") << false << 0u;
    QTest::newRow("two separators in a row") << QByteArray("1..2.3") << false << 0u;
    QTest::newRow("empty") << QByteArray() << false << 0u;
    QTest::newRow("parts after the fourth ignored")
        << QByteArray("1.2.3.4.5") << true << 0x01020304u;
    // Any non-digit character separates numbers, so letters, dashes and commas act like dots.
    QTest::newRow("any separator character") << QByteArray("1a2-3,4") << true << 0x01020304u;
    QTest::newRow("256 not rejected, 32-bit wrap")
        << QByteArray("1.256.0.1") << true << 0x02000001u;
    // Runs are read in 32-bit arithmetic: a huge run gives a defined (wrapped) value.
    quint32 run = 0;
    // The expected value repeats the reading in quint32 arithmetic, where each multiply and add
    // wraps modulo 2^32; the wrapped run is then shifted into the top byte as the first number.
    for (char c : QByteArray("99999999999999999999"))
        run = run * 10u + quint32(c - '0');
    QTest::newRow("huge run wraps, no overflow")
        << QByteArray("99999999999999999999.0.0.1") << true << (run << 24) + 1u;
}

void TstConversions::ipTextToUInt() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(quint32, value);
    // For a bad text only the throw is checked, since there is no value to compare.
    if (!ok) {
        QVERIFY_THROWS_EXCEPTION(ConvertError, IPTextToUInt(text));
        return;
    }
    QCOMPARE(IPTextToUInt(text), value);
}

void TstConversions::isSameSubnet_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<bool>("same");
    QTest::newRow("same /24") << QByteArray("192.168.0.7") << QByteArray("192.168.0.201")
                              << QByteArray("255.255.255.0") << true;
    QTest::newRow("other /24") << QByteArray("192.168.1.7") << QByteArray("192.168.0.201")
                               << QByteArray("255.255.255.0") << false;
    // An all-zero mask selects no bits, so any two addresses match.
    QTest::newRow("mask 0 matches all")
        << QByteArray("10.0.0.1") << QByteArray("192.0.2.1") << QByteArray("0.0.0.0") << true;
}

void TstConversions::isSameSubnet() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, mask);
    QFETCH(bool, same);
    QCOMPARE(IsSameSubnet(first, second, mask), same);
    // Every row also checks that a two-number mask throws ConvertError instead of being read as a
    // partial mask.
    QVERIFY_THROWS_EXCEPTION(ConvertError, IsSameSubnet(first, second, "255.255"));
}

void TstConversions::ipTextToBytes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("field"); // six bytes, starting as AA
    QTest::newRow("192.168.0.7 stored last-first")
        << QByteArray("192.168.0.7") << 1 << true << Hex("AA0700A8C0AA");
    QTest::newRow("blanks removed")
        << QByteArray(" 192. 168.0 .7") << 1 << true << Hex("AA0700A8C0AA");
    // With two numbers, 10 (0A) goes to byte 3 and 20 (14) to byte 0; bytes 1 and 2 are left
    // alone.
    QTest::newRow("two parts: bytes 3 and 0")
        << QByteArray("10.20") << 0 << true << Hex("14AAAA0AAAAA");
    QTest::newRow("empty writes nothing") << QByteArray("") << 0 << true << Hex("AAAAAAAAAAAA");
    // Once four numbers are read the rest of the text is not examined, so the non-numeric fifth
    // part is no error.
    QTest::newRow("parts after the fourth ignored")
        << QByteArray("1.2.3.4.x") << 0 << true << Hex("04030201AAAA");
    // Only the low byte of each number is kept: 256 gives 00, 257 gives 01 and 511 gives FF,
    // placed in reverse order.
    QTest::newRow("low 8 bits of each number")
        << QByteArray("256.257.0.511") << 0 << true << Hex("FF000100AAAA");
    // Writes are not rolled back: 1 is stored at byte 3 before x throws.
    QTest::newRow("bad part: earlier bytes stay")
        << QByteArray("1.x.3.4") << 0 << false << Hex("AAAAAA01AAAA");
    // The empty text after the last dot counts as a bad fourth part, thrown after 1, 2 and 3 are
    // stored.
    QTest::newRow("trailing dot is an empty part")
        << QByteArray("1.2.3.") << 0 << false << Hex("AA030201AAAA");
    // At offset 4, the numbers 4 and 3 fall at bytes 4 and 5, while 2 and 1 would fall past the
    // end and are dropped; the array is not grown.
    QTest::newRow("field past the end: nothing outside")
        << QByteArray("1.2.3.4") << 4 << true << Hex("AAAAAAAA0403");
}

void TstConversions::ipTextToBytes() {
    QFETCH(QByteArray, text);
    QFETCH(int, offset);
    QFETCH(bool, ok);
    QFETCH(QByteArray, field);
    QByteArray dest = Hex("AAAAAAAAAAAA");
    if (ok)
        IPTextToBytes(dest, offset, text);
    else
        QVERIFY_THROWS_EXCEPTION(ConvertError, IPTextToBytes(dest, offset, text));
    QCOMPARE(dest, field);
    // Only the first row's tag begins with 192, so the read-back through BytesToIPText runs on
    // that row alone and must give the address in its natural order.
    if (QByteArray(QTest::currentDataTag()).startsWith("192"))
        QCOMPARE(BytesToIPText(dest, offset), QByteArray("192.168.0.7"));
}

void TstConversions::macTextToBytes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes"); // destination starts as six AA bytes
    QTest::newRow("blank separated")
        << QByteArray("00 11 22 33 44 5f") << true << Hex("00112233445F");
    QTest::newRow("without blanks") << QByteArray("00112233445F") << true << Hex("00112233445F");
    // With eleven digits the last digit alone becomes the sixth byte, 05.
    QTest::newRow("eleven digits: last single digit")
        << QByteArray("00112233445") << true << Hex("001122334405");
    QTest::newRow("extra digits ignored")
        << QByteArray("00112233445566") << true << Hex("001122334455");
    // Ten digits fill only five bytes; the in-place form has stored them before it throws.
    QTest::newRow("ten digits: error, five bytes written")
        << QByteArray("0011223344") << false << Hex("0011223344AA");
    QTest::newRow("empty") << QByteArray("") << false << Hex("AAAAAAAAAAAA");
    QTest::newRow("bad pair: earlier bytes stay")
        << QByteArray("0011ZZ334455") << false << Hex("0011AAAAAAAA");
    // A colon is not skipped like a blank, so ":1" is a bad second pair after 00 is stored.
    QTest::newRow("colons are not blanks")
        << QByteArray("00:11:22:33:44:55") << false << Hex("00AAAAAAAAAA");
}

void TstConversions::macTextToBytes() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    QByteArray dest = Hex("AAAAAAAAAAAA");
    // Both the in-place and the returning MacTextToBytes run on each row, so they must agree on
    // which texts are accepted.
    if (ok) {
        MacTextToBytes(dest, 0, text);
        QCOMPARE(MacTextToBytes(text), bytes);
    } else {
        QVERIFY_THROWS_EXCEPTION(ConvertError, MacTextToBytes(dest, 0, text));
        QVERIFY_THROWS_EXCEPTION(ConvertError, MacTextToBytes(text));
    }
    // In failing rows this shows the bytes written before the throw.
    QCOMPARE(dest, bytes);
}

void TstConversions::credentialField_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("field");
    // The field is six bytes: blanks are removed first, the result is cut to six and the rest
    // padded with zero bytes.
    QTest::newRow("blank in the middle dropped, zero padded")
        << QByteArray("ab cd") << QByteArray("abcd\0\0", 6);
    QTest::newRow("eight letters cut to six") << QByteArray("abcdefgh") << QByteArray("abcdef");
    QTest::newRow("blanks dropped before the cut")
        << QByteArray("a b c d e f g") << QByteArray("abcdef");
    QTest::newRow("empty") << QByteArray() << QByteArray(6, '\0');
}

void TstConversions::credentialField() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, field);
    // Eight bytes with the field at offset 1 leave one AA guard byte on each side, checked below.
    QByteArray dest(8, '\xAA');
    PutCredentialField(dest, text, 1);
    QCOMPARE(dest.mid(1, 6), field);
    QCOMPARE(dest.at(0), '\xAA');
    QCOMPARE(dest.at(7), '\xAA');
    // Offset 1 in a three-byte array leaves room for only two of the six field bytes.
    QByteArray tail(3, '\xAA');
    PutCredentialField(tail, text, 1); // only two bytes fit: nothing written past the end
    // The call must not resize the array.
    QCOMPARE(tail.size(), 3);
}

void TstConversions::bytesToInt_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<int>("value");
    // BytesToInt(bytes, offset, count, littleEndian): 01 02 gives 0x0201 when the first byte is
    // least significant and 0x0102 otherwise.
    QTest::newRow("01 02 LE") << Hex("0102") << 2 << true << 0x0201;
    QTest::newRow("01 02 BE") << Hex("0102") << 2 << false << 0x0102;
    // Four FF bytes fill all 32 bits, which as int is -1.
    QTest::newRow("FF FF FF FF wraps to -1") << Hex("FFFFFFFF") << 4 << true << -1;
    // Little-endian 00 10 0E is 0x0E1000 = 14 * 65536 + 4096 = 921600.
    QTest::newRow("3 bytes LE 00 10 0E") << Hex("00100E") << 3 << true << 921600;
    // Positions past the data read as zero: big-endian 01 00 00 00 gives 0x01000000.
    QTest::newRow("count past the data reads zero") << Hex("01") << 4 << false << 0x01000000;
    // The fifth byte is shifted out of the 32-bit result: 0x0504030201 keeps 0x04030201.
    QTest::newRow("count above 4 keeps 32 bits") << Hex("0102030405") << 5 << true << 0x04030201;
    QTest::newRow("count 0") << Hex("01") << 0 << true << 0;
}

void TstConversions::bytesToInt() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(bool, littleEndian);
    QFETCH(int, value);
    QCOMPARE(BytesToInt(bytes, 0, count, littleEndian), value);
}

void TstConversions::smallHelpers() {
    QCOMPARE(UIntToIPText(0xC0A80007u), QByteArray("192.168.0.7"));
    // Only the low 16 bits are kept, written low byte first: 0x12345 keeps 0x2345, giving 45 23.
    QCOMPARE(Word16ToBytes(0x12345), Hex("4523"));
    QCOMPARE(Word16ToBytes(-1), Hex("FFFF"));
    // 0xA5 is 1010 0101 and index i holds bit i, so bits 0 and 7 are set and bit 1 is clear;
    // FlagsToByte must rebuild the same byte.
    const std::array<bool, 8> flags = ByteToFlags(0xA5);
    QCOMPARE(flags[0], true);
    QCOMPARE(flags[1], false);
    QCOMPARE(flags[7], true);
    QCOMPARE(FlagsToByte(flags), quint8(0xA5));
}

void TstConversions::sumBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("sum");
    // SumBytes adds into 8 bits, so FF + 02 = 0x101 keeps 01.
    QTest::newRow("01 01") << Hex("0101") << 0 << 2 << 0x02;
    QTest::newRow("wraps at 256") << Hex("FF02") << 0 << 2 << 0x01;
    QTest::newRow("sum of 300 is 2C") << Hex("FFFF2E") << 0 << 3 << 0x2C;
    QTest::newRow("count 0") << Hex("0101") << 0 << 0 << 0;
    // From offset 1 only one byte remains, so the sum is that byte.
    QTest::newRow("count past the end") << Hex("0101") << 1 << 100 << 0x01;
}

void TstConversions::sumBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(int, sum);
    QCOMPARE(int(SumBytes(bytes, offset, count)), sum);
    // The whole-array overload is compared only on rows that cover the whole array.
    if (offset == 0 && count == bytes.size())
        QCOMPARE(int(SumBytes(bytes)), sum);
}

// The serial line-settings byte both ways (the one table of its cases).
void TstConversions::lineSettingsByte_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("binText");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    // In every row dataBits equals the two lowest bits of the byte and stopBits its third bit:
    // 0x1E = 011110 gives 2 and 1.
    QTest::newRow("03 none/8/1") << 0x03 << QByteArray("000011") << 0 << 3 << 0;
    QTest::newRow("1F even/8/2") << 0x1F << QByteArray("011111") << 2 << 3 << 1;
    QTest::newRow("1E even/7/2") << 0x1E << QByteArray("011110") << 2 << 2 << 1;
    QTest::newRow("08 odd/5/1") << 0x08 << QByteArray("001000") << 1 << 0 << 0;
    QTest::newRow("3D space/6/2") << 0x3D << QByteArray("111101") << 4 << 1 << 1;
    QTest::newRow("05") << 0x05 << QByteArray("000101") << 0 << 1 << 1;
    QTest::newRow("00") << 0x00 << QByteArray("000000") << 0 << 0 << 0;
    // Bytes of 64 and more give longer texts; the readers still read characters 1 to 6.
    QTest::newRow("40 seven digits") << 0x40 << QByteArray("1000000") << 0 << 0 << 0;
    QTest::newRow("FF eight digits") << 0xFF << QByteArray("11111111") << 4 << 3 << 1;
}

void TstConversions::lineSettingsByte() {
    QFETCH(int, value);
    QFETCH(QByteArray, binText);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    // ByteToBinText pads to six binary digits and writes more for bytes of 64 and up.
    QCOMPARE(ByteToBinText(quint8(value)), binText);
    QCOMPARE(LcrParity(quint8(value)), parity);
    QCOMPARE(LcrDataBits(quint8(value)), dataBits);
    QCOMPARE(LcrStopBits(quint8(value)), stopBits);
    // Built from the three choices, a byte below 64 comes back as it was.
    if (value < 0x40)
        QCOMPARE(int(MakeLcrByte(parity, dataBits, stopBits)), value);
}

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication, and the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstConversions)
#include "tst_conversions.moc"
