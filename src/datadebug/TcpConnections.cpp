// The TCP server and the TCP client of the test connections.

#include "TestConnectionKinds.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <vector>

namespace {

// Lets a connection go without telling us anything more: bytes still queued leave, then the
// socket closes and deletes itself.
void Release(QTcpSocket *socket, QObject *receiver) {
    socket->disconnect(receiver);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

// A client as the window names it: "address:port".
QString PeerName(const QTcpSocket *socket) {
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

// Small commands leave at once instead of waiting to be merged with the next one.
void SendAtOnce(QTcpSocket *socket) {
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

// ---- TCP server ---------------------------------------------------------------------------------

class TTcpServerConnection final : public TTestConnection {
public:
    explicit TTcpServerConnection(QObject *parent)
        : TTestConnection(Protocol::TcpServer, parent) {}
    ~TTcpServerConnection() override {
        blockSignals(true);
        Shut();
    }

    bool Open(const QString &address, const QString &port) override;
    void Close() override;
    void CloseQuietly() override { Shut(); }
    SendResult Send(const QByteArray &bytes) override;
    quint16 LocalPort() const override { return m_server ? m_server->serverPort() : 0; }
    int PeerCount() const override { return int(m_clients.size()); }
    QStringList Peers() const override;

private:
    void Accept();
    void ClientGone(QTcpSocket *client);
    void Shut();

    std::unique_ptr<QTcpServer> m_server;
    std::vector<QTcpSocket *> m_clients; // in the order they connected; children of this
};

bool TTcpServerConnection::Open(const QString &address, const QString &port) {
    quint16 portValue = 0;
    if (!CheckIPPort(address, port, 0, &portValue))
        return false;
    Shut();
    auto server = std::make_unique<QTcpServer>();
    // Every local address: the device reaches the tool on whichever one it was given.
    if (!server->listen(QHostAddress::AnyIPv4, portValue)) {
        emit OnSocketError(int(server->serverError()), server->errorString());
        ReportSocketFailure(Event::ListenFailed, int(server->serverError()), server->errorString(),
                            QString(), portValue);
        return false;
    }
    connect(server.get(), &QTcpServer::newConnection, this, &TTcpServerConnection::Accept);
    m_server = std::move(server);
    SetState(ConnState::Open);
    Report(Event::ServerStarted);
    return true;
}

void TTcpServerConnection::Close() {
    if (!m_server)
        return;
    Shut();
    Report(Event::ServerStopped);
}

void TTcpServerConnection::Shut() {
    const bool hadClients = !m_clients.empty();
    for (QTcpSocket *client : m_clients)
        Release(client, this);
    m_clients.clear();
    if (m_server) {
        m_server->disconnect(this);
        m_server->close();
        m_server.reset();
    }
    if (hadClients)
        emit OnPeerCountChanged(0);
    SetState(ConnState::Closed);
}

void TTcpServerConnection::Accept() {
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *client = m_server->nextPendingConnection();
        client->setParent(this);
        SendAtOnce(client);
        const QHostAddress peer = client->peerAddress();
        const quint16 peerPort = client->peerPort();
        connect(client, &QTcpSocket::readyRead, this, [this, client, peer, peerPort] {
            const QByteArray data = client->readAll();
            if (!data.isEmpty())
                emit OnReceived(data, peer, peerPort);
        });
        connect(client, &QTcpSocket::errorOccurred, this,
                [this, client](QAbstractSocket::SocketError error) {
                    // The peer closing its end is its disconnect, reported as such.
                    if (error == QAbstractSocket::RemoteHostClosedError)
                        return;
                    emit OnSocketError(int(error), client->errorString());
                    ReportSocketFailure(Event::ClientError, int(error), client->errorString());
                });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { ClientGone(client); });
        m_clients.push_back(client);
        emit OnPeerCountChanged(PeerCount());
        Report(Event::ClientConnected, peer.toString());
    }
}

void TTcpServerConnection::ClientGone(QTcpSocket *client) {
    const auto it = std::find(m_clients.begin(), m_clients.end(), client);
    if (it == m_clients.end())
        return;
    m_clients.erase(it);
    client->disconnect(this);
    client->deleteLater();
    emit OnPeerCountChanged(PeerCount());
    // Only the last client leaving leaves the server without a connection.
    if (m_clients.empty())
        Report(Event::ClientsGone);
}

QStringList TTcpServerConnection::Peers() const {
    QStringList peers;
    for (const QTcpSocket *client : m_clients)
        peers << PeerName(client);
    return peers;
}

TTestConnection::SendResult TTcpServerConnection::Send(const QByteArray &bytes) {
    if (!m_server || m_clients.empty())
        return SendResult::NotOpen;
    // Every client, or the one chosen (a copy: a receiver of a signal below may close the
    // server).
    std::vector<QTcpSocket *> clients;
    const QString target = SendTarget();
    for (QTcpSocket *client : m_clients)
        if (target.isEmpty() || PeerName(client) == target)
            clients.push_back(client);
    if (clients.empty()) {
        Report(Event::ChosenClientGone, target);
        return SendResult::NotOpen;
    }
    if (bytes.isEmpty())
        return SendResult::Sent;
    SendResult result = SendResult::Sent;
    for (QTcpSocket *client : clients) {
        const QHostAddress peer = client->peerAddress();
        const quint16 peerPort = client->peerPort();
        const qint64 written = client->write(bytes);
        if (written < 0) {
            result = SendResult::Failed;
            emit OnSocketError(int(client->error()), client->errorString());
            ReportSocketFailure(Event::ClientError, int(client->error()), client->errorString());
            continue;
        }
        client->flush();
        emit OnSent(written);
        emit OnSentTo(bytes, peer, peerPort);
        if (!m_server)
            break;
    }
    return result;
}

// ---- TCP client ---------------------------------------------------------------------------------

class TTcpClientConnection final : public TTestConnection {
public:
    explicit TTcpClientConnection(QObject *parent)
        : TTestConnection(Protocol::TcpClient, parent) {}
    ~TTcpClientConnection() override {
        if (m_socket)
            m_socket->disconnect(this);
    }

    bool Open(const QString &address, const QString &port) override;
    void Close() override { Drop(true); }
    void CloseQuietly() override { Drop(false); }
    SendResult Send(const QByteArray &bytes) override;
    quint16 LocalPort() const override { return m_socket ? m_socket->localPort() : 0; }
    int PeerCount() const override { return IsOpen() ? 1 : 0; }

private:
    void Connected();
    void Error(QAbstractSocket::SocketError error);
    void Unconnected();
    void Drop(bool withStatus);

    QTcpSocket *m_socket = nullptr; // a child of this
    QString m_peer;                 // the server's address once connected
    bool m_errorReported = false;   // the socket's error has been told
};

bool TTcpClientConnection::Open(const QString &address, const QString &port) {
    quint16 portValue = 0;
    if (!CheckIPPort(address, port, 1, &portValue))
        return false;
    Drop(IsOpen()); // a running attempt is replaced silently
    m_peer.clear();
    m_errorReported = false;
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &TTcpClientConnection::Connected);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const QByteArray data = socket->readAll();
        if (!data.isEmpty())
            emit OnReceived(data, socket->peerAddress(), socket->peerPort());
    });
    connect(socket, &QTcpSocket::errorOccurred, this, &TTcpClientConnection::Error);
    connect(socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            Unconnected();
    });
    SetState(ConnState::Connecting);
    // In the background: the outcome comes as Connected or Error (the socket may report a
    // failure before this returns, and is then already gone).
    socket->connectToHost(address.trimmed(), portValue);
    return true;
}

void TTcpClientConnection::Connected() {
    SendAtOnce(m_socket);
    m_peer = m_socket->peerAddress().toString();
    SetState(ConnState::Open);
    emit OnPeerCountChanged(1);
    Report(Event::ServerConnected, m_peer);
}

void TTcpClientConnection::Error(QAbstractSocket::SocketError error) {
    // The server closing its end is a disconnect, reported by Unconnected.
    if (error == QAbstractSocket::RemoteHostClosedError || !m_socket || m_errorReported)
        return;
    m_errorReported = true;
    emit OnSocketError(int(error), m_socket->errorString());
    ReportSocketFailure(Event::ServerError, int(error), m_socket->errorString());
}

// The attempt failed, or the connection ended from the server's side or by an error.
void TTcpClientConnection::Unconnected() {
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    // A refused attempt turns unconnected before it reports its error: report it here.
    if (socket->error() != QAbstractSocket::UnknownSocketError)
        Error(socket->error());
    if (m_socket != socket)
        return;
    const QByteArray rest = socket->readAll();
    if (!rest.isEmpty())
        emit OnReceived(rest, socket->peerAddress(), socket->peerPort());
    if (m_socket != socket)
        return; // a receiver reopened or closed meanwhile
    m_socket = nullptr;
    socket->disconnect(this);
    socket->deleteLater();
    const bool wasOpen = IsOpen();
    SetState(ConnState::Closed);
    if (wasOpen) {
        emit OnPeerCountChanged(0);
        Report(Event::ServerDisconnected, m_peer);
    }
}

void TTcpClientConnection::Drop(bool withStatus) {
    if (!m_socket)
        return;
    const bool wasOpen = IsOpen();
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    Release(socket, this);
    SetState(ConnState::Closed);
    if (wasOpen) {
        emit OnPeerCountChanged(0);
        if (withStatus)
            Report(Event::ServerDisconnected, m_peer);
    }
}

TTestConnection::SendResult TTcpClientConnection::Send(const QByteArray &bytes) {
    if (!IsOpen() || !m_socket)
        return SendResult::NotOpen;
    if (bytes.isEmpty())
        return SendResult::Sent;
    // Taken first: a failing flush may end the connection and drop the socket.
    const QHostAddress peer = m_socket->peerAddress();
    const quint16 peerPort = m_socket->peerPort();
    const qint64 written = m_socket->write(bytes);
    if (written < 0) {
        emit OnSocketError(int(m_socket->error()), m_socket->errorString());
        ReportSocketFailure(Event::ServerError, int(m_socket->error()), m_socket->errorString());
        return SendResult::Failed;
    }
    m_socket->flush();
    emit OnSent(written);
    emit OnSentTo(bytes, peer, peerPort);
    return SendResult::Sent;
}

} // namespace

std::unique_ptr<TTestConnection> MakeTcpServerConnection() {
    return std::make_unique<TTcpServerConnection>(nullptr);
}

std::unique_ptr<TTestConnection> MakeTcpClientConnection() {
    return std::make_unique<TTcpClientConnection>(nullptr);
}
