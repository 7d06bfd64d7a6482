#pragma once
// The device's side of the data debug window's connections in the window tests: plain Qt sockets
// on PeerIp that record what arrives and echo it, a free port for the window, and
// answers to the modal dialogs the window opens.

#include <TestConnection.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <memory>

inline constexpr char Here[] = "127.0.0.43";   // the window
inline constexpr char PeerIp[] = "127.0.0.44"; // the device
inline constexpr int WaitMs = 15000;

inline quint16 FreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::AnyIPv4, 0))
            continue;
        QUdpSocket udp;
        if (udp.bind(QHostAddress(QString::fromLatin1(Here)), tcp.serverPort()))
            return tcp.serverPort();
    }
    return 0;
}

// Answers the next modal dialog of type T from a timer while the code under test waits in its
// exec() (the data debug window is modal itself, so the type tells the dialogs apart). Stops
// looking when it goes out of scope.
template <typename T> class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(T *)> answer)
        : m_answer(std::move(answer)) {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible())
                return;
            m_timer.stop();
            answered = true;
            m_answer(modal);
        });
        m_timer.start(20);
    }
    bool answered = false;

private:
    std::function<void(T *)> m_answer;
    QTimer m_timer;
};

struct Arrival {
    QByteArray data;
    qint64 at; // ns on the peer's clock
};

// The device's side of the data port, as the window's protocol needs it:
//   window UDP Server/Client  a UDP socket on PeerIp
//   window TCP Server         a TCP client from PeerIp (Connect, after the window's Start)
//   window TCP Client         a TCP server on PeerIp
// What arrives is recorded (UDP per datagram, TCP per chunk) and, with echo on, sent back.
class Peer {
public:
    explicit Peer(TTestConnection::Protocol kind)
        : m_kind(kind) {
        m_clock.start();
        if (Udp()) {
            m_udp.bind(QHostAddress(QString::fromLatin1(PeerIp)), 0);
            QObject::connect(&m_udp, &QUdpSocket::readyRead, &m_udp, [this] {
                while (m_udp.hasPendingDatagrams()) {
                    const QNetworkDatagram d = m_udp.receiveDatagram();
                    Record(d.data());
                    if (echo)
                        m_udp.writeDatagram(d.data(), d.senderAddress(), quint16(d.senderPort()));
                }
            });
        } else if (kind == TTestConnection::Protocol::TcpClient) {
            m_server.listen(QHostAddress(QString::fromLatin1(PeerIp)), 0);
            QObject::connect(&m_server, &QTcpServer::newConnection, &m_server,
                             [this] { Attach(m_server.nextPendingConnection()); });
        }
    }
    bool Udp() const {
        return m_kind == TTestConnection::Protocol::UdpServer ||
               m_kind == TTestConnection::Protocol::UdpClient;
    }
    // The port the window reaches the peer on (UDP destination, TCP server port).
    quint16 Port() const { return Udp() ? m_udp.localPort() : m_server.serverPort(); }
    // Window TCP Server: connects to it.
    bool ConnectTo(quint16 port) {
        auto *socket = new QTcpSocket;
        socket->bind(QHostAddress(QString::fromLatin1(PeerIp)));
        socket->connectToHost(QString::fromLatin1(Here), port);
        Attach(socket);
        return socket->waitForConnected(WaitMs);
    }
    void CloseTcp() {
        if (m_tcp)
            m_tcp->close();
    }
    QByteArray Stream() const {
        QByteArray all;
        for (const Arrival &a : arrivals)
            all += a.data;
        return all;
    }
    bool WaitFor(const QByteArray &tail) {
        return QTest::qWaitFor([&] { return Stream().endsWith(tail); }, WaitMs);
    }

    QList<Arrival> arrivals;
    bool echo = true;

private:
    void Record(const QByteArray &data) { arrivals.append({data, m_clock.nsecsElapsed()}); }
    void Attach(QTcpSocket *socket) {
        m_tcp.reset(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray data = socket->readAll();
            Record(data);
            if (echo)
                socket->write(data);
        });
    }

    const TTestConnection::Protocol m_kind;
    QElapsedTimer m_clock;
    QUdpSocket m_udp;
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_tcp;
};
