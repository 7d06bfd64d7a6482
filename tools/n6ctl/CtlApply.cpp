/*
 * Runs the n6ctl apply command. It reads a CSV sheet and stops on any sheet problem, then drives
 * TFleetApply inside a local event loop until OnFinished. While it runs, a termination signal
 * cancels it, and a terminal gets a progress line. Afterwards it prints the rows as JSON or as a
 * table and can save the results CSV with QSaveFile. It turns all row outcomes into one exit code,
 * the worst outcome first.
 */
#include "CtlApply.h"

#include "CtlOutput.h"

#include <FleetApply.h>
#include <Terminal.h>
#include <TerminationSignals.h>

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

namespace {

// The exit code of an outcome, and how bad it is when several rows end differently: a device
// left written but not proven first, then devices that could not be written, then rows that
// could not be tried.
struct OutcomeExit {
    FleetOutcome outcome;
    int exit;
};
// The order of this table is the priority. For example, rows ending NoAnswer and VerifyFailed give
// ExitVerifyFailed, because VerifyFailed is listed earlier. An outcome not listed here never sets
// the exit code.
const OutcomeExit WorstFirst[] = {
    {FleetOutcome::BindFailed, ExitBindFailed},
    {FleetOutcome::VerifyFailed, ExitVerifyFailed},
    {FleetOutcome::NotBackAfterRestart, ExitTimeout},
    {FleetOutcome::DeviceError, ExitDeviceError},
    {FleetOutcome::PasswordRefused, ExitPassword},
    {FleetOutcome::NoAnswer, ExitTimeout},
    {FleetOutcome::Rejected, ExitBadField},
    {FleetOutcome::NotFound, ExitNoDevice},
    {FleetOutcome::Cancelled, ExitCancelled},
    {FleetOutcome::None, ExitTimeout},
};

int ExitOf(const QList<FleetRowResult> &results) {
    // The table is the outer loop, so the earliest-listed outcome found in any row wins, whatever
    // the row order. Empty results give ExitOk.
    for (const OutcomeExit &e : WorstFirst)
        for (const FleetRowResult &r : results)
            if (r.outcome == e.outcome)
                return e.exit;
    return ExitOk; // unchanged, verified, would-change
}

QJsonArray DiffsJson(const QList<FieldDiff> &diffs) {
    QJsonArray list;
    for (const FieldDiff &d : diffs)
        list.append(QJsonObject{{"field", d.field}, {"read", d.read}, {"wanted", d.wanted}});
    return list;
}

// The shape scripts read (documented in n6ctl --help):
//   {"dryRun": bool,
//    "rows": [{"row": 1, "mac": "024E36000001", "address": "192.168.0.7", "model": "Z2",
//              "outcome": "verified", "written": true,
//              "changes": [{"field": "base.ModName", "read": "N6-Z2-1", "wanted": "Line-7"}],
//              "mismatches": [], "reason": ""}, ...],
//    "problems": ["row 3, column base.StaticIP, ...", ...],
//    "summary": {"rows": 30, "written": 2, "changed": true, "counts": {"verified": 2, ...}}}
// "changed" is true exactly when some device was written.
QJsonObject ResultsJson(const QList<FleetRowResult> &results, const QList<SheetProblem> &problems,
                        bool dryRun) {
    QJsonArray rows;
    QMap<QString, int> counts;
    int written = 0;
    for (const FleetRowResult &r : results) {
        rows.append(QJsonObject{
            {"row", r.row},
            {"mac", QString::fromLatin1(r.mac)},
            {"address", r.address},
            {"model", r.model == ModelNone ? QString() : CtlModelName(r.model)},
            {"outcome", FleetOutcomeWord(r.outcome)},
            {"written", r.written},
            {"changes", DiffsJson(r.changes)},
            {"mismatches", DiffsJson(r.mismatches)},
            {"reason", r.reason},
        });
        // QMap keeps its keys sorted, so "counts" lists outcome words alphabetically. An outcome
        // that no row reached is absent from it rather than given as 0.
        ++counts[FleetOutcomeWord(r.outcome)];
        written += r.written ? 1 : 0;
    }
    QJsonObject countsJson;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        countsJson.insert(it.key(), it.value());
    QJsonArray problemTexts;
    for (const SheetProblem &p : problems)
        problemTexts.append(p.Text());
    return QJsonObject{
        {"dryRun", dryRun},
        {"rows", rows},
        {"problems", problemTexts},
        {"summary", QJsonObject{{"rows", int(results.size())},
                                {"written", written},
                                {"changed", written > 0},
                                {"counts", countsJson}}},
    };
}

void PrintTable(const QList<FleetRowResult> &results, bool dryRun) {
    // The header is lines[0], so line i describes results[i - 1], as used below.
    QList<QStringList> lines{{"MAC", "address", "model", "outcome", "fields changed"}};
    for (const FleetRowResult &r : results) {
        QStringList fields;
        for (const FieldDiff &c : r.changes)
            fields << c.field;
        lines << QStringList{QString::fromLatin1(r.mac), r.address,
                             r.model == ModelNone ? QStringLiteral("-") : CtlModelName(r.model),
                             FleetOutcomeWord(r.outcome), fields.join(QStringLiteral(", "))};
    }
    // Only the first four columns are measured and padded, each to its widest cell plus two. For
    // example, a 12-character MAC column becomes 14 wide. The fields column is printed last and
    // unpadded.
    QList<int> widths(5, 0);
    for (const QStringList &l : std::as_const(lines))
        for (int c = 0; c < 4; ++c)
            widths[c] = std::max(widths.at(c), int(l.at(c).size()));
    for (int i = 0; i < lines.size(); ++i) {
        QString text;
        for (int c = 0; c < 4; ++c)
            text += lines.at(i).at(c).leftJustified(widths.at(c) + 2);
        // Trimming drops the trailing padding when a row changed no field.
        CtlPrint((text + lines.at(i).at(4)).trimmed());
        if (i == 0)
            continue;
        const FleetRowResult &r = results.at(i - 1);
        // A dry run shows what would change, field by field; a failure what went wrong.
        if (dryRun)
            for (const FieldDiff &d : r.changes)
                CtlPrint(QStringLiteral("    %1: \"%2\" -> \"%3\"").arg(d.field, d.read, d.wanted));
        for (const FieldDiff &m : r.mismatches)
            CtlPrint(QStringLiteral("    %1: read \"%2\", wanted \"%3\"")
                         .arg(m.field, m.read, m.wanted));
        // The reason is shown only when there are no mismatches, since the mismatch lines already
        // explain the failure.
        if (!r.reason.isEmpty() && r.mismatches.isEmpty())
            CtlPrint(QStringLiteral("    %1").arg(r.reason));
    }
}

} // namespace

int RunApplyCommand(const CtlOptions &o) {
    // With extra arguments, the message names the first one beyond the sheet.
    if (o.args.size() != 1) {
        CtlFail(o.args.isEmpty()
                    ? QStringLiteral("apply wants a SHEET (a CSV file)")
                    : QStringLiteral("apply takes one SHEET, not %1").arg(o.args.at(1)));
        return ExitUsage;
    }
    const QString path = o.args.first();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        CtlFail(QStringLiteral("apply: %1 cannot be read (%2)").arg(path, file.errorString()));
        return ExitFileFailed;
    }
    FleetSheet sheet;
    // ReadFleetSheet fills the sheet and returns its problems. Any problem ends the command before
    // a device is contacted.
    const QList<SheetProblem> sheetProblems = ReadFleetSheet(file.readAll(), sheet);
    if (!sheetProblems.isEmpty()) {
        for (const SheetProblem &p : sheetProblems)
            CtlFail(QStringLiteral("%1: %2").arg(path, p.Text()));
        CtlFail(QStringLiteral("apply: the sheet was refused; nothing sent"));
        return ExitBadField;
    }

    FleetApplyOptions options;
    options.lan = o.lan;
    options.user = o.user;
    options.password = o.password;
    options.jobs = o.jobs;
    options.searchMs = o.timeoutMs;
    // The answer timeout is at least 1 ms, while the search takes timeoutMs as it is. For example,
    // timeoutMs 0 gives searchMs 0 and answerTimeoutMs 1.
    options.answerTimeoutMs = std::max(o.timeoutMs, 1);
    // A negative waitSeconds means the default of 30 s, which is 30000 ms; 5 gives 5000.
    options.waitMs = (o.waitSeconds < 0 ? 30 : o.waitSeconds) * 1000;
    options.dryRun = o.dryRun;
    TFleetApply apply(sheet, options);
    QEventLoop loop;
    // This is connected before Start, so a finish during the run always ends the loop.
    QObject::connect(&apply, &TFleetApply::OnFinished, &loop, &QEventLoop::quit);
    // Ctrl-C or a terminating scheduler: no device starts, none is left with half a sequence.
    OnTerminationSignals(&apply, [&apply] {
        // A signal after the run has ended is ignored, so it neither prints nor cancels.
        if (!apply.IsRunning())
            return;
        CtlFail(QStringLiteral("apply: stopping; the devices being written are finished first"));
        apply.Cancel();
    });
    // On a terminal: how many devices are done, on one line that is rewritten.
    const bool progress = StderrIsTerminal();
    if (progress)
        QObject::connect(&apply, &TFleetApply::OnRowChanged, &apply, [&apply] {
            const QList<FleetRowResult> &rows = apply.Results();
            // The count is rows whose stage is Done, set against all rows of the sheet.
            const auto done = std::count_if(rows.begin(), rows.end(), [](const FleetRowResult &r) {
                return r.stage == FleetStage::Done;
            });
            std::fprintf(stderr, "\rn6ctl: apply: %d of %d devices done", int(done),
                         int(rows.size()));
        });
    apply.Start();
    // Start can end the run before returning. Calling exec then would wait for a quit that was
    // already sent, so the loop only runs while the apply is still running.
    if (apply.IsRunning())
        loop.exec();
    // The newline ends the rewritten progress line, so the following output starts on its own
    // line.
    if (progress)
        std::fputc('\n', stderr);

    const QList<FleetRowResult> &results = apply.Results();
    for (const SheetProblem &p : apply.Problems())
        CtlFail(QStringLiteral("%1: %2").arg(path, p.Text()));
    // These problems were found only once the devices had been read. The rows are still printed
    // below.
    if (!apply.Problems().isEmpty())
        CtlFail(QStringLiteral("apply: the sheet was refused with the devices read; nothing "
                               "written"));
    if (o.json)
        CtlPrintJson(QJsonDocument(ResultsJson(results, apply.Problems(), o.dryRun)));
    else
        PrintTable(results, o.dryRun);

    int rc = ExitOf(results);
    if (!o.resultFile.isEmpty()) {
        const QByteArray bytes = FleetResultsCsv(results);
        QSaveFile out(o.resultFile);
        // QSaveFile writes to a temporary file and replaces the target only on commit. A failed
        // write or commit leaves any existing result file as it was.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            CtlFail(QStringLiteral("apply: %1 cannot be written (%2)")
                        .arg(o.resultFile, out.errorString()));
            // A failed result file changes the exit code only when every device ended well, so a
            // device failure code is never hidden by it.
            if (rc == ExitOk)
                rc = ExitFileFailed;
        }
    }
    return rc;
}
