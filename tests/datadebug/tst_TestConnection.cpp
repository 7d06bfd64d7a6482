// The four test connections against real peers on loopback: each sends exactly the row's bytes
// and reports what comes back; a TCP server serves three clients and reports the disconnect only
// when the last one leaves; the peer closing a TCP client connection; refused opens change
// nothing; the opening table of the window and its captions.
//
// The tool binds .86 of the run's loopback block (TestNet.h), its peers .87; every port is picked
// by the system (the TCP server listens on every local address at such a port).

#include <CmdListFile.h>
#include <Platform.h>
#include <TestConnection.h>
#include <TestNet.h>

#include <QMetaEnum>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <memory>
#include <vector>

using Protocol = TTestConnection::Protocol;
using ConnState = TTestConnection::ConnState;
using SendResult = TTestConnection::SendResult;

namespace {

// Address the tool binds or listens on in these tests.
const QString Tool = TestIp(86);
// Address every peer socket binds to, so the tool sees replies from it.
const QString Peer = TestIp(87);
// Bound for waits on connections and data arriving over loopback.
constexpr int WaitMs = 10000;

// Connects `count` clients from Peer to the TCP server `tool`, one after another, each
// counted by the server before the next.
void ConnectClients(TTestConnection &tool, int count,
                    std::vector<std::unique_ptr<QTcpSocket>> &clients) {
    // Each client waits until the server counts it, so the server's peer list follows connect
    // order.
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        // QVERIFY here only returns from this helper, which is why callers check
        // QTest::currentTestFailed afterwards.
        QVERIFY(clients.back()->bind(QHostAddress(Peer), 0));
        clients.back()->connectToHost(Tool, tool.LocalPort());
        QVERIFY(clients.back()->waitForConnected(WaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(tool.PeerCount(), i + 1, WaitMs);
    }
}

using Event = TTestConnection::Event;

QString EventName(const QVariant &event) {
    // Turns the event value into its enum key name through Qt's meta-object data, e.g.
    // "ServerStopped".
    return QString::fromLatin1(QMetaEnum::fromType<Event>().valueToKey(int(event.value<Event>())));
}

TestConnReason ReasonAt(const QSignalSpy &spy, int i) {
    // The second argument of OnStatus carries the reason details.
    return spy.at(i).at(1).value<TestConnReason>();
}

// The statuses so far by their event's name, with the address they concern after a blank.
QStringList Statuses(const QSignalSpy &spy) {
    // trimmed drops the trailing blank when the reason has no address, leaving only the event
    // name.
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << (EventName(args.at(0)) + QLatin1Char(' ') +
                args.at(1).value<TestConnReason>().address)
                   .trimmed();
    return out;
}

// Event names only, in the order they were reported.
QStringList Keys(const QSignalSpy &spy) {
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << EventName(args.at(0));
    return out;
}

// A port nothing listens on (bound once, then released).
quint16 FreeTcpPort() {
    // Listens on the peer address at a system-chosen port; the server closes when it goes out of
    // scope at return.
    QTcpServer probe;
    // 0 tells the caller no port could be found; the caller checks for it.
    if (!probe.listen(QHostAddress(Peer), 0))
        return 0;
    return probe.serverPort();
}

// The peer of one connection kind: it receives what the tool sends and answers.
class Peer_ {
public:
    // Peers are held through unique_ptr<Peer_>, so the destructor is virtual.
    virtual ~Peer_() = default;
    // Opens the tool's connection towards this peer (and the peer towards the tool).
    virtual bool Connect(TTestConnection &tool) = 0;
    // Bytes the peer has received since the last call.
    virtual QByteArray Received() = 0;
    virtual void Answer(const QByteArray &bytes) = 0;
};

class UdpPeer : public Peer_ {
public:
    // Binds the peer first so its port is known, then opens the tool and points it at that port.
    bool Connect(TTestConnection &tool) override {
        if (!m_socket.bind(QHostAddress(Peer), 0) || !tool.Open(Tool, "0"))
            return false;
        tool.SetDestination(Peer, QString::number(m_socket.localPort()));
        m_toolPort = tool.LocalPort();
        // The tool's port is remembered for Answer; 0 counts as a failed open.
        return m_toolPort != 0;
    }
    QByteArray Received() override {
        QByteArray all;
        // Each datagram gets a "|" after it, so datagram boundaries are visible; an empty datagram
        // shows as a lone "|".
        while (m_socket.hasPendingDatagrams())
            all += m_socket.receiveDatagram().data() + "|";
        return all;
    }
    void Answer(const QByteArray &bytes) override {
        m_socket.writeDatagram(bytes, QHostAddress(Tool), m_toolPort);
    }
    quint16 Port() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
    quint16 m_toolPort = 0;
};

class TcpClientPeer : public Peer_ { // plays the client of the tool's TCP server
public:
    // The tool is opened as a server first so its listening port is known before connecting.
    bool Connect(TTestConnection &tool) override {
        if (!tool.Open(Tool, "0") || !m_socket.bind(QHostAddress(Peer), 0))
            return false;
        m_socket.connectToHost(Tool, tool.LocalPort());
        // Waits until the tool has counted this client, so a following Send reaches it.
        return m_socket.waitForConnected(WaitMs) &&
               QTest::qWaitFor([&] { return tool.PeerCount() == 1; }, WaitMs);
    }
    // Whatever TCP has delivered so far; callers keep appending until the expected bytes are
    // complete.
    QByteArray Received() override { return m_socket.readAll(); }
    void Answer(const QByteArray &bytes) override {
        m_socket.write(bytes);
        m_socket.flush();
    }
    QTcpSocket &Socket() { return m_socket; }

private:
    QTcpSocket m_socket;
};

class TcpServerPeer : public Peer_ { // plays the server the tool's TCP client connects to
public:
    // The peer listens first; the tool is then opened as a client towards it.
    bool Connect(TTestConnection &tool) override {
        if (!m_server.listen(QHostAddress(Peer), 0) ||
            !tool.Open(Peer, QString::number(m_server.serverPort())))
            return false;
        // The tool's connect completes later, so the peer waits for it to arrive.
        if (!QTest::qWaitFor([&] { return m_server.hasPendingConnections(); }, WaitMs))
            return false;
        // Takes ownership of the accepted socket; members are destroyed in reverse order, so this
        // socket goes before the server that made it.
        m_socket.reset(m_server.nextPendingConnection());
        // The tool reports open only once its own side sees the connection.
        return QTest::qWaitFor([&] { return tool.IsOpen(); }, WaitMs);
    }
    QByteArray Received() override { return m_socket->readAll(); }
    void Answer(const QByteArray &bytes) override {
        m_socket->write(bytes);
        m_socket->flush();
    }
    QTcpSocket *Socket() { return m_socket.get(); }

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_socket;
};

std::unique_ptr<Peer_> MakePeer(Protocol protocol) {
    // Each peer plays the opposite role of the tool's protocol.
    switch (protocol) {
    case Protocol::UdpServer:
    case Protocol::UdpClient:
        return std::make_unique<UdpPeer>();
    case Protocol::TcpServer:
        return std::make_unique<TcpClientPeer>();
    // Reached by TcpClient and any other protocol value.
    default:
        return std::make_unique<TcpServerPeer>();
    }
}

} // namespace

class tst_TestConnection : public QObject {
    Q_OBJECT

private slots:
    void sendsExactBytesAndReportsAnswers_data() {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<QString>("openKey");
        // The status each protocol reports once open: both UDP modes report UdpStarted.
        QTest::newRow("UDP Server") << Protocol::UdpServer << "UdpStarted";
        QTest::newRow("UDP Client") << Protocol::UdpClient << "UdpStarted";
        QTest::newRow("TCP Server") << Protocol::TcpServer << "ServerStarted";
        // A TCP client reports the connection, not a start.
        QTest::newRow("TCP Client") << Protocol::TcpClient << "ServerConnected";
    }
    void sendsExactBytesAndReportsAnswers() {
        QFETCH(Protocol, protocol);
        QFETCH(QString, openKey);
        // A fresh tool per row, so the spies see only this row's signals.
        const auto tool = TTestConnection::Create(protocol);
        QSignalSpy states(tool.get(), &TTestConnection::OnStateChanged);
        QSignalSpy status(tool.get(), &TTestConnection::OnStatus);
        QSignalSpy received(tool.get(), &TTestConnection::OnReceived);
        QSignalSpy sent(tool.get(), &TTestConnection::OnSent);
        const auto peer = MakePeer(protocol);
        // Connect waits until the tool is open, so the state checks below are immediate.
        QVERIFY(peer->Connect(*tool));
        QCOMPARE(tool->State(), ConnState::Open);
        QCOMPARE(states.last().at(0).value<ConnState>(), ConnState::Open);
        // The open status may arrive slightly later, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(Keys(status).contains(openKey), WaitMs);

        // UDP peers mark each datagram with "|", so the expected bytes differ.
        const bool udp = protocol == Protocol::UdpServer || protocol == Protocol::UdpClient;
        const QList<TCmdRow> rows{
            TCmdRow{true, "hex", "41 42 00 FF", true, ""},
            TCmdRow{true, "plain", "AT+SET A 1", false, ""},
            TCmdRow{true, "GBK", QString::fromUtf8("读\xC3\xA9"), false, ""},
        };
        for (const TCmdRow &row : rows) {
            // The bytes the row stands for, as CmdBytes builds them.
            const QByteArray bytes = CmdBytes(row);
            QCOMPARE(tool->Send(bytes), SendResult::Sent);
            // One datagram per send over UDP; over TCP the raw bytes.
            const QByteArray expected = udp ? bytes + "|" : bytes;
            QByteArray got;
            // The comma expression appends what arrived since the last try, so split TCP
            // deliveries still add up.
            QTRY_COMPARE_WITH_TIMEOUT((got += peer->Received(), got), expected, WaitMs);
        }
        // One OnSent per successful send.
        QCOMPARE(sent.size(), rows.size());

        // Control and high bytes in the answer check that nothing is altered on the way in.
        peer->Answer("answer\x01\xFE");
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, WaitMs);
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("answer\x01\xFE"));
        // Received arguments are bytes, sender address and sender port.
        QCOMPARE(received.at(0).at(1).value<QHostAddress>(), QHostAddress(Peer));
        QVERIFY(received.at(0).at(2).value<quint16>() != 0);

        tool->Close();
        QCOMPARE(tool->State(), ConnState::Closed);
        // After Close, Send refuses without touching the network.
        QCOMPARE(tool->Send("x"), SendResult::NotOpen);
    }

    void emptyCommand() {
        // Over TCP an empty command sends nothing; over UDP it is an empty datagram.
        auto tcp = TTestConnection::Create(Protocol::TcpServer);
        TcpClientPeer tcpPeer;
        QVERIFY(tcpPeer.Connect(*tcp));
        QSignalSpy tcpSent(tcp.get(), &TTestConnection::OnSent);
        // Both TCP sends report Sent but emit no OnSent, as checked below.
        QCOMPARE(tcp->Send(CmdBytes("", false)), SendResult::Sent);
        QCOMPARE(tcp->Send(CmdBytes("ZZ", true)), SendResult::Sent);
        QCOMPARE(tcpSent.size(), 0);

        auto udp = TTestConnection::Create(Protocol::UdpServer);
        UdpPeer udpPeer;
        QVERIFY(udpPeer.Connect(*udp));
        QCOMPARE(udp->Send(CmdBytes("", false)), SendResult::Sent);
        QByteArray got;
        // An empty datagram still arrives; the peer shows it as just the separator.
        QTRY_COMPARE_WITH_TIMEOUT((got += udpPeer.Received(), got), QByteArray("|"), WaitMs);
    }

    void tcpServerServesThreeClients() {
        const auto tool = TTestConnection::Create(Protocol::TcpServer);
        QSignalSpy status(tool.get(), &TTestConnection::OnStatus);
        QVERIFY(tool->Open(Tool, "0"));
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        ConnectClients(*tool, 3, clients);
        // ConnectClients can only fail inside itself, so the test stops here if it did.
        if (QTest::currentTestFailed())
            return;
        // Each client's connect is reported with the peer address.
        QCOMPARE(Statuses(status).count("ClientConnected " + Peer), 3);

        // With no send target chosen, one Send goes to every client.
        QCOMPARE(tool->Send("row"), SendResult::Sent);
        for (auto &client : clients) {
            QByteArray got;
            QTRY_COMPARE_WITH_TIMEOUT((got += client->readAll(), got), QByteArray("row"), WaitMs);
        }

        // Leaving one by one: the disconnect text only when the last one is gone.
        const QString gone = QStringLiteral("ClientsGone");
        for (int i = 0; i < 3; ++i) {
            // Each client leaves in turn and the server's count drops before the status is
            // checked.
            clients[size_t(i)]->disconnectFromHost();
            QTRY_COMPARE_WITH_TIMEOUT(tool->PeerCount(), 2 - i, WaitMs);
            // ClientsGone appears only after the third client has left.
            QCOMPARE(Keys(status).count(gone), i == 2 ? 1 : 0);
        }
        QVERIFY(!Keys(status).contains("ClientError"));
        // The server keeps listening after its clients leave.
        QCOMPARE(tool->State(), ConnState::Open); // still listening
        // With no clients left there is no one to send to, so Send refuses.
        QCOMPARE(tool->Send("row"), SendResult::NotOpen);
    }

    // One chosen client gets the rows, the others nothing; each send is reported with the
    // client it went to; a chosen client that left gets nothing and nobody else does either.
    void tcpServerSendsToTheChosenClient() {
        const auto tool = TTestConnection::Create(Protocol::TcpServer);
        QSignalSpy status(tool.get(), &TTestConnection::OnStatus);
        QSignalSpy sentTo(tool.get(), &TTestConnection::OnSentTo);
        QVERIFY(tool->Open(Tool, "0"));
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        ConnectClients(*tool, 3, clients);
        if (QTest::currentTestFailed())
            return;
        QStringList names;
        // Names are address:port of each client, in connect order, matching Peers().
        for (const auto &client : clients)
            names << QStringLiteral("%1:%2").arg(Peer).arg(client->localPort());
        QCOMPARE(tool->Peers(), names);

        // The target is chosen by the name string from Peers().
        tool->SetSendTarget(names.at(1));
        QCOMPARE(tool->Send("two"), SendResult::Sent);
        QByteArray got;
        QTRY_COMPARE_WITH_TIMEOUT((got += clients[1]->readAll(), got), QByteArray("two"), WaitMs);
        // Exactly one OnSentTo: the other two clients got nothing.
        QCOMPARE(sentTo.count(), 1);
        QCOMPARE(sentTo.at(0).at(0).toByteArray(), QByteArray("two"));
        // OnSentTo arguments are bytes, client address and client port; joined they give back the
        // chosen name.
        QCOMPARE(QStringLiteral("%1:%2")
                     .arg(sentTo.at(0).at(1).value<QHostAddress>().toString())
                     .arg(sentTo.at(0).at(2).toUInt()),
                 names.at(1));

        clients[1]->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(tool->PeerCount(), 2, WaitMs);
        // The chosen client has left, so Send refuses instead of falling back to the others.
        QCOMPARE(tool->Send("gone"), SendResult::NotOpen);
        QCOMPARE(Statuses(status).last(), "ChosenClientGone " + names.at(1));
        // Nothing was sent to anyone after the chosen client left.
        QCOMPARE(sentTo.count(), 1);

        // An empty target sends to all remaining clients again.
        tool->SetSendTarget(QString());
        QCOMPARE(tool->Send("all"), SendResult::Sent);
        // One more OnSentTo for each of the two remaining clients.
        QCOMPARE(sentTo.count(), 3);
        for (size_t i : {size_t(0), size_t(2)}) {
            QByteArray rest;
            QTRY_COMPARE_WITH_TIMEOUT((rest += clients[i]->readAll(), rest), QByteArray("all"),
                                      WaitMs);
        }
    }

    // The reason of a failed bind: below 1024 and refused for want of rights, it names the right
    // this system asks for; other failures and higher ports name none.
    void bindFailureRight_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("hint");
        QTest::newRow("low port, no right")
            << 80 << int(QAbstractSocket::SocketAccessError) << !LowPortRightHint().isEmpty();
        QTest::newRow("port 1023, no right")
            << 1023 << int(QAbstractSocket::SocketAccessError) << !LowPortRightHint().isEmpty();
        // 1024 is the first port that needs no right, even with an access error.
        QTest::newRow("port 1024 needs no right")
            << 1024 << int(QAbstractSocket::SocketAccessError) << false;
        // A port in use is not a question of rights.
        QTest::newRow("low port in use") << 80 << int(QAbstractSocket::AddressInUseError) << false;
    }
    void bindFailureRight() {
        QFETCH(int, port);
        QFETCH(int, error);
        QFETCH(bool, hint);
        // LowPortRightNeeded names the right this platform asks for.
        QCOMPARE(BindFailureRight(quint16(port), error),
                 hint ? LowPortRightNeeded() : LowPortRight::NotNeeded);
#ifdef Q_OS_LINUX
        // On Linux that right is root or a capability.
        if (hint)
            QCOMPARE(BindFailureRight(quint16(port), error), LowPortRight::RootOrCapability);
#endif
    }

    void closingTcpServerDropsItsClientsQuietly() {
        const auto tool = TTestConnection::Create(Protocol::TcpServer);
        TcpClientPeer peer;
        // One client connected before Close.
        QVERIFY(peer.Connect(*tool));
        QSignalSpy status(tool.get(), &TTestConnection::OnStatus);
        const quint16 port = tool->LocalPort();
        tool->Close();
        // Closing reports only the server stopping, not each client dropped.
        QCOMPARE(Keys(status), QStringList{"ServerStopped"});
        QCOMPARE(tool->PeerCount(), 0);
        // The client sees its connection ended by the tool.
        QTRY_COMPARE_WITH_TIMEOUT(peer.Socket().state(), QAbstractSocket::UnconnectedState, WaitMs);
        QTcpSocket probe;
        probe.connectToHost(Tool, port);
        // Nothing listens at the old port any more.
        QVERIFY(!probe.waitForConnected(WaitMs));
        // No further statuses arrived while the client was dropped.
        QCOMPARE(Keys(status), QStringList{"ServerStopped"});
    }

    void peerClosingTcpClientConnection() {
        const auto tool = TTestConnection::Create(Protocol::TcpClient);
        QSignalSpy states(tool.get(), &TTestConnection::OnStateChanged);
        QSignalSpy status(tool.get(), &TTestConnection::OnStatus);
        TcpServerPeer peer;
        QVERIFY(peer.Connect(*tool));
        // The connect is reported once, with the server's address.
        QCOMPARE(Statuses(status), QStringList{"ServerConnected " + Peer});
        // Data followed by a clean close from the server side.
        peer.Socket()->write("bye");
        peer.Socket()->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(tool->State(), ConnState::Closed, WaitMs);
        QCOMPARE(states.last().at(0).value<ConnState>(), ConnState::Closed);
        QCOMPARE(Statuses(status).last(), "ServerDisconnected " + Peer);
        // A clean close is reported as a disconnect, not as an error.
        QVERIFY(!Keys(status).contains("ServerError"));
        QCOMPARE(tool->Send("x"), SendResult::NotOpen);
        // Back to the caption for opening a new connection.
        QCOMPARE(ConnectCaptionFor(Protocol::TcpClient, tool->State()), ConnectCaption::Connect);
    }

    void refusedTcpClientAttempt() {
        const auto tool = TTestConnection::Create(Protocol::TcpClient);
        QSignalSpy states(tool.get(), &TTestConnection::OnStateChanged);
        QSignalSpy status(tool.get(), &TTestConnection::OnStatus);
        QSignalSpy errors(tool.get(), &TTestConnection::OnSocketError);
        const quint16 port = FreeTcpPort();
        QVERIFY(port != 0);
        // Open returns true: the attempt starts, and its failure comes later.
        QVERIFY(tool->Open(Peer, QString::number(port)));
        QTRY_COMPARE_WITH_TIMEOUT(tool->State(), ConnState::Closed, WaitMs);
        // The first state change is the attempt, before it fails.
        QCOMPARE(states.first().at(0).value<ConnState>(), ConnState::Connecting);
        QCOMPARE(errors.size(), 1);
        const int code = errors.at(0).at(0).toInt();
        // The failure is a refused connection at that port.
        QCOMPARE(code, int(QAbstractSocket::ConnectionRefusedError));
        QCOMPARE(Keys(status), QStringList{"ServerError"});
        // The status carries the same socket error code and the system's text.
        QCOMPARE(ReasonAt(status, 0).socketError, code);
        QVERIFY(!ReasonAt(status, 0).systemError.isEmpty());
    }

    // Opens that are refused report why and leave the connection closed, without a state change.
    void refusedOpens_data() {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port"); // "<busy>": a port another socket holds
        QTest::addColumn<QString>("key");  // the event
        QTest::newRow("UDP without address") << Protocol::UdpServer << ""
                                             << "1234"
                                             << "AddressPortMissing";
        QTest::newRow("UDP without port") << Protocol::UdpClient << Tool << " "
                                          << "AddressPortMissing";
        QTest::newRow("UDP port not a number") << Protocol::UdpServer << Tool << "12a"
                                               << "PortInvalid";
        QTest::newRow("UDP port above 65535") << Protocol::UdpServer << Tool << "65536"
                                              << "PortInvalid";
        QTest::newRow("UDP address not an address") << Protocol::UdpServer << "tool.local"
                                                    << "1234"
                                                    << "NotLocalAddress";
        QTest::newRow("UDP port in use") << Protocol::UdpServer << Tool << "<busy>"
                                         << "BindFailed";
        QTest::newRow("TCP server port in use") << Protocol::TcpServer << Tool << "<busy>"
                                                << "ListenFailed";
        QTest::newRow("TCP client port 0") << Protocol::TcpClient << Peer << "0"
                                           << "PortInvalid";
        QTest::newRow("TCP client without address") << Protocol::TcpClient << ""
                                                    << "80"
                                                    << "AddressPortMissing";
    }
    void refusedOpens() {
        QFETCH(Protocol, protocol);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, key);
        // Holders live for the whole test, so the port stays taken while the tool tries it.
        QUdpSocket udpHolder;
        QTcpServer tcpHolder;
        if (port == "<busy>") {
            if (protocol == Protocol::TcpServer) {
                // Listening on every IPv4 address collides with the tool's listen at that port.
                QVERIFY(tcpHolder.listen(QHostAddress::AnyIPv4, 0));
                port = QString::number(tcpHolder.serverPort());
            } else {
                // Bound to the tool's own address, so the tool's bind at that port collides.
                QVERIFY(udpHolder.bind(QHostAddress(Tool), 0));
                port = QString::number(udpHolder.localPort());
            }
        }
        const auto tool = TTestConnection::Create(protocol);
        QSignalSpy states(tool.get(), &TTestConnection::OnStateChanged);
        QSignalSpy status(tool.get(), &TTestConnection::OnStatus);
        // Each row's Open fails at once, without starting any attempt.
        QVERIFY(!tool->Open(address, port));
        QCOMPARE(tool->State(), ConnState::Closed);
        // No state change: the tool was closed and stays closed.
        QCOMPARE(states.size(), 0);
        // Exactly one status, naming why.
        QCOMPARE(status.size(), 1);
        QCOMPARE(Keys(status).first(), key);
        const TestConnReason why = ReasonAt(status, 0);
        if (key == "PortInvalid")
            QCOMPARE(why.port, port.trimmed());
        if (key == "NotLocalAddress")
            QCOMPARE(why.address, address);
        // A port someone else holds: the port, and the system's own words for why.
        if (key.endsWith("Failed")) {
            QCOMPARE(why.port, port);
            QCOMPARE(why.socketError, int(QAbstractSocket::AddressInUseError));
            QVERIFY(!why.systemError.isEmpty());
            QCOMPARE(why.lowPortRight, LowPortRight::NotNeeded);
        }
    }

    void udpDestination_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port"); // "<peer>": the peer's port
        QTest::addColumn<SendResult>("result");
        QTest::addColumn<QString>("key"); // the event of a bad destination
        // An empty key where sending succeeds and no status is checked.
        QTest::newRow("peer") << Peer << "<peer>" << SendResult::Sent << "";
        QTest::newRow("empty host")
            << ""
            << "<peer>" << SendResult::BadDestination << "AddressPortMissing";
        QTest::newRow("empty port")
            << Peer << "" << SendResult::BadDestination << "AddressPortMissing";
        QTest::newRow("port not a number")
            << Peer << "x1" << SendResult::BadDestination << "DestinationInvalid";
        // Port 0 is not a valid destination.
        QTest::newRow("port 0") << Peer << "0" << SendResult::BadDestination
                                << "DestinationInvalid";
        QTest::newRow("host not an address")
            << "peer.local"
            << "<peer>" << SendResult::BadDestination << "DestinationInvalid";
    }
    void udpDestination() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(SendResult, result);
        QFETCH(QString, key);
        const auto tool = TTestConnection::Create(Protocol::UdpClient);
        UdpPeer peer;
        // The tool is open; only the destination changes per row.
        QVERIFY(peer.Connect(*tool));
        // The destination is only set here; it is judged when Send is called.
        tool->SetDestination(host, port == "<peer>" ? QString::number(peer.Port()) : port);
        // Made after SetDestination, so only statuses from Send are counted.
        QSignalSpy status(tool.get(), &TTestConnection::OnStatus);
        QCOMPARE(tool->Send("x"), result);
        if (result == SendResult::BadDestination)
            QCOMPARE(Keys(status), QStringList{key});
        // A bad destination refuses the send but leaves the connection open.
        QCOMPARE(tool->State(), ConnState::Open);
    }

    // The counterpart the window opens for each work mode of the device's first port.
    void opening_data() {
        QTest::addColumn<int>("workMode");
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("address");
        QTest::addColumn<ConnectCaption>("caption");
        // Start for UDP and TCP server rows, Connect for the TCP client and for no protocol.
        const ConnectCaption start = ConnectCaption::Start, connect = ConnectCaption::Connect;
        QTest::newRow("UDP Client: UDP Server on its remote port")
            << 0 << Protocol::UdpServer << "5555"
            << "192.168.0.201" << start;
        QTest::newRow("TCP Client: TCP Server on its remote port")
            << 1 << Protocol::TcpServer << "5555"
            << "192.168.0.201" << start;
        QTest::newRow("UDP Server: UDP Client from its local port")
            << 2 << Protocol::UdpClient << "20108"
            << "192.168.0.201" << start;
        QTest::newRow("TCP Server: TCP Client to its local port, no address")
            << 3 << Protocol::TcpClient << "20108"
            << "" << connect;
        // Mode 4 chooses no protocol and no port.
        QTest::newRow("HTTPD Client: nothing chosen") << 4 << Protocol::None << ""
                                                      << "192.168.0.201" << connect;
    }
    void opening() {
        QFETCH(int, workMode);
        QFETCH(Protocol, protocol);
        QFETCH(QString, port);
        QFETCH(QString, address);
        QFETCH(ConnectCaption, caption);
        const TDataDebugOpening opening =
            DataDebugOpening(workMode, "192.168.0.201", "20108", "5555");
        QCOMPARE(opening.protocol, protocol);
        QCOMPARE(opening.port, port);
        QCOMPARE(opening.address, address);
        QCOMPARE(opening.caption, caption);
    }

    void openingPortThatIsNoNumberGivesEmptyBox() {
        // An empty source port gives an empty box.
        QCOMPARE(DataDebugOpening(1, "10.0.0.1", "1", "").port, QString());
        // Letters in the port give an empty box.
        QCOMPARE(DataDebugOpening(3, "10.0.0.1", "x80", "1").port, QString());
        // 070000 is 70000, above 65535, so the box stays empty.
        QCOMPARE(DataDebugOpening(0, "10.0.0.1", "1", "070000").port, QString());
        // Blanks are trimmed and leading zeros dropped: " 0080 " gives "80".
        QCOMPARE(DataDebugOpening(0, "10.0.0.1", "1", " 0080 ").port, QStringLiteral("80"));
    }

    void captions_data() {
        QTest::addColumn<Protocol>("protocol");
        QTest::addColumn<ConnState>("state");
        QTest::addColumn<ConnectCaption>("caption");
        // UDP modes show Start when closed and Stop when open.
        QTest::newRow("UDP closed")
            << Protocol::UdpServer << ConnState::Closed << ConnectCaption::Start;
        QTest::newRow("UDP open") << Protocol::UdpClient << ConnState::Open << ConnectCaption::Stop;
        // A listening TCP server shows Stop.
        QTest::newRow("TCP server listening")
            << Protocol::TcpServer << ConnState::Open << ConnectCaption::Stop;
        QTest::newRow("TCP client attempt")
            << Protocol::TcpClient << ConnState::Connecting << ConnectCaption::Connect;
        QTest::newRow("TCP client connected")
            << Protocol::TcpClient << ConnState::Open << ConnectCaption::Disconnect;
    }
    void captions() {
        QFETCH(Protocol, protocol);
        QFETCH(ConnState, state);
        QFETCH(ConnectCaption, caption);
        QCOMPARE(ConnectCaptionFor(protocol, state), caption);
    }
};

QTEST_GUILESS_MAIN(tst_TestConnection)
#include "tst_TestConnection.moc"
