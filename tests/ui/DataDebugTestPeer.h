#pragma once
// The device's side of the data debug window's connections in the window tests: plain Qt sockets
// on PeerIp that record what arrives and echo it, a free port for the window, and
// answers to the modal dialogs the window opens.

#include <TestConnection.h>
#include <TestNet.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <cstring>
#include <functional>
#include <memory>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#endif

inline const QByteArray Here = TestIpLatin1(43);   // the window
inline const QByteArray PeerIp = TestIpLatin1(44); // the device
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
    qint64 at; // ns on the peer's arrival clock
};

// The device's side of the data port, as the window's protocol needs it:
//   window UDP Server/Client  a UDP socket on PeerIp
//   window TCP Server         a TCP client from PeerIp (Connect, after the window's Start)
//   window TCP Client         a TCP server on PeerIp
// What arrives is recorded (UDP per datagram, TCP per chunk) and, with echo on, sent back.
// A datagram's arrival time is the kernel's receive stamp where there is one (Linux), so a
// test process that is slow to read under load does not shift it; elsewhere it is the time it
// was read.
class Peer {
public:
    explicit Peer(TTestConnection::Protocol kind)
        : m_kind(kind) {
        m_clock.start();
        if (Udp()) {
            OpenUdp();
        } else if (kind == TTestConnection::Protocol::TcpClient) {
            m_server.listen(QHostAddress(QString::fromLatin1(PeerIp)), 0);
            QObject::connect(&m_server, &QTcpServer::newConnection, &m_server,
                             [this] { Attach(m_server.nextPendingConnection()); });
        }
    }
    ~Peer() { CloseUdp(); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    bool Udp() const {
        return m_kind == TTestConnection::Protocol::UdpServer ||
               m_kind == TTestConnection::Protocol::UdpClient;
    }
    // The port the window reaches the peer on (UDP destination, TCP server port).
    quint16 Port() const { return Udp() ? m_udpPort : m_server.serverPort(); }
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
    // Window TCP Server: the peer's end as the window names it, "address:port".
    QString TcpName() const {
        return m_tcp ? QStringLiteral("%1:%2")
                           .arg(m_tcp->localAddress().toString())
                           .arg(m_tcp->localPort())
                     : QString();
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
    void Record(const QByteArray &data, qint64 at) { arrivals.append({data, at}); }
    void Record(const QByteArray &data) { Record(data, m_clock.nsecsElapsed()); }
#ifdef Q_OS_LINUX
    // A socket of the system's own: only a read of ours gets the kernel's receive stamp, and
    // Qt's UDP socket would not tell of more datagrams until it read one itself.
    void OpenUdp() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(QHostAddress(QString::fromLatin1(PeerIp)).toIPv4Address());
        socklen_t size = sizeof at;
        const int on = 1;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr *>(&at), &size) != 0 ||
            setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
            qFatal("peer: no UDP socket on %s", PeerIp.constData());
        m_udpPort = ntohs(at.sin_port);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { ReadDatagrams(); });
    }
    void CloseUdp() {
        m_notifier.reset();
        if (m_fd >= 0)
            close(m_fd);
    }
    void ReadDatagrams() {
        for (;;) {
            char data[65536];
            char control[256];
            sockaddr_in from{};
            iovec part{data, sizeof data};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t size = recvmsg(m_fd, &message, MSG_DONTWAIT);
            if (size < 0)
                return;
            timespec stamp{};
            clock_gettime(CLOCK_REALTIME, &stamp);
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
                    memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            Record(QByteArray(data, int(size)), qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec);
            if (echo)
                sendto(m_fd, data, size_t(size), 0, reinterpret_cast<sockaddr *>(&from),
                       sizeof from);
        }
    }

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
#else
    void OpenUdp() {
        m_udp.bind(QHostAddress(QString::fromLatin1(PeerIp)), 0);
        m_udpPort = m_udp.localPort();
        QObject::connect(&m_udp, &QUdpSocket::readyRead, &m_udp, [this] {
            while (m_udp.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_udp.receiveDatagram();
                Record(d.data());
                if (echo)
                    m_udp.writeDatagram(d.data(), d.senderAddress(), quint16(d.senderPort()));
            }
        });
    }
    void CloseUdp() {}

    QUdpSocket m_udp;
#endif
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
    quint16 m_udpPort = 0;
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_tcp;
};
