#pragma once
// The simulator's stdout: the always-printed lines ("serial ...", "ready") and, with --log, one
// line per datagram or serial frame and "# ..." remarks. LAN and serial traffic share one clock.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

// Prints `line` and a newline on stdout and flushes (tests read it through a pipe).
void PrintLine(const QByteArray &line);

class SimLog {
public:
    explicit SimLog(bool enabled);

    bool Enabled() const { return m_enabled; }
    // Milliseconds since start, the <ms> of the traffic lines.
    qint64 Elapsed() const { return m_clock.elapsed(); }
    // "# <text>" (with --log only).
    void Remark(const QString &text);
    // "<ms> <direction> <peer> <local> <length> <HEX>" (with --log only); `peer` is
    // "<address>:<port>" for a datagram and "com<k>:0" for the serial device k.
    void Traffic(const char *direction, const QByteArray &peer, quint16 local,
                 const QByteArray &data);

private:
    bool m_enabled;
    QElapsedTimer m_clock;
};
