#include "UdpReader.h"

#include "UdpReading.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace {

// How long a wait for datagrams lasts before the thread looks at its changes and stop flag:
// the longest a destructor waits, and how long a retired socket stays open.
constexpr int RoundMs = 20;
// Every datagram is received whole, up to the 65,507 bytes UDP carries over IPv4: a smaller
// buffer would cut a long one and report it with a wrong length.
constexpr qint64 MaxDatagramSize = 65536;
// At most this many datagrams are taken from one socket before the others get their turn.
constexpr int DatagramsPerTurn = 256;

} // namespace

UdpReader::UdpReader(std::function<void()> wake, qint64 maxQueuedBytes)
    : m_wake(std::move(wake))
    , m_maxQueuedBytes(maxQueuedBytes)
    , m_buffer(size_t(MaxDatagramSize), '\0') {}

UdpReader::~UdpReader() {
    if (m_thread) {
        m_stop = true;
        {
            QMutexLocker lock(&m_mutex);
            m_changed.wakeAll();
            m_drained.wakeAll(); // a full queue waits there
        }
        m_thread->wait();
    }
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
    if (!m_thread) {
        m_thread.reset(QThread::create([this] { Run(); }));
        m_thread->setObjectName(QStringLiteral("TUdpSvr Listener"));
        m_thread->start(QThread::HighestPriority);
    }
    // Returns once the thread watches the new sockets: the caller's search goes out next, and
    // its replies must not wait in the kernel's buffer while a thread starts.
    QMutexLocker lock(&m_mutex);
    m_added.insert(m_added.end(), sources.begin(), sources.end());
    m_changed.wakeAll();
    while (!m_added.empty())
        m_taken.wait(&m_mutex);
    return true;
}

void UdpReader::Remove(quint64 token) {
    QMutexLocker lock(&m_mutex);
    m_removed.push_back(token);
    m_changed.wakeAll();
}

std::vector<ReceivedDatagram> UdpReader::Take() {
    QMutexLocker lock(&m_mutex);
    m_wakePending = false;
    m_queuedBytes = 0;
    m_drained.wakeAll();
    return std::exchange(m_queue, {});
}

// Takes what Add and Remove asked for; closes the duplicates of removed bindings.
void UdpReader::ApplyChanges(std::vector<Source> &sources) {
    std::vector<Source> added;
    std::vector<quint64> removed;
    {
        QMutexLocker lock(&m_mutex);
        while (!m_stop && sources.empty() && m_added.empty() && m_removed.empty())
            m_changed.wait(&m_mutex);
        added.swap(m_added);
        removed.swap(m_removed);
        m_taken.wakeAll();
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

// Reads what waits on one socket, at most DatagramsPerTurn; true when it read the socket empty.
// `lastArrivedNs` gets the arrival time of the last datagram read.
bool UdpReader::ReadSource(Source &source, std::vector<ReceivedDatagram> &out,
                           qint64 &lastArrivedNs) {
    QHostAddress peer;
    quint16 peerPort = 0;
    qint64 arrivedNs = 0;
    bool empty = false;
    int read = 0;
    for (; read < DatagramsPerTurn; ++read) {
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

// Queues, oldest first, what of `held` arrived before `before` (all of it when no arrival times
// are known); keeps the rest.
void UdpReader::Release(std::vector<ReceivedDatagram> &held, qint64 before) {
    std::stable_sort(held.begin(), held.end(),
                     [](const ReceivedDatagram &a, const ReceivedDatagram &b) {
                         return a.arrivedNs < b.arrivedNs;
                     });
    const auto end =
        std::partition_point(held.begin(), held.end(),
                             [before](const ReceivedDatagram &d) { return d.arrivedNs < before; });
    if (end == held.begin())
        return;
    bool wake = false;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = held.begin(); it != end; ++it)
            m_queuedBytes += it->data.size() + BytesPerDatagram;
        std::move(held.begin(), end, std::back_inserter(m_queue));
        wake = !m_wakePending;
        m_wakePending = true;
    }
    held.erase(held.begin(), end);
    if (wake)
        m_wake();
}

// True when the queue is full: then it has waited a round for the owner to take it.
bool UdpReader::WaitWhileFull() {
    QMutexLocker lock(&m_mutex);
    if (m_queuedBytes < m_maxQueuedBytes)
        return false;
    m_drained.wait(&m_mutex, RoundMs);
    return true;
}

void UdpReader::Run() {
    m_precedence = PreferThisReadingThread();
    std::vector<Source> sources;
    std::vector<qintptr> descriptors;
    std::vector<char> readable;
    // Read but not queued yet: a socket read earlier in the round may since have received an
    // older datagram than these.
    std::vector<ReceivedDatagram> held;
    while (!m_stop) {
        ApplyChanges(sources);
        if (m_stop)
            break;
        if (WaitWhileFull())
            continue;
        descriptors.clear();
        for (const Source &s : sources)
            descriptors.push_back(s.descriptor);
        if (!WaitReadable(descriptors, held.empty() ? RoundMs : 0, readable)) {
            QThread::msleep(RoundMs); // not expected; keeps a failing wait from spinning
            continue;
        }
        if (std::find(readable.begin(), readable.end(), 1) == readable.end()) {
            // Every socket was empty: nothing older than what is held is still unread.
            Release(held, std::numeric_limits<qint64>::max());
            continue;
        }
        // Whatever arrived before this moment is read in this round: every socket is read
        // (one poll did not see may have been written to since), each until it is empty or
        // its turn is over, and then only the datagrams left in it are newer than the last
        // one read from it.
        const qint64 now = ArrivalClockNowNs(); // 0: arrival times are not known here
        qint64 before = now > 0 ? now : std::numeric_limits<qint64>::max();
        for (Source &source : sources) {
            qint64 lastArrivedNs = 0;
            if (!ReadSource(source, held, lastArrivedNs) && lastArrivedNs > 0)
                before = std::min(before, lastArrivedNs);
        }
        Release(held, before);
    }
    for (const Source &s : sources)
        CloseSocketDescriptor(s.descriptor);
}
