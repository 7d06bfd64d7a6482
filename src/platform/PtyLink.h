#pragma once
// The local end of a mapped serial port: a pseudo-terminal whose slave an application opens as
// its serial device (through a symbolic link the user names), and whose master the bridge reads
// and writes. Where the kernel offers it, the master runs in packet mode with extended
// processing (TIOCPKT + EXTPROC): each change of the slave's settings then arrives as a status
// packet between the data. Elsewhere the caller polls PtyReadLine. Windows has no
// pseudo-terminals of this kind: PtyLinkSupported() is false and OpenPtyLink fails cleanly.

#include <QByteArray>
#include <QString>

// The line settings an application set on the slave, as far as a pseudo-terminal keeps them.
// A Linux pty forces 8 data bits and clears the parity-enable bit whatever the application
// asks, so `dataBits` reads 8 and even parity looks like none; odd, mark and space survive
// (their second bit is kept). A pty that keeps the bits shows them as they are.
struct PtyLine {
    enum class Parity { NoneOrEven, Even, Odd, Mark, Space };
    enum class Flow { None, XonXoff, Hardware };
    int baud = 0;
    int dataBits = 8;
    Parity parity = Parity::NoneOrEven;
    int stopBits = 1;
    Flow flow = Flow::None;
    bool operator==(const PtyLine &o) const {
        return baud == o.baud && dataBits == o.dataBits && parity == o.parity &&
               stopBits == o.stopBits && flow == o.flow;
    }
    bool operator!=(const PtyLine &o) const { return !(*this == o); }
};

struct PtyEnds {
    int master = -1;   // non-blocking, close-on-exec
    int slave = -1;    // kept open by us: the master never hangs up when the application closes
    QString slavePath; // /dev/pts/N
    bool packetMode = false; // settings changes arrive as status packets (else: poll)
};

// True where OpenPtyLink can work.
bool PtyLinkSupported();

// Opens a pseudo-terminal for a mapping: the slave raw (8 bits, no echo) at `baud` (9600 when
// the system has no such rate), the master non-blocking, packet mode with extended processing
// switched on where available.
bool OpenPtyLink(PtyEnds &ends, int baud, QString &error);
void ClosePtyLink(PtyEnds &ends);

// One read of the master. Returns the bytes read (`data`), or sets `settingsChanged` when the
// read was a status packet saying the slave's settings changed. 0 bytes and no flag: nothing to
// read now. -1: the pseudo-terminal failed (`error`).
qint64 PtyRead(const PtyEnds &ends, QByteArray &data, bool &settingsChanged, QString &error);
// Writes what the master takes now; returns the count (0 when it is full), -1 on failure.
qint64 PtyWrite(const PtyEnds &ends, const char *data, qint64 size, QString &error);
// The slave's current settings. In packet mode an application that cleared extended processing
// gets it set again here, so that its next change is reported too.
bool PtyReadLine(const PtyEnds &ends, PtyLine &line);

// Makes `link` a symbolic link to `target`. An existing symbolic link is replaced; any other
// file there is left alone and the call fails with `error` saying why.
bool MakePtySymlink(const QString &target, const QString &link, QString &error);
// Removes `link` when it still is a symbolic link to `target` (another mapping may own it now).
void RemovePtySymlink(const QString &target, const QString &link);
