/*
 * Turns the bytes written to each serial device's pty into frames, has the device answer them, and
 * writes the answers back as timed bursts. SimSerial creates one SimSerialLine per device, opens
 * its pty and optional link, and saves the state file when any line reports changed settings.
 * Within a line, Received feeds SerialFrameAssembler and Answer applies the serial faults and
 * calls SimDevice::HandleFrame. Queue and SendDue hold each burst until its due time on the log's
 * clock, and the partial-frame timer drops a frame begun too long ago.
 */
#include "SimSerial.h"

#include "SerialFrames.h"
#include "Unit_Public.h"
#include "Z1Block.h"

#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcSimSerial, "n6.sim.serial")

namespace {

constexpr int PartialFrameMs = 1000;

QString Hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString Count(const QByteArray &bytes) {
    return bytes.size() == 1 ? QStringLiteral("1 byte")
                             : QStringLiteral("%1 bytes").arg(bytes.size());
}

} // namespace

// A return of 0 tells Feed that the 55 before this byte starts no frame. For example, type BE
// gives 70, so Feed waits until 70 bytes starting at the lead are buffered.
int SerialFrameSize(quint8 type) {
    switch (type) {
    case scReadZ1:
    case scReadZ2:
    case scReadExt:
        return ReadRequestSize;
    case scRestart:
        return RestartFrameSize;
    case scWriteBase:
        return BaseWriteFrameSize;
    case scWritePort:
        return PortWriteFrameSize;
    case scWriteZ1:
        return Z1WriteFrameSize;
    default:
        return 0;
    }
}

// Example: feeding "00 55 BD 55" gives {discarded 00}, {frame 55 BD} and leaves "55" as the
// partial. Discarded bytes are emitted just before the next frame so the pieces keep stream order.
// When the loop ends, the buffer is empty or starts with a lead.
QList<SerialFrameAssembler::Piece> SerialFrameAssembler::Feed(const QByteArray &bytes) {
    m_buffer.append(bytes);
    QList<Piece> pieces;
    QByteArray discarded;
    const auto discardFirst = [this, &discarded] {
        discarded.append(m_buffer.front());
        m_buffer.remove(0, 1);
    };
    while (!m_buffer.isEmpty()) {
        if (quint8(m_buffer.front()) != ComLead) {
            discardFirst();
            continue;
        }
        if (m_buffer.size() < 2)
            break;
        const quint8 type = quint8(m_buffer.at(1));
        const int size = SerialFrameSize(type);
        if (size == 0) {
            discardFirst();
            continue;
        }
        if (m_buffer.size() < size)
            break;
        // Checked only once all three bytes are present. A bad tail drops just the 55, and the
        // bytes after it are scanned again. "55 B1 00" is thus discarded byte by byte, because B1
        // and 00 are no lead.
        if (type == scRestart && quint8(m_buffer.at(2)) != scRestartTail) {
            discardFirst();
            continue;
        }
        if (!discarded.isEmpty())
            pieces.append({false, std::exchange(discarded, {})});
        pieces.append({true, m_buffer.left(size)});
        m_buffer.remove(0, size);
    }
    if (!discarded.isEmpty())
        pieces.append({false, discarded});
    return pieces;
}

QByteArray SerialFrameAssembler::TakePartial() {
    return std::exchange(m_buffer, {});
}

// With the peer "com<index>:0", serial traffic is logged like a network peer on port 0. The
// precise send timer keeps --serial-delay and the split gap close to their milliseconds.
SimSerialLine::SimSerialLine(int index, SimDevice &device, const SimSerialFaults &faults,
                             SimLog &log, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_device(device)
    , m_faults(faults)
    , m_log(log)
    , m_peer("com" + QByteArray::number(index) + ":0") {
    m_partialTimer.setSingleShot(true);
    m_partialTimer.setInterval(PartialFrameMs);
    connect(&m_partialTimer, &QTimer::timeout, this, &SimSerialLine::DropPartial);
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &SimSerialLine::SendDue);
    connect(&m_pty, &SimPty::OnReceived, this, &SimSerialLine::Received);
}

void SimSerialLine::Remark(const QString &text) {
    m_log.Remark(QStringLiteral("com%1: %2").arg(m_index).arg(text));
}

void SimSerialLine::Received(const QByteArray &bytes) {
    // Frames are answered in stream order, one Answer each. Discarded runs are only remarked, with
    // their hex.
    const QList<SerialFrameAssembler::Piece> pieces = m_assembler.Feed(bytes);
    for (const SerialFrameAssembler::Piece &piece : pieces) {
        if (piece.frame) {
            m_log.Traffic("in", m_peer, 0, piece.bytes);
            Answer(piece.bytes);
        } else {
            Remark(QStringLiteral("discarded %1 %2: no frame starts with them")
                       .arg(Count(piece.bytes), Hex(piece.bytes)));
        }
    }
    // The wait for a partial frame counts from its first byte: it began in this read when
    // anything before it was taken.
    if (!m_assembler.HasPartial())
        m_partialTimer.stop();
    else if (!pieces.isEmpty() || !m_partialTimer.isActive())
        m_partialTimer.start();
}

// Runs when the partial timer expires. An empty buffer yields no remark.
void SimSerialLine::DropPartial() {
    const QByteArray bytes = m_assembler.TakePartial();
    if (!bytes.isEmpty())
        Remark(QStringLiteral("discarded %1 %2: frame incomplete after %3 ms")
                   .arg(Count(bytes), Hex(bytes))
                   .arg(PartialFrameMs));
}

// Once gone, frames already assembled from the same read are ignored too. Only Z1 and Z2 read
// requests trigger --serial-vanish (not read more), and that request gets no answer. Queued bursts
// and both timers are dropped with it.
void SimSerialLine::Answer(const QByteArray &frame) {
    if (m_gone)
        return;
    const quint8 type = quint8(frame.at(1));
    if (m_faults.vanish && (type == scReadZ1 || type == scReadZ2)) {
        m_gone = true;
        m_out.clear();
        m_sendTimer.stop();
        m_partialTimer.stop();
        m_pty.Vanish();
        Remark(QStringLiteral("vanished at the read request"));
        return;
    }
    const SimAnswer result = m_device.HandleFrame(frame, m_faults.badSum);
    if (!result.note.isEmpty())
        Remark(QStringLiteral("%1 %2: %3")
                   .arg(SimModelName(m_device.Model()), Hex(m_device.Mac()), result.note));
    // Kept before it is acknowledged: whoever got the 4B finds the state file written.
    if (result.changed)
        emit OnSettingsChanged();
    // Every reply of this frame shares one due time, now plus --serial-delay. Under --serial-split
    // a 7-byte reply goes out as 3 bytes at due and 4 bytes at due + splitGapMs. A 1-byte reply is
    // never split.
    const qint64 due = m_log.Elapsed() + m_faults.delayMs;
    for (const QByteArray &reply : result.replies) {
        if (m_faults.split && reply.size() > 1) {
            const int half = int(reply.size()) / 2;
            Queue(reply.left(half), due);
            Queue(reply.mid(half), due + m_faults.splitGapMs);
        } else {
            Queue(reply, due);
        }
    }
}

// With no timer running, SendDue runs at once and either writes now or arms the timer for the
// front burst. Otherwise the burst waits behind the others, because sending follows queue order
// even when a later burst is due earlier.
void SimSerialLine::Queue(const QByteArray &bytes, qint64 due) {
    m_out.push_back({due, bytes});
    if (!m_sendTimer.isActive())
        SendDue();
}

// Sends front to back until a burst is not yet due, then sleeps for exactly its remaining wait. A
// failed write drops that burst and goes on with the next. A short write is logged with only the
// bytes the pty took, and the rest is not sent.
void SimSerialLine::SendDue() {
    while (!m_out.empty()) {
        const qint64 wait = m_out.front().due - m_log.Elapsed();
        if (wait > 0) {
            m_sendTimer.start(int(wait));
            return;
        }
        const QByteArray bytes = m_out.front().bytes;
        m_out.pop_front();
        const qint64 written = m_pty.Write(bytes);
        if (written < 0) {
            qCWarning(lcSimSerial) << "write to" << Path() << "failed";
            Remark(QStringLiteral("write of %1 bytes failed").arg(bytes.size()));
            continue;
        }
        if (written > 0)
            m_log.Traffic("out", m_peer, 0, bytes.left(written));
        if (written < bytes.size())
            Remark(QStringLiteral("the pty took %1 of %2 bytes (nobody reads the line)")
                       .arg(written)
                       .arg(bytes.size()));
    }
}

// The lines keep references into m_devices, so the vector must keep its size once Start has built
// them.
SimSerial::SimSerial(const SimOptions &options, std::vector<SimDevice> devices, SimState *state,
                     SimLog &log, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_devices(std::move(devices))
    , m_state(state)
    , m_log(log) {}

// Every line gets the same faults. Device i is linked only if serialLinks has an i-th entry. The
// first failure returns at once, and the lines made so far stay as children.
bool SimSerial::Start(QString &error) {
    SimSerialFaults faults;
    faults.split = m_options.serialSplit;
    faults.splitGapMs = m_options.serialSplitGapMs;
    faults.vanish = m_options.serialVanish;
    faults.delayMs = m_options.serialDelayMs;
    faults.badSum = m_options.serialBadSum;
    for (int i = 0; i < int(m_devices.size()); ++i) {
        SimDevice &device = m_devices[size_t(i)];
        auto *line = new SimSerialLine(i, device, faults, m_log, this);
        m_lines.push_back(line);
        QString why;
        if (!line->Open(why) ||
            (i < m_options.serialLinks.size() && !line->Link(m_options.serialLinks.at(i), why))) {
            error = QStringLiteral("serial device %1: %2").arg(i).arg(why);
            return false;
        }
        connect(line, &SimSerialLine::OnSettingsChanged, this, &SimSerial::SaveState);
        m_log.Remark(QStringLiteral("device %1 mac %2 on com%3 %4")
                         .arg(SimModelName(device.Model()),
                              QString::fromLatin1(device.Mac().toHex(' ').toUpper()))
                         .arg(i)
                         .arg(line->Path()));
    }
    return true;
}

QStringList SimSerial::Paths() const {
    QStringList out;
    for (const SimSerialLine *line : m_lines)
        out.append(line->Path());
    return out;
}

// Saves the serial devices only. Nothing happens without an enabled state, and a failed save is
// only warned about.
void SimSerial::SaveState() {
    if (!m_state || !m_state->Enabled())
        return;
    QString error;
    if (!m_state->Save(m_devices, error))
        qCWarning(lcSimSerial) << "cannot write the state file:" << error;
}
