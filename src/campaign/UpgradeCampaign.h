#pragma once
// TUpgradeCampaign: one firmware file per model loaded into many devices, one after another,
// each checked by finding it again after its restart.
//
// Where data comes from and goes to: the caller names the devices (as their search replies
// showed them) and a file per model. Per device the campaign runs a TUpgradeSession (the
// boot-loader exchange binds fixed ports, so one device at a time) from this computer's
// address in the device's /24 subnet, then searches with a LAN endpoint of its own until the
// device answers by its MAC again, and records the version it now reports. Nothing blocks:
// progress comes as signals, in order, on the owner's thread.
//
//   Waiting ── no file for its model / on the expected version already / no local address in
//              its subnet ──> Done (Skipped)
//   Waiting ──> Loading (trigger, boot reply, blocks) ── time-out, mismatch, failure ──> Done
//              (Failed, the session's reason)
//   Loading ── last block acknowledged ──> Restarting: a search for it every `searchEveryMs`
//              until `waitMs` ──> Done (Upgraded: the version changed or is the expected one;
//              SameVersion: a warning; Failed NotBack)
//
// Cancel: the device in flight finishes (its transfer is never cut and its restart is still
// waited for); no other device starts, the rest end NotStarted. A failure does the same when
// stopOnFailure is set.

#include "CampaignTypes.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class TUdpSvr;
class TUpgradeSession;

class TUpgradeCampaign : public QObject {
    Q_OBJECT
public:
    explicit TUpgradeCampaign(const CampaignOptions &options, QObject *parent = nullptr);
    ~TUpgradeCampaign() override;

    // Starts with these devices, in this order (a campaign that runs is not restarted). The
    // first device begins after the call returned.
    void Start(const QList<CampaignTarget> &targets);
    void Cancel();
    bool IsRunning() const { return m_running; }
    bool IsCancelled() const { return m_cancelled; }
    // One entry per target, in the order given.
    const QList<CampaignDevice> &Devices() const { return m_devices; }
    // The device in flight, -1 when none.
    int Current() const { return m_running ? m_index : -1; }
    // The whole campaign's progress, 0..100: finished devices, and the one in flight by its
    // transfer (its restart counts as its transfer done).
    int OverallPercent() const;

    // This computer's address in the /24 subnet of `address` among `locals`; empty when none.
    static QString LocalAddressFor(const QString &address, const QStringList &locals);

signals:
    // A device's stage, progress or outcome changed (index into Devices()).
    void OnDeviceChanged(int index);
    void OnFinished();

private:
    void Next();
    void Begin(int index);
    void SessionFinished(UpgradeOutcome outcome);
    void Mismatch();
    void SearchAgain();
    void Found(const QString &ip, const QString &mac, const QString &version);
    void End(CampaignOutcome outcome, CampaignReason reason = CampaignReason::None);

    CampaignOptions m_options;
    TUpgradeSession *m_session = nullptr;
    TUdpSvr *m_udp = nullptr; // made at the first restart
    QTimer m_searchTimer;
    QElapsedTimer m_waitClock;
    QList<CampaignDevice> m_devices;
    QStringList m_locals;
    int m_index = -1;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_stopped = false;      // an earlier device failed with stopOnFailure
    bool m_bootAnswered = false; // the device in flight asked with the file's identifier
    bool m_searchUnbound = false;
    UpgradeReason m_lastReason; // the session's last status reason
};
