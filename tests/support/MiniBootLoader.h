#pragma once
// MiniBootLoader: a device's boot loader on loopback, written from the wire formats of the
// upgrade exchange alone (it shares no code with the tool or the simulator), for tests that
// play the device themselves.
//
//   MiniBootLoader dev(cfg);                  // binds cfg.address : 9, 68, 13633 (+ offset)
//   ... the tool triggers, answers, serves ...
//   QVERIFY(QTest::qWaitFor([&] { return dev.complete(); }, 20000));
//   QCOMPARE(dev.image(), payload);
//
// On a 30-byte trigger naming its MAC it sends a 300-byte boot request from port 68 to the
// server's port 67; on a boot reply (op 2, its xid) it sends the 21-byte read request from
// port 13633 to the reply's siaddr at port 69; it stores and acknowledges each block it
// expects, acknowledges a repeat of the block before again, and ends at a block shorter than
// 512 bytes. Every datagram it receives is logged. Faults and manual steps for tests below.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUdpSocket>

class MiniBootLoader : public QObject {
public:
    struct Config {
        QHostAddress address; // the device's own address; its sockets are bound there
        QHostAddress server;  // where its boot request goes
        int portOffset = 0;
        QByteArray mac;             // 6 bytes
        QByteArray firmwareId;      // 4 bytes, put at 44..47 of the boot request
        bool reportMismatch = true; // byte 26 of the boot request
        bool answerTrigger = true;  // send the boot request on a trigger
        bool askForFile = true;     // send the read request on a boot reply
        // Blocks whose first arrival is neither stored nor acknowledged (lost on the way).
        QSet<int> lose;
        // From this block on nothing is acknowledged (0: acknowledge everything).
        int silentFrom = 0;
        // Before acknowledging block n, acknowledge n - 1 again; the first arrival of the last
        // block gets only that old acknowledgement.
        bool staleAcks = false;
    };

    // One datagram the device received.
    struct Arrival {
        qint64 ms = 0;         // since the device was created
        quint16 localPort = 0; // the device's port it arrived on
        QHostAddress from;
        quint16 fromPort = 0;
        QByteArray bytes;
    };

    explicit MiniBootLoader(const Config &config);

    // All sockets bound; otherwise why not.
    bool isBound() const { return m_bound; }
    QString bindError() const { return m_bindError; }
    quint16 triggerPort() const { return quint16(9 + m_c.portOffset); }
    quint16 bootClientPort() const { return quint16(68 + m_c.portOffset); }
    quint16 dataPort() const { return quint16(13633 + m_c.portOffset); }

    // Manual steps: a boot request with this identifier and byte 26; a read request (any bytes)
    // to the server's port 69 from the data socket.
    void sendBootRequest(const QByteArray &firmwareId, bool reportMismatch);
    void sendReadRequest(const QByteArray &bytes);
    static QByteArray ReadRequest(); // 00 01 "firmware.bin" 00 "octet" 00

    // Sends a marker to each of the device's ports and waits until all came back in: whatever
    // the tool sent before has arrived by then. The markers are not logged.
    bool settle(int timeoutMs = 10000);

    QList<Arrival> arrivals() const { return m_arrivals; }
    QList<Arrival> arrivalsOn(quint16 localPort) const;
    // Data blocks in arrival order (numbers), the image stored, the last boot reply.
    QList<int> blockArrivals() const { return m_blockArrivals; }
    QList<qint64> blockArrivalMs(int block) const;
    QByteArray image() const { return m_image; }
    bool complete() const { return m_complete; }
    QByteArray bootReply() const { return m_bootReply; }
    QByteArray bootRequest() const { return m_bootRequest; }
    int triggers() const { return m_triggers; }

private:
    void read(QUdpSocket *socket);
    void handle(QUdpSocket *socket, const Arrival &a);
    void ack(int block, const QHostAddress &to, quint16 port);

    Config m_c;
    QElapsedTimer m_clock;
    QUdpSocket m_trigger, m_boot, m_data;
    bool m_bound = false;
    QString m_bindError;
    QByteArray m_xid;
    QByteArray m_bootRequest, m_bootReply;
    QList<Arrival> m_arrivals;
    QList<int> m_blockArrivals;
    QByteArray m_image;
    int m_expected = 1;
    bool m_complete = false;
    int m_triggers = 0;
    QSet<int> m_lost;
    QSet<quint16> m_markersDue;
};
