#pragma once
// TLanSequencer: one LAN operation on one device (read, write, restart, reset), without
// blocking its thread.
//
// A write (and a single command, a write of one step) sends the steps of a WriteSequence in
// order. The pause after a step (500 ms between blocks) is waited for on a precise timer and
// measured again on the sequencer's own clock before the next step leaves, so a block never
// reaches the device earlier than its pause after the previous one; steps without a pause go
// out back to back. A read sends one command (cmdRead) and gathers the images the device sends
// back (parameter, cloud, heartbeat/registration, HTTPD, Modbus) into the operation's own
// images.
//
// Answers come in through TakeAnswer, fed by whoever routes the endpoint's datagrams to this
// device (TDeviceOperations, by source address). This is the one place where answers are
// counted:
//  - write: every step is answered by one code reply ("K", "P", "E") or a checksum complaint.
//    The replies carry no MAC, so they are counted in order: the n-th answer answers the n-th
//    step sent. A step whose answer has not come AnswerTimeout after it was sent is late:
//    OnNoAnswer is emitted once (at the first late step) and the sequence goes on unchanged, so
//    a device that answers slowly still gets every block. The operation ends when every step
//    is answered, or AnswerTimeout after the last step was sent.
//  - read: ends when the Modbus reply came (the device sends it last), ReadQuietMs after the
//    last image once the parameter image is in, at a code reply (the device refused), or with
//    OnNoAnswer(0) when no parameter image came within AnswerTimeout.
// OnFinished reports the outcome once; nothing is sent after it.

#include "WriteSequence.h"

#include <DatagramClass.h>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class TUdpSvr;

// How long a step's answer may take (not scaled: a device's answer time does not shrink).
inline constexpr int AnswerTimeoutMs = 3000;
// After the parameter image, a read is complete when nothing more arrived for this long.
inline constexpr int ReadQuietMs = 300;

enum class TLanOpKind { Write, Read };

// One code reply of a device, in arrival order.
struct TLanAnswer {
    int status = 0; // stAck, stPswdErr, stOtherErr or stCheckErr
    QString text;   // stCheckErr: the sum the device expected
};

// What an operation saw. For a read, the records of the images that came (has… says which).
struct TLanOutcome {
    TLanOpKind kind = TLanOpKind::Write;
    int steps = 0;        // steps sent
    int acknowledged = 0; // answered "K"
    int refused = 0;      // answered "P", "E" or with a checksum complaint
    QList<TLanAnswer> answers;
    bool late = false; // some answer did not come in time
    // Write: the sequence's images (what was written); read: what the device sent, on top of
    // the images the read started from.
    TLastImages images;
    bool hasParam = false;
    bool hasCloud = false;
    bool hasHeartReg = false;
    bool hasHttpd = false;
    TBaseParam base;
    TPortParam port;
    TCloudParam cloud;
    QByteArray url, header;
    TModbusParam modbus;
    int modbusLength = 0; // 0: no Modbus reply

    int Unanswered() const { return steps - acknowledged - refused; }
    // A write: every step acknowledged. A read: the parameter image came and nothing refused.
    bool Ok() const {
        if (kind == TLanOpKind::Read)
            return hasParam && refused == 0;
        return steps > 0 && acknowledged == steps;
    }
};

class TLanSequencer : public QObject {
    Q_OBJECT
public:
    TLanSequencer(TUdpSvr &udp, int answerTimeoutMs = AnswerTimeoutMs, QObject *parent = nullptr);

    // Sends the first step at once. False (nothing sent) while an operation runs or when the
    // sequence has no steps.
    bool StartWrite(const WriteSequence &seq);
    // Sends cmdRead to `target` at `port` (1500 Z2, 1901 Z3); the images the device sends
    // are kept on top of `images`.
    bool StartRead(const LanTarget &target, quint16 port, const QByteArray &user,
                   const QByteArray &password, const TLastImages &images = TLastImages());
    bool IsRunning() const { return m_running; }
    TLanOpKind Kind() const { return m_outcome.kind; }
    // Ends the operation now: nothing more is sent, and OnFinished reports what was counted.
    void Stop();
    // The steps of the running (or last) operation, and what was counted so far.
    const WriteSequence &Sequence() const { return m_seq; }
    const TLanOutcome &Outcome() const { return m_outcome; }

    // A datagram from the device this operation talks to, classified. Anything but code
    // replies and images is ignored, and so is everything while the operation does not run.
    void TakeAnswer(const QByteArray &data, const DatagramClass &c);

signals:
    // Step `index` went out (its OnDataSent has been raised).
    void OnStepSent(int index);
    // The first step whose answer is late (a read: no parameter image came).
    void OnNoAnswer(int index);
    void OnFinished(const TLanOutcome &outcome);

private:
    bool Begin(const WriteSequence &seq, TLanOpKind kind);
    void SendNext();
    void TakeCode(const DatagramClass &c);
    void TakeImage(const QByteArray &data, const DatagramClass &c);
    void CheckDeadline();
    void Finish();

    TUdpSvr &m_udp;
    int m_answerTimeoutMs;
    WriteSequence m_seq;
    TLanOutcome m_outcome;
    bool m_running = false;
    int m_next = 0;
    QList<qint64> m_sentAt; // ms on m_clock, per step sent
    QElapsedTimer m_clock;
    qint64 m_pauseFrom = 0; // when the current pause started
    int m_pauseMs = 0;
    QTimer m_pause;
    QTimer m_deadline;
    QTimer m_quiet; // a read: the images have stopped coming
};
