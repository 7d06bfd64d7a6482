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

namespace {

QString Key(const char *key) {
    return QLatin1String(key);
}

// A reason of ours after a status text.
QString Reason(const QString &why) {
    return QStringLiteral(" (") + why + QLatin1Char(')');
}

} // namespace

UpgradePorts UpgradePorts::WithOffset(int offset) const {
    UpgradePorts p = *this;
    for (quint16 *port : {&p.trigger, &p.bootServer, &p.bootClient, &p.tftp, &p.data, &p.device})
        *port = quint16(*port + offset);
    return p;
}

UpgradePorts UpgradePorts::FromEnvironment() {
    bool ok = false;
    const int offset = qEnvironmentVariableIntValue("N6_UPGRADE_PORT_OFFSET", &ok);
    // Every port, the highest (40300) included, must stay a port.
    const UpgradePorts base;
    return base.WithOffset(ok && offset > 0 && base.data + offset <= 65535 ? offset : 0);
}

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
    const QString target = targetIp.trimmed(), local = localIp.trimmed();
    if (target.isEmpty() || targetMac.trimmed().isEmpty() || local.isEmpty()) {
        emit Status(Key("lang_Hint_UpNoClient"), QString());
        return false;
    }
    if (fileName.trimmed().isEmpty()) {
        emit Status(Key("lang_Hint_UpNoFileName"), QString());
        return false;
    }
    for (const QString &address : {target, local}) {
        if (!IsDottedIPv4(address)) {
            emit Status(Key("lang_Hint_UpNoClient"),
                        Reason(QStringLiteral("%1 is not an IPv4 address").arg(address)));
            return false;
        }
    }
    try {
        MacTextToBytes(targetMac.trimmed().toLatin1());
    } catch (const ConvertError &) {
        emit Status(Key("lang_Hint_UpNoClient"),
                    Reason(QStringLiteral("%1 is not a MAC address").arg(targetMac.trimmed())));
        return false;
    }
    if (!IsSameSubnet(target.toLatin1(), local.toLatin1(), "255.255.255.0")) {
        emit Alert(Key("lang_Hint_UpNoSamNetwork"));
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        emit Status(Key("lang_Hint_Upfailed"),
                    Reason(QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString())));
        return false;
    }
    const qint64 size = file.size();
    const qint64 limit = FirmwareIdSize + qint64(MaxUpgradeBlocks) * UpgradeBlockSize - 1;
    if (size < FirmwareIdSize || size > limit) {
        emit Status(Key("lang_Hint_Upfailed"),
                    Reason(size < FirmwareIdSize
                               ? QStringLiteral("%1 has %2 bytes, fewer than its 4-byte hardware "
                                                "identifier")
                                     .arg(QFileInfo(fileName).fileName())
                                     .arg(size)
                               : QStringLiteral("%1 is larger than the %2 bytes 65535 blocks carry")
                                     .arg(QFileInfo(fileName).fileName())
                                     .arg(limit)));
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.size() != size) {
        emit Status(Key("lang_Hint_Upfailed"),
                    Reason(QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString())));
        return false;
    }

    m_timer.stop();
    CloseSockets();
    m_targetIp = target;
    m_target = QHostAddress(target).toIPv4Address();
    m_targetMac = targetMac.trimmed().toLatin1();
    m_localIp = local;
    m_file = bytes;
    m_fileOpen = true;
    m_firmwareId = m_file.left(FirmwareIdSize);
    m_blockCount = UpgradeBlockCount(m_file.size() - FirmwareIdSize);
    m_block = 0;
    m_retries = -1;
    m_blocksSent = 0;
    m_percent = -1;
    m_lastBlockSent = false;
    m_busy = true;
    emit Started();
    emit Status(Key("lang_Hint_UpSearching"), QString());
    m_timer.start(UpgradeSearchMs);

    QString why;
    if (!Bind(why)) {
        Fail(why);
        return true;
    }
    emit Progress(0);
    if (!Send(BindTrigger, UpgradeTrigger(m_targetMac), BroadcastAddress().toIPv4Address(),
              m_ports.trigger))
        Fail(QStringLiteral("the trigger could not be sent: %1").arg(SendError(BindTrigger)));
    return true;
}

bool TUpgradeSession::Bind(QString &why) {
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
                why = QStringLiteral("port %1 on %2: %3")
                          .arg(ports[b])
                          .arg(addresses[i].toString(), socket->errorString());
                const QString hint = LowPortRightHint();
                if (ports[b] < 1024 && socket->error() == QAbstractSocket::SocketAccessError &&
                    !hint.isEmpty())
                    why += QStringLiteral("; ") + hint;
                delete socket;
                CloseSockets();
                return false;
            }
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

void TUpgradeSession::Stop() {
    m_timer.stop();
    CloseSockets();
    m_busy = false;
    m_fileOpen = false;
    m_file.clear(); // up to 32 MiB
    emit Progress(0);
}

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

QString TUpgradeSession::SendError(int binding) const {
    if (binding < 0 || binding >= int(m_sendSockets.size()))
        return QStringLiteral("not bound");
    return m_sendSockets[binding]->errorString();
}

void TUpgradeSession::Inject(int binding, const QByteArray &data, quint32 sender) {
    if (Active())
        Handle(binding, data, sender);
}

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
        if (BootRequestId(data) == m_firmwareId) {
            emit Status(Key("lang_Hint_UpReady"), QString());
            QByteArray reply;
            try {
                reply = BootReply(data, m_targetIp.toLatin1(), m_localIp.toLatin1());
            } catch (const ConvertError &) {
                Fail(QStringLiteral("the boot reply could not be built"));
                return;
            }
            if (!Send(BindBoot, reply, BroadcastAddress().toIPv4Address(), m_ports.bootClient))
                Fail(QStringLiteral("the boot reply could not be sent: %1")
                         .arg(SendError(BindBoot)));
        } else if (BootRequestReportsMismatch(data)) {
            emit Status(Key("lang_Hint_BinNotMatch"), QString());
            m_busy = false;
            emit MismatchReported();
        }
        return;
    case BindTftp:
        if (sender != m_target || !IsTftpReadRequest(data))
            return;
        m_timer.stop();
        m_retries = 0;
        if (m_fileOpen && !m_busy) { // a transfer after a mismatch report: locked again
            m_busy = true;
            emit Started();
        }
        SendBlock(1);
        return;
    case BindData: {
        quint16 acked = 0;
        if (sender != m_target || !IsTftpAck(data, acked) || m_retries < 0 || !m_fileOpen)
            return;
        // Only the block in flight moves the transfer on: an older acknowledgement (a late
        // duplicate) would send every later block twice, or end a transfer that is not over.
        if (acked != quint16(m_block & 0xFFFF))
            return;
        m_timer.stop();
        if (m_lastBlockSent) {
            m_fileOpen = false;
            End(UpgradeOutcome::Succeeded, Key("lang_Hint_UpSuccess"));
        } else {
            SendBlock(m_block + 1);
        }
        return;
    }
    default:
        return;
    }
}

void TUpgradeSession::SendBlock(int block) {
    m_block = block;
    if (!m_fileOpen)
        return;
    const QByteArray payload = UpgradeBlockPayload(m_file, block);
    const bool last = payload.size() < UpgradeBlockSize;
    if (last)
        m_lastBlockSent = true;
    const int percent = last ? 100 : UpgradeBlockPercent(block, m_blockCount);
    if (percent != m_percent) {
        m_percent = percent;
        emit Status(Key("lang_Hint_UpProgress"), QString::number(percent) + QLatin1Char('%'));
        emit Progress(percent);
    }
    ++m_blocksSent;
    emit BlockSent(block);
    if (!Send(BindData, TftpDataBlock(block, payload), m_target, m_ports.device)) {
        Fail(QStringLiteral("block %1 could not be sent: %2").arg(block).arg(SendError(BindData)));
        return;
    }
    m_timer.start(UpgradeAckMs);
}

void TUpgradeSession::Timeout() {
    if (m_retries >= 0 && m_retries <= UpgradeRetries - 1 && m_fileOpen) {
        ++m_retries;
        SendBlock(m_block);
        return;
    }
    End(UpgradeOutcome::TimedOut, Key("lang_Hint_UpTimeOut"));
}

void TUpgradeSession::Fail(const QString &why) {
    End(UpgradeOutcome::Failed, Key("lang_Hint_Upfailed"), Reason(why));
}

void TUpgradeSession::End(UpgradeOutcome outcome, const QString &key, const QString &detail) {
    m_timer.stop();
    // After a success the bindings stay open until the next start or Stop.
    if (outcome != UpgradeOutcome::Succeeded)
        CloseSockets();
    m_fileOpen = false;
    m_file.clear();
    m_retries = outcome == UpgradeOutcome::Succeeded ? m_retries : -1;
    m_busy = false;
    m_percent = -1;
    emit Status(key, detail);
    emit Progress(0);
    emit Finished(outcome);
}
