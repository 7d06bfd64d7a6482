/*
 * Builds each LAN device's data side from its running settings and runs it on Qt sockets, with one
 * Side per device at the same index in m_sides. DataPlanOf reads the settings into a SimDataPlan.
 * Play drops the old side and, once the work mode, the loopback rule and the ports pass, creates
 * under a new owner a TCP server (ListenTcp), a bound UDP socket (BindUdp), or a TCP client whose
 * retry and connect-limit timers drive ConnectClient, ClientFailed and ClientClosed. Received
 * bytes go through ReadUdp or ReadTcp to Answer, which echoes them or sends the fixed reply; a Com
 * Port Control connection passes through its SimComPort first. Update and Restart compare the
 * stored plan with a fresh one to decide whether to play a device again.
 */
#include "SimData.h"

#include "Unit_ProFun.h"
#include "Unit_Public.h"
#include "Z1Block.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace {

constexpr int RetryMs = 2000;
// An attempt that has not connected after this long is given up by ClientFailed and tried again
// RetryMs later.
constexpr int ConnectLimitMs = 5000;
// With many devices the first attempts of the TCP clients are spread over one retry interval
// (after the first few), so that a thousand of them do not knock at once.
constexpr int ImmediateClients = 32;

// The work mode numbers as the settings store them; Play plays only 0 to 3.
enum WorkMode { UdpClient = 0, TcpClient = 1, UdpServer = 2, TcpServer = 3, HttpdClient = 4 };

QString Endpoint(const QHostAddress &address, quint16 port) {
    return address.toString() + ':' + QString::number(port);
}

// A peer as a plain IPv4 address (sockets may report it in the IPv4-mapped form).
QHostAddress Plain(const QHostAddress &address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

// The text of a fixed-size field up to its first zero byte, blanks around it removed.
QByteArray FieldText(const QByteArray &field) {
    const qsizetype end = field.indexOf('\0');
    return (end < 0 ? field : field.left(end)).trimmed();
}

} // namespace

bool SimDataPlan::operator==(const SimDataPlan &o) const {
    // Every field counts: any difference makes Update play the device anew and makes Restart leave
    // it to Update.
    return workMode == o.workMode && ip == o.ip && localPort == o.localPort && remote == o.remote &&
           remotePort == o.remotePort && rfc2217 == o.rfc2217 && line == o.line;
}

SimDataPlan DataPlanOf(const SimDevice &device) {
    SimDataPlan plan;
    plan.ip = device.Ip();
    if (device.Model() == SimModel::Z1) {
        // Z1 data bits and parity are shifted by 5 and 1 and clamped: DataBits 3 gives 8, 0 gives
        // 5, and 7 would give 12 and is clamped to 8; parity 0 to 4 gives 1 to 5. StopBits 1 means
        // two stop bits, anything else means one.
        const Z1Values block = DecodeZ1Image(device.running.z1);
        plan.workMode = block.WorkMode;
        plan.localPort = quint16(block.ModulePort);
        plan.remote = block.DeIP;
        plan.remotePort = quint16(block.DePort);
        plan.rfc2217 = (block.Flags & 0x80) != 0;
        plan.line.baud = quint32(block.BaudRate);
        plan.line.dataBits = quint8(qBound(5, block.DataBits + 5, 8));
        plan.line.parity = quint8(qBound(1, block.Parity + 1, 5));
        plan.line.stopBits = block.StopBits == 1 ? ComPort::StopTwo : ComPort::StopOne;
        return plan;
    }
    // Other models keep the port's image after the first BaseImageSize bytes of their settings
    // image.
    const TPortParam port = DecodePortImage(device.running.param.mid(BaseImageSize));
    plan.workMode = port.WorkMode;
    plan.localPort = quint16(port.LocalPort);
    plan.remote = FieldText(port.RemoteIP);
    plan.remotePort = quint16(port.RemotePort);
    // A Z2 takes the option by its RFC2217 box (extension flags, base image byte 52, bit 7) or
    // by its port's synchronize setting; a Z3's byte 52 is its ID type.
    const bool z2Box =
        device.Model() == SimModel::Z2 && (quint8(device.running.param.at(52)) & 0x80) != 0;
    plan.rfc2217 = port.BaudSync == 1 || z2Box;
    plan.line.baud = quint32(port.BaudRate);
    // Values outside the line's ranges fall back: data bits to 8 and parity to 1. Only stop bits 2
    // select two stop bits, and only flow control 3 selects hardware flow.
    plan.line.dataBits = quint8(port.DataBits >= 5 && port.DataBits <= 8 ? port.DataBits : 8);
    plan.line.parity = quint8(port.Parity >= 1 && port.Parity <= 5 ? port.Parity : 1);
    plan.line.stopBits = port.StopBits == 2 ? ComPort::StopTwo : ComPort::StopOne;
    plan.line.flow = port.FlowControl == 3 ? ComPort::FlowHardware : ComPort::FlowNone;
    return plan;
}

SimData::SimData(const SimOptions &options, const std::vector<SimDevice> &devices, SimLog &log,
                 QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_devices(devices)
    , m_sides(devices.size())
    , m_log(log) {}

SimData::~SimData() {
    // Every side is dropped so that no socket deleted along with this object calls back into it.
    for (Side &side : m_sides)
        Drop(side);
}

// Ends everything of a side without hearing from it again: a socket that goes down while it is
// deleted must not reach the handlers of a side that is being replaced.
void SimData::Drop(Side &side) {
    if (side.owner) {
        for (QObject *child : side.owner->findChildren<QObject *>())
            child->disconnect(this);
    }
    // Assigning a fresh Side deletes the owner with its sockets and timers, destroys the
    // SimComPorts, and clears client and the timer pointers, so no pointer into the deleted
    // objects remains.
    side = Side();
}

void SimData::Start() {
    if (!m_options.data) {
        if (!m_devices.empty())
            m_log.Remark(QStringLiteral("data side off (--no-data)"));
        return;
    }
    const int count = int(m_devices.size());
    // The first 32 devices start at once and the rest are spread over one retry interval. With
    // 1000 devices, device 500 waits 500 * 2000 / 1000 = 1000 ms and device 999 waits 1998 ms. The
    // product is formed in 64 bits so it cannot overflow, and the delay matters only to TCP
    // clients.
    for (int i = 0; i < count; ++i)
        Play(i, i < ImmediateClients ? 0 : int(qint64(i) * RetryMs / count));
}

void SimData::Update() {
    if (!m_options.data)
        return;
    for (int i = 0; i < int(m_devices.size()); ++i) {
        const Side &side = m_sides.at(size_t(i));
        // Only a side that was played is looked at; one whose plan is unchanged keeps its sockets
        // and connections.
        if (side.started && side.plan != DataPlanOf(m_devices.at(size_t(i)))) {
            Remark(i, QStringLiteral("settings changed: closing the old ones"));
            Play(i, 0);
        }
    }
}

void SimData::Restart(int index) {
    if (!m_options.data || index < 0 || index >= int(m_sides.size()))
        return;
    const Side &side = m_sides.at(size_t(index));
    // Settings that changed with the restart are Update()'s to follow (it starts anew too).
    if (!side.started || side.plan != DataPlanOf(m_devices.at(size_t(index))))
        return;
    Remark(index, QStringLiteral("restarted: connections closed, started again"));
    Play(index, 0);
}

bool SimData::Allowed(const QHostAddress &address) const {
    return m_options.dataLab || address.isLoopback();
}

// Drops whatever the device played before and starts what its running settings say.
void SimData::Play(int index, int firstDelayMs) {
    Side &side = m_sides.at(size_t(index));
    Drop(side);
    // started is set before any check below can stop the play, so a device that plays nothing is
    // still compared by Update and Restart and is played once its settings allow it.
    side.started = true;
    side.plan = DataPlanOf(m_devices.at(size_t(index)));
    const SimDataPlan &plan = side.plan;
    switch (plan.workMode) {
    case UdpClient:
    case TcpClient:
    case UdpServer:
    case TcpServer:
        break;
    case HttpdClient:
        Remark(index, QStringLiteral("none in work mode 4 (HTTPD client)"));
        return;
    default:
        Remark(index, QStringLiteral("none in work mode %1").arg(plan.workMode));
        return;
    }
    // All checks come before the owner is made, so a refused side holds no sockets or timers.
    if (!Allowed(QHostAddress(plan.ip))) {
        Remark(index, QStringLiteral("not played: the device's address %1 is not on loopback")
                          .arg(QHostAddress(plan.ip).toString()));
        return;
    }
    const bool client = plan.workMode == UdpClient || plan.workMode == TcpClient;
    if (client) {
        const QString target = QString::fromLatin1(plan.remote);
        // setAddress only parses, so a host name fails here instead of being looked up.
        if (!side.remote.setAddress(target) ||
            side.remote.protocol() != QAbstractSocket::IPv4Protocol) {
            side.remote.clear();
            Remark(index, QStringLiteral("not contacted: remote \"%1\" is not an IPv4 address "
                                         "(names are not looked up)")
                              .arg(target));
            return;
        }
        if (!Allowed(side.remote)) {
            Remark(index, QStringLiteral("not contacted: remote %1 is not on loopback")
                              .arg(Endpoint(side.remote, plan.remotePort)));
            return;
        }
        if (plan.remotePort == 0) {
            Remark(index, QStringLiteral("not contacted: remote port 0"));
            return;
        }
    } else if (plan.localPort == 0) {
        Remark(index, QStringLiteral("not played: local port 0"));
        return;
    }

    side.owner = std::make_unique<QObject>();
    switch (plan.workMode) {
    case TcpServer:
        ListenTcp(index);
        break;
    case UdpServer:
    case UdpClient:
        BindUdp(index);
        break;
    case TcpClient:
        side.retry = new QTimer(side.owner.get());
        side.retry->setSingleShot(true);
        // Each attempt runs from the single-shot retry timer, so the first waits firstDelayMs and
        // later ones wait RetryMs; connectLimit bounds a single attempt.
        connect(side.retry, &QTimer::timeout, this, [this, index] { ConnectClient(index); });
        side.connectLimit = new QTimer(side.owner.get());
        side.connectLimit->setSingleShot(true);
        side.connectLimit->setInterval(ConnectLimitMs);
        connect(side.connectLimit, &QTimer::timeout, this, [this, index] {
            ClientFailed(index, QStringLiteral("no answer in %1 s").arg(ConnectLimitMs / 1000));
        });
        Remark(index,
               QStringLiteral("TCP client to %1 from %2")
                   .arg(Endpoint(side.remote, plan.remotePort), QHostAddress(plan.ip).toString()));
        side.retry->start(firstDelayMs);
        break;
    }
}

void SimData::ListenTcp(int index) {
    Side &side = m_sides.at(size_t(index));
    const QHostAddress own(side.plan.ip);
    auto *server = new QTcpServer(side.owner.get());
    // Listening fails when the port is taken or the address cannot be used; the side then stays
    // started with nothing playing.
    if (!server->listen(own, side.plan.localPort)) {
        Remark(index, QStringLiteral("not played: cannot listen on %1: %2")
                          .arg(Endpoint(own, side.plan.localPort), server->errorString()));
        delete server;
        return;
    }
    Remark(index, "TCP server listening on " + Endpoint(own, side.plan.localPort) +
                      (side.plan.rfc2217
                           ? QStringLiteral(" (RFC 2217, line %1)").arg(ComLineText(side.plan.line))
                           : QString()));
    connect(server, &QTcpServer::newConnection, this, [this, index, server] {
        // Takes every pending connection, since one signal can stand for several.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            const QString peer = Endpoint(Plain(socket->peerAddress()), socket->peerPort());
            // A refused client is aborted at once and never gets a SimComPort.
            if (!Allowed(Plain(socket->peerAddress()))) {
                Remark(index, "TCP server: refused client " + peer + ", not on loopback");
                socket->abort();
                socket->deleteLater();
                continue;
            }
            Remark(index, "TCP server: client " + peer + " connected");
            Side &s = m_sides.at(size_t(index));
            if (s.plan.rfc2217)
                s.comPorts[socket] = std::make_unique<SimComPort>(s.plan.line);
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, index, socket] { ReadTcp(index, socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, index, socket, peer] {
                Remark(index, "TCP server: client " + peer + " left");
                m_sides.at(size_t(index)).comPorts.erase(socket);
                socket->deleteLater();
            });
        }
    });
}

void SimData::BindUdp(int index) {
    Side &side = m_sides.at(size_t(index));
    const QHostAddress own(side.plan.ip);
    auto *socket = new QUdpSocket(side.owner.get());
    // DontShareAddress makes a second bind to the same address and port fail instead of sharing
    // it.
    if (!socket->bind(own, side.plan.localPort, QAbstractSocket::DontShareAddress)) {
        Remark(index, QStringLiteral("not played: cannot bind %1: %2")
                          .arg(Endpoint(own, side.plan.localPort), socket->errorString()));
        delete socket;
        return;
    }
    // localPort() shows the port actually bound, which differs from the plan when a UDP client's
    // local port is 0.
    const QString bound = Endpoint(own, socket->localPort());
    if (side.plan.workMode == UdpServer)
        Remark(index, "UDP server bound to " + bound);
    else
        Remark(index, QStringLiteral("UDP client bound to %1, answers to %2")
                          .arg(bound, Endpoint(side.remote, side.plan.remotePort)));
    connect(socket, &QUdpSocket::readyRead, this,
            [this, index, socket] { ReadUdp(index, socket); });
}

void SimData::ConnectClient(int index) {
    Side &side = m_sides.at(size_t(index));
    const QHostAddress own(side.plan.ip);
    auto *socket = new QTcpSocket(side.owner.get());
    // From the device's own address, so that the peer sees which device it is.
    if (!socket->bind(own, 0)) {
        Remark(index, QStringLiteral("not played: cannot use the address %1: %2")
                          .arg(own.toString(), socket->errorString()));
        delete socket;
        return;
    }
    side.client = socket;
    side.clientUp = false;
    connect(socket, &QTcpSocket::connected, this, [this, index, socket] {
        Side &s = m_sides.at(size_t(index));
        // Signals from a socket that is no longer the current client are ignored.
        if (s.client != socket)
            return;
        s.connectLimit->stop();
        s.clientUp = true;
        // A success ends the series of failures, so the next failure is remarked again.
        s.failing = false;
        Remark(index, QStringLiteral("TCP client connected to %1 from %2")
                          .arg(Endpoint(s.remote, s.plan.remotePort),
                               Endpoint(Plain(socket->localAddress()), socket->localPort())));
    });
    connect(socket, &QTcpSocket::readyRead, this,
            [this, index, socket] { ReadTcp(index, socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, index, socket] {
        const Side &s = m_sides.at(size_t(index));
        // An error counts as a failed attempt only before the connection is up; after that, the
        // disconnect handler below deals with the end.
        if (s.client == socket && !s.clientUp)
            ClientFailed(index, socket->errorString());
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, index, socket] {
        const Side &s = m_sides.at(size_t(index));
        if (s.client == socket && s.clientUp)
            ClientClosed(index);
    });
    // The limit starts before the attempt, so an attempt that never gets an answer ends in
    // ClientFailed after 5 s.
    side.connectLimit->start();
    socket->connectToHost(side.remote, side.plan.remotePort);
}

// An attempt that did not connect: said once per series of failures, tried again later.
void SimData::ClientFailed(int index, const QString &why) {
    Side &side = m_sides.at(size_t(index));
    QTcpSocket *socket = side.client;
    // A second report of the same attempt, such as an error after the limit fired, finds no client
    // and stops here.
    if (!socket)
        return;
    side.client = nullptr;
    side.connectLimit->stop();
    // Disconnected before abort so that any signal abort raises does not come back into this
    // method.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (!side.failing)
        Remark(index, QStringLiteral("TCP client: %1 not reached (%2); trying every %3 s")
                          .arg(Endpoint(side.remote, side.plan.remotePort), why)
                          .arg(RetryMs / 1000));
    side.failing = true;
    side.retry->start(RetryMs);
}

void SimData::ClientClosed(int index) {
    Side &side = m_sides.at(size_t(index));
    // Reached only for a connection that was up; failing is still false from the connect, so a
    // failure of the next attempt is remarked.
    Remark(index, QStringLiteral("TCP client: %1 closed the connection; again in %2 s")
                      .arg(Endpoint(side.remote, side.plan.remotePort))
                      .arg(RetryMs / 1000));
    side.client->disconnect(this);
    side.client->deleteLater();
    side.client = nullptr;
    side.clientUp = false;
    side.retry->start(RetryMs);
}

void SimData::ReadUdp(int index, QUdpSocket *socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        // An invalid datagram is skipped, and the loop goes on to drain the rest.
        if (!datagram.isValid())
            continue;
        const QHostAddress sender = Plain(datagram.senderAddress());
        const quint16 senderPort = quint16(datagram.senderPort());
        LogTraffic("in", sender, senderPort, socket->localPort(), datagram.data());
        const Side &side = m_sides.at(size_t(index));
        // A UDP server answers whoever sent; a UDP client sends what its line gives it to its
        // remote end, wherever the datagram came from.
        if (side.plan.workMode == UdpServer)
            Answer(index, datagram.data(), nullptr, socket, sender, senderPort);
        else
            Answer(index, datagram.data(), nullptr, socket, side.remote, side.plan.remotePort);
    }
}

void SimData::ReadTcp(int index, QTcpSocket *socket) {
    const QByteArray data = socket->readAll();
    // Also serves the TCP client's connection, which has no comPorts entry and so always takes the
    // plain path.
    if (data.isEmpty())
        return;
    const QHostAddress peer = Plain(socket->peerAddress());
    LogTraffic("in", peer, socket->peerPort(), socket->localPort(), data);
    Side &side = m_sides.at(size_t(index));
    const auto com = side.comPorts.find(socket);
    // IsTelnet decides on the first data only; a connection without a SimComPort, or one that did
    // not open with IAC, is answered plainly through Answer.
    if (com == side.comPorts.end() || !com->second->IsTelnet(data)) {
        Answer(index, data, socket, nullptr, peer, socket->peerPort());
        return;
    }
    // A Com Port Control stream: settings applied and answered, the data echoed (or the fixed
    // reply sent) with 0xFF doubled. The log shows the bytes as they are on the wire.
    QByteArray payload, answers;
    QStringList remarks;
    com->second->Take(data, payload, answers, remarks);
    // The line settings a client sets are shown without --log too: they are what a user of a
    // mapped serial port wants to see arrive.
    for (const QString &remark : remarks) {
        if (m_log.Enabled()) {
            Remark(index, remark);
        } else {
            const SimDevice &device = m_devices.at(size_t(index));
            PrintLine(QStringLiteral("%1 %2: data: %3")
                          .arg(SimModelName(device.Model()),
                               QString::fromLatin1(device.Mac().toHex().toUpper()), remark)
                          .toUtf8());
        }
    }
    QByteArray reply = answers;
    // The negotiation and settings answers go first; the echo or fixed reply follows only when the
    // stream carried data, with 0xFF doubled by EscapeIac.
    if (!payload.isEmpty())
        reply += EscapeIac(m_options.dataEcho ? payload : m_options.dataReply);
    if (reply.isEmpty())
        return;
    if (socket->write(reply) < 0) {
        Remark(index, QStringLiteral("answer to %1 not sent: %2")
                          .arg(Endpoint(peer, socket->peerPort()), socket->errorString()));
        return;
    }
    LogTraffic("out", peer, socket->peerPort(), socket->localPort(), reply);
}

void SimData::Answer(int index, const QByteArray &received, QTcpSocket *tcp, QUdpSocket *udp,
                     const QHostAddress &to, quint16 toPort) {
    // Nothing is sent when echo is off and the fixed reply is empty.
    const QByteArray reply = m_options.dataEcho ? received : m_options.dataReply;
    if (reply.isEmpty())
        return;
    // The destination is checked as well, because a UDP server answers whoever sent.
    if (!Allowed(to)) {
        Remark(index, "not contacted: " + Endpoint(to, toPort) + " is not on loopback");
        return;
    }
    const qint64 written = tcp ? tcp->write(reply) : udp->writeDatagram(reply, to, toPort);
    if (written < 0) {
        // Both socket kinds derive from QAbstractSocket, which supplies the error text.
        QAbstractSocket *socket = tcp ? static_cast<QAbstractSocket *>(tcp) : udp;
        Remark(index, QStringLiteral("answer to %1 not sent: %2")
                          .arg(Endpoint(to, toPort), socket->errorString()));
        return;
    }
    LogTraffic("out", to, toPort, tcp ? tcp->localPort() : udp->localPort(), reply);
}

void SimData::Remark(int index, const QString &text) {
    // Without --log nothing is remarked; otherwise the text is prefixed with the model name and
    // the MAC as twelve upper-case hex digits.
    if (!m_log.Enabled())
        return;
    const SimDevice &device = m_devices.at(size_t(index));
    m_log.Remark(QStringLiteral("%1 %2: data: %3")
                     .arg(SimModelName(device.Model()),
                          QString::fromLatin1(device.Mac().toHex().toUpper()), text));
}

void SimData::LogTraffic(const char *direction, const QHostAddress &peer, quint16 peerPort,
                         quint16 localPort, const QByteArray &data) {
    if (m_log.Enabled())
        m_log.Traffic(direction, peer.toString().toLatin1() + ':' + QByteArray::number(peerPort),
                      localPort, data);
}
