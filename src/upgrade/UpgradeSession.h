#pragma once
// TUpgradeSession: one firmware upgrade of one device, without widgets.
//
//   Start ── trigger to :9 ──> waiting (10000 ms) ── boot request on :67, identifier matches ──>
//   boot reply to :68 ── read request on :69 from the target ──> block 1 ── ack of the block in
//   flight ──> next block ... last block (fewer than 512 bytes) ── its ack ──> succeeded
//
// Every block waits 2000 ms for its acknowledgement and is then sent again; the whole transfer
// tolerates 9 such timeouts. A boot request whose identifier differs from the file's first four
// bytes is reported (when the device asks for it, byte 26) and the session goes on waiting.
//
// Sockets: four bindings on the chosen local address (ports 9, 67, 69, 40300). The boot request
// arrives as a broadcast, which Linux delivers only to sockets bound to the wildcard address,
// so off Windows the bindings where a broadcast may arrive (67, 69) also have a companion on
// (0.0.0.0, same port); what arrives on either belongs to the binding. Everything runs on the
// owning thread: datagrams and timers are handled in arrival order, so the state needs no lock.
//
// The file is read whole at the start (at most 65535 blocks, 32 MiB): the bytes served are the
// bytes checked, whatever happens to the file meanwhile.

#include "UpgradeReason.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QUdpSocket;

// The ports of the exchange; an offset moves them all (tests, a demo without the right to bind
// the low ports).
struct UpgradePorts {
    quint16 trigger = 9;     // the trigger leaves from and goes to this port
    quint16 bootServer = 67; // boot requests arrive, boot replies leave
    quint16 bootClient = 68; // boot replies go to this port
    quint16 tftp = 69;       // read requests arrive
    quint16 data = 40300;    // data blocks leave, acknowledgements arrive
    quint16 device = 13633;  // data blocks go to this port of the device

    UpgradePorts WithOffset(int offset) const;
    // The standard ports moved by `offset`; an offset that is not positive or would move a port
    // beyond 65535 leaves them where they are.
    static UpgradePorts FromOffset(int offset);
};

inline constexpr int UpgradeSearchMs = 10000;
inline constexpr int UpgradeAckMs = 2000;
inline constexpr int UpgradeRetries = 9;

class TUpgradeSession : public QObject {
    Q_OBJECT
public:
    explicit TUpgradeSession(QObject *parent = nullptr);
    ~TUpgradeSession() override;

    void SetPorts(const UpgradePorts &ports) { m_ports = ports; }
    const UpgradePorts &Ports() const { return m_ports; }
    // Where the trigger and the boot reply go, as a setting (empty: 255.255.255.255). Without
    // it the session goes by the process's N6_BROADCAST, as the single upgrade always did.
    void SetBroadcast(const QString &address) { m_broadcast = address; }

    // Checks the inputs and starts. A refusal reports its status (or alert) and returns false
    // with nothing sent: an empty field, addresses that are not dotted IPv4 or not in one
    // /24 subnet, a file that cannot be read, is shorter than 4 bytes or has more than 65535
    // blocks. Once started, a failure (a port that cannot be bound, a send that fails) ends it
    // through OnStatus(Failed, why) and OnFinished(Failed).
    bool Start(const QString &targetIp, const QString &targetMac, const QString &localIp,
               const QString &fileName);
    // Closes the sockets and stops the timer (the window's Exit).
    void Stop();
    // Between a start and its end; a mismatch report ends the lock but not the session.
    bool Busy() const { return m_busy; }
    bool Active() const { return !m_sockets.empty() || m_sinkOpen; }

    // ---- What the state machine is at (tests, n6ctl) ----
    int CurrentBlock() const { return m_block; }
    int BlockCount() const { return m_blockCount; }
    int RetryCount() const { return m_retries; }
    // Blocks sent, retransmissions included.
    int BlocksSent() const { return m_blocksSent; }

    // ---- Driving the exchange without sockets (the fuzz target) ----
    // The four bindings: trigger (port 9), boot server (67), read requests (69), data (40300).
    enum BindingIndex { BindTrigger, BindBoot, BindTftp, BindData, BindCount };
    // What would leave a binding: the datagram, the IPv4 address and the port it goes to.
    using DatagramSink =
        std::function<void(int binding, const QByteArray &data, quint32 to, quint16 port)>;
    // From the next Start on nothing is bound: the bindings open and close as they would, and
    // every datagram the session sends goes to `sink`. Set it before Start.
    void UseSink(DatagramSink sink) { m_sink = std::move(sink); }
    // A datagram from `sender` as if it arrived on `binding` (ignored while nothing is bound).
    void Inject(int binding, const QByteArray &data, quint32 sender);
    // The running timer expires now (nothing happens when it is not running).
    void ExpireTimer();

signals:
    // A status line: the step and, for a refusal or failure, why (UpgradeReason.h).
    void OnStatus(UpgradeStatus status, const UpgradeReason &reason);
    // A refusal that wants the user's attention (a message box).
    void OnAlert(UpgradeStatus status);
    void OnProgress(int percent);
    // A data block is about to leave (again, when it is a retransmission).
    void OnBlockSent(int block);
    // Buttons locked from here ...
    void OnStarted();
    // ... until one of these: a mismatch report (the session keeps waiting) or the end.
    void OnMismatchReported();
    void OnFinished(UpgradeOutcome outcome);

private:
    bool Bind(UpgradeReason &why);
    void CloseSockets();
    void ReadPending(QUdpSocket *socket, int binding);
    void Handle(int binding, const QByteArray &data, quint32 sender);
    void SendBlock(int block);
    void Timeout();
    void Fail(const UpgradeReason &why);
    void End(UpgradeOutcome outcome, UpgradeStatus status, const UpgradeReason &why = {});
    bool Send(int binding, const QByteArray &data, quint32 to, quint16 port);
    UpgradeReason SendFailure(UpgradeFailure kind, int binding) const;
    void Refuse(UpgradeStatus status, UpgradeFailure kind = UpgradeFailure::None,
                const QString &subject = QString());

    quint32 BroadcastTarget() const;

    UpgradePorts m_ports;
    std::optional<QString> m_broadcast;
    // Children of the session: one closed from its own handler is freed later, and one still
    // waiting for that when the session ends goes with it.
    std::vector<QUdpSocket *> m_sockets;     // binding b: 2b (local), 2b+1 (companion)
    std::vector<QUdpSocket *> m_sendSockets; // the local socket of each binding
    QTimer m_timer;
    QString m_targetIp;
    QByteArray m_targetMac;
    QString m_localIp;
    quint32 m_target = 0;
    QByteArray m_file;
    QByteArray m_firmwareId;
    int m_blockCount = 0;
    int m_block = 0;
    int m_retries = -1;
    int m_blocksSent = 0;
    int m_percent = -1;
    bool m_lastBlockSent = false;
    bool m_busy = false;
    bool m_fileOpen = false;
    DatagramSink m_sink;
    bool m_sinkOpen = false; // the bindings are "open" while the sink stands in for them
};
