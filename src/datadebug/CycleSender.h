#pragma once
// TCycleSender: cyclic sending of the chosen command rows, on the owner's thread.
//
//   Start ──> pass: rows 0..49 in order; each chosen row: OnSendRow(i), then its delay ──>
//             pause of the interval ──> next pass ... until Stop
//
// Rules kept from the window's cyclic sending:
// - The rows and the interval are read when they are needed (each row as the pass reaches it,
//   the interval again after each pass), so edits made while cycling count from then on.
// - An interval of 0 sends one pass; the sender then stays running (the caption "Stop send")
//   until stopped.
// - Stop ends the pass after the row it is on and that row's delay: no row is sent after Stop.
//   A new start waits for that delay to end too.
// - The passes run on a timer with the period of the starting interval: a pass starts after
//   the pause that follows the previous one, but never before the next expiry of that timer, so
//   lowering the interval while cycling takes effect at the next start.
//
// Timing: every wait is a deadline on a monotonic clock, anchored at the moment the previous
// row was actually sent (a delay counts from its row's send, a pause from the end of the last
// delay), served by a precise single-shot timer and finished by a short spin for the last
// fraction of a millisecond. Waits are thus never shorter than asked, and lateness does not
// pile up over passes.

#include "CmdListFile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The interval box's text as milliseconds: blanks around it ignored, decimal digits only,
// 0..2147483647. False for anything else (an empty text included).
bool ParseIntervalMs(const QString &text, int *ms);

class TCycleSender : public QObject {
    Q_OBJECT
public:
    using RowSource = std::function<TCmdRow(int index)>;
    using IntervalSource = std::function<QString()>;

    explicit TCycleSender(QObject *parent = nullptr);

    // Where the rows come from (the window's rows, read live): called with 0..rowCount-1.
    void SetRowSource(RowSource source, int rowCount = CmdRowCount);
    // The interval box, read after each pass; without one the starting interval stays.
    void SetIntervalSource(IntervalSource source);

    // Cycle send. An empty interval: nothing happens (false). An interval that is not a number:
    // IntervalRefused and false. Otherwise the first pass starts at once (or when the delay of a
    // pass stopped just before ends) and the result is true; already running: true.
    bool Start(const QString &interval);
    // Stop send; nothing when not running.
    void Stop();
    bool Running() const { return m_running; }
    // A pass, a delay or a pause is under way; false once nothing more can be sent without a
    // new Start (after Stop and the delay it waits for, or after the single pass of interval 0).
    bool Busy() const { return m_sending || m_timer.isActive(); }

signals:
    // The owner sends row `index` now (its SendCmd). It may call Stop from here.
    void OnSendRow(int index);
    void OnRunningChanged(bool running);
    // A pass ended: after its last row and that row's delay, or after a stop.
    void OnPassFinished();
    // The interval (blanks around it removed) is not a number of milliseconds; an empty text
    // is one only when the interval box is read after a pass.
    void IntervalRefused(const QString &interval);

private:
    enum class Next { NewPass, Continue };

    qint64 Now() const { return m_clock.nsecsElapsed(); }
    void Arm(qint64 deadline, Next next);
    void Fire();
    void BeginPass();
    void RunRows();
    void EndPass();
    bool ReadInterval(const QString &text, int *ms);

    RowSource m_rows;
    int m_rowCount = CmdRowCount;
    IntervalSource m_intervalSource;

    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_deadline = 0; // when the armed wait ends (ns on m_clock)
    Next m_next = Next::NewPass;
    qint64 m_cursor = 0;    // where the schedule stands: the last send plus the waits after it
    qint64 m_notBefore = 0; // the end of the last sent row's delay
    qint64 m_gridStart = 0; // the pass timer's first expiry
    qint64 m_period = 0;    // its period (the starting interval), ns
    qint64 m_passStart = 0;
    int m_index = 0; // the next row of the running pass
    bool m_running = false;
    bool m_sending = false;
};
