// What an apply's results look like outside the engine: outcome words and the result file.

#include "FleetApply.h"
#include "FleetCsv.h"

// Maps each outcome to the word in the result file's outcome column; VerifyFailed is written as
// "failed" and NotBackAfterRestart as "not-back".
QString FleetOutcomeWord(FleetOutcome outcome) {
    switch (outcome) {
    case FleetOutcome::None:
        return QStringLiteral("pending");
    case FleetOutcome::Unchanged:
        return QStringLiteral("unchanged");
    case FleetOutcome::WouldChange:
        return QStringLiteral("would-change");
    case FleetOutcome::Verified:
        return QStringLiteral("verified");
    case FleetOutcome::VerifyFailed:
        return QStringLiteral("failed");
    case FleetOutcome::NotFound:
        return QStringLiteral("not-found");
    case FleetOutcome::PasswordRefused:
        return QStringLiteral("password-refused");
    case FleetOutcome::NoAnswer:
        return QStringLiteral("no-answer");
    case FleetOutcome::DeviceError:
        return QStringLiteral("device-error");
    case FleetOutcome::NotBackAfterRestart:
        return QStringLiteral("not-back");
    case FleetOutcome::Rejected:
        return QStringLiteral("rejected");
    case FleetOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case FleetOutcome::BindFailed:
        return QStringLiteral("bind-failed");
    }
    // Reached only for a value outside the listed enumerators, which then gets an empty word.
    return QString();
}

// Produces a header record, then one record per result in list order, all passed through WriteCsv.
QByteArray FleetResultsCsv(const QList<FleetRowResult> &results) {
    QList<QStringList> records{{QStringLiteral("row"), QStringLiteral("MAC"),
                                QStringLiteral("address"), QStringLiteral("model"),
                                QStringLiteral("outcome"), QStringLiteral("changed fields"),
                                QStringLiteral("reason")}};
    for (const FleetRowResult &r : results) {
        QStringList fields;
        // The changed fields cell holds only the full field names, space-separated; changes to
        // base.StaticIP and port.BaudRate give "base.StaticIP port.BaudRate".
        for (const FieldDiff &c : r.changes)
            fields << c.field;
        // ModelNone leaves the model cell empty instead of writing a model name.
        records << QStringList{QString::number(r.row),
                               QString::fromLatin1(r.mac),
                               r.address,
                               r.model == ModelNone ? QString() : CtlModelName(r.model),
                               FleetOutcomeWord(r.outcome),
                               fields.join(QLatin1Char(' ')),
                               r.reason};
    }
    return WriteCsv(records);
}
