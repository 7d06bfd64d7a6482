/*
 * Keeps the state of repeated device searches and drives them on timers. TDeviceWatch stores each
 * device under a MAC key, with its last sighting and miss count, and turns the devices heard in
 * each round into appeared, changed, returned and vanished events. TSearchWatch opens a round on
 * each interval tick and collects the endpoint's search replies only while that round is open. It
 * closes the round on the round timer or the next tick, then emits the resulting events before
 * OnRoundDone.
 */
#include "DeviceWatch.h"

#include <QDateTime>
#include <QTimer>

namespace {

// Only letters and digits are kept, upper-cased, so "aa:bb:cc:00:11:22" and "AA-BB-CC-00-11-22"
// give the same key.
QByteArray MacKey(const QString &mac) {
    QByteArray key;
    for (const QChar c : mac)
        if (c.isLetterOrNumber())
            key.append(char(c.toUpper().toLatin1()));
    return key;
}

} // namespace

void TDeviceWatch::Seed(const QList<WatchDevice> &devices, qint64 nowMs) {
    for (const WatchDevice &d : devices) {
        const QByteArray key = MacKey(d.mac);
        if (m_known.contains(key))
            continue;
        // Seeded devices start with no misses and count as last seen now; they produce no Appeared
        // event.
        m_known.insert(key, Known{d, nowMs, 0, false});
        m_order << key;
    }
}

QList<WatchEvent> TDeviceWatch::EndRound(const QList<WatchDevice> &seen, qint64 nowMs) {
    QList<WatchEvent> events;
    QList<QByteArray> found;
    for (const WatchDevice &d : seen) {
        const QByteArray key = MacKey(d.mac);
        if (found.contains(key))
            continue; // heard twice in one round (two bindings): the first answer counts
        found << key;
        auto it = m_known.find(key);
        if (it == m_known.end()) {
            m_known.insert(key, Known{d, nowMs, 0, false});
            m_order << key;
            events << WatchEvent{WatchEvent::Appeared, d, QString(), QString(), nowMs};
            continue;
        }
        Known &k = it.value();
        // A returning device whose address or version moved meanwhile gets both Returned and
        // Changed in the same round.
        if (k.vanished)
            events << WatchEvent{WatchEvent::Returned, d, k.device.ip, k.device.version, nowMs};
        if (k.device.ip != d.ip || k.device.version != d.version)
            events << WatchEvent{WatchEvent::Changed, d, k.device.ip, k.device.version, nowMs};
        k.device = d;
        k.lastSeenMs = nowMs;
        k.misses = 0;
        k.vanished = false;
    }
    for (const QByteArray &key : std::as_const(m_order)) {
        if (found.contains(key))
            continue;
        Known &k = m_known[key];
        if (k.vanished)
            continue;
        // With MissesToVanish = 2, a device missing from two rounds in a row vanishes on the
        // second. The event carries the time it was last found, and later rounds skip the device
        // until it answers again.
        if (++k.misses >= MissesToVanish) {
            k.vanished = true;
            events << WatchEvent{WatchEvent::Vanished, k.device, QString(), QString(),
                                 k.lastSeenMs};
        }
    }
    return events;
}

bool TDeviceWatch::IsVanished(const QString &mac) const {
    const auto it = m_known.constFind(MacKey(mac));
    return it != m_known.constEnd() && it->vanished;
}

TSearchWatch::TSearchWatch(TUdpSvr &udp, QObject *parent)
    : QObject(parent)
    , m_udp(udp)
    , m_interval(new QTimer(this))
    , m_round(new QTimer(this)) {
    m_interval->setTimerType(Qt::PreciseTimer);
    connect(m_interval, &QTimer::timeout, this, &TSearchWatch::Tick);
    m_round->setSingleShot(true);
    connect(m_round, &QTimer::timeout, this, &TSearchWatch::CloseRound);
    connect(&m_udp, &TUdpSvr::OnDevFound, this,
            [this](const QString &ip, const QByteArray &name, const QString &mac,
                   const QString &version, int model, int bindIndex, const QString &source) {
                // Replies that arrive while no round is open, such as answers to another search,
                // are ignored.
                if (m_roundOpen)
                    m_found << WatchDevice{ip, name, mac, version, model, bindIndex, source};
            });
}

void TSearchWatch::SetInterval(int ms) {
    // An interval under 100 ms is raised to 100 ms.
    m_intervalMs = qMax(100, ms);
    m_interval->setInterval(m_intervalMs);
}

void TSearchWatch::Start(const QList<WatchDevice> &seed) {
    m_watch.Clear();
    m_watch.Seed(seed, QDateTime::currentMSecsSinceEpoch());
    m_running = true;
    m_interval->start(m_intervalMs);
    Tick();
}

void TSearchWatch::Stop() {
    m_running = false;
    m_interval->stop();
    m_round->stop();
    m_roundOpen = false;
    m_found.clear();
}

void TSearchWatch::Reseed(const QList<WatchDevice> &seed) {
    m_round->stop();
    m_roundOpen = false;
    m_found.clear();
    m_watch.Clear();
    m_watch.Seed(seed, QDateTime::currentMSecsSinceEpoch());
}

void TSearchWatch::Tick() {
    // A round still open at the next tick is closed first, so its replies are counted before the
    // new round clears m_found.
    if (m_roundOpen)
        CloseRound();
    if (!m_running || (m_mayRun && !m_mayRun()))
        return; // skipped: neither sent nor counted as missed
    m_found.clear();
    m_roundOpen = true;
    // A round lasts at most one interval; with the defaults, min(1500, 5000) gives 1500 ms.
    m_round->start(qMin(m_roundMs, m_intervalMs));
    if (m_udp.SearchDevices() != srOK) {
        // A failed send cancels the round, so no device is counted as missed for a search that
        // never went out.
        m_round->stop();
        m_roundOpen = false;
    }
}

void TSearchWatch::CloseRound() {
    if (!m_roundOpen)
        return;
    m_round->stop();
    m_roundOpen = false;
    // The list is copied and cleared before anything is emitted, so handlers see a closed round.
    const QList<WatchDevice> found = m_found;
    m_found.clear();
    for (const WatchEvent &e : m_watch.EndRound(found, QDateTime::currentMSecsSinceEpoch()))
        emit OnWatchEvent(e);
    emit OnRoundDone(found);
}
