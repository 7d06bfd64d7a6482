#pragma once
// This build's loopback block for tests and benchmarks: 127.a.b.0/24, a and b derived from the
// build directory (cmake/N6Test.cmake, n6_use_test_net), so two builds' suites running at once
// cannot hear each other. A test program picks its own last octets inside the block:
//
//   qputenv("N6_BIND", TestIpLatin1(41));
//   sim.start({"--bind", TestIp(41), "--first-ip", TestIp(42)});
//   QRegularExpression(TestIpPattern(41) + " : 1500");

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QRegularExpression>
#include <QString>

#ifndef N6_TEST_NET
#error "N6_TEST_NET comes from n6_use_test_net() (cmake/N6Test.cmake)"
#endif

// "127.a.b." (the block's addresses all start so)
inline QString TestNetPrefix() {
    return QStringLiteral(N6_TEST_NET ".");
}

// "127.a.b.<lastOctet>"
inline QString TestIp(int lastOctet) {
    return QStringLiteral(N6_TEST_NET ".%1").arg(lastOctet);
}

inline QByteArray TestIpLatin1(int lastOctet) {
    return TestIp(lastOctet).toLatin1();
}

inline QHostAddress TestAddress(int lastOctet) {
    return QHostAddress(TestIp(lastOctet));
}

// The address as a regular expression matching only itself.
inline QString TestIpPattern(int lastOctet) {
    return QRegularExpression::escape(TestIp(lastOctet));
}

// A number from 0 to count - 1 that differs between builds as the block does: for the rare test
// that cannot stay inside the block (a peer that cannot choose its source address) and moves its
// ports by it instead.
inline int TestNetSpread(int count) {
    const QList<QByteArray> parts = QByteArray(N6_TEST_NET).split('.');
    return (parts.value(1).toInt() * 256 + parts.value(2).toInt()) % count;
}

// The offset by which an upgrade test moves every port of the exchange (9, 67, 68, 69, 13633,
// 40300). The session also binds the wildcard address at two of them, where another build's run
// would meet it, so the offset differs between builds as the block does: each program (slot
// 0..15) has its own, 11000 + 7 * (slot + 16 * k) with k from the block in 0..109. Offsets 7
// apart never share a port of the exchange, and the wildcard ports stay below the simulator's
// data ports (23401).
inline int TestUpgradeOffset(int slot) {
    return 11000 + 7 * (slot + 16 * TestNetSpread(110));
}
