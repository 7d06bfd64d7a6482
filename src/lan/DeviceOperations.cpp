/*
 * Keeps one running TLanSequencer per source address, with a first-in, first-out queue of waiting
 * ones behind it, because answers carry no MAC and can only be routed by the address they come
 * from. Write and Read build a Pending around a new sequencer owned by this object. Enqueue relays
 * that sequencer's signals and starts it when its address is free, and Route hands each answer
 * from the endpoint to the running sequencer. Finished schedules the sequencer's deletion and
 * starts the next one queued for the same address.
 */
#include "DeviceOperations.h"

#include "Unit_Udp.h"

#include <QPointer>

#include <utility>

TDeviceOperations::TDeviceOperations(TUdpSvr &udp, QObject *parent)
    : QObject(parent)
    , m_udp(udp) {
    connect(&m_udp, &TUdpSvr::OnAnswer, this, &TDeviceOperations::Route);
}

TDeviceOperations::~TDeviceOperations() {
    m_queued.clear();
    // The running sequencers are children of this object and are deleted with it; disconnecting
    // them first keeps their signals from reaching the lambdas that call back into this object
    // while it is torn down.
    for (TLanSequencer *op : std::as_const(m_running))
        disconnect(op, nullptr, this, nullptr);
}

TLanSequencer *TDeviceOperations::Write(const QString &sourceAddress, const WriteSequence &seq,
                                        int answerTimeoutMs) {
    // Returns before any sequencer is created, so nothing is queued for an empty sequence.
    if (seq.steps.isEmpty())
        return nullptr;
    Pending p;
    p.op = new TLanSequencer(m_udp, answerTimeoutMs, this);
    p.kind = TLanOpKind::Write;
    p.seq = seq;
    return Enqueue(sourceAddress, std::move(p));
}

TLanSequencer *TDeviceOperations::Read(const QString &sourceAddress, const LanTarget &target,
                                       quint16 port, const QByteArray &user,
                                       const QByteArray &password, int answerTimeoutMs) {
    Pending p;
    p.op = new TLanSequencer(m_udp, answerTimeoutMs, this);
    p.kind = TLanOpKind::Read;
    p.target = target;
    p.port = port;
    p.user = user;
    p.password = password;
    return Enqueue(sourceAddress, std::move(p));
}

TLanSequencer *TDeviceOperations::Enqueue(const QString &sourceAddress, Pending pending) {
    TLanSequencer *op = pending.op;
    connect(op, &TLanSequencer::OnStepSent, this,
            [this, op](int index) { emit OnOpStepSent(op, index); });
    connect(op, &TLanSequencer::OnNoAnswer, this,
            [this, op](int index) { emit OnOpNoAnswer(op, index); });
    connect(op, &TLanSequencer::OnFinished, this,
            [this, op, sourceAddress](const TLanOutcome &outcome) {
                Finished(sourceAddress, op, outcome);
            });
    m_queued[sourceAddress].push_back(std::move(pending));
    if (!m_running.contains(sourceAddress))
        StartNext(sourceAddress);
    return op;
}

void TDeviceOperations::StartNext(const QString &sourceAddress) {
    auto queue = m_queued.find(sourceAddress);
    if (queue == m_queued.end())
        return;
    Pending p = std::move(queue->front());
    queue->pop_front();
    if (queue->empty())
        m_queued.erase(queue);
    m_running.insert(sourceAddress, p.op);
    // A slot connected to OnOpStarted may delete this object; the QPointer detects that and stops
    // before any member is touched.
    const QPointer<TDeviceOperations> alive(this);
    emit OnOpStarted(p.op);
    if (!alive)
        return;
    // Sends at once; a device that answers at once is routed to it from the next event.
    const bool started = p.kind == TLanOpKind::Read
                             ? p.op->StartRead(p.target, p.port, p.user, p.password)
                             : p.op->StartWrite(p.seq);
    // A start that returns false sends nothing and emits nothing, so the operation is finished
    // here. The m_running check skips this when a handler has already finished or replaced it.
    if (!started && alive && m_running.value(sourceAddress) == p.op)
        Finished(sourceAddress, p.op, p.op->Outcome()); // nothing to send: it ends as it began
}

void TDeviceOperations::Route(const QString &peerAddress, const QByteArray &data,
                              const DatagramClass &c) {
    TLanSequencer *op = m_running.value(peerAddress);
    // An answer from an address with no running operation goes to the operation running under the
    // empty address, if there is one.
    if (!op)
        op = m_running.value(QString());
    if (op)
        op->TakeAnswer(data, c);
}

void TDeviceOperations::Finished(const QString &sourceAddress, TLanSequencer *op,
                                 const TLanOutcome &outcome) {
    // The slot is cleared only while it still holds this operation, so a late finish never drops a
    // successor.
    if (m_running.value(sourceAddress) == op)
        m_running.remove(sourceAddress);
    // Deletion is deferred because this may run inside the operation's own OnFinished emission.
    op->deleteLater();
    const QPointer<TDeviceOperations> alive(this);
    emit OnOpFinished(op, outcome);
    if (alive && !m_running.contains(sourceAddress))
        StartNext(sourceAddress);
}

bool TDeviceOperations::IsBusy(const QString &sourceAddress) const {
    return m_running.contains(sourceAddress) || m_queued.contains(sourceAddress);
}

bool TDeviceOperations::IsPending(const TLanSequencer *op) const {
    for (TLanSequencer *running : m_running)
        if (running == op)
            return true;
    for (const auto &queue : m_queued)
        for (const Pending &p : queue)
            if (p.op == op)
                return true;
    return false;
}

bool TDeviceOperations::IsIdle() const {
    return m_running.isEmpty() && m_queued.isEmpty();
}

void TDeviceOperations::StopAll() {
    for (auto &queue : m_queued)
        for (Pending &p : queue)
            p.op->deleteLater();
    m_queued.clear();
    // Copied first because each Stop reaches Finished, which removes entries from m_running during
    // the loop. The queues are already empty at that point, so no next operation starts.
    const QList<TLanSequencer *> running = m_running.values();
    for (TLanSequencer *op : running)
        op->Stop();
}
