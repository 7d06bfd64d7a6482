#pragma once
// Watching the network: a search repeated every few seconds, and what changed between rounds.
//
// TDeviceWatch is the bookkeeping alone (no sockets, no timers): it is told which devices each
// round found and returns the changes. TSearchWatch drives it: it sends the search on the
// endpoint every interval, gathers the replies of that round, and closes the round a moment
// later. A round is skipped (neither sent nor counted) while the owner says an operation is in
// flight, so a watch never puts a datagram between the packets of a save or a read.
//
//   appeared   a MAC not known before answers
//   changed    a known MAC answers with another address or version (one event per round)
//   vanished   a known MAC missed `MissesToVanish` rounds in a row (reported once)
//   returned   a vanished MAC answers again

#include "Unit_Udp.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// One device as a round found it.
struct WatchDevice {
    QString ip;
    QByteArray name; // GBK bytes of the reply
    QString mac;
    QString version;
    int model = 0;
    int bindIndex = 0;
    QString sourceAddress;
};

struct WatchEvent {
    enum Kind { Appeared, Changed, Vanished, Returned };
    Kind kind = Appeared;
    WatchDevice device;    // as last found (Vanished: as last seen)
    QString oldIp;         // Changed: the address before
    QString oldVersion;    // Changed: the version before
    qint64 lastSeenMs = 0; // wall clock (ms since the epoch) of the last round that found it
};

class TDeviceWatch {
public:
    static constexpr int MissesToVanish = 2;

    // Devices known before the first round (the list as it is): they are not "appeared".
    void Seed(const QList<WatchDevice> &devices, qint64 nowMs);
    // The round that found `seen` is over: the changes, in the order of `seen`, then the
    // vanished in the order they were first known.
    QList<WatchEvent> EndRound(const QList<WatchDevice> &seen, qint64 nowMs);
    void Clear() {
        m_known.clear();
        m_order.clear();
    }
    // Whether the device with this MAC is known and currently missing for two rounds.
    bool IsVanished(const QString &mac) const;

private:
    struct Known {
        WatchDevice device;
        qint64 lastSeenMs = 0;
        int misses = 0;
        bool vanished = false;
    };
    QHash<QByteArray, Known> m_known; // by MAC digits
    QList<QByteArray> m_order;
};

class TSearchWatch : public QObject {
    Q_OBJECT
public:
    explicit TSearchWatch(TUdpSvr &udp, QObject *parent = nullptr);

    // The time between two searches, and how long a round gathers replies (at most the
    // interval).
    void SetInterval(int ms);
    int Interval() const { return m_intervalMs; }
    void SetRoundTime(int ms) { m_roundMs = ms; }
    // Asked before each search: false skips the round (an operation is in flight).
    void SetMayRun(std::function<bool()> mayRun) { m_mayRun = std::move(mayRun); }

    // Starts with the first round at once; `seed` are the devices already known.
    void Start(const QList<WatchDevice> &seed);
    void Stop();
    bool IsRunning() const { return m_running; }
    // Whether the last search on the endpoint was this watch's and its round is still open.
    bool RoundOpen() const { return m_roundOpen; }
    // Forgets what is known and takes `seed` instead (the list was refilled by another search).
    void Reseed(const QList<WatchDevice> &seed);
    const TDeviceWatch &State() const { return m_watch; }

signals:
    void OnWatchEvent(const WatchEvent &event);
    // A round closed with these devices found (in the order they answered).
    void OnRoundDone(const QList<WatchDevice> &found);

private:
    void Tick();
    void CloseRound();

    TUdpSvr &m_udp;
    TDeviceWatch m_watch;
    QTimer *m_interval = nullptr;
    QTimer *m_round = nullptr;
    int m_intervalMs = 5000;
    int m_roundMs = 1500;
    std::function<bool()> m_mayRun;
    bool m_running = false;
    bool m_roundOpen = false;
    QList<WatchDevice> m_found;
};
