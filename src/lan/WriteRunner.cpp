#include "WriteRunner.h"

#include "Unit_Udp.h"

#include <Pauses.h>
#include <Unit_Public.h>

TWriteRunner::TWriteRunner(TUdpSvr &udp, QObject *parent)
    : QObject(parent)
    , m_udp(udp) {
    // A coarse timer may fire up to 5 % early; a block must never reach the device sooner
    // than its pause after the previous one.
    m_pause.setTimerType(Qt::PreciseTimer);
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &TWriteRunner::sendNext);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &TWriteRunner::checkDeadline);
    connect(&m_udp, &TUdpSvr::OnStatus, this,
            [this](int code, const QString &) { onStatus(code); });
}

bool TWriteRunner::start(const WriteSequence &seq) {
    if (m_running || seq.steps.isEmpty())
        return false;
    m_seq = seq;
    m_running = true;
    m_lateReported = false;
    m_next = 0;
    m_answers = 0;
    m_outcome = WriteOutcome();
    m_sentAt.clear();
    m_clock.start();
    LastImages = m_seq.images;
    sendNext();
    return true;
}

void TWriteRunner::sendNext() {
    if (!m_running)
        return;
    // The timer fired early (it should not): wait for the rest of the pause.
    const qint64 waited = m_clock.elapsed() - m_pauseFrom;
    if (m_next > 0 && waited < m_pauseMs) {
        m_pause.start(int(m_pauseMs - waited));
        return;
    }
    // Steps without a pause after them go out back to back, as in the blocking sequencer.
    while (m_next < m_seq.steps.size()) {
        const int index = m_next++;
        const WriteStep &step = m_seq.steps.at(index);
        SendWriteStep(m_udp, step);
        m_sentAt.append(m_clock.elapsed());
        ++m_outcome.steps;
        emit stepSent(index);
        if (!m_running)
            return; // a handler ended it
        if (!m_deadline.isActive())
            checkDeadline();
        const int pause = ScaledPause(step.pauseAfterMs);
        if (pause > 0 && m_next < m_seq.steps.size()) {
            m_pauseFrom = m_clock.elapsed();
            m_pauseMs = pause;
            m_pause.start(pause);
            return;
        }
    }
    checkDeadline();
}

void TWriteRunner::onStatus(int code) {
    if (!m_running)
        return;
    switch (code) {
    case stAck:
    case stPswdErr:
    case stOtherErr:
    case stCheckErr:
        break;
    default:
        return;
    }
    if (m_answers >= m_sentAt.size())
        return; // nothing of ours is waiting for an answer
    if (code == stAck)
        ++m_outcome.acknowledged;
    else
        ++m_outcome.refused;
    ++m_answers;
    checkDeadline();
}

// Arms the deadline of the oldest unanswered step, reports it when it has passed, and ends the
// run when everything is sent and answered (or the last step's answer is late).
void TWriteRunner::checkDeadline() {
    if (!m_running)
        return;
    const bool allSent = m_next >= m_seq.steps.size();
    if (allSent && m_answers >= m_sentAt.size()) {
        finish();
        return;
    }
    if (m_answers >= m_sentAt.size()) {
        m_deadline.stop(); // everything sent so far is answered; the next send re-arms
        return;
    }
    const qint64 due = m_sentAt.at(m_answers) + AnswerTimeoutMs;
    const qint64 now = m_clock.elapsed();
    if (now < due) {
        m_deadline.start(int(due - now));
        return;
    }
    if (!m_lateReported) {
        m_lateReported = true;
        emit noAnswer(m_answers);
        if (!m_running)
            return;
    }
    // Late answers are not waited for again step by step: the run ends once the last step's
    // answer time is over.
    const qint64 lastDue = m_sentAt.last() + AnswerTimeoutMs;
    if (allSent && now >= lastDue) {
        finish();
        return;
    }
    if (allSent)
        m_deadline.start(int(lastDue - now));
    else
        m_deadline.stop(); // the next send checks again
}

void TWriteRunner::stop() {
    if (m_running)
        finish();
}

void TWriteRunner::finish() {
    m_running = false;
    m_pause.stop();
    m_deadline.stop();
    emit finished(m_outcome);
}
