#pragma once
// The LAN side of n6sim: the sockets on 1500 and 1901, the choice of reply path (unicast or
// broadcast, from which socket), fault injection, the send queue and the --log lines; and the
// devices' boot loader (SimBoot), which shares the devices and the state file, and their data
// side (SimData) and web pages (SimHttp), which follow their running settings.
//
// Every received datagram is framed once (ParseSimRequest) and offered to every device in
// order, as a broadcast on a real LAN reaches every device; each device decides itself whether
// the datagram is meant for it.

#include "SimBoot.h"
#include "SimData.h"
#include "SimDevice.h"
#include "SimHttp.h"
#include "SimLog.h"
#include "SimOptions.h"
#include "SimState.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <deque>
#include <vector>

class QUdpSocket;

class SimServer : public QObject {
    Q_OBJECT
public:
    SimServer(const SimOptions &options, std::vector<SimDevice> devices, SimState *state,
              SimLog &log, QObject *parent = nullptr);

    // Binds the receive sockets (none when no LAN device is played, so that a simulator of
    // serial devices only leaves the ports to others); false with `error` when one cannot be
    // bound. The boot loader's ports are bound too; when they cannot be, it is off (with a
    // warning on stderr) and the rest runs on. The data side starts too (SimData.h); what it
    // cannot play it only remarks. So do the web pages (SimHttp.h); a port they cannot listen
    // on is a warning on stderr.
    bool Start(QString &error);

private:
    struct Outgoing {
        QUdpSocket *socket = nullptr;
        QByteArray data;
        QHostAddress to;
        quint16 port = 0;
    };

    QUdpSocket *BindSocket(const QHostAddress &address, quint16 port, QString &error);
    void ReadPending(QUdpSocket *socket);
    void HandleDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort,
                        quint16 localPort);
    // Where a device's answer leaves from, and the address and mask that decide unicast.
    struct ReplyPath {
        QUdpSocket *socket = nullptr;
        quint32 ip = 0;
        quint32 mask = 0;
    };
    void Answer(const ReplyPath &path, const QList<QByteArray> &replies, const QHostAddress &sender,
                quint16 senderPort);
    QUdpSocket *ReplySocket(const SimDevice &device);
    // --restart-delay: whether device `index` is rebooting (it hears nothing), and noting that
    // it starts to when it acknowledged a restart.
    bool Rebooting(int index, const SimRequest &request);
    void NoteRestart(int index, const SimRequest &request, const SimAnswer &result);
    void Enqueue(const std::deque<Outgoing> &batch);
    void Flush();
    void LogDatagram(const char *direction, const QHostAddress &peer, quint16 peerPort,
                     quint16 localPort, const QByteArray &data);
    void Remark(const QString &text) { m_log.Remark(text); }
    void SaveState();
    // Running settings changed: the data side and the web pages follow.
    void FollowSettings();

    SimOptions m_options;
    std::vector<SimDevice> m_devices;
    SimBoot m_boot; // after m_devices: it keeps a reference
    SimData m_data; // the same
    SimHttp m_http; // the same
    SimState *m_state;
    SimLog &m_log;
    QHash<quint16, QUdpSocket *> m_receive; // by port
    QHash<QString, QUdpSocket *> m_own;     // "ip:port" -> socket, nullptr when not local
    std::deque<Outgoing> m_queue;
    QTimer m_retry;
    QRandomGenerator m_random;
    // --restart-delay: per device (index), until when (on m_clock) it is rebooting.
    QHash<int, qint64> m_rebootingUntil;
    QElapsedTimer m_clock;
};
