#pragma once
// The boot loader of the LAN devices (the device's side of the firmware upgrade): its sockets,
// one boot session per device, the faults of --boot-*, and the --log lines. Layouts and the
// firmware file in BootPackets.h; what the device does is told in `n6sim --help`.
//
//   idle ── trigger naming its MAC ──> asking: boot request now and every 2 s
//   asking ── reply with op 2 and its xid ──> loading: read request to siaddr (again every 2 s
//             until the server is heard), each data block acknowledged as it is read
//   asking 10 s without reply / loading 10 s without data / a bad block / a server error ──> idle
//   loading ── block of fewer than 512 bytes ──> image complete, version taken on ──> lingering:
//             a repeat of the last block is still acknowledged for 10 s ──> idle
//
// The data path has no timer: a block is stored and acknowledged in the read slot (unless an
// acknowledgement fault says otherwise), and nothing is formatted for the log without --log.
// One periodic tick, running only while some device is not idle, drives the resends and the
// time limits.

#include "SimDevice.h"
#include "SimLog.h"
#include "SimOptions.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <vector>

class QUdpSocket;

class SimBoot : public QObject {
    Q_OBJECT
public:
    // `devices` are the LAN devices; they outlive this object and are not resized.
    SimBoot(const SimOptions &options, std::vector<SimDevice> &devices, SimLog &log,
            QObject *parent = nullptr);

    // Binds the trigger and boot-reply sockets (nothing when there is no device). A port that
    // cannot be bound turns the boot loader off with the reason in `warning`; the rest of the
    // simulator runs on.
    void Start(QString &warning);
    // Device `index` restarts after an upgrade (--reboot-delay): it answers nothing on the LAN.
    bool Rebooting(size_t index) const;

signals:
    // A device took on a new firmware version (its settings are to be saved).
    void OnVersionChanged();

private:
    enum class Phase { Idle, Asking, Loading, Lingering };
    struct Session {
        Phase phase = Phase::Idle;
        qint64 since = 0;    // boot mode entered, on the log's clock
        qint64 due = 0;      // next request (asking, loading) or the end of lingering
        qint64 lastData = 0; // loading: last datagram from the server
        bool heard = false;  // loading: the server sent something
        quint32 xid = 0;
        QHostAddress server; // siaddr
        QUdpSocket *data = nullptr;
        quint16 expected = 1;
        quint16 last = 0; // the last block stored
        qint64 blocks = 0;
        QByteArray image;
    };

    QUdpSocket *BindSocket(const QHostAddress &address, quint16 port, QString &error);
    QUdpSocket *RequestSocket(const SimDevice &device);
    QUdpSocket *DataSocket(quint32 yiaddr, QString &error);

    void ReadPending(QUdpSocket *socket, quint16 localPort,
                     void (SimBoot::*handle)(const QByteArray &));
    void ReadData(QUdpSocket *socket);
    void Trigger(const QByteArray &datagram);
    void Reply(const QByteArray &datagram);
    void Accept(int index, quint32 yiaddr, quint32 siaddr);
    void Data(QUdpSocket *socket, const char *bytes, int size, const QHostAddress &sender,
              quint16 senderPort);
    void Complete(int index);
    void Leave(int index, const QString &why, Phase next = Phase::Idle);
    void Tick();

    void SendRequest(int index);
    void SendReadRequest(int index);
    void Acknowledge(int index, quint16 block, const QHostAddress &to, quint16 port);
    void SendAck(QUdpSocket *socket, quint16 block, const QHostAddress &to, quint16 port);
    bool Send(QUdpSocket *socket, const QByteArray &datagram, const QHostAddress &to, quint16 port);

    // Whether the --boot-* faults hit device `index` (all devices, or the --boot-faulty one).
    bool Faulty(int index) const;
    QString VersionText(const SimDevice &device) const;
    void Remark(int index, const QString &text);
    void LogDatagram(const char *direction, const QHostAddress &peer, quint16 peerPort,
                     quint16 localPort, const QByteArray &data);

    SimOptions m_options;
    std::vector<SimDevice> &m_devices;
    std::vector<Session> m_sessions;
    std::vector<qint64> m_rebootUntil; // on the log's clock; 0: not restarting
    SimLog &m_log;
    quint16 m_triggerPort, m_serverPort, m_clientPort, m_tftpPort, m_devicePort;
    QUdpSocket *m_trigger = nullptr;
    QUdpSocket *m_client = nullptr;            // port 68 at --bind: replies, requests
    QHash<quint32, QUdpSocket *> m_ownClient;  // device address -> (it, 68); nullptr: not local
    QHash<quint32, QUdpSocket *> m_dataSocket; // bound address -> (it, 13633); nullptr: failed
    QHash<QUdpSocket *, int> m_dataOwner;      // the session the data on a socket is for
    QTimer m_tick;
    QRandomGenerator m_random;
    QByteArray m_buffer; // one received datagram
};
