/*
 * Serves the LAN devices over UDP: binds the two configuration ports, parses each datagram, lets
 * every listening device handle it, and sends the replies by unicast or broadcast through one
 * ordered outgoing queue. Here the network faults are applied: muted commands, a failing command
 * code, dropped, doubled or delayed replies, and silence after a restart. After any change the
 * state file is saved, and the data and web sides follow the new settings. The boot loader, data
 * and web parts work on the same device vector, and a version change from the boot loader triggers
 * the same save and follow.
 */
#include "SimServer.h"

#include "LanPackets.h"
#include "Unit_Public.h"

#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <cstdio>

Q_LOGGING_CATEGORY(lcSim, "n6.sim")

namespace {

// Pause before Flush tries again after the send buffer was full.
constexpr int RetryMs = 1;
constexpr int ReceiveBuffer = 4 * 1024 * 1024;

} // namespace

// m_boot, m_data and m_http are given m_devices, so m_devices must be declared before them in the
// class for it to be built first.
SimServer::SimServer(const SimOptions &options, std::vector<SimDevice> devices, SimState *state,
                     SimLog &log, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_devices(std::move(devices))
    , m_boot(options, m_devices, log)
    , m_data(options, m_devices, log)
    , m_http(options, m_devices, log)
    , m_state(state)
    , m_log(log)
    , m_random(options.seed) {
    m_clock.start();
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &SimServer::Flush);
    connect(&m_boot, &SimBoot::OnVersionChanged, this, [this] {
        SaveState();
        FollowSettings();
    });
}

QUdpSocket *SimServer::BindSocket(const QHostAddress &address, quint16 port, QString &error) {
    auto *socket = new QUdpSocket(this);
    // Shared and reused addresses let ReplySocket bind further sockets to the same port on a
    // device's own address. On failure the socket is deleted and `error` is set. Each socket's
    // datagrams reach ReadPending together with that socket, so its local port is known.
    if (!socket->bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        error = QStringLiteral("cannot bind %1:%2: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(socket->errorString());
        delete socket;
        return nullptr;
    }
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, m_options.sendBuffer);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBuffer);
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { ReadPending(socket); });
    return socket;
}

// With no LAN device nothing is bound and the start still succeeds. A failed bind of either
// configuration port aborts the start, while warnings from the boot loader and web side are only
// printed.
bool SimServer::Start(QString &error) {
    if (m_devices.empty()) {
        Remark(QStringLiteral("no LAN device: UDP %1 and %2 and the boot loader's ports not bound")
                   .arg(CfgPort)
                   .arg(CfgPortZ3));
        return true;
    }
    for (const quint16 port : {CfgPort, CfgPortZ3}) {
        QUdpSocket *socket = BindSocket(m_options.bind, port, error);
        if (!socket)
            return false;
        m_receive.insert(port, socket);
    }
    // Z1 versions print as two hex digits (0x21); the others print in decimal (4021).
    for (const SimDevice &device : m_devices)
        Remark(QStringLiteral("device %1 mac %2 ip %3 version %4")
                   .arg(SimModelName(device.Model()),
                        QString::fromLatin1(device.Mac().toHex(' ').toUpper()),
                        QHostAddress(device.Ip()).toString(),
                        device.Model() == SimModel::Z1
                            ? QStringLiteral("0x%1").arg(device.Version(), 2, 16, QChar('0'))
                            : QString::number(device.Version())));
    QString warning;
    m_boot.Start(warning);
    if (!warning.isEmpty())
        std::fprintf(stderr, "n6sim: %s\n", qPrintable(warning));
    m_data.Start();
    const QString webWarning = m_http.Start();
    if (!webWarning.isEmpty())
        std::fprintf(stderr, "n6sim: %s\n", qPrintable(webWarning));
    return true;
}

void SimServer::FollowSettings() {
    m_data.Update();
    const QString webWarning = m_http.Update();
    if (!webWarning.isEmpty())
        std::fprintf(stderr, "n6sim: %s\n", qPrintable(webWarning));
}

void SimServer::LogDatagram(const char *direction, const QHostAddress &peer, quint16 peerPort,
                            quint16 localPort, const QByteArray &data) {
    if (m_log.Enabled())
        m_log.Traffic(direction, peer.toString().toLatin1() + ':' + QByteArray::number(peerPort),
                      localPort, data);
}

void SimServer::ReadPending(QUdpSocket *socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            continue;
        QHostAddress sender = datagram.senderAddress();
        // The sender is rebuilt from its IPv4 value, so a mapped address compares and prints as a
        // plain IPv4 one in Answer and in the log.
        sender.setAddress(sender.toIPv4Address()); // drop any IPv4-mapped form
        HandleDatagram(datagram.data(), sender, quint16(datagram.senderPort()),
                       socket->localPort());
    }
}

void SimServer::HandleDatagram(const QByteArray &data, const QHostAddress &sender,
                               quint16 senderPort, quint16 localPort) {
    LogDatagram("in", sender, senderPort, localPort, data);
    const SimRequest request = ParseSimRequest(data);
    if (request.kind == SimRequest::Garbage) {
        Remark("ignored: " + request.reason);
        return;
    }
    // Only Search gets through here, which keeps the device findable while every command goes
    // unanswered.
    if (m_options.muteCommands && request.kind != SimRequest::Search) {
        Remark(QStringLiteral("ignored: --mute-commands"));
        return;
    }
    bool anyone = false;
    bool changed = false;
    QList<int> restarted;
    // Decided once per datagram: only Command requests with the --fault code are hit, on every
    // device addressed.
    const bool faulted = m_options.fault != SimOptions::Fault::None &&
                         request.kind == SimRequest::Command && request.code == m_options.faultCode;
    for (size_t index = 0; index < m_devices.size(); ++index) {
        SimDevice &device = m_devices[index];
        if (device.silent)
            continue; // off the network: it hears nothing
        // A device still inside its restart silence skips the request entirely: no reply, no
        // change, no remark beyond Rebooting's own.
        if (Rebooting(int(index), request))
            continue;
        if (m_boot.Rebooting(index))
            continue; // restarting after an upgrade: deaf until it is up
        // The answer leaves from where the device was when the request came: a restart that
        // gives it a new address is still answered from the old one.
        const ReplyPath path{ReplySocket(device), device.Ip(), device.Mask()};
        SimAnswer result;
        if (faulted) {
            // Asked with a code no device knows: who is addressed, and nothing is stored.
            SimRequest probe = request;
            // Per its own comment, the probe uses a code no device knows, so Handle only tells
            // whether the device is addressed. Its replies and change flag are then discarded.
            // Refuse answers FF 01 <code> 'E', Checksum sends the checksum complaint, and Mute
            // sends nothing.
            probe.code = 0x7F;
            result = device.Handle(probe, localPort, false);
            result.replies.clear();
            result.changed = false;
            if (m_options.fault == SimOptions::Fault::Refuse)
                result.replies.append(QByteArray::fromHex("FF01") + char(request.code) + 'E');
            else if (m_options.fault == SimOptions::Fault::Checksum)
                result.replies.append(MakeCheckErrReply(request.expectedSum));
            result.note =
                QStringLiteral("--fault on command %1").arg(request.code, 2, 16, QLatin1Char('0'));
        } else {
            result = device.Handle(request, localPort, m_options.badChecksum);
        }
        if (!result.addressed)
            continue;
        anyone = true;
        changed = changed || result.changed;
        // The pointer difference is the same value as `index`.
        if (result.restarted)
            restarted.append(int(&device - m_devices.data()));
        if (!result.note.isEmpty())
            Remark(QStringLiteral("%1 %2: %3")
                       .arg(SimModelName(device.Model()),
                            QString::fromLatin1(device.Mac().toHex().toUpper()), result.note));
        Answer(path, result.replies, sender, senderPort);
        NoteRestart(int(index), request, result);
    }
    // The data connections of restarted devices are dropped first. Saving and following then
    // happen once for the whole datagram, however many devices changed.
    if (!anyone)
        Remark(QStringLiteral("no device takes this datagram on port %1").arg(localPort));
    // A restarted device drops its connections first; then what changed is followed.
    for (const int index : restarted)
        m_data.Restart(index);
    if (changed) {
        SaveState();
        FollowSettings();
    }
}

// An expired silence is removed lazily, here, when the device is next considered. Only non-search
// requests carrying this device's MAC are remarked, so broadcast searches do not flood the log.
bool SimServer::Rebooting(int index, const SimRequest &request) {
    const auto it = m_rebootingUntil.find(index);
    if (it == m_rebootingUntil.end())
        return false;
    if (m_clock.elapsed() >= it.value()) {
        m_rebootingUntil.erase(it);
        return false;
    }
    const SimDevice &device = m_devices[size_t(index)];
    if (request.kind != SimRequest::Search && request.mac == device.Mac())
        Remark(QStringLiteral("%1 %2: rebooting, not heard")
                   .arg(SimModelName(device.Model()),
                        QString::fromLatin1(device.Mac().toHex().toUpper())));
    return true;
}

// Example: with restartDelayMs 3000, a restart answered exactly FF 01 <cmd> 4B makes the device
// ignore all datagrams for the next 3000 ms on m_clock. Any other answer, or several replies,
// leaves it listening.
void SimServer::NoteRestart(int index, const SimRequest &request, const SimAnswer &result) {
    if (m_options.restartDelayMs <= 0 || request.kind != SimRequest::Command ||
        (request.code != cmdRestart && request.code != cmdApplyZ3))
        return;
    // Only an acknowledged one: the device answered FF 01 <cmd> 4B.
    const QByteArray ack = QByteArray::fromHex("FF01") + char(request.code) + CodeAck;
    if (result.replies.size() == 1 && result.replies.first() == ack)
        m_rebootingUntil.insert(index, m_clock.elapsed() + m_options.restartDelayMs);
}

// One socket is made per "address:port" key and cached in m_own. A failed bind is cached as null
// too, so it is not tried again on each reply, and the receiving socket of that port serves
// instead.
QUdpSocket *SimServer::ReplySocket(const SimDevice &device) {
    const quint16 port = device.ReplyPort();
    // Only with the wildcard binding (or when asked to) may a device use its own address (in a
    // network namespace, on a real LAN, or one of many loopback addresses); with a specific
    // binding everything leaves from that address.
    if (m_options.bind != QHostAddress(QHostAddress::AnyIPv4) && !m_options.ownAddress)
        return m_receive.value(port);
    const QHostAddress own(device.Ip());
    const QString key = own.toString() + ':' + QString::number(port);
    auto it = m_own.find(key);
    if (it == m_own.end()) {
        QString error;
        QUdpSocket *socket = BindSocket(own, port, error); // fails when the address is not local
        it = m_own.insert(key, socket);
    }
    return it.value() ? it.value() : m_receive.value(port);
}

void SimServer::Answer(const ReplyPath &path, const QList<QByteArray> &replies,
                       const QHostAddress &sender, quint16 senderPort) {
    if (replies.isEmpty())
        return;
    bool unicast = m_options.reply == ReplyMode::Unicast;
    if (m_options.reply == ReplyMode::Auto) {
        // A sender on this host's loopback is always reachable directly; a broadcast from the
        // wildcard socket would leave through the default route instead.
        unicast =
            sender.isLoopback() || (sender.toIPv4Address() & path.mask) == (path.ip & path.mask);
    }
    const QHostAddress to = unicast ? sender : m_options.broadcast;
    QUdpSocket *socket = path.socket;
    std::deque<Outgoing> batch;
    for (const QByteArray &reply : replies) {
        for (int copy = 0; copy < (m_options.twice ? 2 : 1); ++copy) {
            // The drop is drawn separately for each copy, so with --twice one copy may arrive and
            // the other not. The draws follow --seed, so a run repeats.
            if (m_options.drop > 0.0 && m_random.generateDouble() < m_options.drop) {
                Remark(QStringLiteral("dropped reply of %1 bytes").arg(reply.size()));
                continue;
            }
            batch.push_back({socket, reply, to, senderPort});
        }
    }
    // The batch is captured by value. Batches delayed by the same amount reach the queue in the
    // order they were made.
    if (m_options.delayMs > 0)
        QTimer::singleShot(m_options.delayMs, this, [this, batch] { Enqueue(batch); });
    else
        Enqueue(batch);
}

void SimServer::Enqueue(const std::deque<Outgoing> &batch) {
    m_queue.insert(m_queue.end(), batch.begin(), batch.end());
    Flush();
}

// A full send buffer leaves the datagram at the front and retries after RetryMs, so nothing behind
// it overtakes it. Any other error drops that datagram with a warning. `out` refers into the queue
// and stays valid until pop_front.
void SimServer::Flush() {
    while (!m_queue.empty()) {
        const Outgoing &out = m_queue.front();
        if (out.socket->writeDatagram(out.data, out.to, out.port) < 0) {
            if (out.socket->error() == QAbstractSocket::TemporaryError) {
                m_retry.start(); // send buffer full: try again shortly, in order
                return;
            }
            qCWarning(lcSim) << "send to" << out.to.toString() << out.port
                             << "failed:" << out.socket->errorString();
            Remark("send failed: " + out.socket->errorString());
        } else {
            LogDatagram("out", out.to, out.port, out.socket->localPort(), out.data);
        }
        m_queue.pop_front();
    }
}

// Saves the LAN devices only, the same way as SimSerial::SaveState. A failure is warned about and
// the run goes on.
void SimServer::SaveState() {
    if (!m_state || !m_state->Enabled())
        return;
    QString error;
    if (!m_state->Save(m_devices, error))
        qCWarning(lcSim) << "cannot write the state file:" << error;
}
