#pragma once
// The byte level of a mapped serial port that follows the application's line settings: Telnet
// (data with 0xFF doubled, option negotiation) carrying the Com Port Control option (code 44).
// Pure functions and one small parser; no sockets. The bridge (client side, src/bridge) and the
// simulator (server side) frame their bytes here.
//
//   IAC IAC                      one data byte 0xFF
//   IAC WILL|WONT|DO|DONT opt    negotiation of an option
//   IAC SB opt ... IAC SE        subnegotiation; 0xFF inside is doubled too
//   IAC <other command>          ignored
//
// Com Port Control subnegotiations (IAC SB 44 <command> <value> IAC SE); a server answers each
// with the command + 100 and the value it now uses:
//
//   1 SET-BAUDRATE  4 bytes, network order (0: ask)
//   2 SET-DATASIZE  1 byte, 5..8 (0: ask)
//   3 SET-PARITY    1 byte: 1 none, 2 odd, 3 even, 4 mark, 5 space (0: ask)
//   4 SET-STOPSIZE  1 byte: 1 one, 2 two, 3 one and a half (0: ask)
//   5 SET-CONTROL   1 byte: 1 no flow control, 2 XON/XOFF, 3 hardware; others: signals
//   6 NOTIFY-LINESTATE, 7 NOTIFY-MODEMSTATE  1 byte of state bits (server to client)

#include <QByteArray>
#include <QList>
#include <QString>

namespace Telnet {
constexpr quint8 Iac = 0xFF;
constexpr quint8 Dont = 0xFE;
constexpr quint8 Do = 0xFD;
constexpr quint8 Wont = 0xFC;
constexpr quint8 Will = 0xFB;
constexpr quint8 Sb = 0xFA;
constexpr quint8 Se = 0xF0;

constexpr quint8 Binary = 0;
constexpr quint8 Echo = 1;
constexpr quint8 SuppressGoAhead = 3;
constexpr quint8 ComPortOption = 44;
} // namespace Telnet

namespace ComPort {
constexpr quint8 SetBaudRate = 1;
constexpr quint8 SetDataSize = 2;
constexpr quint8 SetParity = 3;
constexpr quint8 SetStopSize = 4;
constexpr quint8 SetControl = 5;
constexpr quint8 NotifyLineState = 6;
constexpr quint8 NotifyModemState = 7;
constexpr quint8 ServerOffset = 100;

constexpr quint8 ParityNone = 1, ParityOdd = 2, ParityEven = 3, ParityMark = 4, ParitySpace = 5;
constexpr quint8 StopOne = 1, StopTwo = 2, StopOneAndHalf = 3;
constexpr quint8 FlowNone = 1, FlowXonXoff = 2, FlowHardware = 3;
} // namespace ComPort

// The settings of a serial line in the option's own codes.
struct ComLine {
    quint32 baud = 9600;
    quint8 dataBits = 8;
    quint8 parity = ComPort::ParityNone;
    quint8 stopBits = ComPort::StopOne;
    quint8 flow = ComPort::FlowNone;
    bool operator==(const ComLine &o) const {
        return baud == o.baud && dataBits == o.dataBits && parity == o.parity &&
               stopBits == o.stopBits && flow == o.flow;
    }
    bool operator!=(const ComLine &o) const { return !(*this == o); }
};

// "57600 8E1", plus " RTS/CTS" or " XON/XOFF" when a flow control is set.
QString ComLineText(const ComLine &line);
// "N", "O", "E", "M", "S" ("?" for a code outside 1..5).
QString ParityLetter(quint8 parity);

// Data with every 0xFF doubled.
QByteArray EscapeIac(const QByteArray &data);
// IAC <verb> <option>
QByteArray Negotiation(quint8 verb, quint8 option);
// IAC SB 44 <command> <value, 0xFF doubled> IAC SE
QByteArray ComPortCommand(quint8 command, const QByteArray &value);
// The five subnegotiations that set `line`, in the order baud, data size, parity, stop size,
// flow control; `previous` given: only those whose value differs from it.
QList<QByteArray> ComLineCommands(const ComLine &line, const ComLine *previous = nullptr);
// The value bytes of one setting of `line` (the command's field), e.g. 4 bytes for the rate.
QByteArray ComLineValue(const ComLine &line, quint8 command);

// One thing the parser found in a Telnet stream.
struct TelnetEvent {
    enum Kind { Data, Negotiate, Subnegotiation, Command } kind = Data;
    QByteArray bytes; // Data: the bytes; Subnegotiation: what came between SB and SE
    quint8 verb = 0;  // Negotiate: WILL/WONT/DO/DONT; Command: the command byte
    quint8 option = 0;
};

// Splits a Telnet stream into data and commands. Feed it the bytes as they come; a command cut
// between two chunks is finished by the next chunk. Consecutive data of one chunk is one event.
class TTelnetParser {
public:
    QList<TelnetEvent> Feed(const QByteArray &chunk);

private:
    enum State { Normal, SawIac, SawVerb, InSub, InSubIac } m_state = Normal;
    quint8 m_verb = 0;
    QByteArray m_sub;
};
