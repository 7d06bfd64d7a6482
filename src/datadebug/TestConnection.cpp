/*
 * Implements the shared base of the test connections (state, status reports and port checks), a
 * UDP connection used for both UDP server and UDP client, the factory that picks a variant by
 * protocol, and helpers for parsing port text, button captions and the opening derived from a
 * device work mode. Every variant reports through the base: SetState emits OnStateChanged only on
 * a real change, while Report and ReportSocketFailure fill a TestConnReason and emit OnStatus. A
 * UDP connection owns one bound QUdpSocket: Open replaces any earlier one, ReadPending emits
 * OnReceived for each datagram, and Send writes to the destination given by SetDestination. Create
 * returns null for Protocol::None.
 */
#include "TestConnection.h"

#include "TestConnectionKinds.h"

#include <Platform.h>

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

// UDP Server and UDP Client behave alike: one socket bound to the address and port boxes.
class TUdpTestConnection final : public TTestConnection {
public:
    TUdpTestConnection(Protocol kind, QObject *parent)
        : TTestConnection(kind, parent) {}
    ~TUdpTestConnection() override { m_socket.reset(); }

    bool Open(const QString &address, const QString &port) override;
    void Close() override;
    void CloseQuietly() override;
    SendResult Send(const QByteArray &bytes) override;
    // Stored only as text; it is parsed and checked on each Send, so a bad destination is reported
    // when sending.
    void SetDestination(const QString &host, const QString &port) override {
        m_destHost = host;
        m_destPort = port;
    }
    quint16 LocalPort() const override { return m_socket ? m_socket->localPort() : 0; }

private:
    void ReadPending();

    std::unique_ptr<QUdpSocket> m_socket;
    QString m_destHost, m_destPort;
};

bool TUdpTestConnection::Open(const QString &address, const QString &port) {
    quint16 portValue = 0;
    // minPort 0 accepts port 0, for which the system picks a free port; LocalPort then reports the
    // one chosen.
    if (!CheckIPPort(address, port, 0, &portValue))
        return false;
    // Any earlier socket is closed without a UdpStopped report before rebinding.
    CloseQuietly();
    QHostAddress local;
    // setAddress accepts only a literal IP address, so a host name in the box ends here with
    // NotLocalAddress.
    if (!local.setAddress(address.trimmed())) {
        Report(Event::NotLocalAddress, address.trimmed());
        return false;
    }
    auto socket = std::make_unique<QUdpSocket>();
    // Exclusive, as on Windows: a port another program holds is refused, not shared.
    if (!socket->bind(local, portValue, QAbstractSocket::DontShareAddress)) {
        emit OnSocketError(int(socket->error()), socket->errorString());
        ReportSocketFailure(Event::BindFailed, int(socket->error()), socket->errorString(),
                            local.toString(), portValue);
        return false;
    }
    connect(socket.get(), &QUdpSocket::readyRead, this, &TUdpTestConnection::ReadPending);
    m_socket = std::move(socket);
    SetState(ConnState::Open);
    Report(Event::UdpStarted);
    return true;
}

void TUdpTestConnection::Close() {
    if (!m_socket)
        return;
    // Close differs from CloseQuietly only in the UdpStopped report, which is sent only when a
    // socket was open.
    CloseQuietly();
    Report(Event::UdpStopped);
}

void TUdpTestConnection::CloseQuietly() {
    if (!m_socket)
        return;
    // Disconnecting first keeps a late readyRead from reaching ReadPending while the socket is
    // being closed.
    m_socket->disconnect(this);
    m_socket->close();
    m_socket.reset();
    SetState(ConnState::Closed);
}

TTestConnection::SendResult TUdpTestConnection::Send(const QByteArray &bytes) {
    if (!m_socket)
        return SendResult::NotOpen;
    QHostAddress to;
    quint16 toPort = 0;
    const QString host = m_destHost.trimmed();
    // Both parts must be non-blank. A blank part gives AddressPortMissing; a malformed part gives
    // DestinationInvalid below.
    if (host.isEmpty() || m_destPort.trimmed().isEmpty()) {
        Report(Event::AddressPortMissing);
        return SendResult::BadDestination;
    }
    // minPort 1 rejects port 0 as a destination, unlike the bind port in Open.
    if (!to.setAddress(host) || !ParsePortText(m_destPort, 1, &toPort)) {
        TestConnReason why;
        why.address = host;
        why.port = m_destPort.trimmed();
        emit OnStatus(Event::DestinationInvalid, why);
        return SendResult::BadDestination;
    }
    const qint64 written = m_socket->writeDatagram(bytes, to, toPort);
    if (written < 0) {
        emit OnSocketError(int(m_socket->error()), m_socket->errorString());
        ReportSocketFailure(Event::SendFailed, int(m_socket->error()), m_socket->errorString(),
                            to.toString(), toPort);
        return SendResult::Failed;
    }
    // OnSent carries the byte count, and OnSentTo carries the bytes and the destination for a log
    // row.
    emit OnSent(written);
    emit OnSentTo(bytes, to, toPort);
    return SendResult::Sent;
}

void TUdpTestConnection::ReadPending() {
    // The socket may be closed by a receiver of Received; check it on every round.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        // An invalid datagram ends the loop instead of being read again and again.
        if (!datagram.isValid())
            break;
        emit OnReceived(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

} // namespace

TTestConnection::TTestConnection(Protocol kind, QObject *parent)
    : QObject(parent)
    , m_kind(kind) {}

std::unique_ptr<TTestConnection> TTestConnection::Create(Protocol protocol) {
    switch (protocol) {
    case Protocol::UdpServer:
    case Protocol::UdpClient:
        return std::make_unique<TUdpTestConnection>(protocol, nullptr);
    case Protocol::TcpServer:
        return MakeTcpServerConnection();
    case Protocol::TcpClient:
        return MakeTcpClientConnection();
    case Protocol::None:
        break;
    }
    return nullptr;
}

// The base ignores the destination; of the variants here, only UDP stores it.
void TTestConnection::SetDestination(const QString &, const QString &) {}

void TTestConnection::SetState(ConnState state) {
    // A repeated state emits nothing, so listeners see each transition once.
    if (state == m_state)
        return;
    m_state = state;
    emit OnStateChanged(state);
}

bool TTestConnection::CheckIPPort(const QString &address, const QString &port, quint16 minPort,
                                  quint16 *value) {
    // Blank values are checked first, so they give AddressPortMissing rather than PortInvalid.
    if (address.trimmed().isEmpty() || port.trimmed().isEmpty()) {
        Report(Event::AddressPortMissing);
        return false;
    }
    if (!ParsePortText(port, minPort, value)) {
        TestConnReason why;
        why.port = port.trimmed();
        why.minPort = minPort;
        emit OnStatus(Event::PortInvalid, why);
        return false;
    }
    return true;
}

void TTestConnection::Report(Event event, const QString &address) {
    TestConnReason why;
    why.address = address;
    emit OnStatus(event, why);
}

void TTestConnection::ReportSocketFailure(Event event, int socketError, const QString &systemError,
                                          const QString &address, quint16 port) {
    TestConnReason why;
    why.address = address;
    // The port is filled in when it is non-zero, and always for bind and listen failures, where 0
    // is reported as "0".
    if (port != 0 || event == Event::BindFailed || event == Event::ListenFailed)
        why.port = QString::number(port);
    why.socketError = socketError;
    why.systemError = systemError;
    // Only bind and listen failures carry a low-port-right verdict.
    if (event == Event::BindFailed || event == Event::ListenFailed)
        why.lowPortRight = BindFailureRight(port, socketError);
    emit OnStatus(event, why);
}

LowPortRight BindFailureRight(quint16 port, int socketError) {
    // Only an access error on a port below 1024 calls LowPortRightNeeded; any other error or port
    // gives NotNeeded.
    if (port < 1024 && socketError == int(QAbstractSocket::SocketAccessError))
        return LowPortRightNeeded();
    return LowPortRight::NotNeeded;
}

bool ParsePortText(const QString &text, quint16 minPort, quint16 *port) {
    const QString digits = text.trimmed();
    // At most five digits keeps value at or below 99999, so the int cannot overflow before the
    // range check.
    if (digits.isEmpty() || digits.size() > 5)
        return false;
    int value = 0;
    for (QChar c : digits) {
        // Signs, inner spaces and non-ASCII digits are rejected, so "+80" or "8 0" fail.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    // "65536" fails the range check, "00080" gives 80, and "0" passes only when minPort is 0.
    // *port is written only on success.
    if (value < minPort || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

ConnectCaption ConnectCaptionFor(TTestConnection::Protocol protocol,
                                 TTestConnection::ConnState state) {
    using P = TTestConnection::Protocol;
    const bool open = state == TTestConnection::ConnState::Open;
    // TCP client and no protocol use Connect/Disconnect; the servers and both UDP kinds use
    // Start/Stop.
    if (protocol == P::TcpClient || protocol == P::None)
        return open ? ConnectCaption::Disconnect : ConnectCaption::Connect;
    return open ? ConnectCaption::Stop : ConnectCaption::Start;
}

TDataDebugOpening DataDebugOpening(int deviceWorkMode, const QString &remoteIp,
                                   const QString &localPort, const QString &remotePort) {
    using P = TTestConnection::Protocol;
    TDataDebugOpening opening;
    opening.address = remoteIp;
    // Normalises the port text: "0080" becomes "80", and invalid text becomes empty.
    const auto portText = [](const QString &text) {
        quint16 port = 0;
        return ParsePortText(text, 0, &port) ? QString::number(port) : QString();
    };
    switch (deviceWorkMode) {
    case 0: // the device is a UDP client: meet it as a UDP server on its remote port
    case 1: // the device is a TCP client: listen on its remote port
        // Example: work mode 1 gives TcpServer with the remote port, so the tool listens where the
        // device connects.
        opening.protocol = deviceWorkMode == 0 ? P::UdpServer : P::TcpServer;
        opening.port = portText(remotePort);
        break;
    case 2: // the device is a UDP server: play its client from its local port
        opening.protocol = P::UdpClient;
        opening.port = portText(localPort);
        break;
    case 3: // the device is a TCP server: connect to its local port
        opening.protocol = P::TcpClient;
        opening.port = portText(localPort);
        // Unlike the other modes, the TCP client opening leaves the address empty instead of
        // taking remoteIp.
        opening.address.clear();
        break;
    // An unknown mode leaves protocol and port as TDataDebugOpening sets them; only the address is
    // filled in.
    default:
        break;
    }
    // The caption is for a closed connection, since nothing is open when an opening is built.
    opening.caption = ConnectCaptionFor(opening.protocol, TTestConnection::ConnState::Closed);
    return opening;
}
