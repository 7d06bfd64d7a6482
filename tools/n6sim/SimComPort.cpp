/*
 * Plays the server side of a Telnet serial-port connection for one simulated line: the first bytes
 * decide once whether the peer speaks Telnet at all, Take splits wire bytes through m_parser into
 * plain data, option negotiations and com-port subnegotiations, and Apply changes m_line for the
 * set commands and queues the matching answer. Answers and log remarks are handed back to the
 * caller instead of being sent here, so the caller writes them out. Only binary, suppress go-ahead
 * and the com-port option are agreed to.
 */
#include "SimComPort.h"

namespace {

bool Supported(quint8 option) {
    return option == Telnet::Binary || option == Telnet::SuppressGoAhead ||
           option == Telnet::ComPortOption;
}

// Reads up to the first four bytes most significant first, e.g. 00 00 25 80 gives 9600; shorter
// input gives a smaller value.
quint32 BigEndian(const QByteArray &value) {
    quint32 n = 0;
    for (const char c : value.left(4))
        n = (n << 8) | quint8(c);
    return n;
}

} // namespace

SimComPort::SimComPort(const ComLine &line)
    : m_line(line) {}

// Decided once, by the first non-empty bytes: an IAC byte first means Telnet, anything else plain;
// empty input leaves it undecided and answers false.
bool SimComPort::IsTelnet(const QByteArray &firstBytes) {
    if (m_kind == Kind::Undecided && !firstBytes.isEmpty())
        m_kind = quint8(firstBytes.at(0)) == Telnet::Iac ? Kind::Telnet : Kind::Plain;
    return m_kind == Kind::Telnet;
}

void SimComPort::Take(const QByteArray &wire, QByteArray &data, QByteArray &answers,
                      QStringList &remarks) {
    for (const TelnetEvent &e : m_parser.Feed(wire)) {
        switch (e.kind) {
        case TelnetEvent::Data:
            data += e.bytes;
            break;
        case TelnetEvent::Negotiate:
            Negotiate(e.verb, e.option, answers);
            break;
        case TelnetEvent::Subnegotiation:
            if (e.option == Telnet::ComPortOption)
                Apply(e.bytes.mid(1), answers, remarks);
            break;
        case TelnetEvent::Command:
            break;
        }
    }
}

// Each supported option is agreed to only once, so a repeated Will or Do gets no answer and the
// two sides cannot bounce acknowledgements forever. Unsupported options are refused every time,
// and Wont and Dont get no answer.
void SimComPort::Negotiate(quint8 verb, quint8 option, QByteArray &answers) {
    switch (verb) {
    case Telnet::Will:
        if (!Supported(option)) {
            answers += Negotiation(Telnet::Dont, option);
        } else if (!m_do.test(option)) {
            m_do.set(option);
            answers += Negotiation(Telnet::Do, option);
        }
        break;
    case Telnet::Do:
        if (!Supported(option)) {
            answers += Negotiation(Telnet::Wont, option);
        } else if (!m_will.test(option)) {
            m_will.set(option);
            answers += Negotiation(Telnet::Will, option);
        }
        break;
    default:
        break;
    }
}

void SimComPort::Apply(const QByteArray &sub, QByteArray &answers, QStringList &remarks) {
    if (sub.isEmpty())
        return;
    const quint8 command = quint8(sub.at(0));
    const QByteArray value = sub.mid(1);
    const quint8 byte = value.isEmpty() ? 0 : quint8(value.at(0));
    const ComLine before = m_line;
    QString what;
    switch (command) {
    case ComPort::SetBaudRate:
        if (value.size() != 4)
            return;
        // A rate of 0 changes nothing, but the answer still reports the current rate, so it works
        // as a query.
        if (BigEndian(value) != 0)
            m_line.baud = BigEndian(value);
        what = QStringLiteral("baud rate %1").arg(m_line.baud);
        break;
    case ComPort::SetDataSize:
        // Values out of range, 0 included, leave the setting as it is, and the answer reports what
        // is in effect.
        if (byte >= 5 && byte <= 8)
            m_line.dataBits = byte;
        what = QStringLiteral("data bits %1").arg(m_line.dataBits);
        break;
    case ComPort::SetParity:
        if (byte >= ComPort::ParityNone && byte <= ComPort::ParitySpace)
            m_line.parity = byte;
        what = QStringLiteral("parity %1").arg(ParityLetter(m_line.parity));
        break;
    case ComPort::SetStopSize:
        if (byte >= ComPort::StopOne && byte <= ComPort::StopOneAndHalf)
            m_line.stopBits = byte;
        what = QStringLiteral("stop bits %1").arg(m_line.stopBits);
        break;
    case ComPort::SetControl:
        // Flow control settings are kept; the signal commands (DTR, RTS, break) are answered
        // as asked, a serial line of a simulator has no such pins.
        if (byte >= ComPort::FlowNone && byte <= ComPort::FlowHardware) {
            m_line.flow = byte;
            what = QStringLiteral("flow control %1")
                       .arg(byte == ComPort::FlowHardware  ? QStringLiteral("RTS/CTS")
                            : byte == ComPort::FlowXonXoff ? QStringLiteral("XON/XOFF")
                                                           : QStringLiteral("none"));
        }
        // The answer echoes the asked value, or the current flow setting when the byte was 0; a
        // remark is made only for flow settings.
        answers += ComPortCommand(command + ComPort::ServerOffset,
                                  byte == 0 ? QByteArray(1, char(m_line.flow)) : value.left(1));
        if (!what.isEmpty())
            remarks << QStringLiteral("RFC 2217: %1 (line now %2)").arg(what, ComLineText(m_line));
        return;
    default:
        return; // masks, purge, flow suspend: nothing a simulated line needs to answer
    }
    answers += ComPortCommand(command + ComPort::ServerOffset, ComLineValue(m_line, command));
    // The unchanged suffix marks a command that left the line as it was.
    remarks << QStringLiteral("RFC 2217: %1 (line now %2)%3")
                   .arg(what, ComLineText(m_line),
                        m_line == before ? QStringLiteral(", unchanged") : QString());
}
