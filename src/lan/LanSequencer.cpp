#include "LanSequencer.h"

#include "Unit_Udp.h"

#include <Pauses.h>
#include <Unit_Public.h>

TLanSequencer::TLanSequencer(TUdpSvr &udp, int answerTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_udp(udp)
    , m_answerTimeoutMs(answerTimeoutMs) {
    // A coarse timer may fire up to 5 % early; a block must never reach the device sooner
    // than its pause after the previous one.
    m_pause.setTimerType(Qt::PreciseTimer);
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &TLanSequencer::SendNext);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &TLanSequencer::CheckDeadline);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(ReadQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &TLanSequencer::Finish);
}

bool TLanSequencer::Begin(const WriteSequence &seq, TLanOpKind kind) {
    if (m_running || seq.steps.isEmpty())
        return false;
    m_seq = seq;
    m_running = true;
    m_next = 0;
    m_outcome = TLanOutcome();
    m_outcome.kind = kind;
    m_outcome.images = m_seq.images;
    m_sentAt.clear();
    m_clock.start();
    SendNext();
    return true;
}

bool TLanSequencer::StartWrite(const WriteSequence &seq) {
    return Begin(seq, TLanOpKind::Write);
}

bool TLanSequencer::StartRead(const LanTarget &target, quint16 port, const QByteArray &user,
                              const QByteArray &password, const TLastImages &images) {
    return Begin(BuildCommand("read", target, port, cmdRead, user, password, images),
                 TLanOpKind::Read);
}

void TLanSequencer::SendNext() {
    if (!m_running)
        return;
    // The timer fired early (it should not): wait for the rest of the pause.
    const qint64 waited = m_clock.elapsed() - m_pauseFrom;
    if (m_next > 0 && waited < m_pauseMs) {
        m_pause.start(int(m_pauseMs - waited));
        return;
    }
    while (m_next < m_seq.steps.size()) {
        const int index = m_next++;
        const WriteStep &step = m_seq.steps.at(index);
        SendWriteStep(m_udp, step);
        m_sentAt.append(m_clock.elapsed());
        ++m_outcome.steps;
        emit OnStepSent(index);
        if (!m_running)
            return; // a handler ended it
        if (!m_deadline.isActive())
            CheckDeadline();
        if (!m_running)
            return;
        const int pause = ScaledPause(step.pauseAfterMs);
        if (pause > 0 && m_next < m_seq.steps.size()) {
            m_pauseFrom = m_clock.elapsed();
            m_pauseMs = pause;
            m_pause.start(pause);
            return;
        }
    }
    CheckDeadline();
}

void TLanSequencer::TakeAnswer(const QByteArray &data, const DatagramClass &c) {
    if (!m_running)
        return;
    switch (c.kind) {
    case DatagramKind::Status:
        TakeCode(c);
        break;
    case DatagramKind::ParamImage:
    case DatagramKind::CloudImage:
    case DatagramKind::HeartRegImage:
    case DatagramKind::HttpdImage:
    case DatagramKind::ModbusInfo:
        if (m_outcome.kind == TLanOpKind::Read)
            TakeImage(data, c);
        break;
    default:
        break;
    }
}

void TLanSequencer::TakeCode(const DatagramClass &c) {
    switch (c.status) {
    case stAck:
    case stPswdErr:
    case stOtherErr:
    case stCheckErr:
        break;
    default:
        return;
    }
    if (m_outcome.answers.size() >= m_sentAt.size())
        return; // nothing of ours is waiting for an answer
    m_outcome.answers.append(TLanAnswer{c.status, c.statusText});
    if (c.status == stAck)
        ++m_outcome.acknowledged;
    else
        ++m_outcome.refused;
    // A read is answered by images; a code reply to it is a refusal that ends it.
    if (m_outcome.kind == TLanOpKind::Read) {
        Finish();
        return;
    }
    CheckDeadline();
}

void TLanSequencer::TakeImage(const QByteArray &data, const DatagramClass &c) {
    TLanOutcome &o = m_outcome;
    o.images.Keep(data);
    switch (c.kind) {
    case DatagramKind::ParamImage:
        o.hasParam = true;
        o.base = c.base;
        o.port = c.port;
        break;
    case DatagramKind::CloudImage:
        o.hasCloud = true;
        o.cloud = c.cloud;
        break;
    case DatagramKind::HeartRegImage:
        o.hasHeartReg = true;
        break;
    case DatagramKind::HttpdImage:
        o.hasHttpd = true;
        o.url = c.url;
        o.header = c.header;
        break;
    case DatagramKind::ModbusInfo:
        o.modbus = c.modbus;
        o.modbusLength = c.modbusLength;
        if (o.hasParam) {
            Finish();
            return;
        }
        break;
    default:
        break;
    }
    if (o.hasParam)
        m_quiet.start();
}

// Arms the deadline of the oldest unanswered step, reports it when it has passed, and ends the
// operation when everything is sent and answered (or the last step's answer is late).
void TLanSequencer::CheckDeadline() {
    if (!m_running)
        return;
    const int answered = m_outcome.kind == TLanOpKind::Read && m_outcome.hasParam
                             ? int(m_sentAt.size())
                             : int(m_outcome.answers.size());
    const bool allSent = m_next >= m_seq.steps.size();
    if (m_outcome.kind == TLanOpKind::Write && allSent && answered >= m_sentAt.size()) {
        Finish();
        return;
    }
    if (answered >= m_sentAt.size()) {
        m_deadline.stop(); // everything sent so far is answered; the next send re-arms
        return;
    }
    const qint64 due = m_sentAt.at(answered) + m_answerTimeoutMs;
    const qint64 now = m_clock.elapsed();
    if (now < due) {
        m_deadline.start(int(due - now));
        return;
    }
    if (!m_outcome.late) {
        m_outcome.late = true;
        emit OnNoAnswer(answered);
        if (!m_running)
            return;
    }
    // Late answers are not waited for again step by step: the operation ends once the last
    // step's answer time is over.
    const qint64 lastDue = m_sentAt.last() + m_answerTimeoutMs;
    if (allSent && now >= lastDue) {
        Finish();
        return;
    }
    if (allSent)
        m_deadline.start(int(lastDue - now));
    else
        m_deadline.stop(); // the next send checks again
}

void TLanSequencer::Stop() {
    if (m_running)
        Finish();
}

void TLanSequencer::Finish() {
    if (!m_running)
        return;
    m_running = false;
    m_pause.stop();
    m_deadline.stop();
    m_quiet.stop();
    emit OnFinished(m_outcome);
}
