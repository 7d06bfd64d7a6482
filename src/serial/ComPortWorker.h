#pragma once
// The thread side of TComPort: owns the QSerialPort and cuts what arrives into chunks. Only
// TComPort uses it (Unit_Comm.cpp); every call below runs on the worker's thread.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QSerialPort;
class QTimer;

class ComPortWorker : public QObject {
    Q_OBJECT
public:
    explicit ComPortWorker(int idleMs);
    ~ComPortWorker() override;

    // Stops the port, then opens `name` at `rate`, 8N1, no flow control, DTR and RTS asserted.
    // False with the system's reason when it cannot be opened or configured. The chunks of this
    // open carry `session`.
    bool Open(const QString &name, qint32 rate, quint64 session, QString &reason);
    // Closes the port; a chunk still being gathered is dropped.
    void Close();
    // Hands the bytes to the port and pushes them out; OnWritten() or OnWriteFailed() follows, at
    // once or when the line has taken what it could not take at once (at most DrainMs later).
    void Write(const QByteArray &bytes);

signals:
    // One chunk: the bytes that arrived until the line was idle for idleMs.
    void OnChunk(const QByteArray &bytes, quint64 session);
    // The port of `session` went away while open (a USB adapter pulled, the other end of a
    // pseudo-terminal closed): it is closed already, `reason` is the system's word for it.
    void OnLost(const QString &reason, quint64 session);
    // The outcome of one Write(), in the order of the writes.
    void OnWritten(const QByteArray &bytes, quint64 session);
    void OnWriteFailed(const QByteArray &bytes, quint64 session);

private:
    void ReadAvailable();
    void Deliver();
    void HandlePortError(int error);
    void HandleDrained();

    // How long a write may wait for the line to take its bytes before it is reported written
    // anyway (they stay queued in the port and leave when the line takes them).
    static constexpr int DrainMs = 1000;

    QSerialPort *m_port = nullptr;
    QTimer *m_idle = nullptr;
    QTimer *m_drain = nullptr;
    // Writes not yet reported, in order: taken by the port (true) or refused (false) while
    // earlier ones were still draining.
    QList<QPair<QByteArray, bool>> m_draining;
    QByteArray m_pending;
    quint64 m_session = 0;
};
