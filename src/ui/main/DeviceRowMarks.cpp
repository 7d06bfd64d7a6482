/*
 * Stores each device row's marks as custom data roles on the IP column and turns them into note
 * text, icon, tool tips and colours. The setters only write data, and nothing changes on screen
 * until PaintDevRow reads every role back and repaints the whole row, so callers set marks first
 * and paint afterwards. RowSubject reads the same roles back as input to the flag decision.
 * SetRowFlags leaves a stored address mode in place when the new flags carry Unknown.
 */
#include "DeviceRowMarks.h"

#include "DeviceRows.h"

#include <Unit_AppLang.h>

#include <QApplication>
#include <QDateTime>
#include <QStyle>
#include <QTreeWidgetItem>

namespace {

// These roles start at UserRole + 10 because DeviceRows.cpp keeps ArrivalRole and SourceRole
// (UserRole + 1 and + 2) on the same column; if the values overlapped, one would overwrite the
// other.
constexpr int SameMacsRole = Qt::UserRole + 10; // QStringList
constexpr int OutsideRole = Qt::UserRole + 11;  // bool
constexpr int ModeRole = Qt::UserRole + 12;     // int (AddressMode)
constexpr int BindRole = Qt::UserRole + 13;     // QString
constexpr int PrefixRole = Qt::UserRole + 14;   // int
constexpr int LastSeenRole = Qt::UserRole + 15; // qint64, 0: answers
constexpr int FreshRole = Qt::UserRole + 16;    // bool

QColor DuplicateColor() {
    return QColor(200, 0, 0);
}
QColor OutsideColor() {
    return QColor(192, 96, 0);
}
QColor VanishedColor() {
    return QColor(150, 150, 150);
}
QColor FreshColor() {
    return QColor(255, 244, 176);
}

// The result is the local time of day only, so a device last seen on an earlier day shows just its
// hour.
QString TimeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

void SetRowFlags(QTreeWidgetItem *row, const DeviceFlags &flags) {
    row->setData(DevColIP, SameMacsRole, flags.sameAddressMacs);
    row->setData(DevColIP, OutsideRole, flags.outsideSubnet);
    // Unknown is skipped, so a mode learned from a read survives when a later search decides the
    // flags again.
    if (flags.mode != AddressMode::Unknown)
        SetRowAddressMode(row, flags.mode);
}

void SetRowAddressMode(QTreeWidgetItem *row, AddressMode mode) {
    row->setData(DevColIP, ModeRole, int(mode));
}

AddressMode RowAddressMode(const QTreeWidgetItem *row) {
    return AddressMode(row->data(DevColIP, ModeRole).toInt());
}

void SetRowBinding(QTreeWidgetItem *row, const QString &address, int prefix) {
    row->setData(DevColIP, BindRole, address);
    row->setData(DevColIP, PrefixRole, prefix);
}

QString RowBindingAddress(const QTreeWidgetItem *row) {
    return row->data(DevColIP, BindRole).toString();
}

void SetRowVanished(QTreeWidgetItem *row, qint64 lastSeenMs) {
    row->setData(DevColIP, LastSeenRole, lastSeenMs);
}

bool RowVanished(const QTreeWidgetItem *row) {
    // A stored 0 and a role never set both read as 0, so both mean the device answers.
    return row->data(DevColIP, LastSeenRole).toLongLong() != 0;
}

void SetRowFresh(QTreeWidgetItem *row, bool fresh) {
    row->setData(DevColIP, FreshRole, fresh);
}

bool RowFresh(const QTreeWidgetItem *row) {
    return row->data(DevColIP, FreshRole).toBool();
}

FlagSubject RowSubject(const QTreeWidgetItem *row) {
    FlagSubject s;
    s.ip = row->text(DevColIP);
    s.mac = row->text(DevColMAC);
    s.bindAddress = row->data(DevColIP, BindRole).toString();
    const QVariant prefix = row->data(DevColIP, PrefixRole);
    // A row whose binding was never stored has no prefix role and reports -1, the same "unknown"
    // that SetRowBinding documents.
    s.bindPrefix = prefix.isValid() ? prefix.toInt() : -1;
    s.mode = RowAddressMode(row);
    return s;
}

void PaintDevRow(QTreeWidgetItem *row) {
    const QStringList sameMacs = row->data(DevColIP, SameMacsRole).toStringList();
    const bool outside = row->data(DevColIP, OutsideRole).toBool();
    const AddressMode mode = RowAddressMode(row);
    const qint64 lastSeen = row->data(DevColIP, LastSeenRole).toLongLong();
    const bool fresh = RowFresh(row);

    // Notes and tips are filled in a fixed order: last seen, duplicate, outside subnet, then
    // address mode. For example, a duplicate DHCP row gets a note that reads duplicate, then DHCP.
    QStringList notes, tips;
    if (lastSeen != 0) {
        notes << LangText("lang_Watch_LastSeen").arg(TimeText(lastSeen));
        tips << LangText("lang_Watch_GoneTip").arg(TimeText(lastSeen));
    }
    if (!sameMacs.isEmpty()) {
        notes << LangText("lang_Flag_Duplicate");
        tips << LangText("lang_Flag_DuplicateTip")
                    .arg(row->text(DevColIP), sameMacs.join(QStringLiteral(", ")));
    }
    if (outside) {
        notes << LangText("lang_Flag_Outside");
        tips << LangText("lang_Flag_OutsideTip")
                    .arg(row->text(DevColIP), row->data(DevColIP, BindRole).toString());
    }
    if (mode == AddressMode::Dhcp)
        notes << LangText("lang_Flag_Dhcp");
    else if (mode == AddressMode::Static)
        notes << LangText("lang_Flag_Static");
    if (fresh)
        tips << LangText("lang_Watch_NewTip");
    row->setText(DevColNote, notes.join(QStringLiteral(", ")));

    const QStyle *style = QApplication::style();
    QIcon icon;
    // A duplicate takes the icon over an outside address. With neither mark the icon stays null,
    // which clears an icon left by an earlier paint.
    if (!sameMacs.isEmpty())
        icon = style->standardIcon(QStyle::SP_MessageBoxWarning);
    else if (outside)
        icon = style->standardIcon(QStyle::SP_MessageBoxInformation);
    row->setIcon(DevColIP, icon);

    const QString tip = tips.join(QStringLiteral("\n"));
    // Grey for a vanished row overrides every other colour in every column. Otherwise only the IP
    // and note columns get red or orange. The roles are cleared rather than left alone, so a mark
    // that has gone leaves no stale colour or background.
    for (int c = 0; c < DevColCount; ++c) {
        row->setToolTip(c, tip);
        if (lastSeen != 0)
            row->setForeground(c, VanishedColor());
        else if (c == DevColIP && !sameMacs.isEmpty())
            row->setForeground(c, DuplicateColor());
        else if (c == DevColIP && outside)
            row->setForeground(c, OutsideColor());
        else if (c == DevColNote && (!sameMacs.isEmpty() || outside))
            row->setForeground(c, !sameMacs.isEmpty() ? DuplicateColor() : OutsideColor());
        else
            row->setData(c, Qt::ForegroundRole, QVariant());
        if (fresh)
            row->setBackground(c, FreshColor());
        else
            row->setData(c, Qt::BackgroundRole, QVariant());
    }
}
