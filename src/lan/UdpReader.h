#pragma once
// UdpReader: the listener thread of TUdpSvr. It reads every binding's sockets as soon as
// datagrams arrive, so the kernel's receive buffer never fills while the owner's thread is busy
// (drawing a thousand rows, say), and queues them, in the order read, for the owner.
//
// It works on duplicates of the owner's socket descriptors (UdpReading.h): the owner keeps its
// QUdpSocket objects for binding and sending, and may close them at any moment (a handler that
// rebinds); the reader closes its duplicates itself when it next wakes. It only moves bytes: no
// classification, no signal, no Qt object is touched on its thread.
//
// The thread sleeps until a datagram arrives or the owner asks something (Add, Remove, room
// made by Take, the destructor): each of those signals a wake-up that sits in its wait, so an
// idle program's listener does not wake at all.

#include "UdpReading.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

// One datagram read for a binding, or (dropped > 0) a report that the kernel dropped that
// many datagrams addressed to it since the previous report.
struct ReceivedDatagram {
    quint64 token = 0; // the binding, as named to UdpReader::Add
    QByteArray data;
    QString peerAddress;
    quint16 peerPort = 0;
    quint32 dropped = 0;
    qint64 arrivedNs = 0; // when the kernel received it, where known (orders several sockets)
};

class UdpReader {
public:
    // The queue's limit: when the owner falls this far behind (a flood), the thread stops
    // reading until the owner has taken the queue; what the sockets cannot hold meanwhile is
    // dropped by the kernel and reported as lost, instead of memory growing without end. Each
    // datagram counts with BytesPerDatagram of bookkeeping.
    static constexpr qint64 DefaultMaxQueuedBytes = 64 * 1024 * 1024;
    static constexpr qint64 BytesPerDatagram = 128;

    // `wake` is called on the reader's thread whenever the queue turns non-empty; it must only
    // post (the owner then calls Take on its own thread).
    explicit UdpReader(std::function<void()> wake, qint64 maxQueuedBytes = DefaultMaxQueuedBytes);
    // Stops and joins the thread; closes every duplicate.
    ~UdpReader();
    UdpReader(const UdpReader &) = delete;
    UdpReader &operator=(const UdpReader &) = delete;

    // Starts reading duplicates of `descriptors` under `token` (the thread starts with the first
    // call); `adopted` are read as they are and closed by the reader (more sockets of the same
    // binding, see SpreadReceiving). Returns at once, without waiting for the thread: the
    // sockets are bound already, so what arrives before the thread watches them waits in the
    // kernel, and the duplicates keep them open even if the owner closes its own. False, and
    // nothing read (the adopted ones closed), when a descriptor cannot be duplicated.
    //
    // Datagrams of several sockets are queued in the order the kernel received them where
    // the platform tells that order (a datagram read from one socket waits until no other
    // socket can still hold an older one; the kernel's arrival stamps are compared only with
    // each other), otherwise in the order read.
    bool Add(quint64 token, const QList<qintptr> &descriptors,
             const std::vector<qintptr> &adopted = {});
    // Stops reading for `token`. What was queued for it stays queued: the owner drops it by
    // its token.
    void Remove(quint64 token);
    // Everything queued so far, oldest first. (The queue's limit counts what the thread has
    // read and still holds back for the order as well.)
    std::vector<ReceivedDatagram> Take();
    // Whether the thread runs ahead of ordinary threads (PreferThisReadingThread); false until
    // it has started.
    bool HasPrecedence() const { return m_precedence; }

private:
    struct Source {
        quint64 token = 0;
        qintptr descriptor = -1;
        qint64 drops = -1; // the kernel's count when last looked at; -1: not told
    };

    void Run();
    bool WaitForRoom(std::vector<ReceivedDatagram> &held, qint64 &heldBytes);
    void ApplyChanges(std::vector<Source> &sources);
    bool ReadSource(Source &source, std::vector<ReceivedDatagram> &out, qint64 &budget,
                    qint64 &lastArrivedNs, qint64 &newestNs);
    void Release(std::vector<ReceivedDatagram> &held, qint64 &heldBytes, qint64 upTo);

    std::function<void()> m_wake;
    const qint64 m_maxQueuedBytes;
    // Used on the reader's thread only.
    std::vector<char> m_buffer;
    QHostAddress m_lastPeer;
    QString m_lastPeerText;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_precedence{false};
    WakeUp m_wakeUp; // opened with the thread; not open: the thread looks every RoundMs instead

    QMutex m_mutex; // guards everything below
    std::vector<Source> m_added;
    std::vector<quint64> m_removed;
    std::vector<ReceivedDatagram> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_wakePending = false;
    bool m_waitingForRoom = false; // the thread sleeps until Take makes room
};
