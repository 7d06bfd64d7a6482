#pragma once
// The LAN flows of n6ctl: one TUdpSvr, its device operations, and waits for what they report.
//
// A search collects OnDevFound for a while. A read, a write, a restart and a reset are device
// operations (TDeviceOperations, the same the window runs): the session starts one and runs
// the event loop until it finishes (replies are handled as they arrive). A read gathers the
// parameter, cloud, heartbeat/registration, HTTPD and Modbus replies into a DeviceReadout and
// keeps the device's images for a write that follows.

#include "CtlFields.h"

#include <DeviceLan.h>
#include <DeviceOperations.h>
#include <Unit_Udp.h>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// One code reply of a device, in arrival order.
struct CtlAnswer {
    int status = 0;       // stAck, stPswdErr, stOtherErr or stCheckErr
    QString text;         // stCheckErr: the sum the device expected
    QString Word() const; // "ACK", "password refused", "error", "checksum complaint (..)"
};

class CtlSession : public QObject {
    Q_OBJECT
public:
    CtlSession(const TLanOptions &lan, const QByteArray &user, const QByteArray &password);

    TUdpSvr &Udp() { return m_udp; }
    const QByteArray &User() const { return m_user; }
    const QByteArray &Password() const { return m_password; }

    // Searches and collects the devices that answer within `timeoutMs`. With `stopAtMac`
    // (twelve hex digits) it returns as soon as that device answered. False when the local
    // addresses cannot be bound.
    bool Search(int timeoutMs, const QByteArray &stopAtMac, QList<DeviceReadout> &devices);
    // How many datagrams the kernel dropped during the last search (replies lost because the
    // receive buffer was full; 0 where the platform does not tell).
    qint64 DroppedInSearch() const { return m_dropped; }

    using ReadResult = DeviceReadResult;
    // Reads a found device into `dev` (Z1: decodes its search record, nothing is sent).
    // `deviceError` gets the device's complaint for DeviceError.
    ReadResult Read(DeviceReadout &dev, int timeoutMs, QString &deviceError);
    // Reads every device of `devices` at once (the operations run side by side, one after
    // another where devices share an address); one result per device, in order, and for
    // DeviceError the device's complaint in `deviceErrors`.
    QList<ReadResult> ReadAll(QList<DeviceReadout> &devices, int timeoutMs,
                              QStringList &deviceErrors);
    // The images of the last read (what a write of that device starts from).
    const TLastImages &Images() const { return m_images; }

    // Runs a write sequence (or a one-step command) on the device and returns its code
    // replies, in order; each step's answer is waited for up to `timeoutMs`.
    QList<CtlAnswer> RunWrite(const DeviceReadout &dev, const WriteSequence &seq, int timeoutMs);

private:
    bool WaitFor(const std::function<bool()> &done, int timeoutMs);
    TLanOutcome RunOp(TLanSequencer *op);
    // Queues the read operation of a Z2 or Z3 device.
    TLanSequencer *StartRead(const DeviceReadout &dev, int timeoutMs);

    QByteArray m_user, m_password;
    TUdpSvr m_udp; // constructed with the options given
    TDeviceOperations m_ops{m_udp};
    QList<DeviceReadout> m_found;
    TLastImages m_images;
    bool m_portInUse = false;
    qint64 m_dropped = 0;
};
