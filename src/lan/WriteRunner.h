#pragma once
// TWriteRunner: sends a write sequence (WriteSequence.h) without blocking its thread, and
// follows the device's code replies to it.
//
// The bytes and their order are those of RunWriteSequence; the 500 ms between two blocks is
// waited for on a precise timer instead of a blocking sleep, so the window keeps handling
// events (and logs every answer as it arrives) while a save runs. A block is never sent earlier
// than its pause after the previous one.
//
// Answers: every block and the closing command of a Z2 or Z3 write is answered by one code
// reply ("K", "P", "E") or a checksum complaint. The replies carry no MAC, so they are counted
// in order: the n-th answer that arrives while the runner runs answers the n-th step sent. A
// step whose answer has not arrived AnswerTimeoutMs after it was sent is late: noAnswer() is
// emitted once (at the first late step) and the sequence goes on unchanged, so a device that
// answers slowly still gets every block. finished() comes when every step is answered, or
// AnswerTimeoutMs after the last step was sent.
//
// A single command (restart, reset) is a sequence of one step.

#include "LanSequencer.h"
#include "WriteSequence.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class TUdpSvr;

struct WriteOutcome {
    int steps = 0;        // steps sent
    int acknowledged = 0; // answered "K"
    int refused = 0;      // answered "P", "E" or with a checksum complaint
    int unanswered() const { return steps - acknowledged - refused; }
    bool ok() const { return steps > 0 && acknowledged == steps; }
};

class TWriteRunner : public QObject {
    Q_OBJECT
public:
    explicit TWriteRunner(TUdpSvr &udp, QObject *parent = nullptr);

    // Stores seq.images into LastImages and sends the first step at once. False (nothing
    // sent) while a sequence runs or when it has no steps.
    bool start(const WriteSequence &seq);
    bool isRunning() const { return m_running; }
    // Ends the run now: nothing more is sent, and finished() reports what was counted. For an
    // answer that every later step would meet as well (the credentials were refused).
    void stop();
    // The steps of the running (or last) sequence.
    const WriteSequence &sequence() const { return m_seq; }

signals:
    // Step `index` went out (its OnDataSent has been raised).
    void stepSent(int index);
    // The first step whose answer is AnswerTimeoutMs late.
    void noAnswer(int index);
    void finished(const WriteOutcome &outcome);

private:
    void sendNext();
    void onStatus(int code);
    void checkDeadline();
    void finish();

    TUdpSvr &m_udp;
    WriteSequence m_seq;
    bool m_running = false;
    bool m_lateReported = false;
    int m_next = 0;
    int m_answers = 0;
    WriteOutcome m_outcome;
    QList<qint64> m_sentAt; // ms on m_clock, per step sent
    QElapsedTimer m_clock;
    qint64 m_pauseFrom = 0; // when the current pause started
    int m_pauseMs = 0;
    QTimer m_pause;
    QTimer m_deadline;
};
