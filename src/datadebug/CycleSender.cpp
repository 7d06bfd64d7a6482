#include "CycleSender.h"

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 NsPerMs = 1000000;

} // namespace

bool ParseIntervalMs(const QString &text, int *ms) {
    const QString digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 10)
        return false;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value > std::numeric_limits<int>::max())
        return false;
    *ms = int(value);
    return true;
}

TCycleSender::TCycleSender(QObject *parent)
    : QObject(parent) {
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TCycleSender::Fire);
}

void TCycleSender::SetRowSource(RowSource source, int rowCount) {
    m_rows = std::move(source);
    m_rowCount = std::max(0, rowCount);
}

void TCycleSender::SetIntervalSource(IntervalSource source) {
    m_intervalSource = std::move(source);
}

bool TCycleSender::ReadInterval(const QString &text, int *ms) {
    if (ParseIntervalMs(text, ms))
        return true;
    emit IntervalRefused(text.trimmed());
    return false;
}

bool TCycleSender::Start(const QString &interval) {
    if (m_running)
        return true;
    int ms = 0;
    if (interval.trimmed().isEmpty() || !ReadInterval(interval, &ms))
        return false;
    m_running = true;
    m_period = qint64(ms) * NsPerMs;
    // Stopped and started again from a SendRow receiver: the pass simply goes on.
    if (!m_sending) {
        const qint64 first = std::max(Now(), m_notBefore);
        m_gridStart = first;
        // Replaces the wait of a stopped pass for its last delay, which ends at m_notBefore.
        Arm(first, Next::NewPass);
    }
    emit OnRunningChanged(true);
    return true;
}

void TCycleSender::Stop() {
    if (!m_running)
        return;
    m_running = false;
    // A pass in a row's delay ends when the delay does; a pause or a pending start just ends.
    if (!m_sending && m_next == Next::NewPass)
        m_timer.stop();
    emit OnRunningChanged(false);
}

void TCycleSender::Arm(qint64 deadline, Next next) {
    m_deadline = deadline;
    m_next = next;
    // Whole milliseconds of the remaining time; the fraction left when the timer fires is
    // spun off through the event loop (Fire re-arms with 0).
    const qint64 remaining = deadline - Now();
    const qint64 ms = remaining <= 0 ? 0 : remaining / NsPerMs;
    m_timer.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

void TCycleSender::Fire() {
    if (Now() < m_deadline) {
        Arm(m_deadline, m_next);
        return;
    }
    if (m_next == Next::NewPass) {
        if (m_running)
            BeginPass();
    } else if (m_running) {
        RunRows();
    } else {
        EndPass();
    }
}

void TCycleSender::BeginPass() {
    m_passStart = m_deadline;
    m_cursor = m_deadline;
    m_index = 0;
    RunRows();
}

void TCycleSender::RunRows() {
    while (m_index < m_rowCount && m_rows) {
        const int index = m_index++;
        const TCmdRow row = m_rows(index);
        if (!row.choose)
            continue;
        m_sending = true;
        emit OnSendRow(index);
        m_sending = false;
        const qint64 delay = qint64(DelayMs(row.delay)) * NsPerMs;
        m_cursor = Now() + delay;
        m_notBefore = m_cursor;
        if (delay > 0) {
            Arm(m_cursor, Next::Continue);
            return;
        }
        if (!m_running)
            break;
    }
    EndPass();
}

void TCycleSender::EndPass() {
    if (!m_running || m_period == 0) {
        // Stopped, or the single pass of interval 0 (the sender stays running until stopped).
        m_timer.stop();
        emit OnPassFinished();
        return;
    }
    int ms = int(m_period / NsPerMs);
    if (m_intervalSource && !ReadInterval(m_intervalSource(), &ms)) {
        Stop();
        emit OnPassFinished();
        return;
    }
    const qint64 pauseEnd = m_cursor + qint64(ms) * NsPerMs;
    // The pass timer's next expiry after this pass began.
    const qint64 nextExpiry = m_gridStart + ((m_passStart - m_gridStart) / m_period + 1) * m_period;
    Arm(std::max(pauseEnd, nextExpiry), Next::NewPass);
    emit OnPassFinished();
}
