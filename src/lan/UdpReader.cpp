#include "UdpReader.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace {

// Only where no wake-up can be opened (the system is out of descriptors): how often the thread
// then looks at its changes and stop flag.
constexpr int RoundMs = 20;
// Every datagram is received whole, up to the 65,507 bytes UDP carries over IPv4: a smaller
// buffer would cut a long one and report it with a wrong length.
constexpr qint64 MaxDatagramSize = 65536;
// At most this many datagrams are taken from one socket before the others get their turn.
constexpr int DatagramsPerTurn = 256;

qint64 CountedBytes(const ReceivedDatagram &d) {
    return d.data.size() + UdpReader::BytesPerDatagram;
}

} // namespace

UdpReader::UdpReader(std::function<void()> wake, qint64 maxQueuedBytes)
    : m_wake(std::move(wake))
    , m_maxQueuedBytes(maxQueuedBytes)
    , m_buffer(size_t(MaxDatagramSize), '\0') {}

UdpReader::~UdpReader() {
    if (m_thread) {
        m_stop = true;
        SignalWakeUp(m_wakeUp);
        m_thread->wait();
    }
    CloseWakeUp(m_wakeUp);
    for (const Source &s : m_added)
        CloseSocketDescriptor(s.descriptor);
}

bool UdpReader::Add(quint64 token, const QList<qintptr> &descriptors,
                    const std::vector<qintptr> &adopted) {
    std::vector<Source> sources;
    for (qintptr descriptor : descriptors) {
        const qintptr copy = DuplicateSocket(descriptor);
        if (copy < 0) {
            for (const Source &s : sources)
                CloseSocketDescriptor(s.descriptor);
            for (qintptr d : adopted)
                CloseSocketDescriptor(d);
            return false;
        }
        StampArrivals(copy);
        sources.push_back(Source{token, copy, SocketDropCount(copy)});
    }
    for (qintptr descriptor : adopted)
        sources.push_back(Source{token, descriptor, SocketDropCount(descriptor)});
    {
        QMutexLocker lock(&m_mutex);
        m_added.insert(m_added.end(), sources.begin(), sources.end());
    }
    if (!m_thread) {
        // Opened here rather than in the constructor: on Windows the wake-up is a socket, and
        // the sockets layer is started once the owner has bound its first socket.
        m_wakeUp = OpenWakeUp();
        m_thread.reset(QThread::create([this] { Run(); }));
        m_thread->setObjectName(QStringLiteral("TUdpSvr Listener"));
        m_thread->start(QThread::HighestPriority);
    } else {
        SignalWakeUp(m_wakeUp);
    }
    return true;
}

void UdpReader::Remove(quint64 token) {
    {
        QMutexLocker lock(&m_mutex);
        m_removed.push_back(token);
    }
    SignalWakeUp(m_wakeUp);
}

std::vector<ReceivedDatagram> UdpReader::Take() {
    bool room = false;
    std::vector<ReceivedDatagram> taken;
    {
        QMutexLocker lock(&m_mutex);
        m_wakePending = false;
        m_queuedBytes = 0;
        room = std::exchange(m_waitingForRoom, false);
        taken = std::exchange(m_queue, {});
    }
    if (room)
        SignalWakeUp(m_wakeUp);
    return taken;
}

// Takes what Add and Remove asked for; closes the duplicates of removed bindings. Added before
// removed: a binding removed right after it was added is gone at once.
void UdpReader::ApplyChanges(std::vector<Source> &sources) {
    std::vector<Source> added;
    std::vector<quint64> removed;
    {
        QMutexLocker lock(&m_mutex);
        added.swap(m_added);
        removed.swap(m_removed);
    }
    sources.insert(sources.end(), added.begin(), added.end());
    for (quint64 token : removed) {
        for (const Source &s : sources)
            if (s.token == token)
                CloseSocketDescriptor(s.descriptor);
        sources.erase(std::remove_if(sources.begin(), sources.end(),
                                     [token](const Source &s) { return s.token == token; }),
                      sources.end());
    }
}

// Reads what waits on one socket, at most DatagramsPerTurn, and beyond the first one no more
// than `budget` bytes (which it lowers); true when it read the socket empty. `lastArrivedNs`
// gets the arrival stamp of the last datagram read, `newestNs` the latest of all stamps read.
bool UdpReader::ReadSource(Source &source, std::vector<ReceivedDatagram> &out, qint64 &budget,
                           qint64 &lastArrivedNs, qint64 &newestNs) {
    QHostAddress peer;
    quint16 peerPort = 0;
    qint64 arrivedNs = 0;
    bool empty = false;
    int read = 0;
    // At least one a turn, so that every socket that holds datagrams has told how far it has
    // been read, and the held ones can be released.
    for (; read < DatagramsPerTurn && (read == 0 || budget > 0); ++read) {
        const qint64 size = ReceiveDatagramNow(source.descriptor, m_buffer.data(),
                                               qint64(m_buffer.size()), peer, peerPort, arrivedNs);
        if (size < 0) {
            empty = true;
            break;
        }
        if (peer != m_lastPeer) { // a burst mostly comes from few peers: one text each
            m_lastPeer = peer;
            m_lastPeerText = peer.toString();
        }
        ReceivedDatagram d;
        d.token = source.token;
        d.data = QByteArray(m_buffer.data(), qsizetype(size));
        d.peerAddress = m_lastPeerText;
        d.peerPort = peerPort;
        d.arrivedNs = arrivedNs;
        lastArrivedNs = arrivedNs;
        newestNs = std::max(newestNs, arrivedNs);
        budget -= CountedBytes(d);
        out.push_back(std::move(d));
    }
    // Read after the datagrams, so that a drop that made room for them is already counted; and
    // only when there were datagrams: the kernel drops only into a full socket, whose datagrams
    // this or a later round reads (every socket is read each round, most of them empty).
    if (read > 0 && source.drops >= 0) {
        const qint64 now = SocketDropCount(source.descriptor);
        if (now >= 0 && now != source.drops) {
            ReceivedDatagram report;
            report.token = source.token;
            report.dropped = quint32(now) - quint32(source.drops); // the counter wraps at 2^32
            out.push_back(std::move(report));
            source.drops = now;
        }
    }
    return empty;
}

// Queues, oldest first, what of `held` arrived no later than `upTo`; keeps the rest.
void UdpReader::Release(std::vector<ReceivedDatagram> &held, qint64 &heldBytes, qint64 upTo) {
    std::stable_sort(held.begin(), held.end(),
                     [](const ReceivedDatagram &a, const ReceivedDatagram &b) {
                         return a.arrivedNs < b.arrivedNs;
                     });
    const auto end =
        std::partition_point(held.begin(), held.end(),
                             [upTo](const ReceivedDatagram &d) { return d.arrivedNs <= upTo; });
    if (end == held.begin())
        return;
    qint64 bytes = 0;
    for (auto it = held.begin(); it != end; ++it)
        bytes += CountedBytes(*it);
    bool wake = false;
    {
        QMutexLocker lock(&m_mutex);
        m_queuedBytes += bytes;
        std::move(held.begin(), end, std::back_inserter(m_queue));
        wake = !m_wakePending;
        m_wakePending = true;
    }
    heldBytes -= bytes;
    held.erase(held.begin(), end);
    if (wake)
        m_wake();
}

// When what is queued and held together has reached the limit: sleeps until the owner takes
// the queue (or asks something else) and returns true. Held datagrams alone never block the
// thread: with an empty queue nobody would take anything, so they are queued as they are.
bool UdpReader::WaitForRoom(std::vector<ReceivedDatagram> &held, qint64 &heldBytes) {
    {
        QMutexLocker lock(&m_mutex);
        if (m_queuedBytes + heldBytes < m_maxQueuedBytes)
            return false;
        if (m_queuedBytes > 0) {
            m_waitingForRoom = true;
            lock.unlock();
            std::vector<char> readable;
            if (m_wakeUp.IsOpen()) {
                if (WaitReadable({m_wakeUp.waitEnd}, -1, readable))
                    ClearWakeUp(m_wakeUp);
            } else {
                QThread::msleep(RoundMs);
            }
            return true;
        }
    }
    Release(held, heldBytes, std::numeric_limits<qint64>::max());
    return true;
}

void UdpReader::Run() {
    m_precedence = PreferThisReadingThread();
    std::vector<Source> sources;
    std::vector<qintptr> descriptors;
    std::vector<char> readable;
    // Read but not queued yet: another socket may still hold an older datagram than these.
    std::vector<ReceivedDatagram> held;
    qint64 heldBytes = 0;
    // The latest arrival stamp read so far; 0 while the platform stamps none.
    qint64 newestNs = 0;
    while (!m_stop) {
        ApplyChanges(sources);
        if (m_stop)
            break;
        if (WaitForRoom(held, heldBytes))
            continue;
        descriptors.clear();
        for (const Source &s : sources)
            descriptors.push_back(s.descriptor);
        if (m_wakeUp.IsOpen())
            descriptors.push_back(m_wakeUp.waitEnd);
        const int sleepMs = !held.empty() ? 0 : m_wakeUp.IsOpen() ? -1 : RoundMs;
        if (!WaitReadable(descriptors, sleepMs, readable)) {
            QThread::msleep(RoundMs); // not expected; keeps a failing wait from spinning
            continue;
        }
        if (m_wakeUp.IsOpen() && readable.back()) {
            // Cleared before the changes are looked at: one asked for after this wakes again.
            ClearWakeUp(m_wakeUp);
            readable.back() = 0;
            if (std::find(readable.begin(), readable.end(), 1) == readable.end())
                continue;
        }
        if (std::find(readable.begin(), readable.end(), 1) == readable.end()) {
            // Every socket was empty at once: nothing older than what is held is still unread.
            Release(held, heldBytes, std::numeric_limits<qint64>::max());
            continue;
        }
        // Every socket is read (one the wait did not see may have been written to since), each
        // until it is empty, its turn is over or the limit is reached. What a socket receives
        // later arrives after the last datagram read from it and, if it was read empty, after
        // every datagram read before that moment; the held datagrams that arrived before all of
        // those bounds are complete and go to the queue. Only arrival stamps are compared, with
        // each other: a step of the system clock delays nothing.
        qint64 budget;
        {
            QMutexLocker lock(&m_mutex);
            budget = m_maxQueuedBytes - m_queuedBytes - heldBytes;
        }
        const size_t before = held.size();
        qint64 upTo = std::numeric_limits<qint64>::max();
        for (Source &source : sources) {
            qint64 lastArrivedNs = 0;
            upTo = std::min(upTo, ReadSource(source, held, budget, lastArrivedNs, newestNs)
                                      ? newestNs
                                      : lastArrivedNs);
        }
        for (size_t i = before; i < held.size(); ++i)
            heldBytes += CountedBytes(held[i]);
        if (newestNs == 0)
            upTo = std::numeric_limits<qint64>::max(); // no stamps: the order read
        Release(held, heldBytes, upTo);
    }
    for (const Source &s : sources)
        CloseSocketDescriptor(s.descriptor);
}
