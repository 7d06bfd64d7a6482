#pragma once
// The Com Port Control side of a device's TCP server (its RFC 2217 option on). A connection
// whose first byte is IAC is a Telnet stream; any other first byte makes it a plain byte stream
// for good (a data debug window or a terminal without the option keeps its 0xFF bytes). On a
// Telnet stream the device agrees to the option (and to binary and no go-aheads), refuses every
// other option, applies each line setting it is sent to its serial port and answers with the
// value it now uses (a value of 0 asks without changing), and passes the data on with 0xFF
// undoubled. No sockets here: SimData feeds it.

#include <TelnetCodec.h>

#include <QByteArray>
#include <QStringList>

#include <bitset>

class SimComPort {
public:
    explicit SimComPort(const ComLine &line);

    // Takes what arrived on the connection. `data` gets the payload for the serial line,
    // `answers` the device's replies to negotiation and settings (to send before the echo),
    // `remarks` one text per change of the line settings.
    void Take(const QByteArray &wire, QByteArray &data, QByteArray &answers, QStringList &remarks);
    const ComLine &Line() const { return m_line; }
    // Decides the connection's kind from the first bytes received (once); true: Telnet.
    bool IsTelnet(const QByteArray &firstBytes);

private:
    void Negotiate(quint8 verb, quint8 option, QByteArray &answers);
    void Apply(const QByteArray &sub, QByteArray &answers, QStringList &remarks);

    enum class Kind { Undecided, Telnet, Plain } m_kind = Kind::Undecided;
    TTelnetParser m_parser;
    ComLine m_line;
    std::bitset<256> m_will, m_do; // what the device said WILL / DO to
};
