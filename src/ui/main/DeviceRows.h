#pragma once
// The rows of the device list lv_Dev: which column holds what, the text of the model column,
// how each column sorts (addresses, versions and names by the numbers in them) and which rows a
// filter text keeps.

#include <Unit_Public.h>

#include <QString>
#include <QTreeWidgetItem>

// Columns 0..5 are the ones every command reads a row by; the visible model column comes after
// them so that those indexes stay as they are.
enum DevColumn {
    DevColIP = 0,
    DevColName = 1,
    DevColMAC = 2,
    DevColVersion = 3,
    DevColModel = 4,     // model code in decimal (hidden)
    DevColBindIndex = 5, // binding index in decimal (hidden)
    DevColModelName = 6, // "Z1", "Z2", "Z3"
    DevColNote = 7,      // what the flags and the watch say of the device (DeviceRowMarks.h)
    DevColCount = 8
};

// Compares two texts with runs of digits taken by their value and letters without regard to
// case: 10.0.0.9 before 10.0.0.10, version 999 before 4017, "dev2" before "dev10".
// Negative, zero or positive like QString::compare.
int CompareNatural(const QString &a, const QString &b);

// Whether a device row passes the filter text: the text (blanks around it ignored) is found,
// without regard to case, in the IP or the name, or, with blanks, colons and hyphens left out
// of both, in the MAC. An empty filter passes every row.
bool DevRowMatches(const QString &filter, const QString &ip, const QString &name,
                   const QString &mac);

// One device row. Remembers its place in the order the search replies arrived (the index of
// its reply among the search replies), which sorting the list does not change.
class TDevRow : public QTreeWidgetItem {
public:
    TDevRow(const QStringList &texts, int arrival, const QString &sourceAddress = QString());
    // The arrival index of any row of the list; -1 for a row made otherwise.
    static int Arrival(const QTreeWidgetItem *row);
    // The address the row's device answers from (its search reply's peer); empty when unknown.
    static QString SourceAddress(const QTreeWidgetItem *row);
    static void SetSourceAddress(QTreeWidgetItem *row, const QString &sourceAddress);
    bool operator<(const QTreeWidgetItem &other) const override;
};
