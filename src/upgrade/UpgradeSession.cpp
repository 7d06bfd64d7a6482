/*
 * Upgrades one device's firmware over UDP. Start checks the addresses, the MAC, the /24 subnet and
 * the file, then binds the sockets (or uses the sink) and broadcasts a trigger for the MAC. A boot
 * request carrying the file's identifier gets a boot reply. The target's TFTP read request starts
 * block 1, each acknowledgement of the block in flight sends the next one, and the acknowledgement
 * of the short last block ends in success. One single-shot timer guards both the search and each
 * block, with resends; End is the common exit and emits OnStatus, OnProgress(0) and OnFinished,
 * while Stop ends without OnFinished.
 */
#include "UpgradeSession.h"

#include <BroadcastCompanion.h>
#include <Platform.h>
#include <Unit_ProFun.h>
#include <UpgradePackets.h>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUdpSocket>

// Adds the offset to all six ports, truncated by the quint16 cast. FromOffset is the caller that
// keeps the result in range.
UpgradePorts UpgradePorts::WithOffset(int offset) const {
    UpgradePorts p = *this;
    for (quint16 *port : {&p.trigger, &p.bootServer, &p.bootClient, &p.tftp, &p.data, &p.device})
        *port = quint16(*port + offset);
    return p;
}

// With offset 100, the data port becomes 40400, which is accepted. With offset 30000 it would
// reach 70300, beyond 65535, so the offset falls back to 0, as it does for a zero or negative
// offset.
UpgradePorts UpgradePorts::FromOffset(int offset) {
    // Every port, the highest (40300) included, must stay a port.
    const UpgradePorts base;
    return base.WithOffset(offset > 0 && base.data + offset <= 65535 ? offset : 0);
}

// The timer is single-shot, so each wait has to be armed again: by Start for the search and by
// SendBlock for each acknowledgement.
TUpgradeSession::TUpgradeSession(QObject *parent)
    : QObject(parent) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early: 9.5 s for the 10 s wait, 1.9 s for a block's.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TUpgradeSession::Timeout);
}

TUpgradeSession::~TUpgradeSession() {
    m_timer.stop();
    CloseSockets();
}

bool TUpgradeSession::Start(const QString &targetIp, const QString &targetMac,
                            const QString &localIp, const QString &fileName) {
    // Every refusal below happens before any member changes, so a refused Start leaves the
    // previous session's state as it was.
    const QString target = targetIp.trimmed(), local = localIp.trimmed();
    if (target.isEmpty() || targetMac.trimmed().isEmpty() || local.isEmpty()) {
        Refuse(UpgradeStatus::NoTarget);
        return false;
    }
    if (fileName.trimmed().isEmpty()) {
        Refuse(UpgradeStatus::NoFileName);
        return false;
    }
    for (const QString &address : {target, local}) {
        if (!IsDottedIPv4(address)) {
            Refuse(UpgradeStatus::NoTarget, UpgradeFailure::AddressNotIPv4, address);
            return false;
        }
    }
    try {
        MacTextToBytes(targetMac.trimmed().toLatin1());
    } catch (const ConvertError &) {
        Refuse(UpgradeStatus::NoTarget, UpgradeFailure::MacMalformed, targetMac.trimmed());
        return false;
    }
    if (!IsSameSubnet(target.toLatin1(), local.toLatin1(), "255.255.255.0")) {
        emit OnAlert(UpgradeStatus::NotSameSubnet);
        return false;
    }
    UpgradeReason refusal;
    refusal.subject = fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        refusal.kind = UpgradeFailure::FileUnreadable;
        refusal.systemError = file.errorString();
        emit OnStatus(UpgradeStatus::Failed, refusal);
        return false;
    }
    const qint64 size = file.size();
    // The firmware identifier plus MaxUpgradeBlocks full blocks, minus one byte. A transfer ends
    // on a block shorter than UpgradeBlockSize, so a payload that filled every block exactly would
    // need one more, empty, block.
    const qint64 limit = FirmwareIdSize + qint64(MaxUpgradeBlocks) * UpgradeBlockSize - 1;
    if (size < FirmwareIdSize || size > limit) {
        refusal.kind =
            size < FirmwareIdSize ? UpgradeFailure::FileTooShort : UpgradeFailure::FileTooLarge;
        refusal.subject = QFileInfo(fileName).fileName();
        refusal.size = size;
        refusal.limit = limit;
        emit OnStatus(UpgradeStatus::Failed, refusal);
        return false;
    }
    QByteArray bytes = file.readAll();
    // A read that returns fewer bytes than the file's size is reported as unreadable, with the
    // file's error text.
    if (bytes.size() != size) {
        refusal.kind = UpgradeFailure::FileUnreadable;
        refusal.systemError = file.errorString();
        emit OnStatus(UpgradeStatus::Failed, refusal);
        return false;
    }

    // The previous session's timer and sockets go first, because the same ports are bound again
    // below.
    m_timer.stop();
    CloseSockets();
    m_targetIp = target;
    m_target = QHostAddress(target).toIPv4Address();
    m_targetMac = targetMac.trimmed().toLatin1();
    m_localIp = local;
    m_file = bytes;
    m_fileOpen = true;
    // The first FirmwareIdSize bytes identify the firmware. They are compared with the identifier
    // in each boot request, and the blocks carry the rest.
    m_firmwareId = m_file.left(FirmwareIdSize);
    m_blockCount = UpgradeBlockCount(m_file.size() - FirmwareIdSize);
    m_block = 0;
    // A value of -1 means no read request has come yet. Until one does, acknowledgements are
    // ignored and Timeout ends the session instead of resending.
    m_retries = -1;
    m_blocksSent = 0;
    // Starting below any real percent makes the first block always report its progress.
    m_percent = -1;
    m_lastBlockSent = false;
    m_busy = true;
    emit OnStarted();
    emit OnStatus(UpgradeStatus::Searching, UpgradeReason());
    // The search timer is armed before binding. A failure there goes through Fail, which stops the
    // timer again.
    m_timer.start(UpgradeSearchMs);

    UpgradeReason why;
    if (!Bind(why)) {
        Fail(why);
        // Returns true because the session did start: its failure has already been reported
        // through OnStatus and OnFinished.
        return true;
    }
    emit OnProgress(0);
    if (!Send(BindTrigger, UpgradeTrigger(m_targetMac), BroadcastTarget(), m_ports.trigger))
        Fail(SendFailure(UpgradeFailure::TriggerNotSent, BindTrigger));
    return true;
}

// Uses the configured broadcast address when one is set, and the general broadcast address
// otherwise.
quint32 TUpgradeSession::BroadcastTarget() const {
    return (m_broadcast ? BroadcastAddress(*m_broadcast) : BroadcastAddress()).toIPv4Address();
}

void TUpgradeSession::Refuse(UpgradeStatus status, UpgradeFailure kind, const QString &subject) {
    UpgradeReason why;
    why.kind = kind;
    why.subject = subject;
    emit OnStatus(status, why);
}

// With a sink installed, binding only marks the sink open. Otherwise each binding gets a socket on
// the local address, plus a wildcard socket for the boot and TFTP bindings where
// NeedsBroadcastCompanion says so. Only the first socket of each binding goes into m_sendSockets,
// so a binding number indexes it directly. Any bind failure closes everything bound so far and
// reports the port, the address and the system's error.
bool TUpgradeSession::Bind(UpgradeReason &why) {
    if (m_sink) {
        m_sinkOpen = true;
        return true;
    }
    const quint16 ports[BindCount] = {m_ports.trigger, m_ports.bootServer, m_ports.tftp,
                                      m_ports.data};
    const auto mode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    for (int b = 0; b < BindCount; ++b) {
        const QHostAddress addresses[2] = {QHostAddress(m_localIp),
                                           QHostAddress(QHostAddress::AnyIPv4)};
        // Broadcasts reach only the wildcard address: the boot request (to 67) always comes as
        // one, a read request (to 69) might from a loader that broadcasts it. The trigger port
        // receives nothing, and acknowledgements come by unicast to the port the blocks leave
        // from, so ports 9 and 40300 need no companion polled at every block.
        const bool broadcastArrives = b == BindBoot || b == BindTftp;
        const int count = NeedsBroadcastCompanion() && broadcastArrives ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            auto *socket = new QUdpSocket(this);
            if (!socket->bind(addresses[i], ports[b], mode)) {
                why.kind = UpgradeFailure::PortNotBound;
                why.port = ports[b];
                why.subject = addresses[i].toString();
                why.systemError = socket->errorString();
                // The right needed for a low port is looked up only for a port below 1024 that was
                // refused for lack of access.
                if (ports[b] < 1024 && socket->error() == QAbstractSocket::SocketAccessError)
                    why.lowPortRight = LowPortRightNeeded();
                delete socket;
                CloseSockets();
                return false;
            }
            // Asks for a 1 MiB receive buffer on each socket.
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
            connect(socket, &QUdpSocket::readyRead, this,
                    [this, socket, b] { ReadPending(socket, b); });
            if (i == 0)
                m_sendSockets.push_back(socket);
            m_sockets.push_back(socket);
        }
    }
    return true;
}

// Each socket is disconnected from this session first, so no readyRead queued after this point
// reaches ReadPending.
void TUpgradeSession::CloseSockets() {
    for (QUdpSocket *socket : m_sockets) {
        socket->disconnect(this);
        socket->close(); // the port is free from here on
        // A socket may be closed from one of its own readyRead handlers: freed later.
        socket->deleteLater();
    }
    m_sockets.clear();
    m_sendSockets.clear();
    m_sinkOpen = false;
}

// Unlike End, emits neither a status nor OnFinished; the only signal is OnProgress(0).
void TUpgradeSession::Stop() {
    m_timer.stop();
    CloseSockets();
    m_busy = false;
    m_fileOpen = false;
    m_file.clear(); // up to 32 MiB
    emit OnProgress(0);
}

// With a sink, nothing is sent after CloseSockets has closed the sink. Otherwise a send succeeds
// only when the binding has a socket and the whole datagram was written.
bool TUpgradeSession::Send(int binding, const QByteArray &data, quint32 to, quint16 port) {
    if (m_sink) {
        if (!m_sinkOpen)
            return false;
        m_sink(binding, data, to, port);
        return true;
    }
    if (binding < 0 || binding >= int(m_sendSockets.size()))
        return false;
    return m_sendSockets[binding]->writeDatagram(data, QHostAddress(to), port) == data.size();
}

UpgradeReason TUpgradeSession::SendFailure(UpgradeFailure kind, int binding) const {
    UpgradeReason why;
    why.kind = kind;
    // Without a socket (the sink stands in) there is no system text to give.
    if (binding >= 0 && binding < int(m_sendSockets.size()))
        why.systemError = m_sendSockets[binding]->errorString();
    return why;
}

// Feeds a datagram as if it had arrived on the binding; it is dropped while the session is not
// Active.
void TUpgradeSession::Inject(int binding, const QByteArray &data, quint32 sender) {
    if (Active())
        Handle(binding, data, sender);
}

// Fires the pending wait at once, and does nothing when no wait is armed.
void TUpgradeSession::ExpireTimer() {
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    Timeout();
}

void TUpgradeSession::ReadPending(QUdpSocket *socket, int binding) {
    // Handling a datagram may end the session and close this socket: stop reading then.
    // Only the sender is needed: readDatagram leaves out the size peek and the destination and
    // hop-limit records of receiveDatagram, a syscall and some copying per acknowledgement.
    // Every datagram of the exchange fits the buffer; a longer one is cut and then fits none.
    while (!m_sockets.empty() && socket->hasPendingDatagrams()) {
        char buffer[2048];
        QHostAddress sender;
        const qint64 size = socket->readDatagram(buffer, sizeof buffer, &sender);
        // A read error ends this round of reading; remaining datagrams wait for the next
        // readyRead.
        if (size < 0)
            return;
        Handle(binding, QByteArray(buffer, int(size)), sender.toIPv4Address());
    }
}

void TUpgradeSession::Handle(int binding, const QByteArray &data, quint32 sender) {
    switch (binding) {
    case BindBoot:
        if (!IsBootRequest(data))
            return;
        // A request carrying this file's identifier gets a reply, broadcast to the boot client
        // port. A request that reports a mismatch clears m_busy without closing the sockets or
        // stopping the timer, so a later read request can still start the transfer.
        if (BootRequestId(data) == m_firmwareId) {
            emit OnStatus(UpgradeStatus::BootAnswered, UpgradeReason());
            QByteArray reply;
            try {
                reply = BootReply(data, m_targetIp.toLatin1(), m_localIp.toLatin1());
            } catch (const ConvertError &) {
                UpgradeReason why;
                why.kind = UpgradeFailure::BootReplyNotBuilt;
                Fail(why);
                return;
            }
            if (!Send(BindBoot, reply, BroadcastTarget(), m_ports.bootClient))
                Fail(SendFailure(UpgradeFailure::BootReplyNotSent, BindBoot));
        } else if (BootRequestReportsMismatch(data)) {
            emit OnStatus(UpgradeStatus::Mismatch, UpgradeReason());
            m_busy = false;
            emit OnMismatchReported();
        }
        return;
    case BindTftp:
        // Only read requests from the target's address count. Each one resets the retry count and
        // starts again at block 1, so a repeated request restarts the transfer.
        if (sender != m_target || !IsTftpReadRequest(data))
            return;
        m_timer.stop();
        m_retries = 0;
        if (m_fileOpen && !m_busy) { // a transfer after a mismatch report: locked again
            m_busy = true;
            emit OnStarted();
        }
        SendBlock(1);
        return;
    case BindData: {
        quint16 acked = 0;
        // Acknowledgements from another host, acknowledgements before any read request, and
        // acknowledgements after the file was released are all dropped.
        if (sender != m_target || !IsTftpAck(data, acked) || m_retries < 0 || !m_fileOpen)
            return;
        // Only the block in flight moves the transfer on: an older acknowledgement (a late
        // duplicate) would send every later block twice, or end a transfer that is not over.
        if (acked != quint16(m_block & 0xFFFF))
            return;
        m_timer.stop();
        // The acknowledgement of the short last block ends the session in success.
        if (m_lastBlockSent) {
            m_fileOpen = false;
            End(UpgradeOutcome::Succeeded, UpgradeStatus::Succeeded);
        } else {
            SendBlock(m_block + 1);
        }
        return;
    }
    default:
        return;
    }
}

// The block number is recorded even when no file is open, so a Timeout that follows resends that
// same number.
void TUpgradeSession::SendBlock(int block) {
    m_block = block;
    if (!m_fileOpen)
        return;
    const QByteArray payload = UpgradeBlockPayload(m_file, block);
    // A payload shorter than UpgradeBlockSize is the last one. A file whose data is 10 bytes
    // shorter than two full blocks, for example, ends on block 2.
    const bool last = payload.size() < UpgradeBlockSize;
    if (last)
        m_lastBlockSent = true;
    const int percent = last ? 100 : UpgradeBlockPercent(block, m_blockCount);
    // Progress is emitted only when the percent changes, so blocks that round to the same percent,
    // or a block that is resent, add no signals.
    if (percent != m_percent) {
        m_percent = percent;
        UpgradeReason progress;
        progress.percent = percent;
        emit OnStatus(UpgradeStatus::Progress, progress);
        emit OnProgress(percent);
    }
    // Resent blocks are counted too.
    ++m_blocksSent;
    emit OnBlockSent(block);
    if (!Send(BindData, TftpDataBlock(block, payload), m_target, m_ports.device)) {
        UpgradeReason why = SendFailure(UpgradeFailure::BlockNotSent, BindData);
        why.block = block;
        Fail(why);
        return;
    }
    // Each send re-arms the wait for this block's acknowledgement.
    m_timer.start(UpgradeAckMs);
}

// While a transfer runs, the block in flight is resent until m_retries, counted since the last
// read request, reaches UpgradeRetries. The next timeout, or any timeout during the search, ends
// the session as TimedOut.
void TUpgradeSession::Timeout() {
    if (m_retries >= 0 && m_retries <= UpgradeRetries - 1 && m_fileOpen) {
        ++m_retries;
        SendBlock(m_block);
        return;
    }
    End(UpgradeOutcome::TimedOut, UpgradeStatus::TimedOut);
}

void TUpgradeSession::Fail(const UpgradeReason &why) {
    End(UpgradeOutcome::Failed, UpgradeStatus::Failed, why);
}

// After a success m_retries keeps its value and the sockets stay bound. Every other end sets
// m_retries to -1 and frees the ports. In all cases the file is released and OnFinished comes
// last, after the status and the reset of the progress to 0.
void TUpgradeSession::End(UpgradeOutcome outcome, UpgradeStatus status, const UpgradeReason &why) {
    m_timer.stop();
    // After a success the bindings stay open until the next start or Stop.
    if (outcome != UpgradeOutcome::Succeeded)
        CloseSockets();
    m_fileOpen = false;
    m_file.clear();
    m_retries = outcome == UpgradeOutcome::Succeeded ? m_retries : -1;
    m_busy = false;
    m_percent = -1;
    emit OnStatus(status, why);
    emit OnProgress(0);
    emit OnFinished(outcome);
}
