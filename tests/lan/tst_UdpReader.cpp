// The endpoint's listener thread on its own: a flood the owner does not take stops filling the
// queue at its limit, and once the owner takes it, reading goes on with the kernel's losses
// reported, the order kept. The thread sleeps between datagrams: what the owner asks of it
// (a new binding, a removed one, the end) still reaches it.
#include <TestNet.h>
#include <UdpReader.h>
#include <UdpReading.h>

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QSet>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

class tst_UdpReader : public QObject {
    Q_OBJECT
private slots:
    void floodStopsAtTheQueueLimit();
    void bindingAddedWhileAsleep_data();
    void bindingAddedWhileAsleep();
    void removedBindingLetsGoOfItsPort();
    void stopEndsASleepingThread();
    void heldDatagramsCountAgainstTheLimit();
};

namespace {

QByteArray Numbered(quint32 number, int size) {
    QByteArray data(size, '\0');
    qToBigEndian(number, data.data());
    return data;
}

// Takes from `reader` until `count` datagrams came, or 10 s passed.
std::vector<ReceivedDatagram> TakeAtLeast(UdpReader &reader, size_t count) {
    std::vector<ReceivedDatagram> got;
    (void)QTest::qWaitFor(
        [&] {
            for (ReceivedDatagram &d : reader.Take())
                got.push_back(std::move(d));
            return got.size() >= count;
        },
        10000);
    return got;
}

} // namespace

void tst_UdpReader::floodStopsAtTheQueueLimit() {
    constexpr int Size = 1000;
    constexpr int Sent = 400;
    constexpr qint64 Limit = 32 * 1024;
    constexpr qint64 PerDatagram = Size + UdpReader::BytesPerDatagram;

    QUdpSocket target;
    QVERIFY(target.bind(TestAddress(123), 0));
    target.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1); // the least
    std::atomic<int> wakes{0};
    UdpReader reader([&wakes] { ++wakes; }, Limit);
    QVERIFY(reader.Add(7, {target.socketDescriptor()}));

    QUdpSocket peer;
    QVERIFY(peer.bind(TestAddress(124), 0));
    // Each datagram waits until the one before was read, so the kernel's small buffer never
    // overflows while the thread reads. Below the limit the thread must read every one (a
    // generous wait for a loaded machine); from there on a datagram left unread for seconds
    // means it has stopped (and if it was only slow, the queue holds the limit all the same),
    // so the rest go out at once and the kernel drops what does not fit.
    constexpr quint32 BelowLimit = quint32(Limit / PerDatagram);
    bool stalled = false;
    for (quint32 i = 0; i < quint32(Sent); ++i) {
        QByteArray data(Size, '\0');
        qToBigEndian(i, data.data());
        QCOMPARE(peer.writeDatagram(data, TestAddress(123), target.localPort()), qint64(Size));
        const QDeadlineTimer deadline(i < BelowLimit ? 20000 : 2000);
        while (!stalled && target.hasPendingDatagrams() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        stalled = stalled || target.hasPendingDatagrams();
        QVERIFY2(!stalled || i >= BelowLimit,
                 qPrintable(QStringLiteral("stopped reading below the limit, at %1").arg(i)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(wakes > 0, 10000);

    QVERIFY2(stalled, "the thread never stopped reading");

    // Nothing taken so far: the queue holds the limit and at most one round of reading (256
    // datagrams a socket) beyond it, never the whole flood.
    const std::vector<ReceivedDatagram> first = reader.Take();
    const size_t atMost = size_t(Limit / PerDatagram) + 256 + 1;
    QVERIFY2(first.size() >= size_t(Limit / PerDatagram) && first.size() <= atMost,
             qPrintable(QString::number(first.size())));

    // Taken: reading goes on; every datagram is either received or counted lost, in order.
    QList<quint32> numbers;
    qint64 dropped = 0;
    auto collect = [&](const std::vector<ReceivedDatagram> &batch) {
        for (const ReceivedDatagram &d : batch) {
            QCOMPARE(d.token, quint64(7));
            if (d.dropped > 0)
                dropped += d.dropped;
            else
                numbers << qFromBigEndian<quint32>(d.data.constData());
        }
    };
    collect(first);
    QVERIFY(QTest::qWaitFor(
        [&] {
            collect(reader.Take());
            return numbers.size() + dropped >= Sent;
        },
        20000));
    QCOMPARE(numbers.size() + dropped, qint64(Sent));
    QVERIFY(dropped > 0);
    QVERIFY(std::is_sorted(numbers.begin(), numbers.end()));
    QCOMPARE(numbers.first(), 0u);
}

void tst_UdpReader::bindingAddedWhileAsleep_data() {
    QTest::addColumn<bool>("sentBeforeAdd");
    QTest::addColumn<bool>("ownerClosesAtOnce");
    QTest::newRow("sent after Add returned") << false << false;
    // Bound before it is handed over: what arrives before the thread watches it waits in the
    // kernel, and the thread's own descriptor keeps the socket open.
    QTest::newRow("sent between bind and Add") << true << false;
    QTest::newRow("owner closes its socket right after Add") << true << true;
}

void tst_UdpReader::bindingAddedWhileAsleep() {
    QFETCH(bool, sentBeforeAdd);
    QFETCH(bool, ownerClosesAtOnce);
    std::atomic<int> wakes{0};
    UdpReader reader([&wakes] { ++wakes; });
    QUdpSocket first;
    QVERIFY(first.bind(TestAddress(125), 0));
    QVERIFY(reader.Add(1, {first.socketDescriptor()}));
    QUdpSocket peer;
    QVERIFY(peer.bind(TestAddress(126), 0));
    // The thread runs and has read everything there was: it sleeps.
    QCOMPARE(peer.writeDatagram(Numbered(1, 8), TestAddress(125), first.localPort()), qint64(8));
    QCOMPARE(TakeAtLeast(reader, 1).size(), size_t(1));

    auto second = std::make_unique<QUdpSocket>();
    QVERIFY(second->bind(TestAddress(125), 0));
    const quint16 port = second->localPort();
    if (sentBeforeAdd)
        QCOMPARE(peer.writeDatagram(Numbered(2, 8), TestAddress(125), port), qint64(8));
    QVERIFY(reader.Add(2, {second->socketDescriptor()}));
    if (ownerClosesAtOnce)
        second.reset();
    if (!sentBeforeAdd)
        QCOMPARE(peer.writeDatagram(Numbered(2, 8), TestAddress(125), port), qint64(8));

    const std::vector<ReceivedDatagram> got = TakeAtLeast(reader, 1);
    QCOMPARE(got.size(), size_t(1));
    QCOMPARE(got.front().token, quint64(2));
    QCOMPARE(got.front().data, Numbered(2, 8));
    QCOMPARE(got.front().peerPort, peer.localPort());
}

// The owner closes its socket and removes the binding; the sleeping thread lets go of its
// descriptor, and the port is free for a new bind (as a rebinding needs).
void tst_UdpReader::removedBindingLetsGoOfItsPort() {
    UdpReader reader([] {});
    auto socket = std::make_unique<QUdpSocket>();
    QVERIFY(socket->bind(TestAddress(127), 0));
    const quint16 port = socket->localPort();
    QVERIFY(reader.Add(3, {socket->socketDescriptor()}));
    QUdpSocket peer;
    QVERIFY(peer.bind(TestAddress(128), 0));
    QCOMPARE(peer.writeDatagram(Numbered(1, 8), TestAddress(127), port), qint64(8));
    QCOMPARE(TakeAtLeast(reader, 1).size(), size_t(1)); // running, now asleep

    socket.reset();
    reader.Remove(3);
    const auto portIsFree = [port] {
        return QUdpSocket().bind(TestAddress(127), port);
    };
    QTRY_VERIFY_WITH_TIMEOUT(portIsFree(), 10000);
}

void tst_UdpReader::stopEndsASleepingThread() {
    auto reader = std::make_unique<UdpReader>([] {});
    QUdpSocket socket;
    QVERIFY(socket.bind(TestAddress(129), 0));
    QVERIFY(reader->Add(4, {socket.socketDescriptor()}));
    QUdpSocket peer;
    QVERIFY(peer.bind(TestAddress(130), 0));
    QCOMPARE(peer.writeDatagram(Numbered(1, 8), TestAddress(129), socket.localPort()), qint64(8));
    QCOMPARE(TakeAtLeast(*reader, 1).size(), size_t(1)); // running, now asleep

    // Destroyed on a thread of its own, so that a thread that never ends fails the test
    // instead of hanging it.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread([r = reader.release(), ended] {
        delete r;
        *ended = true;
    }).detach();
    QTRY_VERIFY_WITH_TIMEOUT(*ended, 10000);
}

// Two sockets of one binding, a flood waiting in both before the thread reads them, datagrams
// alternating between them. The thread reads one socket ahead of the other and must hold back
// what the other may still precede; what it holds counts against the limit like what it has
// queued, so with nothing taken it stops reading at the limit and the rest stays in the kernel.
void tst_UdpReader::heldDatagramsCountAgainstTheLimit() {
    constexpr int Size = 200;
    constexpr int Sent = 200;
    constexpr int Fits = 10;
    constexpr qint64 Limit = Fits * (Size + UdpReader::BytesPerDatagram);
    QUdpSocket a;
    QUdpSocket b;
    QVERIFY(a.bind(TestAddress(131), 0));
    QVERIFY(b.bind(TestAddress(131), 0));
    for (QUdpSocket *s : {&a, &b}) {
        s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
        StampArrivals(s->socketDescriptor()); // before the flood: its stamps tell its order
    }
    QUdpSocket peer;
    QVERIFY(peer.bind(TestAddress(132), 0));
    for (quint32 i = 0; i < quint32(Sent); ++i) {
        const quint16 port = i % 2 == 0 ? a.localPort() : b.localPort();
        QCOMPARE(peer.writeDatagram(Numbered(i, Size), TestAddress(131), port), qint64(Size));
    }

    std::atomic<int> wakes{0};
    UdpReader reader([&wakes] { ++wakes; }, Limit);
    QVERIFY(reader.Add(5, {a.socketDescriptor(), b.socketDescriptor()}));
    QTRY_VERIFY_WITH_TIMEOUT(wakes > 0, 10000);

    // Nothing taken: whatever the thread has read, queued or held, is within the limit and at
    // most one datagram a socket beyond it; the owner's own sockets still find the rest.
    QSet<quint32> seen;
    int leftInKernel = 0;
    for (QUdpSocket *s : {&a, &b}) {
        while (s->hasPendingDatagrams()) {
            const QNetworkDatagram d = s->receiveDatagram();
            if (d.isValid()) {
                seen.insert(qFromBigEndian<quint32>(d.data().constData()));
                ++leftInKernel;
            }
        }
    }
    QVERIFY2(leftInKernel >= Sent - Fits - 2, qPrintable(QString::number(leftInKernel)));

    // What the thread read comes whole and in order once taken.
    QList<quint32> taken;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const ReceivedDatagram &d : reader.Take()) {
                if (d.dropped == 0)
                    taken << qFromBigEndian<quint32>(d.data.constData());
            }
            return taken.size() + leftInKernel >= Sent;
        },
        10000));
    QVERIFY(std::is_sorted(taken.begin(), taken.end()));
    for (quint32 n : std::as_const(taken))
        seen.insert(n);
    QCOMPARE(int(seen.size()), Sent);
}

QTEST_GUILESS_MAIN(tst_UdpReader)
#include "tst_UdpReader.moc"
