#pragma once
// The serial side of n6sim: one pty pair per serial device, the framing of the byte stream the
// tool writes, the answers and the serial faults. The devices decide the answers themselves
// (SimDevice::HandleFrame); this side only moves bytes, assembles frames and logs.
//
// What the tool writes may arrive in any pieces, so a device assembles frames itself: lead 55,
// then the type byte gives the frame's length.
//
//   55 BD  read (Z2)              2      55 BC  read (Z1, Z3)             2
//   55 C1  read more (Z2)         2      55 BA  Z1 block write           31
//   55 BE  base image write      70      55 B1 5A  restart (Z2)           3
//   55 BF  port image write      66
//
// A byte that does not start such a frame is discarded (a 55 followed by another type byte, or
// 55 B1 not followed by 5A, loses its 55) and the search for a lead goes on with the next byte.
// A frame still incomplete 1000 ms after its first byte is discarded. Each answer leaves as one
// write to the pty master (one burst), answers in the order of their frames; --serial-split
// sends each answer of more than one byte as two bursts 150 ms (--serial-split-gap) apart,
// --serial-delay holds every answer back, --serial-vanish closes the pty at the first read
// request (a pulled adapter).

#include "SimDevice.h"
#include "SimLog.h"
#include "SimOptions.h"
#include "SimPty.h"
#include "SimState.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <vector>

// The length of the frame whose type byte (after the lead 55) is `type`; 0 for other types.
int SerialFrameSize(quint8 type);

// Cuts a byte stream into frames (table above). No timer here: the owner discards a partial
// frame that waited too long (takePartial).
class SerialFrameAssembler {
public:
    struct Piece {
        bool frame = false; // true: a whole frame; false: bytes discarded
        QByteArray bytes;
    };

    // Appends `bytes` and returns what they completed, in stream order.
    QList<Piece> Feed(const QByteArray &bytes);
    // Bytes of a frame begun but not complete.
    bool HasPartial() const { return !m_buffer.isEmpty(); }
    QByteArray TakePartial();

private:
    QByteArray m_buffer;
};

struct SimSerialFaults {
    bool split = false; // two bursts per answer, the second splitGapMs after the first
    int splitGapMs = 150;
    int delayMs = 0;     // each answer leaves this much later
    bool badSum = false; // the Z1 reply's sum byte is off by one
    bool vanish = false; // the pty goes away at the first read request, which is not answered
};

// One serial device's line: its pty, frame assembly and outgoing bursts.
class SimSerialLine : public QObject {
    Q_OBJECT
public:
    SimSerialLine(int index, SimDevice &device, const SimSerialFaults &faults, SimLog &log,
                  QObject *parent = nullptr);

    bool Open(QString &error) { return m_pty.Open(error); }
    bool Link(const QString &path, QString &error) { return m_pty.Link(path, error); }
    QString Path() const { return m_pty.SlavePath(); }

signals:
    // A frame changed the device's settings.
    void OnSettingsChanged();

private:
    struct Burst {
        qint64 due = 0; // on the log's clock
        QByteArray bytes;
    };

    void Received(const QByteArray &bytes);
    void DropPartial();
    void Answer(const QByteArray &frame);
    void Queue(const QByteArray &bytes, qint64 due);
    void SendDue();
    void Remark(const QString &text);

    int m_index;
    SimDevice &m_device;
    SimSerialFaults m_faults;
    SimLog &m_log;
    QByteArray m_peer; // "com<k>:0"
    SimPty m_pty;
    SerialFrameAssembler m_assembler;
    QTimer m_partialTimer;
    QTimer m_sendTimer;
    std::deque<Burst> m_out;
    bool m_gone = false; // vanished: nothing is read or sent any more
};

// All serial devices of a run, in the order of their --serial options.
class SimSerial : public QObject {
    Q_OBJECT
public:
    SimSerial(const SimOptions &options, std::vector<SimDevice> devices, SimState *state,
              SimLog &log, QObject *parent = nullptr);

    // Opens every device's pty pair and makes the --serial-link links; false with `error` when
    // one fails.
    bool Start(QString &error);
    // The slave paths, by device index.
    QStringList Paths() const;
    const std::vector<SimDevice> &Devices() const { return m_devices; }

private:
    void SaveState();

    SimOptions m_options;
    std::vector<SimDevice> m_devices;
    SimState *m_state;
    SimLog &m_log;
    std::vector<SimSerialLine *> m_lines;
};
