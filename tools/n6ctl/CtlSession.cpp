/*
 * Gives n6ctl a blocking view of the asynchronous LAN layer: a TUdpSvr for searches and a
 * TDeviceOperations for reads and writes. Each call starts work, then runs a local QEventLoop
 * until a condition, an operation's finished signal or a timeout ends it, so callers get plain
 * results. Search collects replies into m_found through the OnDevFound handler. Reads and writes
 * feed their outcome back into the readout, and successful ones keep the images they received in
 * m_images.
 */
#include "CtlSession.h"

#include <FleetLan.h>

#include <LanPackets.h>
#include <Unit_ProFun.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

QByteArray HexDigits(const QString &mac) {
    // Upper-casing and dropping spaces make "aa bb cc dd ee ff" compare equal to "AABBCCDDEEFF".
    QByteArray out = mac.toLatin1().toUpper();
    out.replace(' ', "");
    return out;
}

QList<CtlAnswer> AnswersOf(const TLanOutcome &outcome) {
    QList<CtlAnswer> answers;
    for (const TLanAnswer &a : outcome.answers)
        answers << CtlAnswer{a.status, a.text};
    return answers;
}

} // namespace

QString CtlAnswer::Word() const {
    return LanAnswerWord(TLanAnswer{status, text});
}

CtlSession::CtlSession(const TLanOptions &lan, const QByteArray &user, const QByteArray &password)
    : m_user(user)
    , m_password(password)
    , m_udp(lan) {
    connect(&m_udp, &TUdpSvr::OnDevFound, this,
            [this](const QString &ip, const QByteArray &name, const QString &mac,
                   const QString &version, int model, int bindIndex, const QString &source) {
                // Each found device is paired with the last entry of SearchReplies as it stands
                // when this signal is handled.
                m_found << DeviceFromSearch(
                    ip, name, mac, version, model, bindIndex, source,
                    m_udp.SearchReplies().value(m_udp.SearchReplies().size() - 1));
            });
    connect(&m_udp, &TUdpSvr::OnStatus, this, [this](int code, const QString &) {
        // A port already in use makes Search report failure even when SearchDevices returned OK.
        if (code == stPortInUse)
            m_portInUse = true;
    });
    connect(&m_udp, &TUdpSvr::OnDatagramsDropped, this,
            [this](int, qint64 count) { m_dropped += count; });
}

// The loop polls `done` every 10 ms. The return value is done() at the end, so a condition met
// just as the time runs out still counts as true.
bool CtlSession::WaitFor(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    // If the condition already holds, no loop runs at all.
    if (done())
        return true;
    tick.start();
    loop.exec();
    return done();
}

// Runs the event loop until the operation reports its end.
TLanOutcome CtlSession::RunOp(TLanSequencer *op) {
    std::optional<TLanOutcome> outcome;
    if (!op)
        return TLanOutcome();
    QEventLoop loop;
    const QMetaObject::Connection c = connect(&m_ops, &TDeviceOperations::OnOpFinished, &loop,
                                              [&](TLanSequencer *done, const TLanOutcome &o) {
                                                  // Other operations finishing on the shared m_ops are
                                                  // ignored.
                                                  if (done != op)
                                                      return;
                                                  outcome = o;
                                                  loop.quit();
                                              });
    // An operation that is no longer pending runs no loop, and the result is an empty TLanOutcome.
    if (m_ops.IsPending(op))
        loop.exec();
    disconnect(c);
    return outcome.value_or(TLanOutcome());
}

bool CtlSession::Search(int timeoutMs, const QByteArray &stopAtMac, QList<DeviceReadout> &devices) {
    // The state is reset first, so each search reports only its own replies, port state and drop
    // count.
    m_found.clear();
    m_portInUse = false;
    m_dropped = 0;
    if (m_udp.SearchDevices() != srOK || m_portInUse)
        return false;
    WaitFor(
        [&] {
            // With no MAC to stop at, the wait always runs the full timeout.
            if (stopAtMac.isEmpty())
                return false;
            for (const DeviceReadout &d : std::as_const(m_found))
                if (HexDigits(d.mac) == stopAtMac)
                    return true;
            return false;
        },
        timeoutMs);
    m_udp.FlushDropReports();
    devices = m_found;
    return true;
}

CtlSession::ReadResult CtlSession::Read(DeviceReadout &dev, int timeoutMs, QString &deviceError) {
    // A Z1 device takes its record without any LAN operation, and the result is always Ok.
    if (dev.model == ModelZ1) {
        TakeZ1Record(dev);
        return ReadResult::Ok;
    }
    const TLanOutcome o = RunOp(StartRead(dev, timeoutMs));
    const ReadResult result = TakeReadOutcome(dev, o, deviceError);
    // Images are kept only from a successful read.
    if (result == ReadResult::Ok)
        m_images = o.images;
    return result;
}

QList<CtlSession::ReadResult> CtlSession::ReadAll(QList<DeviceReadout> &devices, int timeoutMs,
                                                  QStringList &deviceErrors) {
    // Every slot starts as Ok. Z1 devices and reads that cannot start fill their slot at once.
    QList<ReadResult> results(devices.size(), ReadResult::Ok);
    deviceErrors = QStringList(devices.size(), QString());
    // Outcomes by operation: one may end before its start call has returned.
    QHash<const TLanSequencer *, TLanOutcome> ended;
    QEventLoop loop;
    QList<TLanSequencer *> started(devices.size(), nullptr);
    // A device whose read did not start (null) counts as ended.
    const auto allEnded = [&] {
        return std::all_of(started.begin(), started.end(),
                           [&](TLanSequencer *op) { return !op || ended.contains(op); });
    };
    const QMetaObject::Connection c = connect(&m_ops, &TDeviceOperations::OnOpFinished, &loop,
                                              [&](TLanSequencer *done, const TLanOutcome &o) {
                                                  ended.insert(done, o);
                                                  if (allEnded())
                                                      loop.quit();
                                              });
    for (int i = 0; i < devices.size(); ++i) {
        DeviceReadout &dev = devices[i];
        if (dev.model == ModelZ1) {
            results[i] = Read(dev, timeoutMs, deviceErrors[i]);
            continue;
        }
        // All reads are started before any waiting, so they run at the same time and a single loop
        // collects their outcomes.
        started[i] = StartRead(dev, timeoutMs);
        if (!started[i])
            results[i] = ReadResult::Timeout;
    }
    // If every read ended during its start call, the loop is skipped.
    if (!allEnded())
        loop.exec();
    disconnect(c);
    for (int i = 0; i < devices.size(); ++i)
        if (started[i])
            results[i] = TakeReadOutcome(devices[i], ended.value(started[i]), deviceErrors[i]);
    return results;
}

TLanSequencer *CtlSession::StartRead(const DeviceReadout &dev, int timeoutMs) {
    return m_ops.Read(dev.sourceAddress, DeviceTarget(dev), DeviceCommandPort(dev), m_user,
                      m_password, timeoutMs);
}

QList<CtlAnswer> CtlSession::RunWrite(const DeviceReadout &dev, const WriteSequence &seq,
                                      int timeoutMs) {
    const TLanOutcome o = RunOp(m_ops.Write(dev.sourceAddress, seq, timeoutMs));
    // Images are kept only from a write outcome that ran at least one step.
    if (o.kind == TLanOpKind::Write && o.steps > 0)
        m_images = o.images;
    return AnswersOf(o);
}
