/*
 * Gives the fleet code one LAN endpoint: a TUdpSvr for searches and raw Z1 images, and a
 * TDeviceOperations for reads and writes. Search replies become DeviceReadout values through
 * OnFound. Each read or write yields a sequencer pointer, and its callback is paired with the
 * outcome by that pointer through m_done and m_early, whichever of Track and Finished comes first;
 * callbacks for outcomes that arrived early run queued.
 */
#include "FleetLan.h"

#include <Unit_ProFun.h>
#include <Z1Block.h>

#include <utility>

DeviceReadout DeviceFromSearch(const QString &ip, const QByteArray &name, const QString &mac,
                               const QString &version, int model, int bindIndex,
                               const QString &sourceAddress, const QByteArray &reply) {
    DeviceReadout d;
    d.ip = ip;
    d.name = name;
    d.mac = mac;
    d.version = version;
    d.model = model;
    d.bindIndex = bindIndex;
    d.sourceAddress = sourceAddress;
    d.searchReply = reply;
    return d;
}

TFleetLan::TFleetLan(const TLanOptions &options, QObject *parent)
    : QObject(parent)
    , m_udp(options) {
    connect(&m_udp, &TUdpSvr::OnDevFound, this,
            [this](const QString &ip, const QByteArray &name, const QString &mac,
                   const QString &version, int model, int bindIndex, const QString &source) {
                // The reply attached is the last entry of SearchReplies(), or an empty array when
                // the list is empty.
                emit OnFound(DeviceFromSearch(
                    ip, name, mac, version, model, bindIndex, source,
                    m_udp.SearchReplies().value(m_udp.SearchReplies().size() - 1)));
            });
    // Only stPortInUse matters: Search clears the flag first and fails if it is set by the time
    // SearchDevices returns.
    connect(&m_udp, &TUdpSvr::OnStatus, this, [this](int code, const QString &) {
        if (code == stPortInUse)
            m_portInUse = true;
    });
    connect(&m_ops, &TDeviceOperations::OnOpFinished, this, &TFleetLan::Finished);
}

TFleetLan::~TFleetLan() {
    // m_ops's signals are cut first, so no outcome reaches Finished while this object is being
    // destroyed.
    disconnect(&m_ops, nullptr, this, nullptr);
}

bool TFleetLan::Search() {
    m_portInUse = false;
    return m_udp.SearchDevices() == srOK && !m_portInUse;
}

void TFleetLan::Read(const DeviceReadout &dev, const QByteArray &user, const QByteArray &password,
                     int answerTimeoutMs, ReadDone done) {
    TLanSequencer *op = m_ops.Read(dev.sourceAddress, DeviceTarget(dev), DeviceCommandPort(dev),
                                   user, password, answerTimeoutMs);
    Track(op, [dev, done = std::move(done)](const TLanOutcome &o) {
        DeviceReadout read = dev;
        QString deviceError;
        const DeviceReadResult result = TakeReadOutcome(read, o, deviceError);
        done(result, read, o.images, deviceError);
    });
}

void TFleetLan::Write(const DeviceReadout &dev, const WriteSequence &seq, int answerTimeoutMs,
                      WriteDone done) {
    TLanSequencer *op = m_ops.Write(dev.sourceAddress, seq, answerTimeoutMs);
    // The callback still runs queued, never inside Write, as it would for a tracked operation.
    if (!op) { // no step: it ends as it began
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(TLanOutcome()); }, Qt::QueuedConnection);
        return;
    }
    Track(op, std::move(done));
}

bool TFleetLan::WriteZ1(const DeviceReadout &dev, QString &error) {
    QByteArray image;
    // A ConvertError while encoding becomes `error` and nothing is sent; true means the image was
    // sent, not that the device answered.
    try {
        image = Z1NetImage(dev.mac.toLatin1(), EncodeZ1Image(dev.z1));
    } catch (const ConvertError &e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
    m_udp.SendDevRaw(dev.bindIndex, image);
    return true;
}

void TFleetLan::Track(TLanSequencer *op, std::function<void(const TLanOutcome &)> done) {
    const auto early = m_early.find(op);
    // When Finished already stored this operation's outcome, the callback gets it on the next
    // event loop pass.
    if (early == m_early.end()) {
        m_done.insert(op, std::move(done));
        return;
    }
    const TLanOutcome outcome = early.value();
    m_early.erase(early);
    QMetaObject::invokeMethod(
        this, [outcome, done = std::move(done)] { done(outcome); }, Qt::QueuedConnection);
}

void TFleetLan::Finished(TLanSequencer *op, const TLanOutcome &outcome) {
    const auto it = m_done.find(op);
    // No callback yet: the outcome waits in m_early for Track.
    if (it == m_done.end()) {
        m_early.insert(op, outcome);
        return;
    }
    // The callback is moved out and its entry erased before it runs, so the map no longer holds it
    // if the callback starts another operation.
    const std::function<void(const TLanOutcome &)> done = std::move(it.value());
    m_done.erase(it);
    done(outcome);
}
