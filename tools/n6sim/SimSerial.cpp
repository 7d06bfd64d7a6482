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

QList<SerialFrameAssembler::Piece> SerialFrameAssembler::feed(const QByteArray &bytes) {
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

QByteArray SerialFrameAssembler::takePartial() {
    return std::exchange(m_buffer, {});
}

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
    connect(&m_partialTimer, &QTimer::timeout, this, &SimSerialLine::dropPartial);
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &SimSerialLine::sendDue);
    connect(&m_pty, &SimPty::received, this, &SimSerialLine::received);
}

void SimSerialLine::remark(const QString &text) {
    m_log.remark(QStringLiteral("com%1: %2").arg(m_index).arg(text));
}

void SimSerialLine::received(const QByteArray &bytes) {
    const QList<SerialFrameAssembler::Piece> pieces = m_assembler.feed(bytes);
    for (const SerialFrameAssembler::Piece &piece : pieces) {
        if (piece.frame) {
            m_log.traffic("in", m_peer, 0, piece.bytes);
            answer(piece.bytes);
        } else {
            remark(QStringLiteral("discarded %1 %2: no frame starts with them")
                       .arg(Count(piece.bytes), Hex(piece.bytes)));
        }
    }
    // The wait for a partial frame counts from its first byte: it began in this read when
    // anything before it was taken.
    if (!m_assembler.hasPartial())
        m_partialTimer.stop();
    else if (!pieces.isEmpty() || !m_partialTimer.isActive())
        m_partialTimer.start();
}

void SimSerialLine::dropPartial() {
    const QByteArray bytes = m_assembler.takePartial();
    if (!bytes.isEmpty())
        remark(QStringLiteral("discarded %1 %2: frame incomplete after %3 ms")
                   .arg(Count(bytes), Hex(bytes))
                   .arg(PartialFrameMs));
}

void SimSerialLine::answer(const QByteArray &frame) {
    if (m_gone)
        return;
    const quint8 type = quint8(frame.at(1));
    if (m_faults.vanish && (type == scReadZ1 || type == scReadZ2)) {
        m_gone = true;
        m_out.clear();
        m_sendTimer.stop();
        m_partialTimer.stop();
        m_pty.vanish();
        remark(QStringLiteral("vanished at the read request"));
        return;
    }
    const SimAnswer result = m_device.handleFrame(frame, m_faults.badSum);
    if (!result.note.isEmpty())
        remark(QStringLiteral("%1 %2: %3")
                   .arg(SimModelName(m_device.model()), Hex(m_device.mac()), result.note));
    // Kept before it is acknowledged: whoever got the 4B finds the state file written.
    if (result.changed)
        emit settingsChanged();
    const qint64 due = m_log.elapsed() + m_faults.delayMs;
    for (const QByteArray &reply : result.replies) {
        if (m_faults.split && reply.size() > 1) {
            const int half = int(reply.size()) / 2;
            queue(reply.left(half), due);
            queue(reply.mid(half), due + m_faults.splitGapMs);
        } else {
            queue(reply, due);
        }
    }
}

void SimSerialLine::queue(const QByteArray &bytes, qint64 due) {
    m_out.push_back({due, bytes});
    if (!m_sendTimer.isActive())
        sendDue();
}

void SimSerialLine::sendDue() {
    while (!m_out.empty()) {
        const qint64 wait = m_out.front().due - m_log.elapsed();
        if (wait > 0) {
            m_sendTimer.start(int(wait));
            return;
        }
        const QByteArray bytes = m_out.front().bytes;
        m_out.pop_front();
        const qint64 written = m_pty.write(bytes);
        if (written < 0) {
            qCWarning(lcSimSerial) << "write to" << path() << "failed";
            remark(QStringLiteral("write of %1 bytes failed").arg(bytes.size()));
            continue;
        }
        if (written > 0)
            m_log.traffic("out", m_peer, 0, bytes.left(written));
        if (written < bytes.size())
            remark(QStringLiteral("the pty took %1 of %2 bytes (nobody reads the line)")
                       .arg(written)
                       .arg(bytes.size()));
    }
}

SimSerial::SimSerial(const SimOptions &options, std::vector<SimDevice> devices, SimState *state,
                     SimLog &log, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_devices(std::move(devices))
    , m_state(state)
    , m_log(log) {}

bool SimSerial::start(QString &error) {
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
        if (!line->open(why) ||
            (i < m_options.serialLinks.size() && !line->link(m_options.serialLinks.at(i), why))) {
            error = QStringLiteral("serial device %1: %2").arg(i).arg(why);
            return false;
        }
        connect(line, &SimSerialLine::settingsChanged, this, &SimSerial::saveState);
        m_log.remark(QStringLiteral("device %1 mac %2 on com%3 %4")
                         .arg(SimModelName(device.model()),
                              QString::fromLatin1(device.mac().toHex(' ').toUpper()))
                         .arg(i)
                         .arg(line->path()));
    }
    return true;
}

QStringList SimSerial::paths() const {
    QStringList out;
    for (const SimSerialLine *line : m_lines)
        out.append(line->path());
    return out;
}

void SimSerial::saveState() {
    if (!m_state || !m_state->enabled())
        return;
    QString error;
    if (!m_state->save(m_devices, error))
        qCWarning(lcSimSerial) << "cannot write the state file:" << error;
}
