#pragma once
// What a device row shows beyond its values: the flags of the last search (DeviceFlags.h) and
// the watch's marks. Each mark is kept in the row (a data role of its first column) and the
// row is painted from all of them at once:
//
//   duplicate address   warning icon, the address in red, "duplicate IP" in the note column
//   outside subnet      information icon, the address in dark orange, "other subnet"
//   address mode        "DHCP" or "static" in the note column (known after a read)
//   vanished            every column grey, "last seen hh:mm:ss" in the note column
//   new                 a light yellow background for a while
// Every row that carries a mark has a tool tip on each column explaining all of them.

#include <DeviceFlags.h>

#include <QString>

class QTreeWidgetItem;

void SetRowFlags(QTreeWidgetItem *row, const DeviceFlags &flags);
// The address mode from a read of the row's device (kept when the flags are decided again).
void SetRowAddressMode(QTreeWidgetItem *row, AddressMode mode);
AddressMode RowAddressMode(const QTreeWidgetItem *row);
// The local binding that heard the row's device and its subnet prefix (-1: unknown).
void SetRowBinding(QTreeWidgetItem *row, const QString &address, int prefix);
QString RowBindingAddress(const QTreeWidgetItem *row);
// `lastSeenMs` (ms since the epoch) of a device that stopped answering; 0: it answers.
void SetRowVanished(QTreeWidgetItem *row, qint64 lastSeenMs);
bool RowVanished(const QTreeWidgetItem *row);
void SetRowFresh(QTreeWidgetItem *row, bool fresh);
bool RowFresh(const QTreeWidgetItem *row);
// What DecideDeviceFlags needs of the row.
FlagSubject RowSubject(const QTreeWidgetItem *row);

// Paints the row from its marks, in the current language.
void PaintDevRow(QTreeWidgetItem *row);
