/*
 * Surveys the LAN in three stages: one broadcast search, a wait of options.searchMs while replies
 * collect, then a read of each found device that needs one. After that, OnFinished reports whether
 * the search could bind. Private holds all state: the devices found, unique by MAC; the problem
 * texts; and the counters read and toRead, which drive OnProgress and detect the end. Devices and
 * Problems are complete once OnFinished has been emitted.
 */
#include "FleetApply.h"
#include "FleetLan.h"

#include <QSet>
#include <QTimer>

struct TFleetSurvey::Private {
    TFleetSurvey *q;
    FleetApplyOptions options;
    std::unique_ptr<TFleetLan> lan;
    QList<DeviceReadout> devices;
    QStringList problems;
    QSet<QByteArray> macs; // found so far: a reply that comes twice counts once
    int read = 0;          // devices whose read ended (well or not)
    int toRead = 0;
    bool started = false;
    bool searching = false;

    Private(TFleetSurvey *owner, const FleetApplyOptions &o)
        : q(owner)
        , options(o) {}

    // Runs once; the reply handler is connected before Search sends, and it drops replies once
    // ReadAll clears searching.
    void Start() {
        if (started)
            return;
        started = true;
        lan = std::make_unique<TFleetLan>(options.lan);
        QObject::connect(lan.get(), &TFleetLan::OnFound, q, [this](const DeviceReadout &dev) {
            // A MAC already taken, in any spelling, counts once; progress reports devices read so
            // far against devices found so far.
            if (!searching || macs.contains(MacDigitsOf(dev.mac)))
                return;
            macs.insert(MacDigitsOf(dev.mac));
            devices << dev;
            emit q->OnProgress(read, int(devices.size()));
        });
        // A bind failure finishes with false; no timer starts, so devices stays empty.
        if (!lan->Search()) {
            Finish(false);
            return;
        }
        searching = true;
        QTimer::singleShot(options.searchMs, q, [this] { ReadAll(); });
    }

    void ReadAll() {
        searching = false;
        // Devices with no model, and Z1 devices handled by TakeZ1Record, count as read at once.
        // Each other device raises toRead before its Read starts.
        for (int i = 0; i < devices.size(); ++i) {
            DeviceReadout &dev = devices[i];
            if (dev.model == ModelNone) {
                problems << QStringLiteral("device %1 (version %2) is not an N6 device this "
                                           "tool serves")
                                .arg(dev.mac, dev.version);
                ++read;
                continue;
            }
            if (dev.model == ModelZ1) {
                TakeZ1Record(dev);
                ++read;
                continue;
            }
            ++toRead;
            lan->Read(
                dev, options.user, options.password, options.answerTimeoutMs,
                [this, i](DeviceReadResult result, const DeviceReadout &got, const TLastImages &,
                          const QString &deviceError) { ReadDone(i, result, got, deviceError); });
        }
        emit q->OnProgress(read, int(devices.size()));
        // Finishes at once with true when no device needs a LAN read, including when the search
        // found nothing.
        if (toRead == 0)
            Finish(true);
    }

    void ReadDone(int i, DeviceReadResult result, const DeviceReadout &got,
                  const QString &deviceError) {
        // On Ok the search's entry is replaced by the full readout. On any failure that entry
        // stays as found and a problem naming its MAC is added.
        const QString &mac = devices.at(i).mac;
        switch (result) {
        case DeviceReadResult::Ok:
            devices[i] = got;
            break;
        case DeviceReadResult::Timeout:
            problems << QStringLiteral("device %1 did not answer the read").arg(mac);
            break;
        case DeviceReadResult::PasswordRefused:
            problems << QStringLiteral("device %1 refused the user name or password").arg(mac);
            break;
        case DeviceReadResult::DeviceError:
            problems << QStringLiteral("device %1 answered %2").arg(mac, deviceError);
            break;
        }
        ++read;
        // A done function never runs inside the Read call that started it, so toRead counts every
        // read before any read ends and reaches zero only after the last.
        --toRead;
        emit q->OnProgress(read, int(devices.size()));
        if (toRead == 0)
            Finish(true);
    }

    void Finish(bool bound) {
        // Reported from the event loop: a slot may delete the survey.
        QMetaObject::invokeMethod(
            q, [this, bound] { emit q->OnFinished(bound); }, Qt::QueuedConnection);
    }
};

// Nothing touches the network until Start.
TFleetSurvey::TFleetSurvey(const FleetApplyOptions &options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, options)) {}

TFleetSurvey::~TFleetSurvey() = default;

void TFleetSurvey::Start() {
    d->Start();
}

// A reference to the live list; entries are replaced as their reads end.
const QList<DeviceReadout> &TFleetSurvey::Devices() const {
    return d->devices;
}

QStringList TFleetSurvey::Problems() const {
    return d->problems;
}
