#pragma once
// SimProcess: runs the device simulator n6sim for a test and collects what it saw.
//
//   SimProcess sim;
//   QVERIFY2(sim.start({"--bind", TestIp(11), "--z2", "2"}), qPrintable(sim.errorText()));
//   ... send something to TestIp(11):1500 (TestNet.h: the run's own loopback block) ...
//   QVERIFY(sim.waitForReceived(1));          // datagrams the devices got
//   QCOMPARE(sim.received().at(0).bytes, QByteArray::fromHex("FF010102"));
//   QVERIFY(sim.waitForSent(2));              // replies the devices sent
//
// start() adds --log, waits for the "ready" line and from then on parses every log line into a
// SimDatagram. stop() (also run by the destructor) terminates the simulator and waits for it.
// The simulator must end cleanly: one that crashed, exited non-zero, did not end on SIGTERM or
// wrote a sanitizer report to stderr fails the running test (outside a test function it ends
// the test program with exit code 1), so faults in n6sim are not lost behind a passing test.
//
// Serial devices (--serial z2 ...): serialPorts() gives the pty slave path of each, by index,
// once start() returned; serialIn(k) / serialOut(k) the frames device k assembled and the
// bursts it wrote. received() and sent() hold both kinds, told apart by SimDatagram::com.
// When the environment variable N6_SIM_NETNS names a network namespace (the network lab), the
// simulator runs there through `ip netns exec`.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// One --log line of n6sim: "<ms> in|out <peer>:<port> <local-port> <length> <HEX>" for a
// datagram, "<ms> in|out com<k>:0 0 <length> <HEX>" for a frame serial device k assembled (in)
// or a burst it wrote (out).
struct SimDatagram {
    qint64 ms = 0;     // milliseconds since the simulator started (monotonic)
    bool in = false;   // true: received by the devices; false: sent by them
    QHostAddress peer; // sender (in) or destination (out); null on a serial line
    quint16 peerPort = 0;
    quint16 localPort = 0; // the device-side port it arrived on or left from
    QByteArray bytes;
    int com = -1; // the serial device's index; -1 for a datagram

    // Parses one log line; false for anything else ("ready", "# ..." remarks, garbage).
    static bool parse(const QByteArray &line, SimDatagram &out);
};

class SimProcess : public QObject {
    Q_OBJECT
public:
    explicit SimProcess(QObject *parent = nullptr);
    ~SimProcess() override;

    // Path of the n6sim binary this support library was built against.
    static QString program();

    // Starts n6sim with `arguments` plus --log; true once it printed "ready".
    bool start(const QStringList &arguments, int timeoutMs = 10000);
    // Terminates the simulator and waits for it to end (kills it after 30 s). False, and the
    // running test failed, when the simulator did not end cleanly (see above).
    bool stop();
    bool isRunning() const;

    // Everything logged so far, in order; and the same split by direction (serial lines have
    // com >= 0).
    QList<SimDatagram> datagrams() const { return m_datagrams; }
    QList<SimDatagram> received() const;
    QList<SimDatagram> sent() const;
    // The slave paths of the serial devices' ptys, by index (from the "serial" lines).
    QStringList serialPorts() const { return m_serialPorts; }
    // Frames serial device `com` assembled, and bursts it wrote, since the last clear().
    QList<SimDatagram> serialIn(int com) const;
    QList<SimDatagram> serialOut(int com) const;
    // The "# ..." remarks printed so far (without "# ").
    QStringList remarks() const { return m_remarks; }
    // How many datagrams the devices sent after the last one they received that `matches` (its
    // replies, when nothing else was asked since); -1 when none matched.
    int sentAfterLast(const std::function<bool(const SimDatagram &)> &matches) const;
    // Forgets the datagrams and remarks collected so far.
    void clear();

    // Waits, handling events, until at least `count` datagrams were received (sent) since the
    // last clear(); false on timeout.
    bool waitForReceived(int count, int timeoutMs = 5000);
    bool waitForSent(int count, int timeoutMs = 5000);
    // The same for the frames (bursts) of serial device `com`.
    bool waitForSerialIn(int com, int count, int timeoutMs = 5000);
    bool waitForSerialOut(int com, int count, int timeoutMs = 5000);
    // Waits until a remark since the last clear() contains `text`.
    bool waitForRemark(const QString &text, int timeoutMs = 5000);

    // Proves that what was sent to the simulator so far is in its log: sends a datagram no
    // device answers to `address` at each of `ports` (from `from`, port 0) and waits until the
    // simulator logged every one. A socket is read in arrival order, so whatever reached those
    // ports earlier was logged before. The markers themselves are left out of datagrams().
    bool waitForMarker(const QHostAddress &address, const QList<quint16> &ports = {1500, 1901},
                       const QHostAddress &from = QHostAddress(QHostAddress::AnyIPv4),
                       int timeoutMs = 10000);

    // Sends one control command line to a simulator started with --control ("silent MAC",
    // "answer MAC", "move MAC ADDRESS") and waits until it confirmed it with its remark.
    bool control(const QByteArray &line, int timeoutMs = 10000);

    // Why start() failed, and what the simulator wrote to stderr.
    QString errorText() const;

private:
    void readOutput();
    QList<SimDatagram> select(bool in, int com) const;
    bool waitFor(const std::function<bool()> &done, int timeoutMs);
    // Ends the simulator if it still runs and tells what was wrong with its end (empty: clean).
    QString finish();

    QProcess m_process;
    QByteArray m_pending; // an unfinished stdout line
    QByteArray m_stderr;
    bool m_ready = false;
    QList<SimDatagram> m_datagrams;
    QStringList m_remarks;
    QStringList m_serialPorts;
    QList<QByteArray> m_markersSeen;
    int m_markers = 0;
    QString m_error;
    bool m_endChecked = true; // finish() looked at the last started simulator's end
};
