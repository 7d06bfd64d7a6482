// The Telnet framing of a mapped serial port: 0xFF doubling both ways, negotiations and Com Port
// Control subnegotiations, found whole however the stream is cut into chunks.

#include <TelnetCodec.h>

#include <QTest>

namespace {

// Turns a hex literal into raw bytes for the stream rows.
QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

// The events of a parse as one text, e.g. "D:4142 N:fb2c S:2c0100e100": data, negotiation
// (verb, option), subnegotiation (its bytes), command (its byte).
QString Describe(const QList<TelnetEvent> &events) {
    // Data and subnegotiation bytes come from toHex, which writes lowercase; verb and option are
    // formatted as two lowercase hex digits, so the expected strings in the rows must be written
    // in lowercase.
    QStringList out;
    for (const TelnetEvent &e : events) {
        switch (e.kind) {
        case TelnetEvent::Data:
            out << "D:" + QString::fromLatin1(e.bytes.toHex());
            break;
        case TelnetEvent::Negotiate:
            // A negotiation is printed as its verb byte (FB to FE) followed by the option byte.
            out << QStringLiteral("N:%1%2")
                       .arg(e.verb, 2, 16, QChar('0'))
                       .arg(e.option, 2, 16, QChar('0'));
            break;
        case TelnetEvent::Subnegotiation:
            out << "S:" + QString::fromLatin1(e.bytes.toHex());
            break;
        case TelnetEvent::Command:
            // A command carries only its verb byte, such as F1 for NOP.
            out << QStringLiteral("C:%1").arg(e.verb, 2, 16, QChar('0'));
            break;
        }
    }
    return out.join(' ');
}

} // namespace

class TstTelnetCodec : public QObject {
    Q_OBJECT

private slots:
    // FF is IAC. A subnegotiation event holds the bytes between IAC SB and IAC SE, starting with
    // the option byte 2c, with doubled FF already undone. Its answers use code + 100, so 65 is the
    // reply to SET-BAUDRATE (01).
    void parses_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain data") << Hex("41420d0a00") << "D:41420d0a00";
        QTest::newRow("IAC IAC is one FF") << Hex("41ffff42") << "D:41ff42";
        QTest::newRow("FF FF FF FF is two FF") << Hex("ffffffff") << "D:ffff";
        QTest::newRow("WILL 44 between data") << Hex("41fffb2c42") << "D:41 N:fb2c D:42";
        QTest::newRow("DO, DONT, WONT") << Hex("fffd00fffe01fffc03") << "N:fd00 N:fe01 N:fc03";
        QTest::newRow("server answer SET-BAUDRATE 57600")
            << Hex("fffa2c650000e100fff0") << "S:2c650000e100";
        QTest::newRow("FF doubled inside a subnegotiation")
            << Hex("fffa2c6500ffff0000fff0") << "S:2c6500ff0000";
        QTest::newRow("NOP is a command") << Hex("41fff142") << "D:41 C:f1 D:42";
        QTest::newRow("notify modem state then data")
            << Hex("fffa2c6bb0fff0ff") << "S:2c6bb0"; // the last IAC waits for its partner
    }

    void parses() {
        QFETCH(QByteArray, stream);
        QFETCH(QString, expected);
        TTelnetParser whole;
        // First the whole stream in one Feed.
        QCOMPARE(Describe(whole.Feed(stream)), expected);
        // Cut after every byte: the same events, data merged where chunks split it.
        TTelnetParser cut;
        QList<TelnetEvent> events;
        // One byte per Feed proves that the parser keeps its state across calls, including a
        // pending IAC and a half-read subnegotiation.
        for (const char c : stream)
            events += cut.Feed(QByteArray(1, c));
        // Byte-wise feeding may split one data run into several events, so adjacent data events
        // are joined before comparing.
        QList<TelnetEvent> merged;
        for (const TelnetEvent &e : events) {
            if (e.kind == TelnetEvent::Data && !merged.isEmpty() &&
                merged.last().kind == TelnetEvent::Data)
                merged.last().bytes += e.bytes;
            else
                merged << e;
        }
        QCOMPARE(Describe(merged), expected);
    }

    void escapesEveryFF_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("no FF") << Hex("000102") << Hex("000102");
        QTest::newRow("one FF") << Hex("41ff42") << Hex("41ffff42");
        QTest::newRow("FF at both ends") << Hex("ff00ff") << Hex("ffff00ffff");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    // EscapeIac must double every FF; the rows cover none, one, both ends and empty input.
    void escapesEveryFF() {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, wire);
        QCOMPARE(EscapeIac(data), wire);
        // And back through the parser: the data as it was.
        TTelnetParser parser;
        QByteArray back;
        // Escaped data parses into data events only, so joining their bytes must give back the
        // input.
        for (const TelnetEvent &e : parser.Feed(wire))
            back += e.bytes;
        QCOMPARE(back, data);
    }

    void buildsComPortCommands_data() {
        QTest::addColumn<quint8>("command");
        QTest::addColumn<QByteArray>("expected");
        // The baud value is sent as 4 big-endian bytes: 57600 = 00 00 E1 00.
        QTest::newRow("SET-BAUDRATE 57600") << ComPort::SetBaudRate << Hex("fffa2c010000e100fff0");
        QTest::newRow("SET-DATASIZE 8") << ComPort::SetDataSize << Hex("fffa2c0208fff0");
        // Even parity is encoded as 03, and hardware flow control in SET-CONTROL is also 03.
        QTest::newRow("SET-PARITY even") << ComPort::SetParity << Hex("fffa2c0303fff0");
        QTest::newRow("SET-STOPSIZE 1") << ComPort::SetStopSize << Hex("fffa2c0401fff0");
        QTest::newRow("SET-CONTROL hardware") << ComPort::SetControl << Hex("fffa2c0503fff0");
    }

    void buildsComPortCommands() {
        QFETCH(quint8, command);
        QFETCH(QByteArray, expected);
        // Data size and stop bits are left at their defaults, which the rows expect to encode as
        // 08 and 01.
        ComLine line;
        line.baud = 57600;
        line.parity = ComPort::ParityEven;
        line.flow = ComPort::FlowHardware;
        // ComLineValue picks the field of the line that matches the command, and ComPortCommand
        // wraps it in IAC SB 2c code … IAC SE.
        QCOMPARE(ComPortCommand(command, ComLineValue(line, command)), expected);
    }

    void doublesFFInsideAValue() {
        ComLine line;
        line.baud = 0x0001C2FF; // a rate whose lowest byte is FF
        // The FF in the value is doubled (C2 FF FF), while the closing FF F0 is not.
        QCOMPARE(ComPortCommand(ComPort::SetBaudRate, ComLineValue(line, ComPort::SetBaudRate)),
                 Hex("fffa2c010001c2fffffff0"));
    }

    void sendsOnlyWhatChanged() {
        ComLine before;
        ComLine after = before;
        after.baud = 57600;
        after.stopBits = ComPort::StopTwo;
        // Given the previous line, only the differing settings are sent, in command order: baud
        // (01) first, then stop size (04).
        const QList<QByteArray> changed = ComLineCommands(after, &before);
        QCOMPARE(changed, (QList<QByteArray>{Hex("fffa2c010000e100fff0"), Hex("fffa2c0402fff0")}));
        // With no previous line, every one of the five settings is sent.
        QCOMPARE(ComLineCommands(after).size(), 5);
        // An unchanged line produces no commands.
        QVERIFY(ComLineCommands(after, &after).isEmpty());
    }

    void namesSettings_data() {
        QTest::addColumn<quint32>("baud");
        QTest::addColumn<quint8>("parity");
        QTest::addColumn<quint8>("stop");
        QTest::addColumn<quint8>("flow");
        QTest::addColumn<QString>("text");
        // The text is baud, then data bits, parity letter and stop bits run together, then the
        // flow-control name if flow control is set; 1.5 stop bits appear as "1.5".
        QTest::newRow("57600 8E1") << 57600u << ComPort::ParityEven << ComPort::StopOne
                                   << ComPort::FlowNone << "57600 8E1";
        QTest::newRow("9600 8N2 RTS/CTS") << 9600u << ComPort::ParityNone << ComPort::StopTwo
                                          << ComPort::FlowHardware << "9600 8N2 RTS/CTS";
        QTest::newRow("1.5 stop bits, XON/XOFF")
            << 300u << ComPort::ParityMark << ComPort::StopOneAndHalf << ComPort::FlowXonXoff
            << "300 8M1.5 XON/XOFF";
    }

    void namesSettings() {
        QFETCH(quint32, baud);
        QFETCH(quint8, parity);
        QFETCH(quint8, stop);
        QFETCH(quint8, flow);
        QFETCH(QString, text);
        ComLine line;
        line.baud = baud;
        line.parity = parity;
        line.stopBits = stop;
        line.flow = flow;
        QCOMPARE(ComLineText(line), text);
    }

    // A peer that opens a subnegotiation and never ends it cannot make the parser hold more
    // than a bounded amount; after the SE the stream is read normally again.
    void endlessSubnegotiationIsDropped() {
        TTelnetParser parser;
        // The 100000 filler bytes never reach the output: the oversized subnegotiation produces no
        // event, and only the data after the IAC SE ("ok" = 6f6b) comes out.
        QByteArray stream = Hex("fffa2c01") + QByteArray(100000, 'x') + Hex("fff0") + "ok";
        const QList<TelnetEvent> events = parser.Feed(stream);
        QCOMPARE(Describe(events), QStringLiteral("D:6f6b"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstTelnetCodec)
#include "tst_telnetcodec.moc"
