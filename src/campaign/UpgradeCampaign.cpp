/*
 * Runs devices one at a time through an upgrade session and then a repeated search; m_index marks
 * the device in flight. Next advances the index on a queued call. Begin either ends a device at
 * once or starts the session, and SessionFinished and Mismatch take the session's result.
 * SearchAgain and Found then wait for the device's MAC to answer again. Every path for a device
 * ends in End, which records the outcome and queues Next, and each handler checks the current
 * device's stage so that late signals are ignored.
 */
#include "UpgradeCampaign.h"

#include <Platform.h>
#include <Unit_ProFun.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>

#include <cctype>

namespace {

// Twelve upper-case hex digits of a MAC text, whatever its separators.
QByteArray MacDigits(const QByteArray &text) {
    // Non-hex characters are dropped, so "02:4e-aa" gives "024EAA".
    QByteArray out;
    for (const char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out.append(char(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

} // namespace

TUpgradeCampaign::TUpgradeCampaign(const CampaignOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_session(new TUpgradeSession(this)) {
    // Single-shot because SearchAgain restarts it each time with an interval clipped to the time
    // left.
    m_searchTimer.setSingleShot(true);
    connect(&m_searchTimer, &QTimer::timeout, this, &TUpgradeCampaign::SearchAgain);
    // The last reason that names a failure is kept so that a later failed end of the session can
    // be recorded with it.
    connect(m_session, &TUpgradeSession::OnStatus, this,
            [this](UpgradeStatus status, const UpgradeReason &reason) {
                if (status == UpgradeStatus::BootAnswered)
                    m_bootAnswered = true;
                if (reason.kind != UpgradeFailure::None)
                    m_lastReason = reason;
            });
    connect(m_session, &TUpgradeSession::OnProgress, this, [this](int percent) {
        // Progress is taken only while the session is busy and the device is loading, and it is
        // signalled only when the value changes.
        if (m_index < 0 || m_index >= m_devices.size() || !m_session->Busy())
            return;
        CampaignDevice &d = m_devices[m_index];
        if (d.stage != CampaignStage::Loading || d.percent == percent)
            return;
        d.percent = percent;
        emit OnDeviceChanged(m_index);
    });
    connect(m_session, &TUpgradeSession::OnMismatchReported, this, &TUpgradeCampaign::Mismatch);
    connect(m_session, &TUpgradeSession::OnFinished, this, &TUpgradeCampaign::SessionFinished);
}

TUpgradeCampaign::~TUpgradeCampaign() {
    // After this nothing the session sends reaches the campaign's handlers while the members they
    // use are being destroyed.
    m_searchTimer.stop();
    m_session->disconnect(this);
}

QString TUpgradeCampaign::LocalAddressFor(const QString &address, const QStringList &locals) {
    for (const QString &local : locals) {
        try {
            if (IsSameSubnet(address.trimmed().toLatin1(), local.trimmed().toLatin1(),
                             "255.255.255.0"))
                return local.trimmed();
        } catch (const ConvertError &) {
            // an address that is no dotted IPv4 address matches nothing
        }
    }
    return QString();
}

void TUpgradeCampaign::Start(const QList<CampaignTarget> &targets) {
    if (m_running)
        return;
    m_devices.clear();
    for (const CampaignTarget &t : targets) {
        CampaignDevice d;
        d.mac = MacDigits(t.mac);
        d.address = t.address.trimmed();
        d.model = t.model;
        d.versionBefore = t.version.trimmed();
        m_devices.append(d);
    }
    m_locals.clear();
    // Local addresses are read once per Start, so an address that appears later is not used until
    // the next campaign.
    GetLocalIPList(m_locals, m_options.lan.bind);
    m_index = -1;
    m_running = true;
    m_cancelled = false;
    m_stopped = false;
    // Queued, so OnDeviceChanged for the first device comes only after the caller has returned
    // from Start.
    QMetaObject::invokeMethod(this, &TUpgradeCampaign::Next, Qt::QueuedConnection);
}

void TUpgradeCampaign::Cancel() {
    // Only a flag: the device in flight carries on, and Next turns it into NotStarted for the
    // rest.
    if (m_running)
        m_cancelled = true;
}

// Example: with one device Done, one Loading at 50 and one Waiting, the result is (100 + 50 + 0) /
// 3 = 50. An empty list gives 0 while running and 100 otherwise.
int TUpgradeCampaign::OverallPercent() const {
    if (m_devices.isEmpty())
        return m_running ? 0 : 100;
    qint64 sum = 0;
    for (const CampaignDevice &d : m_devices) {
        switch (d.stage) {
        case CampaignStage::Waiting:
            break;
        case CampaignStage::Loading:
            sum += d.percent;
            break;
        case CampaignStage::Restarting:
        case CampaignStage::Done:
            sum += 100;
            break;
        }
    }
    return int(sum / m_devices.size());
}

// One device per turn of the event loop: a device that is skipped or not started ends at once
// and queues the next.
void TUpgradeCampaign::Next() {
    if (!m_running)
        return;
    ++m_index;
    if (m_index >= m_devices.size()) {
        m_running = false;
        emit OnFinished();
        return;
    }
    // Each remaining device still passes through End, one per turn, so every device gets an
    // outcome, an end time and its OnDeviceChanged.
    if (m_cancelled || m_stopped) {
        End(CampaignOutcome::NotStarted,
            m_cancelled ? CampaignReason::Cancelled : CampaignReason::StoppedAtFailure);
        return;
    }
    Begin(m_index);
}

void TUpgradeCampaign::Begin(int index) {
    CampaignDevice &d = m_devices[index];
    // A device with no address fails before any skip check.
    if (d.address.isEmpty())
        return End(CampaignOutcome::Failed, CampaignReason::NotFound);
    // A device already current needs no file.
    if (!m_options.expectedVersion.isEmpty() && d.versionBefore == m_options.expectedVersion)
        return End(CampaignOutcome::Skipped, CampaignReason::AlreadyCurrent);
    const QString file = m_options.files.value(d.model);
    if (file.isEmpty())
        return End(CampaignOutcome::Skipped, CampaignReason::NoFile);
    d.file = file;
    d.localAddress = LocalAddressFor(d.address, m_locals);
    if (d.localAddress.isEmpty())
        return End(CampaignOutcome::Skipped, CampaignReason::NoLocalAddress);

    d.stage = CampaignStage::Loading;
    d.percent = 0;
    // Clears the previous device's session results before this session can report any.
    m_bootAnswered = false;
    m_lastReason = UpgradeReason();
    emit OnDeviceChanged(index);
    m_session->SetPorts(m_options.ports);
    m_session->SetBroadcast(m_options.lan.broadcast);
    // A failure to bind ends the session inside Start (SessionFinished has run by then).
    if (!m_session->Start(d.address, QString::fromLatin1(d.mac), d.localAddress, file) &&
        m_devices[index].stage == CampaignStage::Loading) {
        m_devices[index].session = m_lastReason;
        End(CampaignOutcome::Failed, CampaignReason::SessionFailed);
    }
}

void TUpgradeCampaign::SessionFinished(UpgradeOutcome outcome) {
    // A finish that arrives after Mismatch or a bind failure already ended the device is ignored.
    if (m_index < 0 || m_index >= m_devices.size() ||
        m_devices[m_index].stage != CampaignStage::Loading)
        return;
    CampaignDevice &d = m_devices[m_index];
    switch (outcome) {
    case UpgradeOutcome::Succeeded:
        d.percent = 100;
        d.stage = CampaignStage::Restarting;
        // After a success the session keeps its ports open; the next device needs them.
        m_session->Stop();
        emit OnDeviceChanged(m_index);
        // The search endpoint is made at the first restart and reused for every later one.
        if (!m_udp) {
            m_udp = new TUdpSvr(m_options.lan, this);
            connect(m_udp, &TUdpSvr::OnDevFound, this,
                    [this](const QString &ip, const QByteArray &, const QString &mac,
                           const QString &version, int, int,
                           const QString &) { Found(ip, mac, version); });
            connect(m_udp, &TUdpSvr::OnStatus, this, [this](int code, const QString &) {
                if (code == stPortInUse)
                    m_searchUnbound = true;
            });
        }
        // The clock starts when the transfer ends, and the first search goes out at once.
        m_searchUnbound = false;
        m_waitClock.start();
        SearchAgain();
        return;
    case UpgradeOutcome::TimedOut:
        d.block = m_session->CurrentBlock();
        // Block 0 means the time-out came before any block was in flight.
        End(CampaignOutcome::Failed,
            d.block > 0 ? CampaignReason::TimedOut : CampaignReason::NoBootAnswer);
        return;
    case UpgradeOutcome::Failed:
        d.session = m_lastReason;
        End(CampaignOutcome::Failed, CampaignReason::SessionFailed);
        return;
    }
}

// The boot loader names other hardware: the session would wait on; this device is done.
void TUpgradeCampaign::Mismatch() {
    if (m_index < 0 || m_index >= m_devices.size() ||
        m_devices[m_index].stage != CampaignStage::Loading)
        return;
    // End sets the stage to Done, so a later finish from the stopped session is ignored.
    m_session->Stop();
    End(CampaignOutcome::Failed, CampaignReason::Mismatch);
}

void TUpgradeCampaign::SearchAgain() {
    if (m_index < 0 || m_index >= m_devices.size() ||
        m_devices[m_index].stage != CampaignStage::Restarting)
        return;
    if (m_searchUnbound)
        return End(CampaignOutcome::Failed, CampaignReason::SearchNotBound);
    const qint64 left = m_options.waitMs - m_waitClock.elapsed();
    if (left <= 0)
        return End(CampaignOutcome::Failed, CampaignReason::NotBack);
    m_udp->SearchDevices();
    // Checked again because the bind status may be reported during SearchDevices itself.
    if (m_searchUnbound)
        return End(CampaignOutcome::Failed, CampaignReason::SearchNotBound);
    // Example: with waitMs 60000, 59500 elapsed and searchEveryMs 1000, the timer is set for 500
    // ms, so the next SearchAgain falls on the deadline and ends the device NotBack.
    m_searchTimer.start(int(qMin<qint64>(qMax(1, m_options.searchEveryMs), left)));
}

void TUpgradeCampaign::Found(const QString &ip, const QString &mac, const QString &version) {
    if (m_index < 0 || m_index >= m_devices.size())
        return;
    CampaignDevice &d = m_devices[m_index];
    // Replies from other MACs, or outside Restarting, are ignored; both MACs are compared as bare
    // upper-case digits.
    if (d.stage != CampaignStage::Restarting || MacDigits(mac.toLatin1()) != d.mac)
        return;
    m_searchTimer.stop();
    d.versionAfter = version.trimmed();
    d.address = ip;
    const bool expected =
        !m_options.expectedVersion.isEmpty() && d.versionAfter == m_options.expectedVersion;
    // Before "1.2" and after "1.2" gives SameVersion, unless "1.2" is the expected version, which
    // gives Upgraded.
    End(d.versionAfter != d.versionBefore || expected ? CampaignOutcome::Upgraded
                                                      : CampaignOutcome::SameVersion);
}

void TUpgradeCampaign::End(CampaignOutcome outcome, CampaignReason reason) {
    // Uses m_index, so every caller runs while that index names a device.
    CampaignDevice &d = m_devices[m_index];
    d.stage = CampaignStage::Done;
    d.outcome = outcome;
    d.reason = reason;
    d.ended = QDateTime::currentDateTime();
    // Only Failed stops the campaign; skips never do.
    if (outcome == CampaignOutcome::Failed && m_options.stopOnFailure)
        m_stopped = true;
    emit OnDeviceChanged(m_index);
    // Queued, so a run of skipped devices goes one per turn of the event loop instead of recursing
    // through Begin and End.
    QMetaObject::invokeMethod(this, &TUpgradeCampaign::Next, Qt::QueuedConnection);
}
