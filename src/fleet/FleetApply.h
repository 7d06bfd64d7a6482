#pragma once
// TFleetApply: a fleet sheet applied to the devices it names, each proven by reading it back;
// TFleetSurvey: every device found, read (what an export writes).
//
// Both own their LAN endpoint (a TUdpSvr with the options given, on ports of its own), so the
// window's endpoint and its operations stay free while they run. Neither blocks its thread:
// progress comes as signals, one row (device) at a time.
//
// Apply, per row, once the search found the row's MAC:
//   Reading    the device is read with the row's credentials (or the default ones)
//   (planned)  PlanRow: no difference -> Unchanged, nothing more is sent
//   Writing    only the blocks that carry a changed field, then the sequence's closing command
//   Restarting the device is searched for again (by MAC, until `waitMs`): it may answer from a
//              new address when the row changed it
//   Verifying  read again; every cell of the row compared (VerifyRow)
//   Done       with an outcome
// At most `jobs` devices are past Reading and not Done at once; devices that answer from the
// same address are written one after another (their answers cannot be told apart): the next
// one starts once the previous one's sequence is complete, and each read or write at that
// address waits for the one before it. A dry run stops each row after its plan (outcome
// WouldChange or Unchanged) and sends no write.
//
// Cancel: no device starts writing after it; a device in the middle of its write sequence
// finishes the sequence and is verified as usual (a sequence is never cut in half); rows that
// had not started writing end Cancelled.

#include "DeviceFields.h"
#include "FleetPlan.h"
#include "FleetSheet.h"

#include <LanOptions.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

enum class FleetStage { Waiting, Reading, Writing, Restarting, Verifying, Done };

enum class FleetOutcome {
    None,                // not done yet
    Unchanged,           // the device already holds the row; nothing was written
    WouldChange,         // dry run: the differences are listed, nothing was written
    Verified,            // written, found again, read back: it holds every cell of the row
    VerifyFailed,        // written and read back, but some field differs (`mismatches`)
    NotFound,            // no search reply from the row's MAC
    PasswordRefused,     // the device refused the credentials (read or write)
    NoAnswer,            // a read or a write step went unanswered
    DeviceError,         // the device answered E or complained about a checksum
    NotBackAfterRestart, // written, but no search reply from its MAC within `waitMs`
    Rejected,            // the row cannot be applied to this device (model rules): `reason`
    Cancelled,           // Cancel came before the device was written
    BindFailed,          // the local addresses could not be bound: nothing was sent
};

struct FleetRowResult {
    int row = 0;     // the sheet's 1-based data row
    QByteArray mac;  // twelve upper-case hex digits
    QString address; // the device's address (after a restart: where it answered)
    int model = 0;   // ModelNone until found
    FleetStage stage = FleetStage::Waiting;
    FleetOutcome outcome = FleetOutcome::None;
    QList<FieldDiff> changes;    // what the row changes (planned), table order
    QList<FieldDiff> mismatches; // VerifyFailed: field, value read back, value wanted
    QString reason;              // Rejected, DeviceError, ...: the details, in English
    bool written = false;        // some write step (or the Z1 image) was sent to the device
};

struct FleetApplyOptions {
    TLanOptions lan;
    QByteArray user = "vexol"; // credentials of rows that give none
    QByteArray password = "vexol";
    int jobs = 8;
    int searchMs = 2000; // how long the first search collects replies
    int answerTimeoutMs = 3000;
    int waitMs = 30000;        // how long a restarted device may take to answer a search again
    int searchRepeatMs = 1000; // while devices restart: how often the search is sent again
    bool dryRun = false;
};

class TFleetApply : public QObject {
    Q_OBJECT
public:
    TFleetApply(const FleetSheet &sheet, const FleetApplyOptions &options,
                QObject *parent = nullptr);
    ~TFleetApply() override;

    void Start();
    void Cancel();
    bool IsRunning() const;
    // One result per sheet row, in sheet order.
    const QList<FleetRowResult> &Results() const;
    // Why the whole apply was refused once the devices were read (two devices given one static
    // address): every row then ends Rejected and nothing was written. Empty otherwise.
    const QList<SheetProblem> &Problems() const;

signals:
    void OnRowChanged(int index); // index into Results()
    void OnFinished();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The results as CSV (RFC 4180): row, MAC, address, model, outcome, changed fields, reason.
QByteArray FleetResultsCsv(const QList<FleetRowResult> &results);
// An outcome as the word n6ctl and the result file use ("verified", "unchanged", ...).
QString FleetOutcomeWord(FleetOutcome outcome);

class TFleetSurvey : public QObject {
    Q_OBJECT
public:
    explicit TFleetSurvey(const FleetApplyOptions &options, QObject *parent = nullptr);
    ~TFleetSurvey() override;

    // Search, then read every device found, side by side as the operations allow.
    void Start();
    // The devices found, in the order their replies came, with what their reads returned.
    const QList<DeviceReadout> &Devices() const;
    // Devices whose read failed (no answer, refused): their readouts carry the search only.
    QStringList Problems() const;

signals:
    void OnProgress(int read, int found);
    void OnFinished(bool bound); // false: the local addresses could not be bound

private:
    struct Private;
    std::unique_ptr<Private> d;
};
