#pragma once
// The test connections of the data debug window: the tool plays the counterpart of a device's
// data port and sends it the bytes of command rows.
//
//   window ── Open(address, port) / Close / Send(bytes) ──> TTestConnection ──> socket(s)
//   sockets ──> StateChanged, OnStatus(event, reason), SocketError, Received, Sent ──> window and
//                                                                                TReceiveLogModel
//
// Four kinds, in the order of the window's protocol list:
//   UDP Server, UDP Client   one UDP socket bound to (address, port); every send is one datagram
//                            to the destination of SetDestination (edtLoIP, edtLoport)
//   TCP Server               listens on every local IPv4 address at the port (the address box is
//                            required but not used); a send goes to every client, in the order
//                            they connected
//   TCP Client               connects to (address, port) in the background; sends go to the
//                            server while connected
//
// Statuses are values (an event and what it concerns: a peer, a port, the socket's error); the
// window words them in its language. Everything runs on the owning thread.

#include <Platform.h>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// What a status concerns; which fields are set depends on the event (TTestConnection::Event).
struct TestConnReason {
    QString address;      // a peer ("address" or "address:port"), the address box, the destination
    QString port;         // the port box's text or the port concerned
    quint16 minPort = 0;  // the lowest port the box takes (PortInvalid)
    int socketError = -1; // QAbstractSocket::SocketError, -1 for none
    QString systemError;  // the socket's errorString(), as the system gave it
    // A port below 1024 refused for want of a right: which one this system asks for.
    LowPortRight lowPortRight = LowPortRight::NotNeeded;
};

class TTestConnection : public QObject {
    Q_OBJECT
public:
    // Item indexes of the protocol list cbbProtrolType; None: nothing chosen.
    enum class Protocol { None = -1, UdpServer = 0, TcpServer = 1, UdpClient = 2, TcpClient = 3 };
    Q_ENUM(Protocol)
    // Closed: "Start" / "Connect". Connecting (TCP client): an attempt runs, still "Connect".
    // Open: "Stop" (UDP socket bound, TCP server listening) / "Disconnect" (TCP client).
    enum class ConnState { Closed, Connecting, Open };
    Q_ENUM(ConnState)
    enum class SendResult {
        Sent,           // the bytes went to every peer there is (TCP: none for empty bytes)
        NotOpen,        // nothing open or no peer (TCP server without clients): nothing sent
        BadDestination, // UDP: the destination is not an address and a port 1..65535
        Failed,         // the socket refused the bytes (a SocketError came with it)
    };
    Q_ENUM(SendResult)
    // The statuses of a connection.
    enum class Event {
        UdpStarted,
        UdpStopped,
        ServerStarted,      // TCP server listening
        ServerStopped,      // TCP server closed
        ClientConnected,    // address: the client's address
        ClientsGone,        // the last client left
        ClientError,        // a client's socket failed: socketError, systemError
        ServerConnected,    // TCP client: address: the server's address
        ServerDisconnected, // TCP client: address: the server's address
        ServerError,        // TCP client: the attempt or the connection failed
        AddressPortMissing, // the address or the port box is empty (also a UDP destination)
        PortInvalid,        // port: the box's text; minPort
        NotLocalAddress,    // UDP: address: the box's text
        BindFailed,         // UDP: address, port, socketError, systemError, lowPortRight
        ListenFailed,       // TCP server: port, socketError, systemError, lowPortRight
        DestinationInvalid, // UDP: address, port: the destination boxes' texts
        SendFailed,         // UDP: address, port: the destination; socketError, systemError
        ChosenClientGone,   // TCP server: address: the chosen client ("address:port")
    };
    Q_ENUM(Event)

    // A connection of the given kind, closed, owned by the caller; nullptr for Protocol::None.
    static std::unique_ptr<TTestConnection> Create(Protocol protocol);

    Protocol Kind() const { return m_kind; }
    ConnState State() const { return m_state; }
    bool IsOpen() const { return m_state == ConnState::Open; }

    // Start / Connect with the texts of the address and port boxes. Either box empty:
    // status AddressPortMissing and false. A port that is not a number, a bind or listen
    // that fails: false with the reason as status, and the state stays Closed. TCP client: true
    // once the attempt started (a running attempt is replaced); the outcome follows as signals.
    virtual bool Open(const QString &address, const QString &port) = 0;
    // Stop / Disconnect, with the status text of the kind (UDP has stopped, the server is
    // stopped, disconnected from the server). Nothing happens when already closed.
    virtual void Close() = 0;
    // The same without any status text (the window closing).
    virtual void CloseQuietly() = 0;
    // Sends the bytes exactly as given.
    virtual SendResult Send(const QByteArray &bytes) = 0;

    // UDP: where sends go (the texts of edtLoIP and edtLoport, read at each send). Others ignore
    // it.
    virtual void SetDestination(const QString &host, const QString &port);
    // The bound or listening port (useful when 0 let the system choose); 0 while closed.
    virtual quint16 LocalPort() const = 0;
    // TCP server: connected clients; TCP client: 1 while connected; UDP: 0.
    virtual int PeerCount() const { return 0; }
    // TCP server: the connected clients as "address:port", in the order they connected.
    virtual QStringList Peers() const { return {}; }
    // TCP server: where sends go: one client ("address:port" as Peers names it) or, for an
    // empty text, every client. A chosen client that has left gets nothing (status
    // ChosenClientGone). Others ignore it.
    void SetSendTarget(const QString &peer) { m_sendTarget = peer; }
    QString SendTarget() const { return m_sendTarget; }

signals:
    void OnStateChanged(TTestConnection::ConnState state);
    // A status for the status bar.
    void OnStatus(TTestConnection::Event event, const TestConnReason &reason);
    // A socket error: the QAbstractSocket::SocketError code and the socket's text. A peer that
    // closes its end is a disconnect, not an error.
    void OnSocketError(int code, const QString &text);
    // A datagram, or a chunk of a TCP stream, as it arrived.
    void OnReceived(const QByteArray &data, const QHostAddress &peer, quint16 peerPort);
    // Bytes handed to the system, per socket (a send to three clients counts three times).
    void OnSent(qint64 bytes);
    // The same send with the bytes and where they went, once per socket: the record of the
    // receive view.
    void OnSentTo(const QByteArray &data, const QHostAddress &peer, quint16 peerPort);
    // TCP: the number of peers changed.
    void OnPeerCountChanged(int count);

protected:
    explicit TTestConnection(Protocol kind, QObject *parent);
    void SetState(ConnState state);
    // Checks the two boxes: both non-empty, the port a number in [minPort, 65535]. On failure
    // emits the status and returns false.
    bool CheckIPPort(const QString &address, const QString &port, quint16 minPort, quint16 *value);
    // A status that concerns only an address (or nothing).
    void Report(Event event, const QString &address = QString());
    // A socket's failure: its code and text, and for a bind or listen on `port` below 1024
    // refused for want of a right, which right.
    void ReportSocketFailure(Event event, int socketError, const QString &systemError,
                             const QString &address = QString(), quint16 port = 0);

private:
    const Protocol m_kind;
    ConnState m_state = ConnState::Closed;
    QString m_sendTarget;
};

// The right a failed bind or listen on `port` lacked: NotNeeded unless the system refused a port
// below 1024 for want of one.
LowPortRight BindFailureRight(quint16 port, int socketError);

// A port box's text as a port: blanks around it ignored, decimal digits only, minPort..65535.
bool ParsePortText(const QString &text, quint16 minPort, quint16 *port);

// What btnConnet says for a protocol in a state (the window words it).
enum class ConnectCaption { Start, Stop, Connect, Disconnect };
ConnectCaption ConnectCaptionFor(TTestConnection::Protocol protocol,
                                 TTestConnection::ConnState state);

// How the window opens for a device: the counterpart of its first port's work mode (0 UDP
// Client, 1 TCP Client, 2 UDP Server, 3 TCP Server; anything else chooses nothing), the port
// box, the address box and the caption.
struct TDataDebugOpening {
    TTestConnection::Protocol protocol = TTestConnection::Protocol::None;
    QString port;    // the device's remote port (towards a client) or local port (towards a server)
    QString address; // the device's remote address; emptied for a TCP client
    ConnectCaption caption = ConnectCaption::Connect;
};
// The ports are the texts of the page's boxes; one that is not a number 0..65535 gives an empty
// port box.
TDataDebugOpening DataDebugOpening(int deviceWorkMode, const QString &remoteIp,
                                   const QString &localPort, const QString &remotePort);
