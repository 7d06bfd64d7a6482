/*
 * Simulates the device side of a network boot: a trigger naming a device's MAC starts a session
 * that broadcasts boot requests until a reply with its xid arrives, then sends a read request to
 * the reply's server and stores data blocks in order, acknowledging each. ReadPending and ReadData
 * drain the sockets into Trigger, Reply and Data; m_sessions and m_rebootUntil run parallel to
 * m_devices by index. A periodic Tick, started by a trigger and stopped when no session is busy,
 * drives resends and time limits. Sockets are bound lazily and cached by address, and m_dataOwner
 * ties each data socket to one session.
 */
#include "SimBoot.h"

#include "BootPackets.h"
#include "FactoryImages.h"

#include <QDir>
#include <QSaveFile>
#include <QUdpSocket>

using namespace BootLoader;

namespace {

// Period of Tick; resends and time limits are only checked at this granularity, so a limit can be
// overrun by up to one period.
constexpr int TickMs = 100;
// Gap between repeated boot requests or read requests; with AskLimitMs an asking device sends at
// 0, 2, 4, 6 and 8 s, and at 10 s Tick ends the session instead of sending again.
constexpr qint64 ResendMs = 2000;
constexpr qint64 AskLimitMs = 10000;
constexpr qint64 DataLimitMs = 10000;
constexpr qint64 LingerMs = 10000;
// Buffer sizes requested for each socket, so that a burst of blocks is less likely to be lost
// before the read slot runs.
constexpr int SocketBuffer = 4 * 1024 * 1024;
// Large enough for any UDP datagram, so readDatagram into m_buffer never truncates one.
constexpr int LargestDatagram = 65536;

// Eight uppercase hex digits with leading zeros, e.g. 0x1a2b gives 00001A2B; used to show xids in
// the log.
QString Hex32(quint32 value) {
    return QStringLiteral("%1").arg(value, 8, 16, QChar('0')).toUpper();
}

} // namespace

// Sessions and restart deadlines are sized once to the device count, which is why the devices must
// not be resized later; every port is the base port shifted by bootPortOffset. The tick is only
// configured here and is started by Trigger.
SimBoot::SimBoot(const SimOptions &options, std::vector<SimDevice> &devices, SimLog &log,
                 QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_devices(devices)
    , m_sessions(devices.size())
    , m_rebootUntil(devices.size(), 0)
    , m_log(log)
    , m_triggerPort(quint16(TriggerPort + options.bootPortOffset))
    , m_serverPort(quint16(ServerPort + options.bootPortOffset))
    , m_clientPort(quint16(ClientPort + options.bootPortOffset))
    , m_tftpPort(quint16(TftpPort + options.bootPortOffset))
    , m_devicePort(quint16(DevicePort + options.bootPortOffset))
    , m_random(options.seed)
    , m_buffer(LargestDatagram, '\0') {
    m_tick.setInterval(TickMs);
    connect(&m_tick, &QTimer::timeout, this, &SimBoot::Tick);
}

// ShareAddress and ReuseAddressHint let the per-address sockets and the --bind socket hold the
// same port together. On failure the socket is deleted, the reason goes to error and nullptr is
// returned; bound sockets are children of this object.
QUdpSocket *SimBoot::BindSocket(const QHostAddress &address, quint16 port, QString &error) {
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        error = QStringLiteral("cannot bind %1:%2: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(socket->errorString());
        delete socket;
        return nullptr;
    }
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SocketBuffer);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, SocketBuffer);
    return socket;
}

// Nothing is bound without devices. The client socket is tried only after the trigger socket
// bound; if either fails, both are dropped, so the loader is fully on or fully off, and the
// --boot-port-offset hint is added only while the offset is still 0.
void SimBoot::Start(QString &warning) {
    if (m_devices.empty())
        return;
    QString error;
    m_trigger = BindSocket(m_options.bind, m_triggerPort, error);
    m_client = m_trigger ? BindSocket(m_options.bind, m_clientPort, error) : nullptr;
    if (!m_client) {
        delete m_trigger;
        m_trigger = nullptr;
        warning = "boot loader off: " + error +
                  (m_options.bootPortOffset == 0 ? QStringLiteral(" (see --boot-port-offset)")
                                                 : QString());
        m_log.Remark(warning);
        return;
    }
    // Both sockets use the same ReadPending loop and differ only in the handler member passed,
    // Trigger or Reply.
    connect(m_trigger, &QUdpSocket::readyRead, this,
            [this] { ReadPending(m_trigger, m_triggerPort, &SimBoot::Trigger); });
    connect(m_client, &QUdpSocket::readyRead, this,
            [this] { ReadPending(m_client, m_clientPort, &SimBoot::Reply); });
    m_log.Remark(QStringLiteral("boot loader: trigger on %1:%2, replies on port %3, data on port "
                                "%4, requests to %5:%6")
                     .arg(m_options.bind.toString())
                     .arg(m_triggerPort)
                     .arg(m_clientPort)
                     .arg(m_devicePort)
                     .arg(m_options.broadcast.toString())
                     .arg(m_serverPort));
}

// With the wildcard binding a device sends from its own address when that is local: a
// broadcast from the wildcard socket needs a default route, one from a bound address does not.
// With a specific binding everything leaves from that address.
QUdpSocket *SimBoot::RequestSocket(const SimDevice &device) {
    if (m_options.bind != QHostAddress(QHostAddress::AnyIPv4))
        return m_client;
    const quint32 own = device.Ip();
    // One socket per device address, created on the first request from that device. A failed bind
    // is cached as nullptr so it is not retried, and the shared m_client is used instead; replies
    // arriving on these sockets go to Reply as well.
    auto it = m_ownClient.find(own);
    if (it == m_ownClient.end()) {
        QString error;
        QUdpSocket *socket = BindSocket(QHostAddress(own), m_clientPort, error);
        if (socket)
            connect(socket, &QUdpSocket::readyRead, this,
                    [this, socket] { ReadPending(socket, m_clientPort, &SimBoot::Reply); });
        it = m_ownClient.insert(own, socket);
    }
    return it.value() ? it.value() : m_client;
}

// The device's data socket: on the address it was given when that can be bound (the tool talks
// to that address), otherwise at --bind. On a specific --bind only loopback addresses are taken,
// so that nothing of a test reaches the machine's real interfaces.
QUdpSocket *SimBoot::DataSocket(quint32 yiaddr, QString &error) {
    const QHostAddress given(yiaddr);
    const bool wildcard = m_options.bind == QHostAddress(QHostAddress::AnyIPv4);
    // A zero yiaddr, or a non-loopback one under a specific --bind, goes straight to the socket on
    // --bind.
    if (yiaddr != 0 && (wildcard || given.isLoopback())) {
        auto it = m_dataSocket.find(yiaddr);
        if (it == m_dataSocket.end()) {
            QString ignored;
            // The bind error is discarded because failing here only means falling back to --bind;
            // the nullptr cached under yiaddr makes later sessions with that address fall back at
            // once.
            it = m_dataSocket.insert(yiaddr, BindSocket(given, m_devicePort, ignored));
            if (it.value())
                connect(it.value(), &QUdpSocket::readyRead, this,
                        [this, socket = it.value()] { ReadData(socket); });
        }
        if (it.value())
            return it.value();
    }
    // The fallback socket is keyed by the --bind address itself; for the wildcard that key is 0,
    // which the branch above never uses since it requires a non-zero yiaddr. Only this bind's
    // error reaches the caller.
    const quint32 bound = m_options.bind.toIPv4Address();
    auto it = m_dataSocket.find(bound);
    if (it != m_dataSocket.end() && it.value())
        return it.value();
    QUdpSocket *socket = BindSocket(m_options.bind, m_devicePort, error);
    if (!socket)
        return nullptr;
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { ReadData(socket); });
    m_dataSocket.insert(bound, socket);
    return socket;
}

void SimBoot::LogDatagram(const char *direction, const QHostAddress &peer, quint16 peerPort,
                          quint16 localPort, const QByteArray &data) {
    // Nothing is formatted unless logging is on.
    if (m_log.Enabled())
        m_log.Traffic(direction, peer.toString().toLatin1() + ':' + QByteArray::number(peerPort),
                      localPort, data);
}

// An empty --boot-faulty selects every device; otherwise only the device whose MAC equals it.
bool SimBoot::Faulty(int index) const {
    return m_options.bootFaulty.isEmpty() ||
           m_devices.at(size_t(index)).Mac() == m_options.bootFaulty;
}

// Entries start at 0 and are set only by Complete; an index beyond the vector reads as not
// restarting.
bool SimBoot::Rebooting(size_t index) const {
    return index < m_rebootUntil.size() && m_rebootUntil[index] > m_log.Elapsed();
}

// Z1 versions show as 0x and two hex digits, e.g. 10 as 0x0a; other models in decimal.
QString SimBoot::VersionText(const SimDevice &device) const {
    return device.Model() == SimModel::Z1
               ? QStringLiteral("0x%1").arg(device.Version(), 2, 16, QChar('0'))
               : QString::number(device.Version());
}

// Prefixes model and uppercase hex MAC, and returns before any formatting when the log is off.
void SimBoot::Remark(int index, const QString &text) {
    if (!m_log.Enabled())
        return;
    const SimDevice &device = m_devices.at(size_t(index));
    m_log.Remark(QStringLiteral("%1 %2: %3")
                     .arg(SimModelName(device.Model()),
                          QString::fromLatin1(device.Mac().toHex().toUpper()), text));
}

bool SimBoot::Send(QUdpSocket *socket, const QByteArray &datagram, const QHostAddress &to,
                   quint16 port) {
    // A short write counts as failure, and only datagrams actually sent are logged.
    if (socket->writeDatagram(datagram, to, port) != datagram.size()) {
        m_log.Remark(QStringLiteral("send to %1:%2 failed: %3")
                         .arg(to.toString())
                         .arg(port)
                         .arg(socket->errorString()));
        return false;
    }
    LogDatagram("out", to, port, socket->localPort(), datagram);
    return true;
}

// ---- Receiving ---------------------------------------------------------------------------------

// Every pending datagram of a trigger or reply socket: logged as arriving on `localPort`, then
// handed to `handle`.
void SimBoot::ReadPending(QUdpSocket *socket, quint16 localPort,
                          void (SimBoot::*handle)(const QByteArray &)) {
    // Drains every queued datagram in one slot call; a negative size means the read failed, and
    // the loop stops instead of spinning.
    while (socket->hasPendingDatagrams()) {
        QHostAddress sender;
        quint16 port = 0;
        const qint64 size = socket->readDatagram(m_buffer.data(), m_buffer.size(), &sender, &port);
        if (size < 0)
            break;
        // Copied out because the handlers take a QByteArray and m_buffer is overwritten by the
        // next read.
        const QByteArray datagram(m_buffer.constData(), size);
        LogDatagram("in", sender, port, localPort, datagram);
        (this->*handle)(datagram);
    }
}

void SimBoot::ReadData(QUdpSocket *socket) {
    while (socket->hasPendingDatagrams()) {
        QHostAddress sender;
        quint16 port = 0;
        const qint64 size = socket->readDatagram(m_buffer.data(), m_buffer.size(), &sender, &port);
        if (size < 0)
            break;
        if (m_log.Enabled())
            LogDatagram("in", sender, port, m_devicePort,
                        QByteArray::fromRawData(m_buffer.constData(), size));
        // Data receives the raw buffer without a copy, so it must not keep the pointer past its
        // return; the next read overwrites it.
        Data(socket, m_buffer.constData(), int(size), sender, port);
    }
}

void SimBoot::Trigger(const QByteArray &datagram) {
    QString why;
    // An empty MAC means the trigger was rejected, with the reason in why.
    const QByteArray mac = TriggerMac(datagram, why);
    if (mac.isEmpty()) {
        m_log.Remark("trigger ignored: " + why);
        return;
    }
    int index = -1;
    // The first device with the MAC is taken; the loop stops once one is found.
    for (size_t i = 0; i < m_devices.size() && index < 0; ++i)
        if (m_devices[i].Mac() == mac)
            index = int(i);
    if (index < 0) {
        m_log.Remark(QStringLiteral("trigger for %1: no such device")
                         .arg(QString::fromLatin1(mac.toHex().toUpper())));
        return;
    }
    Session &session = m_sessions[size_t(index)];
    // Only an idle or lingering device restarts; one in the middle of a boot keeps its session.
    if (session.phase == Phase::Asking || session.phase == Phase::Loading) {
        Remark(index, QStringLiteral("trigger ignored: already in boot mode"));
        return;
    }
    // Resetting the whole session puts expected back to 1 and clears blocks, heard, image and the
    // data socket of any earlier boot.
    session = Session();
    session.phase = Phase::Asking;
    session.since = m_log.Elapsed();
    // A fresh random xid for each boot mode; Reply matches replies to sessions by it.
    session.xid = m_random.generate();
    Remark(index, QStringLiteral("boot mode entered (xid %1)").arg(Hex32(session.xid)));
    SendRequest(index);
    // The first request went out at once, the next is due at since + ResendMs; starting an already
    // running tick restarts its interval.
    session.due = session.since + ResendMs;
    m_tick.start();
}

void SimBoot::Reply(const QByteArray &datagram) {
    BootReply reply;
    QString why;
    if (!ParseBootReply(datagram, reply, why)) {
        m_log.Remark("boot reply ignored: " + why);
        return;
    }
    bool taken = false;
    // Every asking session with this xid is accepted, not only the first.
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions[i].phase == Phase::Asking && m_sessions[i].xid == reply.xid) {
            Accept(int(i), reply.yiaddr, reply.siaddr);
            taken = true;
        }
    }
    if (!taken)
        m_log.Remark(QStringLiteral("boot reply ignored: xid %1 is no asking device's")
                         .arg(Hex32(reply.xid)));
}

void SimBoot::Accept(int index, quint32 yiaddr, quint32 siaddr) {
    Session &session = m_sessions[size_t(index)];
    // A zero server address leaves the session asking, so a later reply can still be taken before
    // the ask limit.
    if (siaddr == 0) {
        Remark(index, QStringLiteral("boot reply ignored: siaddr 0.0.0.0"));
        return;
    }
    QString error;
    QUdpSocket *socket = DataSocket(yiaddr, error);
    if (!socket) {
        Remark(index, error);
        // Without a data socket the boot ends and the device goes idle.
        Leave(index, QStringLiteral("no socket for the data"));
        return;
    }
    session.phase = Phase::Loading;
    session.server = QHostAddress(siaddr);
    session.data = socket;
    session.lastData = m_log.Elapsed();
    session.due = session.lastData + ResendMs;
    // Replaces any earlier owner of this socket; when several devices share the --bind socket,
    // data goes to the session accepted last.
    m_dataOwner.insert(socket, index);
    Remark(index, QStringLiteral("boot reply taken: address %1, server %2, data at %3:%4")
                      .arg(QHostAddress(yiaddr).toString(), session.server.toString(),
                           socket->localAddress().toString())
                      .arg(m_devicePort));
    // No timer is set here; Tick resends the read request every ResendMs until heard becomes true.
    SendReadRequest(index);
}

void SimBoot::Data(QUdpSocket *socket, const char *bytes, int size, const QHostAddress &sender,
                   quint16 senderPort) {
    // Shorter than the opcode and block header, so not even an error code can be read.
    if (size < DataHeaderSize) {
        m_log.Remark(
            QStringLiteral("datagram of %1 bytes ignored on port %2").arg(size).arg(m_devicePort));
        return;
    }
    const int index = m_dataOwner.value(socket, -1);
    Session *session = index >= 0 ? &m_sessions[size_t(index)] : nullptr;
    // Data counts only while loading or lingering; a session that went idle keeps its m_dataOwner
    // entry, but its data is rejected here.
    if (!session || (session->phase != Phase::Loading && session->phase != Phase::Lingering)) {
        m_log.Remark(QStringLiteral("data ignored: no device loads at %1:%2")
                         .arg(socket->localAddress().toString())
                         .arg(m_devicePort));
        return;
    }
    // Any datagram from the server, even a block the drop fault discards below, resets the data
    // limit and stops the read-request resends.
    if (session->phase == Phase::Loading) {
        session->lastData = m_log.Elapsed();
        session->heard = true;
    }
    const quint16 op = Word(bytes);
    const quint16 block = Word(bytes + 2);
    // The error text runs to the first NUL inside the datagram, or to its end.
    if (op == OpError && session->phase == Phase::Loading) {
        const QByteArray text(bytes + 4, int(qstrnlen(bytes + 4, uint(size - 4))));
        Remark(index,
               QStringLiteral("server error %1: %2").arg(block).arg(QString::fromLatin1(text)));
        Leave(index, QStringLiteral("server error"));
        return;
    }
    if (op != OpData) {
        Remark(index, QStringLiteral("opcode %1 ignored").arg(op));
        return;
    }
    // Drops are drawn per received block, before it is stored or acknowledged, so the server has
    // to resend it.
    if (m_options.bootDropBlocks > 0.0 && Faulty(index) &&
        m_random.generateDouble() < m_options.bootDropBlocks) {
        if (m_log.Enabled())
            Remark(index, QStringLiteral("block %1 dropped (--boot-drop-blocks)").arg(block));
        return;
    }
    const int payload = size - DataHeaderSize;
    // Only the exact next block is stored; expected wraps at 16 bits, so after block 65535 it is
    // 0.
    if (session->phase == Phase::Loading && block == session->expected) {
        if (payload > BlockSize) {
            Remark(index, QStringLiteral("image bad at block %1: %2 bytes of data, at most %3")
                              .arg(block)
                              .arg(payload)
                              .arg(BlockSize));
            Leave(index, QStringLiteral("image bad"));
            return;
        }
        // Room for a large image at once: growing block by block costs a transfer its speed.
        if (session->image.capacity() - session->image.size() < payload)
            session->image.reserve(qMax<qsizetype>(2 * session->image.size(), 1 << 20));
        session->image.append(bytes + DataHeaderSize, payload);
        session->last = block;
        session->expected = quint16(block + 1);
        ++session->blocks;
        Acknowledge(index, block, sender, senderPort);
        // A short block ends the transfer; an image whose size is a multiple of BlockSize ends
        // with a block of only the header, which passes the size check at the top.
        if (payload < BlockSize)
            Complete(index);
    } else if (session->blocks > 0 && block == session->last) {
        if (m_log.Enabled())
            Remark(index, QStringLiteral("block %1 again: acknowledged, not stored").arg(block));
        Acknowledge(index, block, sender, senderPort);
    } else if (session->phase == Phase::Loading) {
        Remark(index, QStringLiteral("block %1 ignored: expecting block %2")
                          .arg(block)
                          .arg(session->expected));
    } else {
        Remark(index, QStringLiteral("block %1 ignored: the image is complete").arg(block));
    }
}

// The blocks were taken in order without a gap, so the image is what the server sent.
void SimBoot::Complete(int index) {
    Session &session = m_sessions[size_t(index)];
    SimDevice &device = m_devices[size_t(index)];
    // The image file is written before the remark, so whoever reads the remark finds the file.
    if (!m_options.bootImageDir.isEmpty()) {
        const QString path = QDir(m_options.bootImageDir)
                                 .filePath(QString::fromLatin1(device.Mac().toHex().toUpper()) +
                                           QStringLiteral(".bin"));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves no partial image at path.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(session.image) != session.image.size() ||
            !file.commit())
            m_log.Remark(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    Remark(index, QStringLiteral("image complete: %1 bytes in %2 blocks")
                      .arg(session.image.size())
                      .arg(session.blocks));
    // The version is taken on only if the image carries one, it fits the model (a Z1 holds at most
    // 0xFF) and it differs; only then is OnVersionChanged emitted.
    quint16 version = 0;
    const QString before = VersionText(device);
    if (!PayloadVersion(session.image, version)) {
        Remark(index, QStringLiteral("no version in the image: version stays %1").arg(before));
    } else if (device.Model() == SimModel::Z1 && version > 0xFF) {
        Remark(index, QStringLiteral("version %1 does not fit a Z1: version stays %2")
                          .arg(version)
                          .arg(before));
    } else if (version == device.Version()) {
        Remark(index, QStringLiteral("version stays %1").arg(before));
    } else {
        ChangeFirmwareVersion(device, version);
        Remark(index, QStringLiteral("version %1 -> %2").arg(before, VersionText(device)));
        emit OnVersionChanged();
    }
    // Lingering keeps the socket's owner, so repeats of the last block are still acknowledged for
    // LingerMs.
    Leave(index, QStringLiteral("image complete"), Phase::Lingering);
    if (m_options.rebootDelayMs > 0) {
        // The device restarts into the new firmware: silent on the LAN until it is up.
        m_rebootUntil[size_t(index)] = m_log.Elapsed() + m_options.rebootDelayMs;
        Remark(index, QStringLiteral("restarting for %1 ms").arg(m_options.rebootDelayMs));
        QTimer::singleShot(m_options.rebootDelayMs, Qt::PreciseTimer, this, [this, index] {
            Remark(index, QStringLiteral("restarted: version %1")
                              .arg(VersionText(m_devices.at(size_t(index)))));
        });
    }
}

// Always drops the image and sets due LingerMs ahead; due matters only for Lingering, which Tick
// then turns into Idle.
void SimBoot::Leave(int index, const QString &why, Phase next) {
    Session &session = m_sessions[size_t(index)];
    Remark(index, "boot mode left: " + why);
    session.phase = next;
    session.image = QByteArray();
    session.due = m_log.Elapsed() + LingerMs;
}

void SimBoot::Tick() {
    // busy stays false only when every session is idle or has finished lingering; the timer then
    // stops until the next trigger.
    const qint64 now = m_log.Elapsed();
    bool busy = false;
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        Session &session = m_sessions[i];
        const int index = int(i);
        switch (session.phase) {
        case Phase::Idle:
            break;
        case Phase::Asking:
            // The limit is checked before the resend, so at exactly 10 s the device leaves instead
            // of sending again.
            if (now - session.since >= AskLimitMs) {
                Leave(index, QStringLiteral("no boot reply in %1 s").arg(AskLimitMs / 1000));
                break;
            }
            busy = true;
            if (now >= session.due) {
                SendRequest(index);
                // due advances from its previous value, not from now, so resends stay on a fixed 2
                // s grid even when a tick runs late.
                session.due += ResendMs;
            }
            break;
        case Phase::Loading:
            // lastData is refreshed by every datagram from the server, so this limit measures
            // silence, not the length of the transfer.
            if (now - session.lastData >= DataLimitMs) {
                Leave(index, QStringLiteral("no data for %1 s").arg(DataLimitMs / 1000));
                break;
            }
            busy = true;
            if (!session.heard && now >= session.due) {
                SendReadRequest(index);
                session.due += ResendMs;
            }
            break;
        case Phase::Lingering:
            if (now >= session.due)
                session.phase = Phase::Idle;
            else
                busy = true;
            break;
        }
    }
    if (!busy)
        m_tick.stop();
}

// ---- Sending -----------------------------------------------------------------------------------

void SimBoot::SendRequest(int index) {
    const Session &session = m_sessions[size_t(index)];
    const SimDevice &device = m_devices[size_t(index)];
    // --firmware-id overrides the model's default id, and the wrong-id fault alters whichever was
    // chosen.
    QByteArray id =
        m_options.firmwareId.isEmpty() ? DefaultFirmwareId(device.Model()) : m_options.firmwareId;
    const bool faulty = Faulty(index);
    if (m_options.bootWrongId && faulty)
        id = WrongFirmwareId(id);
    // Seconds since boot mode was entered, clamped to the 16-bit field, e.g. 70000 s would be sent
    // as 65535.
    const qint64 secs = (m_log.Elapsed() - session.since) / 1000;
    const QByteArray request =
        MakeBootRequest(device.Mac(), session.xid, quint16(qMin<qint64>(secs, 0xFFFF)), id,
                        !(m_options.bootNoReport && faulty));
    // Broadcast to the server port, from the device's own address when it could be bound.
    Send(RequestSocket(device), request, m_options.broadcast, m_serverPort);
}

void SimBoot::SendReadRequest(int index) {
    const Session &session = m_sessions[size_t(index)];
    // Sent from the data socket so the server answers to the port the blocks are read on.
    Send(session.data, MakeReadRequest(), session.server, m_tftpPort);
}

void SimBoot::Acknowledge(int index, quint16 block, const QHostAddress &to, quint16 port) {
    QUdpSocket *socket = m_sessions[size_t(index)].data;
    const bool faulty = Faulty(index);
    // The dup-acks fault sends two copies; each copy is dropped or delayed independently, so a
    // duplicate may arrive alone or both may be lost.
    for (int copy = 0; copy < (m_options.bootDupAcks && faulty ? 2 : 1); ++copy) {
        if (m_options.bootDropAcks > 0.0 && faulty &&
            m_random.generateDouble() < m_options.bootDropAcks) {
            if (m_log.Enabled())
                Remark(index, QStringLiteral("ack %1 dropped (--boot-drop-acks)").arg(block));
            continue;
        }
        // The lambda has this as its context object, so it does not run after this object and its
        // child sockets are destroyed.
        if (m_options.bootAckDelayMs > 0 && faulty)
            QTimer::singleShot(m_options.bootAckDelayMs, this, [this, socket, block, to, port] {
                SendAck(socket, block, to, port);
            });
        else
            SendAck(socket, block, to, port);
    }
}

void SimBoot::SendAck(QUdpSocket *socket, quint16 block, const QHostAddress &to, quint16 port) {
    // Opcode, then block number, each written by PutWord.
    char ack[AckSize];
    PutWord(ack, OpAck);
    PutWord(ack + 2, block);
    if (socket->writeDatagram(ack, AckSize, to, port) != AckSize) {
        m_log.Remark(QStringLiteral("send to %1:%2 failed: %3")
                         .arg(to.toString())
                         .arg(port)
                         .arg(socket->errorString()));
        return;
    }
    if (m_log.Enabled())
        LogDatagram("out", to, port, m_devicePort, QByteArray(ack, AckSize));
}
