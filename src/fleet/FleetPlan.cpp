#include "FleetPlan.h"

#include "DeviceLan.h"

#include <QSet>

namespace {

// The step of the write sequence that carries a field.
QString stepOf(const QString &fullName) {
    const QString section = fullName.section('.', 0, 0);
    if (fullName == QLatin1String("httpd.URL"))
        return QStringLiteral("httpd-url");
    if (fullName == QLatin1String("httpd.Header"))
        return QStringLiteral("httpd-header");
    return section;
}

// Why a changed field's step is not in the sequence: the sequence's own rules leave it out.
QString whyNotSent(const QString &step, const DeviceReadout &d) {
    if (step == QLatin1String("cloud"))
        return QStringLiteral("cloud fields are written only with the registration type "
                              "\"Enable Quorvex Cloud\" (port.CloudEnable=1)");
    if (step == QLatin1String("heartreg"))
        return QStringLiteral("heartreg fields are written only to firmware above 4016 "
                              "(this device: %1)")
            .arg(d.version);
    if (step.startsWith(QLatin1String("httpd")))
        return QStringLiteral("httpd fields are written only in work mode 4 (HTTPD Client) "
                              "and to firmware above 4016");
    return QStringLiteral("%1 fields are not written to %2 devices")
        .arg(step, CtlModelName(d.model));
}

QList<FieldDiff> diffsOf(const DeviceReadout &before, const DeviceReadout &after,
                         const QStringList &names) {
    QList<FieldDiff> diffs;
    for (const QString &name : names) {
        const QString read = FieldText(before, name);
        const QString wanted = FieldText(after, name);
        if (read != wanted)
            diffs << FieldDiff{name, read, wanted};
    }
    return diffs;
}

} // namespace

RowPlan PlanRow(const DeviceReadout &device, const SheetRow &row) {
    RowPlan plan;
    plan.wanted = device;
    // A cell that repeats the device's value changes nothing and is not checked again: the
    // device may hold a value its page would not take (a 16-byte name on a Z2).
    QList<QPair<QString, QString>> cells;
    for (const auto &cell : row.cells) {
        QString why;
        const QString name = ResolveField(device, cell.first, why);
        if (!name.isEmpty() && FieldText(device, name) == cell.second)
            continue;
        cells << cell;
    }
    QStringList sections;
    if (!ApplyAssignments(plan.wanted, cells, plan.errors, sections))
        return plan;
    plan.diffs = diffsOf(device, plan.wanted, ReadoutFieldNames(device));
    if (plan.diffs.isEmpty())
        return plan;
    if (device.z1Form) {
        plan.blocks << QStringLiteral("z1");
        return plan;
    }
    // Only the step names matter here: no images, no credentials.
    const WriteSequence seq = DeviceWriteSequence(plan.wanted, TLastImages(), {}, {});
    for (const QByteArray &bad : seq.badFields)
        plan.errors << QStringLiteral("%1: cannot be encoded").arg(QString::fromLatin1(bad));
    QSet<QString> wantedSteps;
    for (const FieldDiff &d : std::as_const(plan.diffs))
        wantedSteps.insert(stepOf(d.field));
    QSet<QString> present;
    for (const WriteStep &s : seq.steps)
        present.insert(QString::fromLatin1(s.name));
    for (const QString &step : std::as_const(wantedSteps))
        if (!present.contains(step))
            plan.errors << whyNotSent(step, device);
    if (!plan.errors.isEmpty())
        return plan;
    for (int i = 0; i < seq.steps.size(); ++i) {
        const QString name = QString::fromLatin1(seq.steps.at(i).name);
        // The last step is the closing command (restart, apply).
        if (wantedSteps.contains(name) || i == seq.steps.size() - 1)
            plan.blocks << name;
    }
    return plan;
}

WriteSequence KeepPlannedSteps(const WriteSequence &seq, const QStringList &blocks) {
    WriteSequence out = seq;
    out.steps.clear();
    for (const WriteStep &s : seq.steps)
        if (blocks.contains(QString::fromLatin1(s.name)))
            out.steps << s;
    return out;
}

QList<FieldDiff> VerifyRow(const DeviceReadout &readBack, const SheetRow &row,
                           QStringList &errors) {
    QList<QPair<QString, QString>> cells;
    QStringList names;
    for (const auto &cell : row.cells) {
        QString why;
        const QString name = ResolveField(readBack, cell.first, why);
        if (name.isEmpty()) {
            errors << QStringLiteral("%1: %2").arg(cell.first, why);
            continue;
        }
        cells << cell;
        names << name;
    }
    DeviceReadout wanted = readBack;
    QStringList sections, whole;
    if (ApplyAssignments(wanted, cells, whole, sections))
        return diffsOf(readBack, wanted, names);
    // One cell that cannot be compared must not hide the others: each on its own.
    QList<FieldDiff> diffs;
    for (int i = 0; i < cells.size(); ++i) {
        DeviceReadout one = readBack;
        QStringList errs;
        if (ApplyAssignments(one, {cells.at(i)}, errs, sections))
            diffs << diffsOf(readBack, one, {names.at(i)});
        else
            errors << errs;
    }
    return diffs;
}
