// TFleetApply, first half: the first search, the first reads, each row's plan; Cancel and the end
// (the second half, FleetApplyWrite.cpp, writes, restarts and reads back).

#include "FleetApplyPrivate.h"

#include <GbkText.h>

#include <algorithm>

namespace {

// Full field names matched against a plan's diffs to find credential changes and the password to
// mask.
const QString UserField = QStringLiteral("base.UserName");
const QString PasswordField = QStringLiteral("base.Password");

// A credential as the device holds it (its field may carry zero bytes after the text).
QByteArray credentialOf(const QByteArray &field) {
    // "admin\0\0\0" gives "admin"; a field with no zero byte is used whole.
    const int zero = field.indexOf('\0');
    return zero < 0 ? field : field.left(zero);
}

} // namespace

// Only the password diff is masked, both its read and wanted values; the list is taken by value so
// the caller's copy keeps the real texts.
QList<FieldDiff> FleetHideSecrets(QList<FieldDiff> diffs) {
    for (FieldDiff &d : diffs)
        if (d.field == PasswordField)
            d.read = d.wanted = QStringLiteral("(hidden)");
    return diffs;
}

void TFleetApply::Private::SetStage(int i, FleetStage stage) {
    // A slot of the Changed signal may cancel the run, so callers check the stage again after
    // this.
    results[i].stage = stage;
    Changed(i);
}

void TFleetApply::Private::Done(int i, FleetOutcome outcome, const QString &reason) {
    FleetRowResult &r = results[i];
    // A finished row keeps its first outcome and reason; repeated calls do nothing.
    if (r.stage == FleetStage::Done)
        return;
    r.stage = FleetStage::Done;
    r.outcome = outcome;
    r.reason = reason;
    Row &row = rows[i];
    // Before the row is reported it gives up its write slot and address, so Pump can start the
    // next waiting row and CheckFinished can see the end.
    row.toWrite = false;
    if (row.active) {
        row.active = false;
        --active;
    }
    ReleaseAddress(i);
    Changed(i);
    Pump();
    CheckFinished();
}

void TFleetApply::Private::Start() {
    // Start runs once; later calls are ignored.
    if (phase != Phase::Idle)
        return;
    phase = Phase::Searching;
    clock.start();
    lan = std::make_unique<TFleetLan>(options.lan);
    QObject::connect(lan.get(), &TFleetLan::OnFound, q,
                     [this](const DeviceReadout &dev) { Found(dev); });
    if (!lan->Search()) {
        // Leaving Searching lets CheckFinished report the end as soon as every row is Done.
        phase = Phase::Writing; // nothing more to do than report it
        for (int i = 0; i < rows.size(); ++i)
            Done(i, FleetOutcome::BindFailed,
                 QStringLiteral("the local addresses cannot be bound"));
        CheckFinished(); // an empty sheet too
        return;
    }
    lastSearch.start();
    // The search lasts options.searchMs unless Found restarts this timer at zero once every row
    // has answered.
    searchWindow.start(options.searchMs);
    // A reply lost on the way would make its device "not found": halfway through, the
    // search goes out once more while some device of the sheet has not answered.
    QTimer::singleShot(options.searchMs / 2, q, [this] {
        if (phase == Phase::Searching && !cancelled && !AllFound()) {
            lan->Search();
            lastSearch.restart();
        }
    });
}

bool TFleetApply::Private::AllFound() const {
    return std::all_of(rows.begin(), rows.end(), [](const Row &r) { return r.found; });
}

void TFleetApply::Private::Found(const DeviceReadout &dev) {
    const QByteArray mac = MacDigitsOf(dev.mac);
    if (phase == Phase::Searching) {
        for (int i = 0; i < rows.size(); ++i) {
            // Rows are matched by MAC digits; every unfound row listing this MAC takes the device,
            // and a later reply does not replace an earlier one.
            if (sheet.rows.at(i).mac == mac && !rows.at(i).found) {
                rows[i].found = true;
                rows[i].dev = dev;
            }
        }
        if (AllFound()) // every device of the sheet answered: no need to wait longer
            searchWindow.start(0);
        return;
    }
    // After the search, a reply matters only to a row that is restarting; the settings read
    // earlier are kept and Verify reads the device back.
    for (int i = 0; i < rows.size(); ++i) {
        if (results.at(i).stage != FleetStage::Restarting || sheet.rows.at(i).mac != mac)
            continue;
        // Back, perhaps at a new address: the search's fields are the new ones.
        Row &row = rows[i];
        row.dev.ip = dev.ip;
        row.dev.name = dev.name;
        row.dev.version = dev.version;
        row.dev.bindIndex = dev.bindIndex;
        row.dev.sourceAddress = dev.sourceAddress;
        row.dev.searchReply = dev.searchReply;
        results[i].address = dev.ip;
        Verify(i);
    }
}

void TFleetApply::Private::EndSearch() {
    if (phase != Phase::Searching)
        return;
    phase = Phase::Reading;
    for (int i = 0; i < rows.size(); ++i) {
        Row &row = rows[i];
        const SheetRow &cells = sheet.rows.at(i);
        if (results.at(i).stage == FleetStage::Done)
            continue;
        if (!row.found) {
            Done(i, FleetOutcome::NotFound, QStringLiteral("no search reply from this MAC"));
            continue;
        }
        results[i].address = row.dev.ip;
        results[i].model = row.dev.model;
        // The source address of the search reply, not the IP the reply names, identifies the row's
        // operations.
        row.addressKey = row.dev.sourceAddress;
        if (row.dev.model == ModelNone) {
            Done(i, FleetOutcome::Rejected,
                 QStringLiteral("not an N6 device this tool serves (version %1)")
                     .arg(row.dev.version));
            continue;
        }
        // A sheet cell overrides the run's credential and is converted to GBK; an empty cell falls
        // back to options.
        row.user = cells.user.isEmpty() ? options.user : UnicodeToGbk(cells.user);
        row.password = cells.password.isEmpty() ? options.password : UnicodeToGbk(cells.password);
        // A Z1 row counts no pending read and keeps its stage; its plan is made with the others in
        // AfterReads.
        if (row.dev.model == ModelZ1) {
            TakeZ1Record(row.dev); // its settings came with the search
            continue;
        }
        SetStage(i, FleetStage::Reading);
        if (results.at(i).stage == FleetStage::Done) // cancelled from the signal
            continue;
        // Each started read is counted; AfterReads runs when the last one returns, or at once when
        // none started.
        ++readsPending;
        lan->Read(row.dev, row.user, row.password, options.answerTimeoutMs,
                  [this, i](DeviceReadResult result, const DeviceReadout &read,
                            const TLastImages &images, const QString &deviceError) {
                      ReadDone(i, result, read, images, deviceError);
                  });
    }
    if (readsPending == 0)
        AfterReads();
}

// A failed read (first or after the restart) as the row's outcome.
void TFleetApply::Private::ReadFailed(int i, DeviceReadResult result, const QString &deviceError,
                                      const QString &when) {
    // Ok leaves the row as it is; every failure finishes it with `when` as prefix, such as "read:
    // no answer".
    switch (result) {
    case DeviceReadResult::Ok:
        break;
    case DeviceReadResult::Timeout:
        Done(i, FleetOutcome::NoAnswer, QStringLiteral("%1: no answer").arg(when));
        break;
    case DeviceReadResult::PasswordRefused:
        Done(i, FleetOutcome::PasswordRefused,
             QStringLiteral("%1: the device refused the user name or password").arg(when));
        break;
    case DeviceReadResult::DeviceError:
        Done(i, FleetOutcome::DeviceError,
             QStringLiteral("%1: the device answered %2").arg(when, deviceError));
        break;
    }
}

void TFleetApply::Private::ReadDone(int i, DeviceReadResult result, const DeviceReadout &read,
                                    const TLastImages &images, const QString &deviceError) {
    --readsPending;
    // A row finished meanwhile, for example cancelled, still counts its read as returned, but the
    // result is dropped.
    if (results.at(i).stage != FleetStage::Done) {
        if (result == DeviceReadResult::Ok) {
            rows[i].dev = read;
            rows[i].images = images;
        } else {
            ReadFailed(i, result, deviceError, QStringLiteral("read"));
        }
    }
    if (readsPending == 0)
        AfterReads();
}

// Every device is read: the clash check with what they hold, then each row's plan.
void TFleetApply::Private::AfterReads() {
    // AfterReads runs once, moving to Writing even when cancelled so the end can be reported.
    if (phase != Phase::Reading)
        return;
    phase = Phase::Writing;
    if (cancelled) {
        CheckFinished();
        return;
    }
    QList<DeviceReadout> devices;
    for (int i = 0; i < rows.size(); ++i)
        if (results.at(i).stage != FleetStage::Done)
            devices << rows.at(i).dev;
    // Static addresses are checked against the devices still in play; any problem refuses the
    // whole sheet.
    problems = CheckStaticAddresses(sheet, devices);
    if (!problems.isEmpty()) {
        for (int i = 0; i < rows.size(); ++i) {
            QStringList own;
            // Each row is told the problems that name it as row or other row, or else the first
            // problem; rows already Done keep their outcome.
            for (const SheetProblem &p : std::as_const(problems))
                if (p.row == results.at(i).row || p.otherRow == results.at(i).row)
                    own << p.Text();
            Done(i, FleetOutcome::Rejected,
                 own.isEmpty()
                     ? QStringLiteral("the sheet was refused: %1").arg(problems.first().Text())
                     : own.join(QStringLiteral("; ")));
        }
        return;
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (results.at(i).stage == FleetStage::Done)
            continue;
        Row &row = rows[i];
        row.plan = PlanRow(row.dev, sheet.rows.at(i));
        results[i].changes = FleetHideSecrets(row.plan.diffs);
        // Plan errors refuse the row; otherwise a row with no change, or any row in a dry run,
        // ends here, and only the rest wait to be written.
        if (!row.plan.errors.isEmpty()) {
            Done(i, FleetOutcome::Rejected, row.plan.errors.join(QStringLiteral("; ")));
        } else if (row.plan.Unchanged()) {
            Done(i, FleetOutcome::Unchanged);
        } else if (options.dryRun) {
            Done(i, FleetOutcome::WouldChange);
        } else {
            // A row that changes the device's credentials: they hold after the restart.
            const bool newUser =
                std::any_of(row.plan.diffs.begin(), row.plan.diffs.end(),
                            [](const FieldDiff &d) { return d.field == UserField; });
            const bool newPassword =
                std::any_of(row.plan.diffs.begin(), row.plan.diffs.end(),
                            [](const FieldDiff &d) { return d.field == PasswordField; });
            // The read-back after the restart uses the credential the write sets when the row
            // changes it, else the one that served the first read.
            row.verifyUser = newUser ? credentialOf(row.plan.wanted.base.UserName) : row.user;
            row.verifyPassword =
                newPassword ? credentialOf(row.plan.wanted.base.Password) : row.password;
            row.toWrite = true;
            SetStage(i, FleetStage::Waiting);
        }
    }
    Pump();
    CheckFinished();
}

void TFleetApply::Private::Cancel() {
    // Cancelling before Start, after the end or a second time does nothing.
    if (phase == Phase::Idle || phase == Phase::Finished || cancelled)
        return;
    cancelled = true;
    if (phase == Phase::Searching)
        searchWindow.stop();
    for (int i = 0; i < rows.size(); ++i) {
        const FleetStage stage = results.at(i).stage;
        // Only rows not yet being written stop; rows in writing or restarting run on to their own
        // outcome.
        if (stage == FleetStage::Waiting || stage == FleetStage::Reading)
            Done(i, FleetOutcome::Cancelled,
                 QStringLiteral("cancelled before the device was written"));
    }
    CheckFinished();
}

void TFleetApply::Private::CheckFinished() {
    // The finishing flag makes the end be reported once.
    if (finishing || phase == Phase::Idle)
        return;
    // An open search that is not cancelled is waited out, even when every row is already Done.
    if (phase == Phase::Searching && !cancelled)
        return;
    for (const FleetRowResult &r : std::as_const(results))
        if (r.stage != FleetStage::Done)
            return;
    finishing = true;
    searchWindow.stop();
    repeat.stop();
    soon.stop();
    // Reported from the event loop: a slot may delete the engine.
    QMetaObject::invokeMethod(
        q,
        [this] {
            // The phase becomes Finished only when the queued call runs, so IsRunning stays true
            // until OnFinished is emitted.
            phase = Phase::Finished;
            emit q->OnFinished();
        },
        Qt::QueuedConnection);
}
TFleetApply::TFleetApply(const FleetSheet &sheet, const FleetApplyOptions &options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, sheet, options)) {}

TFleetApply::~TFleetApply() = default;

void TFleetApply::Start() {
    d->Start();
}

void TFleetApply::Cancel() {
    d->Cancel();
}

bool TFleetApply::IsRunning() const {
    return d->phase != Private::Phase::Idle && d->phase != Private::Phase::Finished;
}

const QList<FleetRowResult> &TFleetApply::Results() const {
    return d->results;
}

const QList<SheetProblem> &TFleetApply::Problems() const {
    return d->problems;
}
