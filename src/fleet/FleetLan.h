#pragma once
// TFleetLan: the LAN side of the fleet engines (TFleetApply, TFleetSurvey): an endpoint of their
// own (TUdpSvr, on ports of its own), the device operations on it, the devices each search
// finds, and reads and writes that report to a function given with them.
//
// Operations for one source address queue behind each other (TDeviceOperations); a done
// function runs once, from the event loop or from inside the operations' own signal, never
// inside the call that started the operation.

#include "DeviceLan.h"

#include <DeviceOperations.h>
#include <Unit_Udp.h>

#include <QHash>
#include <QObject>

#include <functional>

class TFleetLan : public QObject {
    Q_OBJECT
public:
    using ReadDone = std::function<void(DeviceReadResult result, const DeviceReadout &read,
                                        const TLastImages &images, const QString &deviceError)>;
    using WriteDone = std::function<void(const TLanOutcome &outcome)>;

    explicit TFleetLan(const TLanOptions &options, QObject *parent = nullptr);
    ~TFleetLan() override;

    // Broadcasts a search; the replies come as OnFound. False (nothing sent) when the local
    // addresses cannot be bound.
    bool Search();
    // Reads a Z2 or Z3 device with these credentials: `done` gets `dev` with what arrived.
    void Read(const DeviceReadout &dev, const QByteArray &user, const QByteArray &password,
              int answerTimeoutMs, ReadDone done);
    // Runs a write sequence (its steps carry their credentials) on the device.
    void Write(const DeviceReadout &dev, const WriteSequence &seq, int answerTimeoutMs,
               WriteDone done);
    // A Z1 device takes its whole image unframed at port 1500 and does not answer. False with
    // `error` (nothing sent) when the values cannot be encoded.
    bool WriteZ1(const DeviceReadout &dev, QString &error);

signals:
    // A search reply: the device as found (its readout carries the search only).
    void OnFound(const DeviceReadout &dev);

private:
    void Finished(TLanSequencer *op, const TLanOutcome &outcome);
    void Track(TLanSequencer *op, std::function<void(const TLanOutcome &)> done);

    TUdpSvr m_udp;
    TDeviceOperations m_ops{m_udp};
    bool m_portInUse = false;
    QHash<TLanSequencer *, std::function<void(const TLanOutcome &)>> m_done;
    QHash<TLanSequencer *, TLanOutcome> m_early; // ended before their start call returned
};

// The device of a search reply as OnDevFound reports it (`reply`: the stored reply).
DeviceReadout DeviceFromSearch(const QString &ip, const QByteArray &name, const QString &mac,
                               const QString &version, int model, int bindIndex,
                               const QString &sourceAddress, const QByteArray &reply);
