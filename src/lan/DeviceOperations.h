#pragma once
// TDeviceOperations: the LAN operations (read, write, restart, reset) of many devices on one
// endpoint, each device's in its own TLanSequencer.
//
// A device is known by its source address: the address its datagrams come from, learned from
// the peer address of its search reply (OnDevFound's `sourceAddress`), which is not always the
// address the reply names. The endpoint's code replies carry no MAC, so each answer is routed
// by its source address to the operation running for that address. Operations for different
// addresses run at the same time, each with its own spacing; operations for one address (devices
// that share it, as factory-new devices usually do, or one device asked twice) queue and run one
// after another, since their answers cannot be told apart. An operation queued under an empty
// source address takes the answers of every address no other running operation waits on.
//
// The signals relay those of the operations, naming the operation; an operation is deleted
// (deleteLater) after its OnOpFinished, and the next one queued for its address starts then.
//
//     TDeviceOperations ops(udp);
//     connect(&ops, &TDeviceOperations::OnOpFinished, ..., [](TLanSequencer *op,
//             const TLanOutcome &outcome) { ... });
//     TLanSequencer *op = ops.Write(device.sourceAddress, BuildZ2Write(in));

#include "LanSequencer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>

class TUdpSvr;

class TDeviceOperations : public QObject {
    Q_OBJECT
public:
    explicit TDeviceOperations(TUdpSvr &udp, QObject *parent = nullptr);
    ~TDeviceOperations() override;

    // Queue a write (or a one-step command from BuildCommand) or a read for the device at
    // `sourceAddress`; it starts at once when nothing runs for that address. Returns the
    // operation (owned here), or nullptr for a sequence without steps.
    TLanSequencer *Write(const QString &sourceAddress, const WriteSequence &seq,
                         int answerTimeoutMs = AnswerTimeoutMs);
    TLanSequencer *Read(const QString &sourceAddress, const LanTarget &target, quint16 port,
                        const QByteArray &user, const QByteArray &password,
                        int answerTimeoutMs = AnswerTimeoutMs);

    // Whether an operation runs or waits for `sourceAddress`; whether any does.
    bool IsBusy(const QString &sourceAddress) const;
    bool IsIdle() const;
    // Whether `op` runs or waits (false once it reported OnOpFinished).
    bool IsPending(const TLanSequencer *op) const;
    // Ends every operation: the queued ones are dropped unreported, the running ones report
    // what they counted.
    void StopAll();

signals:
    void OnOpStarted(TLanSequencer *op);
    void OnOpStepSent(TLanSequencer *op, int index);
    void OnOpNoAnswer(TLanSequencer *op, int index);
    void OnOpFinished(TLanSequencer *op, const TLanOutcome &outcome);

private:
    struct Pending {
        TLanSequencer *op = nullptr;
        TLanOpKind kind = TLanOpKind::Write;
        WriteSequence seq;
        LanTarget target;
        quint16 port = 0;
        QByteArray user, password;
    };

    TLanSequencer *Enqueue(const QString &sourceAddress, Pending pending);
    void StartNext(const QString &sourceAddress);
    void Route(const QString &peerAddress, const QByteArray &data, const DatagramClass &c);
    void Finished(const QString &sourceAddress, TLanSequencer *op, const TLanOutcome &outcome);

    TUdpSvr &m_udp;
    QHash<QString, TLanSequencer *> m_running;    // by source address
    QHash<QString, std::deque<Pending>> m_queued; // by source address, in order
};
