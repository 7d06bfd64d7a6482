// TUdpSvr ended or moved while its listener's queue is full and more datagrams wait in the
// kernel: destroyed or rebound, by its owner while the owner is busy or by a handler while the
// endpoint is still reporting a batch. Nothing is reported after that for the old binding (and
// nothing at all by a destroyed endpoint), the old port is free at once (the listener let go of
// its copies of the sockets), and a rebound endpoint goes on reading at its new address.
//
// Addresses (in the run's loopback block, TestNet.h): the tool binds .150, then .151 when
// rebound; the peer sends from .152; broadcasts would go to .153, where nothing listens.

#include <TestLan.h>
#include <TestNet.h>
#include <UdpReader.h>
#include <Unit_Udp.h>

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

namespace {

const QHostAddress Tool = TestAddress(150);
const QHostAddress Moved = TestAddress(151);
const QHostAddress Peer = TestAddress(152);

constexpr int Size = 8192;
// The listener takes this many datagrams into its queue, which is then full ...
constexpr int Queued = 8;
constexpr qint64 QueueBytes = Queued * (Size + UdpReader::BytesPerDatagram);
// ... and leaves these in the kernel's buffer.
constexpr int Waiting = 4;
// Numbers of the datagrams sent to the new binding.
constexpr quint32 After = 100;

QByteArray Numbered(quint32 n) {
    QByteArray data(Size, '\0');
    qToBigEndian(n, data.data());
    return data;
}

} // namespace

class tst_UdpSvrFullQueue : public QObject {
    Q_OBJECT
private slots:
    void init() {
        qputenv("N6_BIND", Tool.toString().toLatin1());
        qputenv("N6_BROADCAST", TestIpLatin1(153));
        // One socket per binding, so that the one this test watches is the one read.
        qputenv("N6_RCVSOCKETS", "1");
    }
    void endedWhileFull_data();
    void endedWhileFull();
};

void tst_UdpSvrFullQueue::endedWhileFull_data() {
    QTest::addColumn<bool>("rebind");
    QTest::addColumn<bool>("fromHandler");
    QTest::newRow("destroyed while its owner is busy") << false << false;
    QTest::newRow("destroyed by a handler, the batch not yet reported") << false << true;
    QTest::newRow("rebound while its owner is busy") << true << false;
    QTest::newRow("rebound by a handler, the batch not yet reported") << true << true;
}

void tst_UdpSvrFullQueue::endedWhileFull() {
    QFETCH(bool, rebind);
    QFETCH(bool, fromHandler);

    auto *udp = new TUdpSvr(TestLanOptions(), QueueBytes, nullptr);
    const QPointer<TUdpSvr> alive(udp);
    const auto deleteLeftover = qScopeGuard([&alive] { delete alive.data(); });
    udp->UpdateBindings();
    QCOMPARE(udp->BindingCount(), 1);
    const quint16 port = udp->BindingPort(0);
    QUdpSocket *bound = nullptr; // the endpoint's socket on the tool's address
    for (QUdpSocket *s : udp->findChildren<QUdpSocket *>())
        if (s->localAddress() == Tool)
            bound = s;
    QVERIFY(bound);

    const auto end = [&] {
        if (rebind) {
            qputenv("N6_BIND", Moved.toString().toLatin1());
            udp->SetOptions(TestLanOptions());
            udp->UpdateBindings();
        } else {
            delete udp;
        }
    };
    QList<QPair<QString, quint32>> reported; // local address, number
    connect(udp, &TUdpSvr::OnDataRecv, this,
            [&](const QByteArray &data, const QString &, const QString &local, int, int) {
                reported.append({local, qFromBigEndian<quint32>(data.constData())});
                if (fromHandler && reported.size() == 1)
                    end();
            });

    // This thread does not return to the event loop until the queue is full: each datagram
    // waits until the listener has taken the one before, the last ones stay in the kernel.
    QUdpSocket peer;
    QVERIFY(peer.bind(Peer, 0));
    for (quint32 n = 0; n < quint32(Queued + Waiting); ++n) {
        QCOMPARE(peer.writeDatagram(Numbered(n), Tool, port), qint64(Size));
        if (n >= quint32(Queued))
            continue;
        const QDeadlineTimer deadline(10000);
        while (bound->hasPendingDatagrams() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QVERIFY2(!bound->hasPendingDatagrams(), qPrintable(QStringLiteral("%1 not read").arg(n)));
    }
    if (fromHandler)
        QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), 10000); // the handler has ended it
    else
        end();

    QList<QPair<QString, quint32>> expected;
    if (fromHandler)
        expected.append({Tool.toString(), 0});
    if (rebind) {
        QCOMPARE(udp->BindingAddress(0), Moved.toString());
        const quint16 newPort = udp->BindingPort(0);
        for (quint32 n = After; n < After + Waiting; ++n) {
            QCOMPARE(peer.writeDatagram(Numbered(n), Moved, newPort), qint64(Size));
            expected.append({Moved.toString(), n});
        }
        // Reported once the owner has taken the full queue: the listener reads again.
        QTRY_VERIFY_WITH_TIMEOUT(reported.size() >= expected.size(), 10000);
    } else {
        QVERIFY(alive.isNull());
        // A wake-up the listener posted before the end reaches no one.
        QCoreApplication::sendPostedEvents();
    }
    QCOMPARE(reported, expected);

    // The old port is free: neither the endpoint nor its listener holds a socket there (the
    // wildcard address too, unless the new binding happens to have the same port).
    QList<QHostAddress> addresses{Tool};
    if (!rebind || udp->BindingPort(0) != port)
        addresses << QHostAddress(QHostAddress::AnyIPv4);
    for (const QHostAddress &address : std::as_const(addresses)) {
        QUdpSocket alone;
        QVERIFY2(alone.bind(address, port, QAbstractSocket::DontShareAddress),
                 qPrintable(address.toString() + QLatin1Char(' ') + alone.errorString()));
    }
}

QTEST_GUILESS_MAIN(tst_UdpSvrFullQueue)
#include "tst_UdpSvrFullQueue.moc"
