#pragma once
// TReceiveLogModel: the traffic of the open test connection, for the window's receive view, in
// the order it happened. One row per datagram or TCP chunk received, and one per send on each
// socket (a row sent to three clients is three rows):
//
//   column  Time           local time of arrival or send, hh:mm:ss.zzz
//           Direction      received or sent (the window's texts for them)
//           Peer           address:port of the sender, or of the receiver of a send
//           Length         bytes
//           Data           the bytes as hex ("41 42 0D") or as text (8-bit code page, control
//                          bytes shown as ".")
//
// At most the last 10,000 rows and 32 MiB of bytes are kept (the oldest go first; the newest row
// stays whatever its size), so a peer that floods the connection cannot make the list grow
// without end. Rows that come within one pass of the event loop are inserted together, so a
// flood of datagrams costs one insertion per pass instead of one per datagram. The sent and
// received byte counters count every byte, also those of rows already dropped from the ring.
// ToText writes the rows out as text, one line each.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <vector>

class TReceiveLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, DirectionColumn, PeerColumn, LengthColumn, DataColumn, ColumnCount };
    // The raw bytes of a row (any column), as a QByteArray.
    static constexpr int BytesRole = Qt::UserRole + 1;
    // The arrival time of a row as milliseconds since the epoch (qint64).
    static constexpr int TimeRole = Qt::UserRole + 2;

    explicit TReceiveLogModel(QObject *parent = nullptr, int capacity = 10000,
                              qint64 byteCapacity = qint64(32) << 20);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // True for a row of bytes that were sent (any column), as a bool.
    static constexpr int SentRole = Qt::UserRole + 3;

    // The column titles (the window sets them in the current language).
    void SetHeaderTexts(const QStringList &titles);
    // What the Direction column says for a received and for a sent row.
    void SetDirectionTexts(const QString &received, const QString &sent);
    // Hex or text in the Data column.
    void SetHexMode(bool hex);
    bool HexMode() const { return m_hex; }
    int Capacity() const { return m_capacity; }
    qint64 ByteCapacity() const { return m_byteCapacity; }
    // Bytes of the rows held now.
    qint64 HeldBytes() const { return m_heldBytes; }

    qint64 SentBytes() const { return m_sent; }
    qint64 ReceivedBytes() const { return m_received; }

    // Rendering of the Data column (at most the first 4096 bytes, then " …").
    static QString HexText(const QByteArray &bytes);
    static QString PlainText(const QByteArray &bytes);

    // Every row held, pending ones included, oldest first, as lines of text with the columns
    // separated by tabs; the data as in the view (hex or text), but whole.
    QString ToText();

public slots:
    // A datagram or chunk that arrived now (TTestConnection::OnReceived).
    void Append(const QByteArray &data, const QHostAddress &peer, quint16 peerPort);
    // Bytes that left (TTestConnection::OnSent).
    void CountSent(qint64 bytes);
    // A send on one socket, now (TTestConnection::OnSentTo): a row, and counted as sent.
    void AppendSent(const QByteArray &data, const QHostAddress &peer, quint16 peerPort);
    // Empties the list and sets both counters to 0.
    void Clear();
    // Inserts the rows that arrived since the last insertion, now (it runs by itself once per
    // event-loop pass).
    void Flush();

signals:
    void OnCountersChanged(qint64 sentBytes, qint64 receivedBytes);

private:
    struct Entry {
        qint64 msecs; // since the epoch
        QHostAddress peer;
        quint16 peerPort;
        QByteArray data;
        bool sent;
    };

    void Queue(Entry entry);
    QString DataText(const QByteArray &bytes, bool whole) const;

    const int m_capacity;
    const qint64 m_byteCapacity;
    qint64 m_heldBytes = 0;
    std::deque<Entry> m_rows;
    std::vector<Entry> m_pending;
    QTimer m_flush;
    QStringList m_titles;
    QString m_receivedText = QStringLiteral("Received");
    QString m_sentText = QStringLiteral("Sent");
    qint64 m_sent = 0;
    qint64 m_received = 0;
    bool m_hex = true;
    bool m_countersDirty = false;
};
