#pragma once
// TUdpSvr: the tool's configuration endpoint on the local network.
//
// Where data comes from and goes to: the endpoint binds one UDP socket to every local IPv4
// address (GetLocalIPList; TLanOptions::bind replaces the list), broadcasts the search packet
// and the commands of the LAN protocol from one of those bindings (to 255.255.255.255, or
// TLanOptions::broadcast)
// and receives every datagram that devices send back. Each datagram is classified by its
// length (ClassifyDatagram, src/core/DatagramClass.h) and reported through exactly one of the
// nine signals below, then once more, classified and with its source address, through OnAnswer:
// the device operations (TDeviceOperations, DeviceOperations.h) take their answers there, each
// from the address of its own device. The endpoint keeps no device state beyond the search
// replies of the last search; the images a device sends belong to the operation that asked for
// them (and to the page that shows them), not to the endpoint.
//
// Bindings: per local address a socket on (address, port 0). Linux does not deliver a
// broadcast reply (to 255.255.255.255:P) to a socket bound to a unicast address, so off
// Windows each binding also gets a companion socket on (0.0.0.0, the same port P). What
// arrives on either belongs to that binding. Binding indexes are stable until the local
// address list changes (UpdateBindings compares the texts).
//
// Threads: the sockets are read on a listener thread (UdpReader) that only moves each datagram
// (bytes, peer address and port, and which binding it came to) into an ordered queue and posts
// one wake-up to the owner's thread. Reading at wire speed there keeps the kernel's receive
// buffer from overflowing while the owner's thread is busy; with the stock buffer ceiling of a
// Linux machine (212992 bytes) only a few hundred replies fit, and a window drawing rows used
// to lose the rest of a large search. Everything else stays on the owner's thread: the queue is
// taken there, and each datagram is classified and reported in the order it was read, so the
// search replies, the operations and every handler need no lock.
//
// How the threads share a socket: the owner binds and keeps its QUdpSocket objects exactly as
// before and sends on them (synchronously, OnDataSent raised inside each send call); the
// listener reads a duplicate of each socket's descriptor with the platform's own calls, so no
// Qt object is used from two threads. The owner's sockets are never read, and Qt's read
// notifications on them are switched off. A rebinding (also from inside a handler) closes the
// owner's sockets at once and tells the listener to let go of its duplicates; what was already
// queued for the old bindings is dropped unreported when its turn comes. The destructor stops
// and joins the listener.
//
// Losses: where the kernel counts the datagrams it dropped on a socket (Linux), the listener
// reports them; the endpoint gathers them for a moment and emits datagramsDropped.
// TLanOptions::receiveBufferBytes replaces the 4 MiB receive buffer the sockets ask for (the
// kernel caps it at its own ceiling), e.g. 212992 to measure what an ordinary machine sees.
//
// Senders never wait for an answer: replies arrive later as signals.

#include "LanOptions.h"
#include "LastImages.h"

#include <DatagramClass.h>

#include <Unit_Public.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class QTimer;
class QUdpSocket;
class UdpReader;
struct ReceivedDatagram;

class TUdpSvr : public QObject {
    Q_OBJECT
public:
    // Create: no binding exists yet; the first SearchDevices creates them.
    explicit TUdpSvr(const TLanOptions &options, QObject *parent = nullptr);
    // The same with another limit (bytes) of the listener's queue than its 64 MiB (tests).
    TUdpSvr(const TLanOptions &options, qint64 listenerQueueBytes, QObject *parent);
    // Destroy: closes every socket. Also allowed from a handler of
    // one of the signals below (the window closing in a nested event loop): nothing more is
    // reported, whatever was still pending.
    ~TUdpSvr() override;

    // Rebinds (when the local address list changed), then broadcasts FF 01 01 02 from every
    // binding to port 1500 and emits OnStatus(stSearchDone). Empties SearchReplies() first.
    // Returns srOK, or srFail when the sends could not be made.
    int SearchDevices();
    // New settings: the bindings follow them at the next UpdateBindings (or search).
    void SetOptions(const TLanOptions &options) { m_options = options; }
    const TLanOptions &Options() const { return m_options; }
    // Rebinds only when the number of local addresses or any address text (in order) changed.
    // A socket that cannot be bound: OnStatus(stPortInUse, "") and no bindings stay active.
    void UpdateBindings();

    // The five send operations. `mac` with or without blanks; `user`/`password` put in the
    // packet by PutCredentialField. A MAC that does not convert or a binding index out of
    // range sends nothing and emits nothing. Each successful send emits OnDataSent.
    void SendDevCmd(int bindIndex, const QByteArray &mac, quint8 cmd, const QByteArray &user,
                    const QByteArray &password); // port 1500
    void SendDevCmdZ3(int bindIndex, const QByteArray &mac, quint8 cmd, const QByteArray &user,
                      const QByteArray &password); // port 1901
    void SendDevData(int bindIndex, const QByteArray &mac, quint8 cmd, const QByteArray &user,
                     const QByteArray &password, const QByteArray &data); // port 1500
    void SendDevDataZ3(int bindIndex, const QByteArray &mac, quint8 cmd, const QByteArray &user,
                       const QByteArray &password, const QByteArray &data); // port 1901
    // The bytes unchanged, no framing, to port 1500 (the Z1 LAN image).
    void SendDevRaw(int bindIndex, const QByteArray &data);

    // The search replies since the last search: entry k belongs to the k-th OnDevFound (36-byte
    // search replies; 35-byte records for Z1).
    const QList<QByteArray> &SearchReplies() const { return m_searchReplies; }

    // The current bindings, in order (index = binding index of OnDevFound).
    int BindingCount() const;
    QString BindingAddress(int index) const; // empty when out of range
    quint16 BindingPort(int index) const;    // 0 when out of range
    // Where broadcasts go (255.255.255.255, or TLanOptions::broadcast).
    QString BroadcastTarget() const;

    // Emits datagramsDropped now for losses seen but not yet reported (they are otherwise
    // gathered for DropReportDelayMs, so that one overflowing burst makes one report).
    void FlushDropReports();
    static constexpr int DropReportDelayMs = 250;
    // Whether the listener thread runs ahead of ordinary threads (real-time scheduling where
    // the system grants it): with it, a burst is read as it arrives even on a busy machine.
    bool ListenerHasPrecedence() const;

signals:
    // A datagram was sent (search broadcasts included).
    void OnDataSent(const QByteArray &data, const QString &destAddress, const QString &localAddress,
                    int destPort, int localPort);
    // A datagram arrived, before any interpretation.
    void OnDataRecv(const QByteArray &data, const QString &peerAddress, const QString &localAddress,
                    int peerPort, int localPort);
    // A search reply was accepted (and appended to SearchReplies()). `name` holds the 14 GBK
    // bytes of the reply (zeros included; empty for Z1), `version` the decimal number (Z1:
    // "major.minor").
    // `sourceAddress` is the peer address the reply came from: where this device's answers
    // come from (TDeviceOperations routes by it), not always the `ip` it names.
    void OnDevFound(const QString &ip, const QByteArray &name, const QString &mac,
                    const QString &version, int model, int bindIndex, const QString &sourceAddress);
    // A 130-byte parameter image; `ports` has one element; `fromSerial` is false here.
    void OnParamRead(const TBaseParam &base, const TarrComParam &ports, bool fromSerial, int model);
    // A 50-byte cloud image; `cloud` has one element.
    void OnCloudRead(const TarrCloudParam &cloud, bool fromSerial, int model);
    // An 85-byte heartbeat/registration image (the bytes of LastHeartRegImage).
    void OnHeartRegRead(const QByteArray &image, bool fromSerial, int model);
    // A 302-byte HTTPD image: URL and header, cut at their fields (100 and 200 bytes).
    void OnHttpdRead(const QByteArray &url, const QByteArray &header);
    // A status code of Unit_Public.h (stSearchDone, stAck, stPswdErr, ...) and its text.
    void OnStatus(int code, const QString &text);
    // A 1- or 4-byte Modbus reply.
    void OnModbusInfo(const TModbusParam &modbus, int length);
    // The kernel dropped `count` datagrams sent to binding `bindIndex` because its receive
    // buffer was full: replies were lost, and searching again may find the missing devices.
    void OnDatagramsDropped(int bindIndex, qint64 count);
    // Every received datagram but a search reply, classified, with the address it came from;
    // raised after the signal of its kind above. The device operations take their answers here.
    void OnAnswer(const QString &peerAddress, const QByteArray &data, const DatagramClass &c);

private slots:
    // Takes what the listener has queued and dispatches it, datagram by datagram, in order.
    void UDPServerRead();

private:
    struct Binding;

    void DoStatus(int code, const QString &text);
    void DoDataSent(const QByteArray &data, const QString &destAddress, quint16 destPort,
                    int bindIndex);
    void Dispatch(const QByteArray &data, const QString &peerAddress, quint16 peerPort,
                  int bindIndex);
    void SendTo(int bindIndex, const QByteArray &packet, quint16 port);
    void SendFramed(int bindIndex, const QByteArray &mac, quint8 cmd, const QByteArray &user,
                    const QByteArray &password, const QByteArray &data, quint16 port);
    bool PrimaryConnReset();
    bool Activate();
    void CloseBindings();
    int BindingOfToken(quint64 token) const;
    void NoteDrops(int bindIndex, qint64 count);

    TLanOptions m_options;
    std::vector<std::unique_ptr<Binding>> m_bindings;
    std::unique_ptr<UdpReader> m_reader;
    std::deque<ReceivedDatagram> m_pending; // taken from the listener, not yet dispatched
    quint64 m_nextToken = 1;
    QTimer *m_dropTimer = nullptr;
    std::vector<qint64> m_dropsSeen; // per binding index, not yet reported
    QList<QByteArray> m_searchReplies;
};
