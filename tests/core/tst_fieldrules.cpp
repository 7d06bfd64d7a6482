// The value rules shared by the window's pages and n6ctl: each row a value at or just past the
// edge of its field, in its GBK form (a Chinese character is two bytes).
#include <FieldRules.h>
#include <Unit_Public.h>

#include <QtTest>

// Registers FieldId with Qt's meta-type system so it can be a QTest column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(FieldId)

namespace {
// "泵站" in GBK: two Chinese characters, four bytes.
const QByteArray Pump = QByteArray::fromHex("B1C3D5BE");
} // namespace

// Each rules row gives a field, a model and a value in GBK bytes, and expects FieldProblem to
// return either an empty string or exactly the message shown.
class tst_fieldrules : public QObject {
    Q_OBJECT
private slots:
    void rules_data() {
        QTest::addColumn<FieldId>("field");
        QTest::addColumn<int>("model");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("problem"); // empty: the value fits

        // One message serves every field with the same range, so a row checks both the limit and
        // which rule the field uses.
        const QString port = "must be a whole number from 0 to 65535";
        const QString ip = "must be a dotted IPv4 address such as 192.168.0.7";
        QTest::newRow("address 192.168.0.7")
            << FieldId::StaticIP << ModelZ2 << QByteArray("192.168.0.7") << "";
        QTest::newRow("address with blanks around")
            << FieldId::DNS << ModelZ2 << QByteArray(" 8.8.8.8 ") << "";
        // Byte storage would keep 300 as 44 (300 - 256), but the rule rejects any part above 255.
        QTest::newRow("address part 300 (stored as 44)")
            << FieldId::StaticIP << ModelZ2 << QByteArray("300.1.1.1") << ip;
        QTest::newRow("address part 256")
            << FieldId::SubnetMask << ModelZ3 << QByteArray("255.255.256.0") << ip;
        QTest::newRow("address of three parts")
            << FieldId::Z1DeIP << ModelZ1 << QByteArray("10.0.1") << ip;
        // An empty address is an error, not a blank field.
        QTest::newRow("address empty") << FieldId::GatewayIP << ModelZ2 << QByteArray() << ip;
        QTest::newRow("address with a letter")
            << FieldId::Z1Mask << ModelZ1 << QByteArray("255.255.x.0") << ip;

        QTest::newRow("port 65535") << FieldId::LocalPort << ModelZ2 << QByteArray("65535") << "";
        QTest::newRow("port 0") << FieldId::RemotePort << ModelZ3 << QByteArray("0") << "";
        // 70000 - 65536 = 4464, so a 16-bit store would wrap; the rule rejects the value instead.
        QTest::newRow("port 70000 (wraps to 4464)")
            << FieldId::LocalPort << ModelZ2 << QByteArray("70000") << port;
        QTest::newRow("port -1") << FieldId::HTTPServerPort << ModelZ2 << QByteArray("-1") << port;
        // Only plain decimal digits count; a hex prefix or an inner blank is rejected.
        QTest::newRow("port in hex") << FieldId::Z1DePort << ModelZ1 << QByteArray("0x50") << port;
        QTest::newRow("port with a blank inside")
            << FieldId::Z1ModulePort << ModelZ1 << QByteArray("80 80") << port;
        // A 25-digit run must give the range message rather than overflow into an accepted value.
        QTest::newRow("port of 25 digits")
            << FieldId::LocalPort << ModelZ2 << QByteArray(25, '9') << port;
        // The Z1 ID shares the 0 to 65535 range, hence the port message.
        QTest::newRow("Z1 ID 65536") << FieldId::Z1ID << ModelZ1 << QByteArray("65536") << port;
        QTest::newRow("short time 255") << FieldId::ShortTime << ModelZ2 << QByteArray("255") << "";
        QTest::newRow("short time 256 (1 byte)")
            << FieldId::ShortTime << ModelZ2 << QByteArray("256")
            << "must be a whole number from 0 to 255";
        // The largest 24-bit value is 2^24 - 1 = 16777215, and 0 is not allowed here.
        QTest::newRow("Z1 baud 16777216 (24 bits)")
            << FieldId::Z1BaudRate << ModelZ1 << QByteArray("16777216")
            << "must be a whole number from 1 to 16777215";
        // One field can have different limits per model: 4 is refused on Z3 while 200 passes on
        // Z2, and connection counts below differ the same way.
        QTest::newRow("Z3 ID type 4") << FieldId::ExtFlags << ModelZ3 << QByteArray("4")
                                      << "must be a whole number from 0 to 3";
        QTest::newRow("Z2 extension flags 200")
            << FieldId::ExtFlags << ModelZ2 << QByteArray("200") << "";
        QTest::newRow("Z3 connections 9") << FieldId::TCPSvrCount << ModelZ3 << QByteArray("9")
                                          << "must be a whole number from 1 to 8";
        QTest::newRow("Z2 connections 16")
            << FieldId::TCPSvrCount << ModelZ2 << QByteArray("16") << "";
        // Only the three listed codes are accepted, so 2, between two of them, is refused.
        QTest::newRow("flow control 2") << FieldId::FlowControl << ModelZ2 << QByteArray("2")
                                        << "must be 1 (none), 3 (hardware) or 5 (RS485)";
        QTest::newRow("packing length -5") << FieldId::UARTLength << ModelZ3 << QByteArray("-5")
                                           << "must be a whole number from 0 to 2147483647";

        // Lengths count bytes: the four bytes of Pump, plus "Valve-07A" (9) and "B" (1), make 14,
        // the Z2 limit; one letter more makes 15.
        QTest::newRow("Z2 name 14 bytes mixed")
            << FieldId::ModName << ModelZ2 << Pump + "Valve-07A" + "B"
            << "";
        QTest::newRow("Z2 name 15 bytes mixed")
            << FieldId::ModName << ModelZ2 << Pump + "Valve-07AB" + "C"
            << "is 15 bytes long, at most 14 allowed";
        QTest::newRow("Z3 name 16 bytes")
            << FieldId::ModName << ModelZ3 << QByteArray(16, 'n') << "";
        QTest::newRow("Z3 name 17 bytes") << FieldId::ModName << ModelZ3 << QByteArray(17, 'n')
                                          << "is 17 bytes long, at most 16 allowed";
        // A zero byte is refused even though the length is within the limit.
        QTest::newRow("name with a zero byte")
            << FieldId::ModName << ModelZ3 << QByteArray("ab\0cd", 5)
            << "must not contain zero bytes";
        QTest::newRow("remote host 31 bytes") << FieldId::RemoteIP << ModelZ2 << QByteArray(31, 'h')
                                              << "is 31 bytes long, at most 30 allowed";
        QTest::newRow("device ID 21 bytes") << FieldId::DeviceID << ModelZ2 << QByteArray(21, '1')
                                            << "is 21 bytes long, at most 20 allowed";
        QTest::newRow("communication code 9 bytes")
            << FieldId::CommPassword << ModelZ2 << QByteArray(9, 'c')
            << "is 9 bytes long, at most 8 allowed";
        QTest::newRow("HTTPD URL 100 bytes")
            << FieldId::HttpdURL << ModelZ2 << QByteArray(100, 'u') << "";
        QTest::newRow("HTTPD URL 101 bytes") << FieldId::HttpdURL << ModelZ2 << QByteArray(101, 'u')
                                             << "is 101 bytes long, at most 100 allowed";
        QTest::newRow("HTTPD header 201 bytes")
            << FieldId::HttpdHeader << ModelZ2 << QByteArray(201, 'h')
            << "is 201 bytes long, at most 200 allowed";
        QTest::newRow("heartbeat text 41 bytes")
            << FieldId::HeartData << ModelZ2 << QByteArray(41, 'x')
            << "is 41 bytes long, at most 40 allowed";
        // Hex fields count decoded bytes: 80 digits are 40 bytes and pass, 82 digits are 41 and
        // fail.
        QTest::newRow("heartbeat hex 40 bytes")
            << FieldId::HeartDataHex << ModelZ2 << QByteArray(80, 'A') << "";
        const QString hex =
            "must be pairs of hex digits, at most 40 bytes, while its hex flag is set";
        QTest::newRow("heartbeat hex 41 bytes")
            << FieldId::HeartDataHex << ModelZ2 << QByteArray(82, 'A') << hex;
        // An odd digit count or a non-hex letter fails with the same message as an over-long
        // value.
        QTest::newRow("registration hex of 7 digits")
            << FieldId::RegDataHex << ModelZ2 << QByteArray("ABCDEF1") << hex;
        QTest::newRow("registration hex with a G")
            << FieldId::RegDataHex << ModelZ2 << QByteArray("AG") << hex;

        QTest::newRow("password 6 bytes")
            << FieldId::Password << ModelZ2 << QByteArray("secret") << "";
        // Pump plus "ab" is six bytes though it shows four characters, so it fits; Pump plus "abc"
        // below is seven.
        QTest::newRow("password 6 bytes Chinese") << FieldId::Password << ModelZ3 << Pump + "ab"
                                                  << "";
        QTest::newRow("password 7 bytes") << FieldId::Password << ModelZ2 << QByteArray("secret7")
                                          << "is 7 bytes long, at most 6 allowed";
        QTest::newRow("user name 7 bytes mixed") << FieldId::UserName << ModelZ3 << Pump + "abc"
                                                 << "is 7 bytes long, at most 6 allowed";
        // Credential fields are written with blanks removed, as the conversion tests show, so a
        // blank would change the value the device receives.
        QTest::newRow("password with a blank (commands drop it)")
            << FieldId::Password << ModelZ2 << QByteArray("ab cd")
            << "must not contain blanks (commands carry it without them)";
    }
    // Rows compare the whole message text, so any change to a message's wording must be made in
    // the row too.
    void rules() {
        QFETCH(FieldId, field);
        QFETCH(int, model);
        QFETCH(QByteArray, value);
        QFETCH(QString, problem);
        QCOMPARE(FieldProblem(field, model, value), problem);
    }

    // A value a device holds goes back as read when its field stores it whole, even where the
    // page offers less.
    void fitsField_data() {
        QTest::addColumn<FieldId>("field");
        QTest::addColumn<int>("model");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("fits");
        // FitsField checks only what the stored field holds: a Z2 name field takes 16 bytes
        // although the rule above allows 14.
        QTest::newRow("Z2 name of 16 bytes")
            << FieldId::ModName << ModelZ2 << QByteArray(16, 'n') << true;
        QTest::newRow("Z2 name of 17 bytes")
            << FieldId::ModName << ModelZ2 << QByteArray(17, 'n') << false;
        // The ID type is stored in one byte, so 16 fits though the rule allows 0 to 3, while 256
        // does not.
        QTest::newRow("Z3 ID type 16 (the byte holds it)")
            << FieldId::ExtFlags << ModelZ3 << QByteArray("16") << true;
        QTest::newRow("Z3 ID type 256")
            << FieldId::ExtFlags << ModelZ3 << QByteArray("256") << false;
        QTest::newRow("port 70000")
            << FieldId::LocalPort << ModelZ2 << QByteArray("70000") << false;
        // Text of 80 characters needs 80 bytes, twice the 40-byte field.
        QTest::newRow("hex shown as text: 80 bytes in 40")
            << FieldId::HeartData << ModelZ2 << QByteArray(80, 'A') << false;
    }
    void fitsField() {
        QFETCH(FieldId, field);
        QFETCH(int, model);
        QFETCH(QByteArray, value);
        QFETCH(bool, fits);
        QCOMPARE(FitsField(field, model, value), fits);
    }
};

QTEST_GUILESS_MAIN(tst_fieldrules)
#include "tst_fieldrules.moc"
