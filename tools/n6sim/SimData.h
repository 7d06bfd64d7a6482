#pragma once
// The data side of the LAN devices: a device's first port carries its serial data over the
// network in the work mode of its running settings, and whatever is on its serial line answers
// each datagram or TCP chunk it passes on (the same bytes, or the fixed --data-reply), so that
// the tool's data debug window has a real peer.
//
//   work mode (port image 51, Z1 block 16)   the device
//   0 UDP client   bound to (its address, local port); answers go to (remote address, port)
//   1 TCP client   connects from its address to (remote address, port), again every 2 s while
//                  that fails and 2 s after the peer closes; answers on the connection
//   2 UDP server   bound to (its address, local port); answers the sender
//   3 TCP server   listens on (its address, local port), any number of clients; answers the
//                  client that sent. With the RFC 2217 option on (a Z2's RFC2217 box or its
//                  port's "Synchronize baudrate", a Z3's the latter, a Z1's RFC2217 flag) a
//                  connection that opens with IAC is a Com Port Control stream (SimComPort.h):
//                  line settings are applied and remarked (printed also without --log), the
//                  data echoed with 0xFF doubled; any other stays plain
//   other          no data side (4: HTTPD client)
//
// Outside the network lab (--data-lab) only loopback is used: a device whose address is not in
// 127.0.0.0/8 plays no data side, a remote address elsewhere is never contacted, and names are
// never looked up. A remark says why each time.
//
// Restart() plays a device anew as it comes back from a restart: its connections are closed and
// its server listens again.
//
// Update() takes the running settings again (after a restart, reset, Z1 write or upgrade); a
// device whose data settings changed closes everything of the old ones, connections included,
// and starts anew, as the device does when it restarts.

#include "SimComPort.h"
#include "SimDevice.h"
#include "SimLog.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <map>
#include <memory>
#include <vector>

class QTcpSocket;
class QTimer;
class QUdpSocket;

// What a device's data side is made of, from its running settings.
struct SimDataPlan {
    int workMode = -1;
    quint32 ip = 0; // the device's address, first dotted number highest
    quint16 localPort = 0;
    QByteArray remote; // the remote address text of the settings
    quint16 remotePort = 0;
    bool rfc2217 = false; // TCP server: Com Port Control on every connection
    ComLine line;         // the serial line's settings a connection starts from
    bool operator==(const SimDataPlan &other) const;
    bool operator!=(const SimDataPlan &other) const { return !(*this == other); }
};

SimDataPlan DataPlanOf(const SimDevice &device);

class SimData : public QObject {
    Q_OBJECT
public:
    // `devices` are the LAN devices; they outlive this object and are not resized.
    SimData(const SimOptions &options, const std::vector<SimDevice> &devices, SimLog &log,
            QObject *parent = nullptr);
    ~SimData() override;

    // Plays every device's data side (one remark only with --no-data).
    void Start();
    // Takes every device's running settings again and starts anew where they changed.
    void Update();
    // The device at `index` restarted with the data settings it had: everything of its data
    // side is closed and played anew (changed settings are left to Update).
    void Restart(int index);

private:
    // One device's data side; its sockets and timers are children of `owner`, so that dropping
    // the owner ends them all.
    struct Side {
        SimDataPlan plan;
        bool started = false;
        std::unique_ptr<QObject> owner;
        QHostAddress remote;
        QTcpSocket *client = nullptr; // TCP client: the current attempt or connection
        bool clientUp = false;        // that connection is established
        bool failing = false;         // the last attempt failed (said once per series)
        QTimer *retry = nullptr;      // TCP client: the next attempt
        QTimer *connectLimit = nullptr;
        std::map<QTcpSocket *, std::unique_ptr<SimComPort>> comPorts; // TCP server connections
    };

    void Drop(Side &side);
    void Play(int index, int firstDelayMs);
    void ListenTcp(int index);
    void BindUdp(int index);
    void ConnectClient(int index);
    void ClientFailed(int index, const QString &why);
    void ClientClosed(int index);
    void ReadUdp(int index, QUdpSocket *socket);
    void ReadTcp(int index, QTcpSocket *socket);
    void Answer(int index, const QByteArray &received, QTcpSocket *tcp, QUdpSocket *udp,
                const QHostAddress &to, quint16 toPort);
    bool Allowed(const QHostAddress &address) const;

    void Remark(int index, const QString &text);
    void LogTraffic(const char *direction, const QHostAddress &peer, quint16 peerPort,
                    quint16 localPort, const QByteArray &data);

    SimOptions m_options;
    const std::vector<SimDevice> &m_devices;
    std::vector<Side> m_sides;
    SimLog &m_log;
};
