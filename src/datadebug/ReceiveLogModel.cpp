/*
 * Holds the connection log as rows in a deque that is capped both by a row count and by a byte
 * total, and serves them to views through the table-model interface. Append, AppendSent and
 * CountSent only queue entries and counters, then start a zero-interval single-shot timer. Flush,
 * run by that timer or called directly, trims old rows and inserts the whole batch with one
 * removal and one insertion, then emits the counters once. m_heldBytes must equal the byte sum of
 * m_rows, and only Flush and Clear change either. The direction texts and header titles are kept
 * in fields so the window can replace them; views are then told through dataChanged or
 * headerDataChanged.
 */
#include "ReceiveLogModel.h"

#include <GbkText.h>

#include <algorithm>
#include <iterator>

namespace {

// The Data column renders this much of a row; the whole stays in BytesRole.
constexpr int ShownBytes = 4096;
const QString More = QStringLiteral(" \u2026");

QString HexOf(const QByteArray &bytes) {
    // toHex with a separator gives lowercase pairs such as "0d 0a", and toUpper turns them into
    // "0D 0A". The result is pure ASCII, so fromLatin1 converts it exactly.
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Control bytes never occur inside a GBK character, so replacing them keeps the rest whole.
QString TextOf(QByteArray bytes) {
    // bytes is a by-value copy, so rewriting control bytes in place leaves the caller's array
    // untouched.
    for (char &c : bytes)
        if (uchar(c) < 0x20 || uchar(c) == 0x7F)
            c = '.';
    return GbkToUnicode(bytes);
}

} // namespace

// A capacity or byteCapacity below 1 is raised to 1, so Flush always has room for at least the
// newest row.
TReceiveLogModel::TReceiveLogModel(QObject *parent, int capacity, qint64 byteCapacity)
    : QAbstractTableModel(parent)
    , m_capacity(std::max(1, capacity))
    , m_byteCapacity(std::max<qint64>(1, byteCapacity))
    , m_titles{QStringLiteral("Time"), QStringLiteral("Direction"), QStringLiteral("Peer"),
               QStringLiteral("Length"), QStringLiteral("Data")} {
    // A single-shot timer with interval 0 fires on the next event-loop pass, so every Queue call
    // made before then is gathered into one Flush.
    m_flush.setSingleShot(true);
    m_flush.setInterval(0);
    connect(&m_flush, &QTimer::timeout, this, &TReceiveLogModel::Flush);
}

int TReceiveLogModel::rowCount(const QModelIndex &parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TReceiveLogModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TReceiveLogModel::data(const QModelIndex &index, int role) const {
    // An index past the last row yields an empty QVariant instead of reading outside the deque.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Entry &entry = m_rows[size_t(index.row())];
    switch (role) {
    case BytesRole:
        return entry.data;
    case TimeRole:
        return entry.msecs;
    case SentRole:
        return entry.sent;
    case Qt::TextAlignmentRole:
        // Only the Length column is right-aligned; the other columns return no alignment, so the
        // view uses its default.
        return index.column() == LengthColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                              : QVariant();
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            // The view shows only the local time of day; ToText adds the date.
            return QDateTime::fromMSecsSinceEpoch(entry.msecs)
                .toString(QStringLiteral("hh:mm:ss.zzz"));
        case DirectionColumn:
            return entry.sent ? m_sentText : m_receivedText;
        case PeerColumn:
            return QStringLiteral("%1:%2").arg(entry.peer.toString()).arg(entry.peerPort);
        case LengthColumn:
            return int(entry.data.size());
        case DataColumn:
            // false: the cell renders at most ShownBytes bytes in the current hex or text mode.
            return DataText(entry.data, false);
        default:
            return {};
        }
    default:
        return {};
    }
}

QVariant TReceiveLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display titles come from m_titles; any other request, or a section outside
    // the list, goes to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_titles.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_titles.at(section);
}

void TReceiveLogModel::SetHeaderTexts(const QStringList &titles) {
    // Extra titles are ignored and missing ones keep their previous text, but the signal still
    // covers every column.
    for (int i = 0; i < ColumnCount && i < titles.size(); ++i)
        m_titles[i] = titles.at(i);
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void TReceiveLogModel::SetDirectionTexts(const QString &received, const QString &sent) {
    m_receivedText = received;
    m_sentText = sent;
    // With no rows there is no valid range to report, so no dataChanged is emitted.
    if (!m_rows.empty())
        emit dataChanged(index(0, DirectionColumn), index(int(m_rows.size()) - 1, DirectionColumn),
                         {Qt::DisplayRole});
}

void TReceiveLogModel::SetHexMode(bool hex) {
    // An unchanged mode returns early, so views are not asked to re-render every Data cell.
    if (hex == m_hex)
        return;
    m_hex = hex;
    if (!m_rows.empty())
        emit dataChanged(index(0, DataColumn), index(int(m_rows.size()) - 1, DataColumn),
                         {Qt::DisplayRole});
}

QString TReceiveLogModel::HexText(const QByteArray &bytes) {
    const QString hex = HexOf(bytes.left(ShownBytes));
    // For a 5000-byte row, only the first 4096 bytes become hex, followed by " …".
    return bytes.size() > ShownBytes ? hex + More : hex;
}

QString TReceiveLogModel::PlainText(const QByteArray &bytes) {
    const QString text = TextOf(bytes.left(ShownBytes));
    return bytes.size() > ShownBytes ? text + More : text;
}

QString TReceiveLogModel::DataText(const QByteArray &bytes, bool whole) const {
    // whole is true only for ToText, so an export keeps every byte whatever ShownBytes is.
    if (whole)
        return m_hex ? HexOf(bytes) : TextOf(bytes);
    return m_hex ? HexText(bytes) : PlainText(bytes);
}

QString TReceiveLogModel::ToText() {
    // Pending rows are inserted first so the text includes them; this also emits the counters if
    // they changed.
    Flush();
    QString text;
    for (const Entry &entry : m_rows) {
        text += QDateTime::fromMSecsSinceEpoch(entry.msecs)
                    .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        text += QLatin1Char('\t') + (entry.sent ? m_sentText : m_receivedText);
        text += QStringLiteral("\t%1:%2").arg(entry.peer.toString()).arg(entry.peerPort);
        text += QLatin1Char('\t') + QString::number(entry.data.size());
        text += QLatin1Char('\t') + DataText(entry.data, true);
        text += QLatin1Char('\n');
    }
    return text;
}

void TReceiveLogModel::Queue(Entry entry) {
    m_pending.push_back(std::move(entry));
    // Marks the counters so the coming Flush emits OnCountersChanged once for the whole batch.
    m_countersDirty = true;
    if (!m_flush.isActive())
        m_flush.start();
}

void TReceiveLogModel::Append(const QByteArray &data, const QHostAddress &peer, quint16 peerPort) {
    // Counted on arrival, before the caps may drop the row, so the counter includes every byte.
    m_received += data.size();
    Queue({QDateTime::currentMSecsSinceEpoch(), peer, peerPort, data, false});
}

void TReceiveLogModel::AppendSent(const QByteArray &data, const QHostAddress &peer,
                                  quint16 peerPort) {
    m_sent += data.size();
    Queue({QDateTime::currentMSecsSinceEpoch(), peer, peerPort, data, true});
}

void TReceiveLogModel::CountSent(qint64 bytes) {
    // A zero or negative count changes nothing and starts no flush.
    if (bytes <= 0)
        return;
    m_sent += bytes;
    m_countersDirty = true;
    if (!m_flush.isActive())
        m_flush.start();
}

void TReceiveLogModel::Flush() {
    // When Flush is called directly, this stops a pending timer so the same batch is not flushed
    // twice.
    m_flush.stop();
    if (!m_pending.empty()) {
        const size_t capacity = size_t(m_capacity);
        // More than the ring holds arrived at once: only the newest count (the newest always).
        size_t keep = 0;
        qint64 keptBytes = 0;
        // The pending list is walked from newest to oldest. The first entry is always kept (keep >
        // 0 guard); the walk stops at the row cap or when the byte cap would be passed. Example:
        // byteCapacity 100 and sizes 60 then 70 (newest) gives keep = 1 and skip = 1.
        for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
            const qint64 size = it->data.size();
            if (keep > 0 && (keep == capacity || keptBytes + size > m_byteCapacity))
                break;
            ++keep;
            keptBytes += size;
        }
        const size_t skip = m_pending.size() - keep;
        // The oldest rows go until the new ones fit, by count and by bytes.
        size_t overflow = 0;
        qint64 heldBytes = m_heldBytes;
        // Example: capacity 3, 2 held rows, keep 3. 2+3 > 3 drops one row, and 1+3 > 3 drops the
        // other, so overflow is 2. The bound on m_rows.size() ends the loop once every old row is
        // gone.
        while (overflow < m_rows.size() && (m_rows.size() - overflow + keep > capacity ||
                                            heldBytes + keptBytes > m_byteCapacity)) {
            heldBytes -= m_rows[overflow].data.size();
            ++overflow;
        }
        if (overflow > 0) {
            beginRemoveRows(QModelIndex(), 0, int(overflow) - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + qsizetype(overflow));
            endRemoveRows();
        }
        // Keeps m_heldBytes equal to the byte sum of m_rows after the removal and the insertion.
        m_heldBytes = heldBytes + keptBytes;
        const int first = int(m_rows.size());
        // keep is at least 1 here, because a non-empty pending list always keeps its newest entry,
        // so the inserted range is never empty.
        beginInsertRows(QModelIndex(), first, first + int(keep) - 1);
        // Only the newest keep entries are moved; the oldest skip entries are discarded by the
        // clear below.
        std::move(m_pending.begin() + qsizetype(skip), m_pending.end(), std::back_inserter(m_rows));
        endInsertRows();
        m_pending.clear();
    }
    if (m_countersDirty) {
        m_countersDirty = false;
        emit OnCountersChanged(m_sent, m_received);
    }
}

void TReceiveLogModel::Clear() {
    // Stopping the timer and clearing m_countersDirty below keeps a later Flush from emitting
    // stale counters; the single OnCountersChanged(0, 0) replaces it.
    m_flush.stop();
    // A reset, not a row removal, because the whole content goes at once.
    beginResetModel();
    m_rows.clear();
    m_pending.clear();
    m_heldBytes = 0;
    endResetModel();
    m_sent = 0;
    m_received = 0;
    m_countersDirty = false;
    emit OnCountersChanged(0, 0);
}
