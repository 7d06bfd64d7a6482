// The endpoint's listener thread on its own: a flood the owner does not take stops filling the
// queue at its limit, and once the owner takes it, reading goes on with the kernel's losses
// reported, the order kept.
#include <TestNet.h>
#include <UdpReader.h>

#include <QDeadlineTimer>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <atomic>

class tst_UdpReader : public QObject {
    Q_OBJECT
private slots:
    void floodStopsAtTheQueueLimit();
};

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

QTEST_GUILESS_MAIN(tst_UdpReader)
#include "tst_UdpReader.moc"
