#pragma once
// What a firmware campaign knows about each device, as values: where it is, what it ran
// before and after, how far it got and why it ended as it did. The engine (UpgradeCampaign.h)
// fills them; windows and n6ctl turn outcomes and reasons into their own words.

#include <UpgradeReason.h>
#include <UpgradeSession.h>

#include <LanOptions.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

// A device the caller wants upgraded, as its search reply showed it.
struct CampaignTarget {
    QByteArray mac;  // MAC digits, any separators
    QString address; // empty: it did not answer the caller's search (it fails NotFound)
    int model = 0;   // ModelZ1, ModelZ2, ModelZ3
    QString version; // as the search reply shows it
};

enum class CampaignStage { Waiting, Loading, Restarting, Done };

enum class CampaignOutcome {
    None,        // not done yet
    Upgraded,    // back after the restart with another version (or the expected one)
    SameVersion, // back after the restart with the version it had (a warning)
    Failed,      // `reason` says why
    Skipped,     // nothing was sent to it: `reason` says why
    NotStarted,  // Cancel or an earlier failure (with stopOnFailure) came first
};

enum class CampaignReason {
    None,
    NoFile,           // skipped: no firmware file for its model
    AlreadyCurrent,   // skipped: it reports the expected version already
    NoLocalAddress,   // skipped: no local address in its /24 subnet
    NotFound,         // failed: it did not answer the search that chose it
    NoBootAnswer,     // failed: time-out before the transfer (no boot or read request)
    TimedOut,         // failed: time-out in the transfer, `block` stayed unacknowledged
    Mismatch,         // failed: its boot loader reports other hardware than the file is for
    SessionFailed,    // failed: the session's own reason (`session`: ports, file, sends)
    NotBack,          // failed: no search answer from its MAC within the wait after the transfer
    SearchNotBound,   // failed: the search after the transfer could not bind its addresses
    Cancelled,        // not started: the campaign was cancelled
    StoppedAtFailure, // not started: an earlier device failed and the campaign stops at that
};

struct CampaignDevice {
    QByteArray mac;        // twelve upper-case hex digits
    QString address;       // where it answers (after the restart: where it answered then)
    int model = 0;         // ModelZ1, ModelZ2, ModelZ3
    QString versionBefore; // as the search reply that chose it showed it
    QString versionAfter;  // as it answered after its restart; empty until then
    QString localAddress;  // the address the firmware was served from
    QString file;          // the firmware file of its model
    CampaignStage stage = CampaignStage::Waiting;
    int percent = 0; // of its transfer
    CampaignOutcome outcome = CampaignOutcome::None;
    CampaignReason reason = CampaignReason::None;
    UpgradeReason session; // SessionFailed: the session's reason
    int block = 0;         // TimedOut: the block in flight
    QDateTime ended;       // when it was done (local time)
};

struct CampaignOptions {
    // The search after each restart. Its bind list (or else the interfaces' addresses) is where
    // each device's local address is chosen, its broadcast where the trigger and boot reply go.
    TLanOptions lan;
    UpgradePorts ports;
    QHash<int, QString> files;  // model code -> firmware file
    QString expectedVersion;    // empty: none
    bool stopOnFailure = false; // a failure ends the campaign (the rest NotStarted)
    int waitMs = 60000;         // how long a device may take to answer a search after its transfer
    int searchEveryMs = 1000;   // how often it is searched for meanwhile
};
