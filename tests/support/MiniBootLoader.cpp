/*
 * Plays a device's boot loader over three loopback UDP sockets. read() timestamps and logs every
 * datagram, then handle() answers according to the socket it arrived on. A matching trigger leads
 * to a boot request, a boot reply carrying this loader's xid leads to a read request, and data
 * blocks are stored in order into the image and acknowledged to their sender. The Config faults
 * act only in handle(), and m_lost is shared by the lose and staleAcks faults, so each block is
 * held back at most once. settle() relies on marker datagrams that read() drops before logging.
 */
#include "MiniBootLoader.h"

#include <QNetworkDatagram>
#include <QTest>

namespace {

const QByteArray Marker = QByteArrayLiteral("mini-boot-loader settle marker");

quint16 U16(const QByteArray &d, int at) {
    return quint16(quint8(d.at(at)) << 8 | quint8(d.at(at + 1)));
}

// Writes the low 16 bits of value big-endian, so 258 becomes 01 02 and larger values wrap.
QByteArray U16Bytes(int value) {
    QByteArray out(2, '\0');
    out[0] = char((value >> 8) & 0xFF);
    out[1] = char(value & 0xFF);
    return out;
}

} // namespace

MiniBootLoader::MiniBootLoader(const Config &config)
    : m_c(config) {
    m_clock.start();
    m_xid = QByteArray::fromHex("5A3C0F17");
    struct Binding {
        QUdpSocket *socket;
        quint16 port;
    };
    for (const Binding &b : {Binding{&m_trigger, triggerPort()}, Binding{&m_boot, bootClientPort()},
                             Binding{&m_data, dataPort()}}) {
        // Shared: on one loopback the tool binds the trigger port as well.
        if (!b.socket->bind(m_c.address, b.port,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            m_bindError = QStringLiteral("%1:%2: %3")
                              .arg(m_c.address.toString())
                              .arg(b.port)
                              .arg(b.socket->errorString());
            // Binding stops at the first failure: later sockets stay unbound and unconnected, and
            // m_bound stays false.
            return;
        }
        QUdpSocket *s = b.socket;
        connect(s, &QUdpSocket::readyRead, this, [this, s] { read(s); });
    }
    m_bound = true;
}

QByteArray MiniBootLoader::ReadRequest() {
    return QByteArray::fromHex("0001") + "firmware.bin" + '\0' + "octet" + '\0';
}

void MiniBootLoader::sendBootRequest(const QByteArray &firmwareId, bool reportMismatch) {
    // BOOTP: op 1 (request), htype 1 (Ethernet), hlen 6, hops 0, xid, secs, flags 0,
    // ciaddr..giaddr 0, chaddr (MAC) at 28; this loader's identifier at 44..47.
    QByteArray r(300, '\0');
    r[0] = 1;
    r[1] = 1;
    r[2] = 6;
    r.replace(4, 4, m_xid);
    r.replace(28, 6, m_c.mac);
    r.replace(44, 4, firmwareId);
    r[26] = reportMismatch ? 1 : 0;
    m_bootRequest = r;
    m_boot.writeDatagram(r, m_c.server, quint16(67 + m_c.portOffset));
}

void MiniBootLoader::sendReadRequest(const QByteArray &bytes) {
    // Uses the siaddr at bytes 20..23 of the last boot reply. handle() stores only 300-byte
    // replies, so before any reply arrives the configured server is used.
    const QHostAddress server =
        m_bootReply.size() == 300
            ? QHostAddress(quint32(quint8(m_bootReply.at(20))) << 24 |
                           quint32(quint8(m_bootReply.at(21))) << 16 |
                           quint32(quint8(m_bootReply.at(22))) << 8 | quint8(m_bootReply.at(23)))
            : m_c.server;
    m_data.writeDatagram(bytes, server, quint16(69 + m_c.portOffset));
}

bool MiniBootLoader::settle(int timeoutMs) {
    QUdpSocket sender;
    if (!sender.bind(m_c.address, 0))
        return false;
    m_markersDue = {triggerPort(), bootClientPort(), dataPort()};
    for (quint16 port : {triggerPort(), bootClientPort(), dataPort()})
        sender.writeDatagram(Marker, m_c.address, port);
    return QTest::qWaitFor([this] { return m_markersDue.isEmpty(); }, timeoutMs);
}

QList<MiniBootLoader::Arrival> MiniBootLoader::arrivalsOn(quint16 localPort) const {
    QList<Arrival> out;
    for (const Arrival &a : m_arrivals)
        if (a.localPort == localPort)
            out << a;
    return out;
}

QList<qint64> MiniBootLoader::blockArrivalMs(int block) const {
    QList<qint64> out;
    for (const Arrival &a : m_arrivals)
        if (a.localPort == dataPort() && a.bytes.size() >= 4 && U16(a.bytes, 0) == 3 &&
            U16(a.bytes, 2) == block)
            out << a.ms;
    return out;
}

void MiniBootLoader::read(QUdpSocket *socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket->receiveDatagram();
        // Markers only clear their port from m_markersDue; they never reach m_arrivals or
        // handle().
        if (d.data() == Marker) {
            m_markersDue.remove(socket->localPort());
            continue;
        }
        Arrival a;
        a.ms = m_clock.elapsed();
        a.localPort = socket->localPort();
        a.from = d.senderAddress();
        a.fromPort = quint16(d.senderPort());
        a.bytes = d.data();
        m_arrivals << a;
        handle(socket, a);
    }
}

void MiniBootLoader::handle(QUdpSocket *socket, const Arrival &a) {
    const QByteArray &d = a.bytes;
    if (socket == &m_trigger) {
        // AA x 6, then our MAC four times.
        if (d.size() != 30 || d.left(6) != QByteArray(6, char(0xAA)))
            return;
        // 30 bytes = 6 lead bytes + 4 copies of the MAC, checked at offsets 6, 12, 18 and 24.
        for (int i = 0; i < 4; ++i)
            if (d.mid(6 + 6 * i, 6) != m_c.mac)
                return;
        // Counted even when answerTrigger is off, so a test can see that an unanswered trigger
        // arrived.
        ++m_triggers;
        if (m_c.answerTrigger)
            sendBootRequest(m_c.firmwareId, m_c.reportMismatch);
        return;
    }
    if (socket == &m_boot) {
        // Accepts only a full 300-byte reply with op 2 and this loader's own xid.
        if (d.size() != 300 || d.at(0) != 2 || d.mid(4, 4) != m_xid)
            return;
        m_bootReply = d;
        if (m_c.askForFile)
            sendReadRequest(ReadRequest());
        return;
    }
    // Data: 00 03, block number, at most 512 bytes.
    if (d.size() < 4 || d.size() > 516 || U16(d, 0) != 3)
        return;
    const int block = U16(d, 2);
    // Recorded before any fault is applied, so lost, silenced and repeated blocks all show in
    // blockArrivals().
    m_blockArrivals << block;
    // Only the first arrival is dropped; the block's entry in m_lost lets the retransmission
    // through.
    if (m_c.lose.contains(block) && !m_lost.contains(block)) {
        m_lost.insert(block);
        return;
    }
    // Silenced blocks are neither stored nor acknowledged, so the sender sees no progress from
    // silentFrom on.
    if (m_c.silentFrom > 0 && block >= m_c.silentFrom)
        return;
    if (block == m_expected) {
        // A full block is 516 bytes (4 header + 512 data). For example, a 104-byte datagram adds
        // 100 bytes and ends the image, and a 4-byte one ends it with no data.
        const bool last = d.size() < 516;
        // Block 1 has no predecessor to acknowledge again.
        if (m_c.staleAcks && block > 1) {
            ack(block - 1, a.from, a.fromPort);
            if (last && !m_lost.contains(block)) {
                m_lost.insert(block); // the acknowledgement of the last block goes astray once
                return;
            }
        }
        m_image += d.mid(4);
        ++m_expected;
        m_complete = last;
        ack(block, a.from, a.fromPort);
    } else if (block == m_expected - 1) {
        ack(block, a.from, a.fromPort);
    }
}

void MiniBootLoader::ack(int block, const QHostAddress &to, quint16 port) {
    // Opcode 4 plus the block number, sent back to whichever address and port the data came from
    // rather than to port 69.
    m_data.writeDatagram(QByteArray::fromHex("0004") + U16Bytes(block), to, port);
}
