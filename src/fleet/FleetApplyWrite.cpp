// TFleetApply, second half: a planned row written, its device found again after the restart,
// read back and compared.

#include "FleetApplyPrivate.h"

#include <QHash>

#include <algorithm>

namespace {

QString mismatchText(const QList<FieldDiff> &mismatches) {
    QStringList parts;
    for (const FieldDiff &m : mismatches)
        parts << QStringLiteral("%1: read \"%2\", wanted \"%3\"").arg(m.field, m.read, m.wanted);
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Starts writing rows while slots are free, one device per address. The address with the most
// rows still to write goes first: its devices can only be written one after another, so they
// decide when the whole sheet is done. Sheet order among equals.
void TFleetApply::Private::Pump() {
    // Nothing new starts once cancelled or outside the Writing phase.
    if (cancelled || phase != Phase::Writing)
        return;
    // Each pass starts one row, and Write raises `active`, so the loop ends when the slots are
    // full or no free address has a row waiting. Example: rows 0 and 1 at X, row 2 at Y: X counts
    // 2, so row 0 starts; X is then busy, so row 2 starts; row 1 waits for X.
    while (active < options.jobs) {
        QHash<QString, int> waiting;
        for (const Row &row : std::as_const(rows))
            if (row.toWrite)
                ++waiting[row.addressKey];
        int best = -1;
        // The strict greater-than keeps the earliest row in sheet order when counts are equal.
        for (int i = 0; i < rows.size(); ++i) {
            const Row &row = rows.at(i);
            if (row.toWrite && !busy.contains(row.addressKey) &&
                (best < 0 ||
                 waiting.value(row.addressKey) > waiting.value(rows.at(best).addressKey)))
                best = i;
        }
        if (best < 0)
            return;
        Write(best);
    }
}

// holdsAddress makes a second call do nothing, so a key that a later row at the same address has
// since taken is not removed.
void TFleetApply::Private::ReleaseAddress(int i) {
    if (!rows.at(i).holdsAddress)
        return;
    rows[i].holdsAddress = false;
    busy.remove(rows.at(i).addressKey);
}

// The slot and the address are taken before anything is sent, so Pump's next pass skips this
// address; a rejection below ends the row through Done, which frees both.
void TFleetApply::Private::Write(int i) {
    Row &row = rows[i];
    row.toWrite = false;
    row.active = true;
    ++active;
    row.holdsAddress = true;
    busy.insert(row.addressKey);
    SetStage(i, FleetStage::Writing);
    // A Z1-form device gets one image with no answers to wait for, so it goes straight to
    // Restarting.
    if (row.dev.z1Form) {
        QString error;
        if (!lan->WriteZ1(row.plan.wanted, error)) {
            Done(i, FleetOutcome::Rejected, QStringLiteral("z1: %1").arg(error));
            return;
        }
        results[i].written = true;
        Restarting(i);
        return;
    }
    // The full sequence is encoded on the images of the first read, then cut down to the blocks
    // the plan marked.
    const WriteSequence seq = KeepPlannedSteps(
        DeviceWriteSequence(row.plan.wanted, row.images, row.user, row.password), row.plan.blocks);
    // Rejected when a field cannot be encoded or no step is left; the reason names the first bad
    // field.
    if (!seq.badFields.isEmpty() || seq.steps.isEmpty()) {
        Done(i, FleetOutcome::Rejected,
             QStringLiteral("%1: cannot be encoded")
                 .arg(QString::fromLatin1(seq.badFields.value(0))));
        return;
    }
    // Kept so WriteDone can name the step each answer belongs to, by index.
    row.stepNames.clear();
    for (const WriteStep &s : seq.steps)
        row.stepNames << QString::fromLatin1(s.name);
    // Marked before sending: a sequence that then fails still counts as written.
    results[i].written = true;
    lan->Write(row.dev, seq, options.answerTimeoutMs,
               [this, i](const TLanOutcome &o) { WriteDone(i, o); });
}

// The first answer that is not an ack decides: stPswdErr gives PasswordRefused, anything else
// DeviceError. If every answer given was an ack, the rest went unanswered: with steps a, b, c, d
// and two acks the reason is "write: no answer to c, d".
void TFleetApply::Private::WriteDone(int i, const TLanOutcome &o) {
    if (o.Ok()) {
        Restarting(i);
        return;
    }
    const QStringList &names = rows.at(i).stepNames;
    for (int k = 0; k < o.answers.size(); ++k) {
        const TLanAnswer &a = o.answers.at(k);
        if (a.status == stAck)
            continue;
        const QString step = names.value(k);
        if (a.status == stPswdErr)
            Done(i, FleetOutcome::PasswordRefused,
                 QStringLiteral("write: the device refused the user name or password at %1")
                     .arg(step));
        else
            Done(i, FleetOutcome::DeviceError,
                 QStringLiteral("write: the device answered %1 to %2").arg(LanAnswerWord(a), step));
        return;
    }
    Done(i, FleetOutcome::NoAnswer,
         QStringLiteral("write: no answer to %1")
             .arg(names.mid(o.answers.size()).join(QStringLiteral(", "))));
}

// The deadline counts from the end of the write: at clock 12000 ms with waitMs 30000 the reply is
// due by 42000.
void TFleetApply::Private::Restarting(int i) {
    rows[i].deadline = clock.elapsed() + options.waitMs;
    SetStage(i, FleetStage::Restarting);
    // Its sequence is complete: the next device at its address may be written now. Reads
    // and writes at one address still run one at a time (the device operations queue them).
    if (rows.at(i).holdsAddress) {
        ReleaseAddress(i);
        Pump();
    }
    RequestSearch();
    // One repeating timer serves every restarting row, never faster than FleetMinSearchGapMs.
    if (!repeat.isActive())
        repeat.start(std::max(FleetMinSearchGapMs, options.searchRepeatMs));
}

// Requests made while one is pending merge into it. The delay keeps searches apart: 50 ms after
// the last search it waits 150 ms; after 200 ms or more it fires on the next event loop pass.
void TFleetApply::Private::RequestSearch() {
    if (soon.isActive())
        return;
    soon.start(int(std::max<qint64>(0, FleetMinSearchGapMs - lastSearch.elapsed())));
}

bool TFleetApply::Private::AnyRestarting() const {
    return std::any_of(results.begin(), results.end(),
                       [](const FleetRowResult &r) { return r.stage == FleetStage::Restarting; });
}

void TFleetApply::Private::SearchAgain() {
    // The pending search is dropped when no row is still restarting.
    if (!AnyRestarting())
        return;
    lan->Search();
    lastSearch.restart();
}

// Late rows end NotBackAfterRestart, waitMs shown in seconds (30000 gives "30 s"); while others
// still restart a search is requested again, otherwise the timer stops.
void TFleetApply::Private::CheckDeadlines() {
    const qint64 now = clock.elapsed();
    for (int i = 0; i < rows.size(); ++i)
        if (results.at(i).stage == FleetStage::Restarting && now >= rows.at(i).deadline)
            Done(i, FleetOutcome::NotBackAfterRestart,
                 QStringLiteral("no search reply within %1 s after the write")
                     .arg(options.waitMs / 1000.0));
    if (AnyRestarting())
        RequestSearch();
    else
        repeat.stop();
}

// Found again after the restart: read it and compare every cell of the row.
void TFleetApply::Private::Verify(int i) {
    Row &row = rows[i];
    SetStage(i, FleetStage::Verifying);
    if (row.dev.z1Form) {
        TakeZ1Record(row.dev);
        Compare(i, row.dev);
        return;
    }
    lan->Read(row.dev, row.verifyUser, row.verifyPassword, options.answerTimeoutMs,
              [this, i](DeviceReadResult result, const DeviceReadout &read, const TLastImages &,
                        const QString &deviceError) {
                  // Answers for a row that has left Verifying are ignored.
                  if (results.at(i).stage != FleetStage::Verifying)
                      return;
                  if (result == DeviceReadResult::Ok)
                      Compare(i, read);
                  else if (result == DeviceReadResult::Timeout &&
                           clock.elapsed() < rows.at(i).deadline)
                      // It answered the search before going down: look for it again.
                      Restarting(i, rows.at(i).deadline);
                  else
                      ReadFailed(i, result, deviceError, QStringLiteral("read after the restart"));
              });
}

// Restarting(i) sets a fresh deadline; the old one is put back so repeated timeouts cannot stretch
// the wait past the first waitMs.
void TFleetApply::Private::Restarting(int i, qint64 deadline) {
    Restarting(i);
    rows[i].deadline = deadline;
}

void TFleetApply::Private::Compare(int i, const DeviceReadout &readBack) {
    QStringList errors;
    // Every cell of the sheet row is checked against the read-back; the model read back is stored
    // either way.
    const QList<FieldDiff> mismatches = VerifyRow(readBack, sheet.rows.at(i), errors);
    results[i].model = readBack.model;
    if (mismatches.isEmpty() && errors.isEmpty()) {
        Done(i, FleetOutcome::Verified);
        return;
    }
    // Secrets are hidden before the reason text is built from the stored list, so a password shows
    // in neither.
    results[i].mismatches = FleetHideSecrets(mismatches);
    QStringList reason;
    if (!mismatches.isEmpty())
        reason << mismatchText(results.at(i).mismatches);
    reason << errors;
    Done(i, FleetOutcome::VerifyFailed, reason.join(QStringLiteral("; ")));
}
