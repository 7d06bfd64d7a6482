#pragma once
// A fleet sheet: one row per device, read from and written to CSV (FleetCsv.h).
//
//   MAC         names the device (blanks, colons or dashes between the pairs allowed)
//   FIELD       any field of the device field table under the name `n6ctl write` takes: the full
//               "section.Key" (as export writes it) or the short "Key" where that is unique
//               for the device's model; an empty cell leaves the field as the device has it
//   UserName    optional: the row's credentials for the device (base.UserName and
//   Password    base.Password, in full, are the device's fields); never written by export
//   flag.*      what a search saw (SheetFlagColumns): written by export, skipped when read
//
// Reading checks the whole sheet at once and returns every problem: a missing MAC column,
// unknown or repeated columns, bad or repeated MACs, two rows giving devices the same static
// address, and every cell against the shared field rules. Checks that need the devices (the
// model's own rules, fields of replies the device did not send) come with the differences
// (FleetPlan.h).

#include "DeviceFields.h"
#include "DeviceFlags.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

inline const QString SheetMacColumn = QStringLiteral("MAC");
inline const QString SheetUserColumn = QStringLiteral("UserName");
inline const QString SheetPasswordColumn = QStringLiteral("Password");

struct SheetRow {
    int number = 0; // 1-based data row (the first record after the header is row 1)
    QByteArray mac; // twelve upper-case hex digits
    QList<QPair<QString, QString>> cells; // non-empty field cells: (column, value) in column order
    QString user;                         // credentials of the row; empty when the sheet gives none
    QString password;
};

struct FleetSheet {
    QStringList columns; // the header as read
    QList<SheetRow> rows;
};

struct SheetProblem {
    int row = 0;      // 1-based data row; 0 for the header or the file
    int otherRow = 0; // the earlier row of a clash (duplicate MAC, same static address)
    QString column;
    QString value;
    QString why;
    // "row 3, column base.StaticIP, value "300.1.1.1": must be ..."
    QString Text() const;
};

// Reads and checks a sheet file. An empty list means `sheet` holds it and it may be applied.
QList<SheetProblem> ReadFleetSheet(const QByteArray &bytes, FleetSheet &sheet);

// The static address a row leaves its device with (cells first, then the device's values,
// when `device` is given); empty when the address is not static or unknown.
QString RowStaticAddress(const SheetRow &row, const DeviceReadout *device);

// The clash check again with the devices read: a row's empty address type or address cells
// take the device's values, and a device the sheet does not list keeps its static address.
// `devices` may hold devices the sheet does not name; rows without a device are skipped.
QList<SheetProblem> CheckStaticAddresses(const FleetSheet &sheet,
                                         const QList<DeviceReadout> &devices);

// The sheet of these devices: a MAC column, then every field any of them carries in its full
// name (table order); a device's cell is empty for a field it does not carry. The device's
// own credentials (base.UserName, base.Password) are left out. Last come the flag columns
// (SheetFlagColumns): the other MACs sharing the device's address, "yes" when it is outside
// its binding's subnet, its address mode (DHCP, static). As file bytes: WriteCsv.
QList<QStringList> ExportSheetRecords(const QList<DeviceReadout> &devices);
QByteArray ExportSheet(const QList<DeviceReadout> &devices);

// The flag columns an exported sheet ends with (DeviceFlags.h). Reading a sheet skips them
// (any case): they tell what a search saw and are never written to a device.
QStringList SheetFlagColumns();
bool IsSheetFlagColumn(const QString &name);
