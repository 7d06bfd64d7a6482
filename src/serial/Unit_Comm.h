#pragma once
// TComPort: the serial port of the configuration cable.
//
// A device answers with a frame and then falls silent; the receiver cannot tell frames apart
// any other way than by that silence. The port therefore hands on what it receives in chunks:
// the bytes that arrived until the line had been idle for 50 ms. The chunks are cut on a thread
// of the port's own, by the time the bytes arrive, so that a window thread that is busy does not
// join two answers into one chunk; each chunk is then delivered on the owner's thread, in order,
// as ChunkReceived.
//
// Writes go the same way in the other direction: Write hands the bytes to the port's thread and
// returns at once; Written (or WriteFailed) comes back on the owner's thread once the line took
// them, in the order of the writes and before any chunk received after that.
//
// Fixed settings: no parity, 8 data bits, 1 stop bit, no flow control, DTR and RTS asserted
// (a pseudo-terminal cannot set them; that is not an error). Only the name and the rate
// change from one open to the next.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QThread;
class ComPortWorker;

// The line-idle time that ends a chunk.
inline constexpr int ComIdleMs = 50;
// The rate used when the rate text is not a number.
inline constexpr qint32 ComDefaultRate = 9600;

// Where the port list comes from besides the system (the program fills it from N6_PORTS and
// N6_EXTRA_PORTS).
struct ComPortSources {
    // True: `ports` replaces the system's list, even when empty (tests and the demo must never
    // write to a real port of the machine).
    bool replaceSystemList = false;
    QStringList ports;
    // Added after the list: pseudo-terminals are not reported by the system.
    QStringList extraPorts;
};

// The serial ports of this computer by name, in the order the system reports them (or
// `sources.ports` instead), followed by `sources.extraPorts`. Not sorted, not checked for
// duplicates; empty when there is none.
QStringList GetComPortList(const ComPortSources &sources);

// A rate text as a decimal number; ComDefaultRate when it is not one (or not above zero).
qint32 ComRateFromText(const QString &text);

class TComPort : public QObject {
    Q_OBJECT
public:
    explicit TComPort(QObject *parent = nullptr);
    ~TComPort() override;

    // (Re)opens `name` at `rate`. False with the system's reason (no such port, permission
    // denied, in use) when it cannot be opened or configured; the port is closed then.
    bool Open(const QString &name, qint32 rate, QString *reason = nullptr);
    // Closes the port (nothing when it is closed). Chunks not yet delivered are dropped.
    void Close();
    bool IsOpen() const { return m_open; }
    // Hands the bytes to the port's thread without waiting for them to be written: Written or
    // WriteFailed follows. False, and no signal, when the port is closed.
    bool Write(const QByteArray &bytes);

signals:
    void OnChunkReceived(const QByteArray &chunk);
    // The open port went away (a USB adapter pulled): it is closed now; `reason` is the
    // system's word for it. Chunks received before come first.
    void OnPortLost(const QString &reason);
    // The bytes of one Write went to the line, or the port refused them. Nothing of a write is
    // reported once the port was closed (or lost) after it.
    void OnWritten(const QByteArray &bytes);
    void OnWriteFailed(const QByteArray &bytes);

private:
    void HandleChunk(const QByteArray &bytes, quint64 session);
    void HandleLost(const QString &reason, quint64 session);
    void HandleWritten(const QByteArray &bytes, quint64 session);
    void HandleWriteFailed(const QByteArray &bytes, quint64 session);

    QThread *m_thread = nullptr;
    ComPortWorker *m_worker = nullptr;
    bool m_open = false;
    quint64 m_session = 0;
};
