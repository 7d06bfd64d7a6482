// The device list's rows: model names, the sort order of each column and the filter rule.
#include "DeviceRows.h"

#include <Unit_Public.h>

#include <QTreeWidget>

namespace {
constexpr int ArrivalRole = Qt::UserRole + 1;
constexpr int SourceRole = Qt::UserRole + 2;

// The text with blanks, colons and hyphens left out, the ways a MAC is written.
QString BareMac(const QString &text) {
    QString bare;
    bare.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace() && c != u':' && c != u'-')
            bare.append(c);
    return bare;
}
} // namespace

int CompareNatural(const QString &a, const QString &b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            // Digit runs by value: leading zeros skipped, then the longer run is the greater,
            // then digit by digit (no overflow, however long the run).
            while (i < a.size() && a.at(i) == u'0')
                ++i;
            while (j < b.size() && b.at(j) == u'0')
                ++j;
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            for (; i < ei; ++i, ++j)
                if (a.at(i) != b.at(j))
                    return a.at(i) < b.at(j) ? -1 : 1;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded();
        const QChar cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool DevRowMatches(const QString &filter, const QString &ip, const QString &name,
                   const QString &mac) {
    const QString f = filter.trimmed();
    if (f.isEmpty())
        return true;
    if (ip.contains(f, Qt::CaseInsensitive) || name.contains(f, Qt::CaseInsensitive))
        return true;
    const QString bare = BareMac(f);
    return !bare.isEmpty() && BareMac(mac).contains(bare, Qt::CaseInsensitive);
}

TDevRow::TDevRow(const QStringList &texts, int arrival, const QString &sourceAddress)
    : QTreeWidgetItem(texts) {
    setData(DevColIP, ArrivalRole, arrival);
    setData(DevColIP, SourceRole, sourceAddress);
}

QString TDevRow::SourceAddress(const QTreeWidgetItem *row) {
    return row ? row->data(DevColIP, SourceRole).toString() : QString();
}

void TDevRow::SetSourceAddress(QTreeWidgetItem *row, const QString &sourceAddress) {
    if (row)
        row->setData(DevColIP, SourceRole, sourceAddress);
}

int TDevRow::Arrival(const QTreeWidgetItem *row) {
    const QVariant v = row ? row->data(DevColIP, ArrivalRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

// Rows that compare equal keep the order in which their devices answered.
bool TDevRow::operator<(const QTreeWidgetItem &other) const {
    const QTreeWidget *lv = treeWidget();
    const int column = lv ? lv->sortColumn() : DevColIP;
    const QString a = text(column);
    const QString b = other.text(column);
    int c = 0;
    if (column == DevColMAC || column == DevColModelName)
        c = a.compare(b, Qt::CaseInsensitive);
    else
        c = CompareNatural(a, b);
    if (c != 0)
        return c < 0;
    return Arrival(this) < Arrival(&other);
}
