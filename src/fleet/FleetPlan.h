#pragma once
// What a sheet row changes on a device, and whether a device read back holds the row.
//
// PlanRow applies the row's cells to the device's readout with the field table's own checks
// (the model's rules, fields of replies the device did not send, fields never written), lists
// every field whose value would change and the write blocks that carry them: the blocks of the
// device's write sequence (BuildZ2Write / BuildZ3Write decide which exist) that hold a changed
// field, followed by the sequence's closing command (restart on Z2, apply on Z3). A Z1 device
// takes its whole image ("z1"). A row that changes nothing plans no block.

#include "DeviceFields.h"
#include "FleetSheet.h"

#include <WriteSequence.h>

#include <QList>
#include <QString>
#include <QStringList>

struct FieldDiff {
    QString field;  // full name, "base.ModName"
    QString read;   // the device's value, as `read --json` prints it
    QString wanted; // the row's value in the same form
};

struct RowPlan {
    QStringList errors;     // "port.BaudRate=x: must be ...": nothing may be sent when any
    QList<FieldDiff> diffs; // fields whose value changes, table order
    QStringList blocks;     // step names to send, in sequence order; empty when unchanged
    DeviceReadout wanted;   // the readout with the row applied (what the blocks encode)
    bool Unchanged() const { return errors.isEmpty() && diffs.isEmpty(); }
};

RowPlan PlanRow(const DeviceReadout &device, const SheetRow &row);

// The steps of `seq` that the plan sends (its block names), pauses as the sequence has them.
WriteSequence KeepPlannedSteps(const WriteSequence &seq, const QStringList &blocks);

// Every field of the row compared with the device read back: one entry per field whose value
// differs from what the row asks (the row applied on top of the read-back values); `errors`
// gets cells that cannot be compared (the reply that carries the field did not come).
QList<FieldDiff> VerifyRow(const DeviceReadout &readBack, const SheetRow &row, QStringList &errors);
