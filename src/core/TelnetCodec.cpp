/*
 * Encodes and decodes the Telnet layer of a Com Port Control (RFC 2217) session. It formats a
 * ComLine as text and turns it into subnegotiation commands, escaping IAC bytes inside values.
 * ComLineCommands can limit the output to settings that differ from a previous line.
 * TTelnetParser::Feed is a byte-wise state machine whose state, verb and subnegotiation buffer
 * persist between calls, so a sequence split across chunks is still recognized. It returns data
 * runs and Telnet events in arrival order.
 */
#include "TelnetCodec.h"

namespace {

// A subnegotiation longer than this is not a Com Port Control command: it is dropped so that a
// peer that never sends SE cannot make the buffer grow without end.
constexpr int MaxSubnegotiation = 512;

} // namespace

// A code outside the five known parities gives "?".
QString ParityLetter(quint8 parity) {
    switch (parity) {
    case ComPort::ParityNone:
        return QStringLiteral("N");
    case ComPort::ParityOdd:
        return QStringLiteral("O");
    case ComPort::ParityEven:
        return QStringLiteral("E");
    case ComPort::ParityMark:
        return QStringLiteral("M");
    case ComPort::ParitySpace:
        return QStringLiteral("S");
    default:
        return QStringLiteral("?");
    }
}

QString ComLineText(const ComLine &line) {
    // Any stop code except StopOneAndHalf is printed as its number. Example: 9600 baud, 8 data
    // bits, ParityNone and stop code 1 give "9600 8N1", with " RTS/CTS" or " XON/XOFF" appended
    // for those flow modes.
    const QString stop = line.stopBits == ComPort::StopOneAndHalf ? QStringLiteral("1.5")
                                                                  : QString::number(line.stopBits);
    QString text = QStringLiteral("%1 %2%3%4")
                       .arg(line.baud)
                       .arg(line.dataBits)
                       .arg(ParityLetter(line.parity), stop);
    if (line.flow == ComPort::FlowHardware)
        text += QStringLiteral(" RTS/CTS");
    else if (line.flow == ComPort::FlowXonXoff)
        text += QStringLiteral(" XON/XOFF");
    return text;
}

QByteArray EscapeIac(const QByteArray &data) {
    // Returns the input unchanged when it has no IAC byte; otherwise every IAC is doubled so the
    // peer reads it as data.
    if (!data.contains(char(Telnet::Iac)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 16);
    for (const char c : data) {
        out.append(c);
        if (quint8(c) == Telnet::Iac)
            out.append(c);
    }
    return out;
}

QByteArray Negotiation(quint8 verb, quint8 option) {
    QByteArray out(3, '\0');
    out[0] = char(Telnet::Iac);
    out[1] = char(verb);
    out[2] = char(option);
    return out;
}

// The value is escaped so that an IAC byte inside it, such as in a baud rate, does not end the
// subnegotiation early.
QByteArray ComPortCommand(quint8 command, const QByteArray &value) {
    QByteArray out;
    out.append(char(Telnet::Iac));
    out.append(char(Telnet::Sb));
    out.append(char(Telnet::ComPortOption));
    out.append(char(command));
    out.append(EscapeIac(value));
    out.append(char(Telnet::Iac));
    out.append(char(Telnet::Se));
    return out;
}

QByteArray ComLineValue(const ComLine &line, quint8 command) {
    switch (command) {
    case ComPort::SetBaudRate: {
        // The baud rate is sent as four big-endian bytes: 115200 = 0x0001C200 gives 00 01 C2 00.
        QByteArray value(4, '\0');
        for (int i = 0; i < 4; ++i)
            value[i] = char((line.baud >> (24 - 8 * i)) & 0xFF);
        return value;
    }
    case ComPort::SetDataSize:
        return QByteArray(1, char(line.dataBits));
    case ComPort::SetParity:
        return QByteArray(1, char(line.parity));
    case ComPort::SetStopSize:
        return QByteArray(1, char(line.stopBits));
    case ComPort::SetControl:
        return QByteArray(1, char(line.flow));
    default:
        // An unknown command gives an empty value, which the callers below never request.
        return {};
    }
}

// Builds commands in the fixed order baud, data size, parity, stop size, control. With a previous
// line, an unchanged setting is skipped, so identical lines give an empty list; with no previous
// line all five are sent.
QList<QByteArray> ComLineCommands(const ComLine &line, const ComLine *previous) {
    QList<QByteArray> out;
    for (const quint8 command : {ComPort::SetBaudRate, ComPort::SetDataSize, ComPort::SetParity,
                                 ComPort::SetStopSize, ComPort::SetControl}) {
        const QByteArray value = ComLineValue(line, command);
        if (previous && ComLineValue(*previous, command) == value)
            continue;
        out.append(ComPortCommand(command, value));
    }
    return out;
}

QList<TelnetEvent> TTelnetParser::Feed(const QByteArray &chunk) {
    QList<TelnetEvent> events;
    QByteArray data;
    // Pending data is emitted before each event, so the Data and event order matches the stream.
    // Data is flushed at the end of every call, and only the parser state carries over to the next
    // chunk.
    const auto flushData = [&events, &data] {
        if (data.isEmpty())
            return;
        TelnetEvent e;
        e.kind = TelnetEvent::Data;
        e.bytes = data;
        events.append(e);
        data.clear();
    };
    data.reserve(chunk.size());
    for (const char c : chunk) {
        const quint8 b = quint8(c);
        switch (m_state) {
        case Normal:
            if (b == Telnet::Iac)
                m_state = SawIac;
            else
                data.append(c);
            break;
        case SawIac:
            // IAC IAC stands for one literal data byte of the IAC value.
            if (b == Telnet::Iac) {
                data.append(c);
                m_state = Normal;
            } else if (b == Telnet::Sb) {
                m_sub.clear();
                m_state = InSub;
            } else if (b == Telnet::Will || b == Telnet::Wont || b == Telnet::Do ||
                       b == Telnet::Dont) {
                m_verb = b;
                m_state = SawVerb;
            } else {
                flushData();
                TelnetEvent e;
                e.kind = TelnetEvent::Command;
                e.verb = b;
                events.append(e);
                m_state = Normal;
            }
            break;
        case SawVerb: {
            // The byte after WILL, WONT, DO or DONT is the option, which completes the three-byte
            // negotiation.
            flushData();
            TelnetEvent e;
            e.kind = TelnetEvent::Negotiate;
            e.verb = m_verb;
            e.option = b;
            events.append(e);
            m_state = Normal;
            break;
        }
        case InSub:
            if (b == Telnet::Iac)
                m_state = InSubIac;
            else if (m_sub.size() < MaxSubnegotiation)
                m_sub.append(c);
            break;
        case InSubIac:
            if (b == Telnet::Se) {
                flushData();
                TelnetEvent e;
                e.kind = TelnetEvent::Subnegotiation;
                e.bytes = m_sub;
                // bytes keeps the option code as its first byte, and option repeats it; an empty
                // subnegotiation leaves option at its default.
                if (!m_sub.isEmpty())
                    e.option = quint8(m_sub.at(0));
                // A subnegotiation that reached 512 bytes is discarded whole, while 511 bytes
                // still produce an event.
                if (m_sub.size() < MaxSubnegotiation)
                    events.append(e);
                m_sub.clear();
                m_state = Normal;
            } else {
                // IAC IAC inside: one 0xFF of the value; anything else is taken as it is.
                if (m_sub.size() < MaxSubnegotiation)
                    m_sub.append(c);
                m_state = InSub;
            }
            break;
        }
    }
    flushData();
    return events;
}
