// Platform functions: local addresses and their override, the broadcast address, the two pauses,
// the GBK text conversion.
#include "GbkText.h"
#include "Pauses.h"
#include "Platform.h"
#include "RequiredRun.h"
#include "TestNet.h"
#include "UdpReading.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>
#include <chrono>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {

// Keeps the calling thread on the processor it runs on until destroyed. Loopback hands each
// datagram to the sending processor's queue: a sender moved to another processor mid-burst (a
// loaded machine) lets later datagrams overtake earlier ones before the kernel stamps them.
class StayOnOneProcessor {
public:
    StayOnOneProcessor() {
#ifdef Q_OS_LINUX
        m_pinned = sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        const int here = sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        if (m_pinned && here >= 0) {
            CPU_SET(here, &one);
            m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
        }
#endif
    }
    ~StayOnOneProcessor() {
#ifdef Q_OS_LINUX
        if (m_pinned)
            sched_setaffinity(0, sizeof m_before, &m_before);
#endif
    }
    StayOnOneProcessor(const StayOnOneProcessor &) = delete;
    StayOnOneProcessor &operator=(const StayOnOneProcessor &) = delete;

private:
#ifdef Q_OS_LINUX
    cpu_set_t m_before;
    bool m_pinned = false;
#endif
};

} // namespace

class TstPlatform : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void bindOverride_data();
    void bindOverride();
    void interfaceAddresses();
    void broadcastAddress_data();
    void broadcastAddress();
    void udpConnResetAcceptedOrNoOpOffWindows();
    void scaledPause_data();
    void scaledPause();
    void waitWithMessagesHandlesEvents();
    void gbkRoundTrip_data();
    void gbkRoundTrip();
    void gbkUnmappable();
    void spreadSocketsShareOneFlowsBurst();
};

void TstPlatform::cleanup() {
    qunsetenv("N6_BIND");
    qunsetenv("N6_BROADCAST");
    SetPauseScale(1.0);
}

void TstPlatform::bindOverride_data() {
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QStringList>("list");
    QTest::newRow("two addresses")
        << QByteArray("127.0.0.10,127.0.0.11") << QStringList{"127.0.0.10", "127.0.0.11"};
    QTest::newRow("blanks and empty entries dropped")
        << QByteArray(" 127.0.0.12 ,, 127.0.0.13 ") << QStringList{"127.0.0.12", "127.0.0.13"};
    // Set but empty: no address, so the list is left as it was.
    QTest::newRow("empty") << QByteArray("") << QStringList{"unchanged"};
}

void TstPlatform::bindOverride() {
    QFETCH(QByteArray, env);
    QFETCH(QStringList, list);
    qputenv("N6_BIND", env);
    QStringList actual{"unchanged"};
    const int count = GetLocalIPList(actual);
    QCOMPARE(actual, list);
    QCOMPARE(count, env.trimmed().isEmpty() ? 0 : int(list.size()));
}

void TstPlatform::interfaceAddresses() {
    // Without the override: IPv4 texts only, never loopback; none at all leaves the list alone.
    QStringList list{"unchanged"};
    const int count = GetLocalIPList(list);
    if (count == 0) {
        QCOMPARE(list, QStringList{"unchanged"});
        return;
    }
    QCOMPARE(count, int(list.size()));
    for (const QString &text : list) {
        const QHostAddress address(text);
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY2(!address.isLoopback(), qPrintable(text));
    }
}

void TstPlatform::broadcastAddress_data() {
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QString>("address");
    QTest::newRow("unset") << QByteArray() << QStringLiteral("255.255.255.255");
    QTest::newRow("loopback override") << QByteArray("127.0.0.10") << QStringLiteral("127.0.0.10");
    QTest::newRow("garbage falls back")
        << QByteArray("not-an-address") << QStringLiteral("255.255.255.255");
}

void TstPlatform::broadcastAddress() {
    QFETCH(QByteArray, env);
    QFETCH(QString, address);
    if (!env.isEmpty())
        qputenv("N6_BROADCAST", env);
    QCOMPARE(BroadcastAddress(), QHostAddress(address));
}

// On Windows this switches the reset reports off; elsewhere there is nothing to switch and
// the call only has to succeed (the name says so: off Windows this cannot fail).
void TstPlatform::udpConnResetAcceptedOrNoOpOffWindows() {
    QUdpSocket socket;
    QVERIFY(socket.bind(TestAddress(1), 0));
    QVERIFY(SetUdpConnReset(&socket, false));
    FlushArpCache(); // nothing to do here; must simply return
}

void TstPlatform::scaledPause_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("scaled");
    QTest::newRow("real time") << 1.0 << 500 << 500;
    QTest::newRow("a tenth") << 0.1 << 2000 << 200;
    QTest::newRow("rounded") << 0.1 << 5 << 1;
    QTest::newRow("zero scale") << 0.0 << 500 << 0;
    QTest::newRow("negative scale counts as 0") << -3.0 << 500 << 0;
    QTest::newRow("negative time") << 1.0 << -5 << 0;
    QTest::newRow("huge is capped") << 1e12 << 500 << INT_MAX;
}

void TstPlatform::scaledPause() {
    QFETCH(double, scale);
    QFETCH(int, ms);
    QFETCH(int, scaled);
    SetPauseScale(scale);
    QCOMPARE(ScaledPause(ms), scaled);
}

// A wait seconds long against the 20 ms timer inside it (a loaded machine may fire it late),
// and it lasts at least the time asked for. Scaled to nothing, it does not wait the time asked
// for (a minute: no loaded machine takes that long) and still handles what is pending.
void TstPlatform::waitWithMessagesHandlesEvents() {
    SetPauseScale(1.0);
    int fired = 0;
    QTimer::singleShot(0, this, [&fired] { ++fired; });
    QTimer::singleShot(20, this, [&fired] { ++fired; });
    QElapsedTimer clock;
    clock.start();
    WaitWithMessages(2000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(fired, 2);
    QVERIFY2(elapsed >= 2000, qPrintable(QString::number(elapsed)));

    SetPauseScale(0);
    bool pending = false;
    QTimer::singleShot(0, this, [&pending] { pending = true; });
    clock.restart();
    WaitWithMessages(60000);
    const qint64 scaledAway = clock.elapsed();
    SetPauseScale(1.0);
    QVERIFY(pending);
    QVERIFY2(scaledAway < 60000, qPrintable(QString::number(scaledAway)));
}

void TstPlatform::gbkRoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("gbk");
    QTest::newRow("ascii") << QStringLiteral("N6 ok") << QByteArray("N6 ok");
    QTest::newRow("chinese B4AE = \u4e32")
        << QStringLiteral("\u4e32\u53e3 N6") << QByteArray::fromHex("B4AEBFDA204E36");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TstPlatform::gbkRoundTrip() {
    QFETCH(QString, text);
    QFETCH(QByteArray, gbk);
    QCOMPARE(UnicodeToGbk(text), gbk);
    QCOMPARE(GbkToUnicode(gbk), text);
    // A field text shows up to its first zero byte.
    QCOMPARE(GbkToUnicode(gbk + QByteArray("\0junk", 5)), text);
}

void TstPlatform::gbkUnmappable() {
    // A character GBK cannot hold must not vanish silently nor break the rest of the text.
    const QByteArray gbk = UnicodeToGbk(QStringLiteral("a\U0001F600b"));
    QVERIFY(gbk.startsWith('a'));
    QVERIFY(gbk.endsWith('b'));
    QVERIFY(gbk.size() >= 3);
}

// One sender's burst into a socket with a small receive buffer and seven spread companions,
// none of them read meanwhile: the kernel spreads it over the eight buffers, so far more is kept
// than one buffer holds, and the arrival stamps put what the eight sockets hold back in the
// order sent.
void TstPlatform::spreadSocketsShareOneFlowsBurst() {
    QUdpSocket target;
    QVERIFY(target.bind(TestAddress(126), 0));
    target.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16384);
    const qintptr primary = target.socketDescriptor();
    const std::vector<qintptr> spread = SpreadReceiving(primary, 7, 16384);
    if (spread.empty())
        N6_SKIP_UNLESS_REQUIRED(
            "this platform cannot spread a port's datagrams over several sockets");
    QCOMPARE(spread.size(), size_t(7));
    QVERIFY(StampArrivals(primary));

    QUdpSocket peer;
    QVERIFY(peer.bind(TestAddress(127), 0));
    // Stamping is switched on for the whole system a moment after a socket asks, and on some
    // machines now and then a burst is stamped only as it is read (every stamp then follows
    // the moment reading began), which says nothing of the order: such a burst is sent again.
    constexpr int Sent = 300;
    std::vector<qintptr> all{primary};
    all.insert(all.end(), spread.begin(), spread.end());
    QList<QPair<qint64, quint32>> arrived; // (stamp, number)
    int membersUsed = 0;
    int most = 0;
    bool stampedOnArrival = false;
    for (int attempt = 0; attempt < 5 && !stampedOnArrival; ++attempt) {
        {
            const StayOnOneProcessor oneQueue; // the burst reaches the sockets in the order sent
            for (quint32 i = 0; i < quint32(Sent); ++i) {
                QByteArray data(500, '\0');
                qToBigEndian(i, data.data());
                QCOMPARE(peer.writeDatagram(data, TestAddress(126), target.localPort()),
                         qint64(500));
            }
        }
        arrived.clear();
        membersUsed = 0;
        most = 0;
        // Arrival stamps count from the epoch on the system clock.
        const qint64 readingFrom = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
        for (qintptr d : all) {
            char buffer[1024];
            QHostAddress from;
            quint16 fromPort = 0;
            qint64 stamp = 0;
            int here = 0;
            while (ReceiveDatagramNow(d, buffer, sizeof buffer, from, fromPort, stamp) == 500) {
                QVERIFY(stamp > 0);
                QCOMPARE(from, TestAddress(127));
                arrived.append({stamp, qFromBigEndian<quint32>(buffer)});
                ++here;
            }
            membersUsed += here > 0;
            most = qMax(most, here);
        }
        stampedOnArrival = std::all_of(arrived.cbegin(), arrived.cend(),
                                       [&](const auto &a) { return a.first < readingFrom; });
    }
    QVERIFY2(stampedOnArrival, "no burst was stamped on arrival");
    for (qintptr d : spread)
        CloseSocketDescriptor(d);
    QVERIFY2(membersUsed >= 6, qPrintable(QString::number(membersUsed)));
    QVERIFY2(arrived.size() >= 3 * most, qPrintable(QString::number(arrived.size())));
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 1; i < arrived.size(); ++i)
        QVERIFY(arrived[i - 1].second < arrived[i].second);
}

QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
