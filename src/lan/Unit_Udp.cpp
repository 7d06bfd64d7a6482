#include "Unit_Udp.h"

#include "BroadcastCompanion.h"
#include "Platform.h"
#include "UdpReader.h"
#include "UdpReading.h"

#include <DatagramClass.h>
#include <LanPackets.h>
#include <Unit_ProFun.h>

#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <utility>

Q_LOGGING_CATEGORY(lcUdp, "n6.udp")

namespace {

// Large enough for a burst of 1000 search replies (the kernel caps it at its own maximum);
// TLanOptions::receiveBufferBytes replaces it.
int ReceiveBufferBytes(const TLanOptions &options) {
    return options.receiveBufferBytes > 0 ? options.receiveBufferBytes : 4 * 1024 * 1024;
}

constexpr auto BindMode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

// Room for one search burst: where the kernel grants a socket less (its ceiling,
// net.core.rmem_max, is 212992 bytes on a stock Linux), the binding reads that many sockets on
// its address and port among which the kernel spreads the datagrams (SpreadReceiving), up to
// MaxReceiveSockets, or TLanOptions::receiveSockets when set (1: one socket, as where the
// platform cannot).
constexpr qint64 BurstBytes = 4 * 1024 * 1024;
constexpr int MaxReceiveSockets = 20;

int ExtraReceiveSockets(qintptr descriptor, int wanted) {
    const int most = wanted > 0 ? qMin(wanted, MaxReceiveSockets) : MaxReceiveSockets;
    const qint64 granted = GrantedReceiveBuffer(descriptor);
    if (granted <= 0 || granted >= BurstBytes)
        return 0;
    return int(qMin<qint64>((BurstBytes + granted - 1) / granted, most)) - 1;
}

// The listener reads every socket of a binding; the owner's QUdpSocket only sends. Qt watches a
// bound socket for reading on the owner's thread: switched off, so that arriving datagrams
// neither wake that thread nor depend on Qt giving up after one unread readyRead.
void UseForSendingOnly(QUdpSocket *socket) {
    const auto notifiers = socket->findChildren<QSocketNotifier *>();
    for (QSocketNotifier *notifier : notifiers)
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(false);
}

} // namespace

// A socket leaves a binding closed and disconnected at once, but is freed only when control is
// back in the event loop: a handler may rebind while the endpoint is still dispatching what came
// to that socket. (Its port is free once the listener has let go of its duplicate too.)
struct RetireSocket {
    void operator()(QUdpSocket *socket) const {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->close();
        socket->deleteLater();
    }
};
using SocketPtr = std::unique_ptr<QUdpSocket, RetireSocket>;

// One local address: the socket bound to (address, port P) and, where broadcast replies need
// it, its companion on (0.0.0.0, P). Inactive (no sockets) after a failed bind. The sockets
// are children of the endpoint, so a retired one still pending deletion goes with it.
struct TUdpSvr::Binding {
    QString address;
    quint16 port = 0;
    quint64 token = 0; // names the binding to the listener while its sockets are open
    SocketPtr socket;
    SocketPtr companion;
};

TUdpSvr::TUdpSvr(const TLanOptions &options, QObject *parent)
    : TUdpSvr(options, UdpReader::DefaultMaxQueuedBytes, parent) {}

TUdpSvr::TUdpSvr(const TLanOptions &options, qint64 listenerQueueBytes, QObject *parent)
    : QObject(parent)
    , m_options(options) {
    qRegisterMetaType<TBaseParam>();
    qRegisterMetaType<TCloudParam>();
    qRegisterMetaType<TModbusParam>();
    m_reader = std::make_unique<UdpReader>(
        [this] { QMetaObject::invokeMethod(this, &TUdpSvr::UDPServerRead, Qt::QueuedConnection); },
        listenerQueueBytes);
    m_dropTimer = new QTimer(this);
    m_dropTimer->setSingleShot(true);
    m_dropTimer->setInterval(DropReportDelayMs);
    connect(m_dropTimer, &QTimer::timeout, this, &TUdpSvr::FlushDropReports);
}

TUdpSvr::~TUdpSvr() {
    m_reader.reset(); // joins the listener: nothing is posted to this object any more
    CloseBindings();
}

int TUdpSvr::BindingCount() const {
    return int(m_bindings.size());
}

QString TUdpSvr::BindingAddress(int index) const {
    if (index < 0 || index >= BindingCount())
        return {};
    return m_bindings[size_t(index)]->address;
}

quint16 TUdpSvr::BindingPort(int index) const {
    if (index < 0 || index >= BindingCount())
        return 0;
    return m_bindings[size_t(index)]->port;
}

bool TUdpSvr::ListenerHasPrecedence() const {
    return m_reader && m_reader->HasPrecedence();
}

QString TUdpSvr::BroadcastTarget() const {
    return BroadcastAddress(m_options.broadcast).toString();
}

void TUdpSvr::CloseBindings() {
    for (auto &b : m_bindings) {
        if (b->token != 0 && m_reader)
            m_reader->Remove(b->token);
        b->token = 0;
        b->socket.reset();
        b->companion.reset();
        b->port = 0;
    }
}

bool TUdpSvr::Activate() {
    for (auto &b : m_bindings) {
        if (b->socket)
            continue;
        SocketPtr socket(new QUdpSocket(this));
        if (!socket->bind(QHostAddress(b->address), 0, BindMode)) {
            qCWarning(lcUdp) << "cannot bind" << b->address << socket->errorString();
            CloseBindings();
            return false;
        }
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                ReceiveBufferBytes(m_options));
        UseForSendingOnly(socket.get());
        b->port = socket->localPort();
        const qintptr descriptor = socket->socketDescriptor();
        QList<qintptr> descriptors{descriptor};
        if (NeedsBroadcastCompanion()) {
            SocketPtr companion(new QUdpSocket(this));
            if (!companion->bind(QHostAddress(QHostAddress::AnyIPv4), b->port, BindMode)) {
                qCWarning(lcUdp) << "cannot bind the broadcast companion of" << b->address
                                 << b->port << companion->errorString();
                CloseBindings();
                return false;
            }
            companion->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                       ReceiveBufferBytes(m_options));
            UseForSendingOnly(companion.get());
            descriptors << companion->socketDescriptor();
            b->companion = std::move(companion);
        }
        b->socket = std::move(socket);
        const std::vector<qintptr> spread =
            SpreadReceiving(descriptor, ExtraReceiveSockets(descriptor, m_options.receiveSockets),
                            ReceiveBufferBytes(m_options));
        const quint64 token = m_nextToken++;
        if (!m_reader->Add(token, descriptors, spread)) {
            qCWarning(lcUdp) << "cannot read the sockets of" << b->address;
            CloseBindings();
            return false;
        }
        b->token = token;
    }
    return true;
}

void TUdpSvr::UpdateBindings() {
    QStringList list;
    const int n = GetLocalIPList(list, m_options.bind);
    bool changed = n != BindingCount();
    for (int i = 0; !changed && i < n; ++i)
        changed = m_bindings[size_t(i)]->address != list.at(i);
    if (!changed || n <= 0)
        return;

    FlushDropReports(); // still under the old binding indexes
    CloseBindings();
    m_bindings.clear();
    for (const QString &address : std::as_const(list)) {
        auto b = std::make_unique<Binding>();
        b->address = address;
        m_bindings.push_back(std::move(b));
    }
    if (!Activate())
        DoStatus(stPortInUse, QString());
}

int TUdpSvr::SearchDevices() {
    m_searchReplies.clear();
    UpdateBindings();
    if (!m_bindings.empty() && !m_bindings.front()->socket && !Activate())
        return srFail; // the sockets cannot be bound for the sends either
    const QByteArray packet = SearchPacket();
    for (int i = 0; i < BindingCount(); ++i) {
        if (PrimaryConnReset())
            SendTo(i, packet, CfgPort);
    }
    DoStatus(stSearchDone, QString());
    return srOK;
}

// The primary socket is that of the first binding; asking for it binds the sockets when a
// previous bind failed.
bool TUdpSvr::PrimaryConnReset() {
    if (m_bindings.empty())
        return false;
    if (!m_bindings.front()->socket && !Activate())
        return false;
    return SetUdpConnReset(m_bindings.front()->socket.get(), false);
}

void TUdpSvr::SendTo(int bindIndex, const QByteArray &packet, quint16 port) {
    if (bindIndex < 0 || bindIndex >= BindingCount())
        return;
    QUdpSocket *socket = m_bindings[size_t(bindIndex)]->socket.get();
    if (!socket)
        return;
    const qint64 sent = socket->writeDatagram(packet, BroadcastAddress(m_options.broadcast), port);
    if (sent != packet.size()) {
        qCWarning(lcUdp) << "send from" << m_bindings[size_t(bindIndex)]->address
                         << "failed:" << socket->errorString();
        return;
    }
    DoDataSent(packet, BroadcastTarget(), port, bindIndex);
}

void TUdpSvr::SendDevCmd(int bindIndex, const QByteArray &mac, quint8 cmd, const QByteArray &user,
                         const QByteArray &password) {
    SendDevData(bindIndex, mac, cmd, user, password, QByteArray());
}

void TUdpSvr::SendDevCmdZ3(int bindIndex, const QByteArray &mac, quint8 cmd, const QByteArray &user,
                           const QByteArray &password) {
    SendDevDataZ3(bindIndex, mac, cmd, user, password, QByteArray());
}

void TUdpSvr::SendDevData(int bindIndex, const QByteArray &mac, quint8 cmd, const QByteArray &user,
                          const QByteArray &password, const QByteArray &data) {
    SendFramed(bindIndex, mac, cmd, user, password, data, CfgPort);
}

void TUdpSvr::SendDevDataZ3(int bindIndex, const QByteArray &mac, quint8 cmd,
                            const QByteArray &user, const QByteArray &password,
                            const QByteArray &data) {
    SendFramed(bindIndex, mac, cmd, user, password, data, CfgPortZ3);
}

void TUdpSvr::SendFramed(int bindIndex, const QByteArray &mac, quint8 cmd, const QByteArray &user,
                         const QByteArray &password, const QByteArray &data, quint16 port) {
    QByteArray packet;
    try {
        packet = data.isEmpty() ? CmdPacket(cmd, mac, user, password)
                                : DataPacket(cmd, mac, user, password, data);
    } catch (const ConvertError &e) {
        qCWarning(lcUdp) << "command not sent:" << e.what();
        return;
    }
    if (PrimaryConnReset())
        SendTo(bindIndex, packet, port);
}

void TUdpSvr::SendDevRaw(int bindIndex, const QByteArray &data) {
    if (PrimaryConnReset())
        SendTo(bindIndex, data, CfgPort);
}

void TUdpSvr::DoStatus(int code, const QString &text) {
    emit OnStatus(code, text);
}

void TUdpSvr::DoDataSent(const QByteArray &data, const QString &destAddress, quint16 destPort,
                         int bindIndex) {
    const Binding &b = *m_bindings[size_t(bindIndex)];
    emit OnDataSent(data, destAddress, b.address, destPort, b.port);
}

void TUdpSvr::UDPServerRead() {
    // A handler may destroy the endpoint: then this returns at once, the rest unreported.
    const QPointer<TUdpSvr> alive(this);
    for (ReceivedDatagram &d : m_reader->Take())
        m_pending.push_back(std::move(d));
    // One at a time from the member queue: a handler may run a nested event loop that comes
    // back here, and the order stays the order read.
    while (!m_pending.empty()) {
        const ReceivedDatagram d = std::move(m_pending.front());
        m_pending.pop_front();
        // Found on every datagram: a handler may have rebound meanwhile, and what was queued
        // for the old bindings is dropped.
        const int index = BindingOfToken(d.token);
        if (index < 0)
            continue;
        if (d.dropped > 0)
            NoteDrops(index, d.dropped);
        else
            Dispatch(d.data, d.peerAddress, d.peerPort, index);
        if (!alive)
            return;
    }
}

int TUdpSvr::BindingOfToken(quint64 token) const {
    for (int i = 0; i < BindingCount(); ++i)
        if (m_bindings[size_t(i)]->token == token)
            return i;
    return -1;
}

void TUdpSvr::NoteDrops(int bindIndex, qint64 count) {
    if (m_dropsSeen.size() <= size_t(bindIndex))
        m_dropsSeen.resize(size_t(bindIndex) + 1, 0);
    m_dropsSeen[size_t(bindIndex)] += count;
    if (!m_dropTimer->isActive())
        m_dropTimer->start();
}

void TUdpSvr::FlushDropReports() {
    m_dropTimer->stop();
    const std::vector<qint64> seen = std::exchange(m_dropsSeen, {});
    const QPointer<TUdpSvr> alive(this);
    for (size_t i = 0; i < seen.size() && alive; ++i) {
        if (seen[i] > 0) {
            qCWarning(lcUdp) << "the kernel dropped" << seen[i] << "datagrams at binding" << i;
            emit OnDatagramsDropped(int(i), seen[i]);
        }
    }
}

void TUdpSvr::Dispatch(const QByteArray &data, const QString &peerAddress, quint16 peerPort,
                       int bindIndex) {
    const QPointer<TUdpSvr> alive(this);
    {
        const Binding &b = *m_bindings[size_t(bindIndex)];
        emit OnDataRecv(data, peerAddress, b.address, peerPort, b.port);
        if (!alive)
            return;
    }
    const DatagramClass c = ClassifyDatagram(data, peerPort);
    switch (c.kind) {
    case DatagramKind::Ignored:
        break;
    case DatagramKind::Status:
        DoStatus(c.status, c.statusText);
        break;
    case DatagramKind::ModbusInfo:
        emit OnModbusInfo(c.modbus, c.modbusLength);
        break;
    case DatagramKind::DevFound:
        // Stored before the signal, so that entry k is there when row k is added.
        m_searchReplies.append(data);
        emit OnDevFound(c.ip, c.name, c.mac, c.version, c.model, bindIndex, peerAddress);
        return;
    case DatagramKind::ParamImage:
        emit OnParamRead(c.base, TarrComParam{c.port}, false, c.model);
        break;
    case DatagramKind::CloudImage:
        emit OnCloudRead(TarrCloudParam{c.cloud}, false, c.model);
        break;
    case DatagramKind::HeartRegImage:
        emit OnHeartRegRead(data, false, c.model);
        break;
    case DatagramKind::HttpdImage:
        emit OnHttpdRead(c.url, c.header);
        break;
    }
    if (alive)
        emit OnAnswer(peerAddress, data, c);
}
