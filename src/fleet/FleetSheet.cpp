/*
 * Reads a CSV fleet sheet into rows keyed by MAC, checks it, and exports devices back into the
 * same layout. ReadFleetSheet decodes the bytes and parses the records. It then sorts the header
 * into MAC, credential, flag and field columns, checks each data row's MAC and every non-empty
 * field cell, and finally checks the static addresses the rows give one another. RowStaticAddress
 * serves both that sheet-only check and CheckStaticAddresses, which repeats the clash check once
 * the devices have been read and fills a row's empty cells from its device. Export writes the MAC
 * column, every field any device carries, then the flag columns that reading skips.
 */
#include "FleetSheet.h"

#include "FleetCsv.h"

#include <QHash>
#include <QSet>

namespace {

// The fields that decide a row's static address: a nonzero base.AddrType with base.StaticIP, or
// z1.ModuleIP for a Z1 device.
const QString AddrTypeField = QStringLiteral("base.AddrType");
const QString StaticIpField = QStringLiteral("base.StaticIP");
const QString ModuleIpField = QStringLiteral("z1.ModuleIP");

// The cell of a row whose column names `fullName`; empty when the row leaves it.
QString cellOf(const SheetRow &row, const QString &fullName) {
    // A column may name several candidate fields (a short key), so the first cell whose candidates
    // include fullName wins.
    for (const auto &cell : row.cells)
        if (FieldCandidates(cell.first).contains(fullName))
            return cell.second;
    return QString();
}

// An address in one spelling ("010.0.0.1" and "10.0.0.1" are one address); other texts as
// they are (the cell check reports them).
QString addressKey(const QString &text) {
    const QStringList parts = text.trimmed().split('.');
    if (parts.size() != 4)
        return text.trimmed();
    QStringList out;
    for (const QString &p : parts) {
        bool ok = false;
        const int v = p.trimmed().toInt(&ok);
        if (!ok || v < 0 || v > 255)
            return text.trimmed();
        out << QString::number(v);
    }
    return out.join('.');
}

// Any whole number other than zero counts as static, so "2" is true, while "0", an empty cell or
// non-numeric text are false.
bool isStaticType(const QString &text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok && v != 0;
}

// otherRow stays 0 when the problem has no earlier row to name.
SheetProblem problem(int row, const QString &column, const QString &value, const QString &why,
                     int otherRow = 0) {
    SheetProblem p;
    p.row = row;
    p.otherRow = otherRow;
    p.column = column;
    p.value = value;
    p.why = why;
    return p;
}

// The header's problems; `fieldColumns` gets the index of every field column.
void checkHeader(const QStringList &header, const QList<QStringList> &data,
                 QList<SheetProblem> &problems, int &macColumn, int &userColumn,
                 int &passwordColumn, QList<int> &fieldColumns) {
    // Names are compared after trimming, so " MAC" and "MAC" count as the same column appearing
    // twice.
    QSet<QString> seen;
    for (int c = 0; c < header.size(); ++c) {
        const QString name = header.at(c).trimmed();
        if (name.isEmpty()) {
            // A spreadsheet's trailing empty column is harmless; one with values is not.
            for (int r = 0; r < data.size(); ++r)
                if (c < data.at(r).size() && !data.at(r).at(c).trimmed().isEmpty()) {
                    // A nameless column is named by its 1-based position (the third column is
                    // "#3") and is reported once, however many rows fill it.
                    problems << problem(0, QStringLiteral("#%1").arg(c + 1), QString(),
                                        QStringLiteral("a column without a name holds values"));
                    break;
                }
            continue;
        }
        // The repeated column is ignored, so its first occurrence keeps whatever role it had.
        if (seen.contains(name)) {
            problems << problem(0, name, QString(), QStringLiteral("the column appears twice"));
            continue;
        }
        seen.insert(name);
        // MAC, UserName and Password must match exactly and case-sensitively, unlike flag columns,
        // which match in any case.
        if (name == SheetMacColumn)
            macColumn = c;
        else if (name == SheetUserColumn)
            userColumn = c;
        else if (name == SheetPasswordColumn)
            passwordColumn = c;
        else if (IsSheetFlagColumn(name))
            continue; // what a search told about the device: read, never applied
        else if (FieldCandidates(name).isEmpty())
            problems << problem(0, name, QString(), QStringLiteral("unknown column"));
        else
            fieldColumns << c;
    }
    // Without a MAC column, macColumn stays -1 and the rows get no MAC check at all.
    if (macColumn < 0)
        problems << problem(0, SheetMacColumn, QString(), QStringLiteral("the column is missing"));
}

// Why no field the column may name takes the text; empty when one does.
QString cellProblem(const QString &column, const QString &text) {
    // The first candidate field that accepts the text clears the cell; otherwise the reason given
    // by the first candidate is the one reported.
    QString first;
    for (const QString &name : FieldCandidates(column)) {
        const QString why = FieldTextProblem(name, text);
        if (why.isEmpty())
            return QString();
        if (first.isEmpty())
            first = why;
    }
    // A value a device may hold as read is left to the check against that device: a row that
    // repeats it changes nothing.
    for (const QString &name : FieldCandidates(column))
        if (FieldTextHoldable(name, text))
            return QString();
    return first;
}

// Uses only the rows' own cells, with no device values. The first row to give an address holds it,
// and each later row giving the same address is reported with that row as otherRow.
void checkSheetAddresses(const FleetSheet &sheet, QList<SheetProblem> &problems) {
    QHash<QString, int> given; // address -> row
    for (const SheetRow &row : sheet.rows) {
        const QString address = RowStaticAddress(row, nullptr);
        if (address.isEmpty())
            continue;
        if (given.contains(address))
            problems << problem(row.number, StaticIpField, address,
                                QStringLiteral("another row gives the same static address"),
                                given.value(address));
        else
            given.insert(address, row.number);
    }
}

} // namespace

QString SheetProblem::Text() const {
    QStringList parts;
    if (row > 0 && otherRow > 0)
        parts << QStringLiteral("rows %1 and %2").arg(otherRow).arg(row);
    else if (row > 0)
        parts << QStringLiteral("row %1").arg(row);
    else
        parts << QStringLiteral("header");
    if (!column.isEmpty())
        parts << QStringLiteral("column %1").arg(column);
    if (!value.isEmpty())
        parts << QStringLiteral("value \"%1\"").arg(value);
    return parts.join(QStringLiteral(", ")) + QStringLiteral(": ") + why;
}

QList<SheetProblem> ReadFleetSheet(const QByteArray &bytes, FleetSheet &sheet) {
    // The sheet is reset first, so after an early return it holds nothing left over from an
    // earlier read.
    sheet = FleetSheet();
    QList<SheetProblem> problems;
    QString text, error;
    // A decoding or parse failure returns that single problem and stops; no other check runs.
    if (!DecodeSheetBytes(bytes, text, error))
        return {problem(0, QString(), QString(), error)};
    QList<QStringList> records;
    int errorRecord = 0;
    if (!ParseCsv(text, records, error, errorRecord))
        return {problem(errorRecord - 1, QString(), QString(), error)};
    if (records.isEmpty())
        return {problem(0, QString(), QString(), QStringLiteral("the sheet has no header"))};

    sheet.columns = records.first();
    const QList<QStringList> data = records.mid(1);
    int macColumn = -1, userColumn = -1, passwordColumn = -1;
    QList<int> fieldColumns;
    checkHeader(sheet.columns, data, problems, macColumn, userColumn, passwordColumn, fieldColumns);

    QHash<QByteArray, int> macRows;
    for (int r = 0; r < data.size(); ++r) {
        const QStringList &cells = data.at(r);
        // The number is fixed before blank rows are skipped, so later rows keep numbers that match
        // their place in the file.
        const int number = r + 1;
        bool blank = true;
        for (const QString &c : cells)
            blank = blank && c.trimmed().isEmpty();
        if (blank)
            continue; // an empty line or a spreadsheet's empty row
        // A row shorter than the header is accepted, and its missing cells read as empty through
        // cell(). A longer row is reported and left out of the sheet.
        if (cells.size() > sheet.columns.size()) {
            problems << problem(number, QString(), QString(),
                                QStringLiteral("the row has %1 cells, the header %2 columns")
                                    .arg(cells.size())
                                    .arg(sheet.columns.size()));
            continue;
        }
        // With an absent UserName or Password column the index is -1, which gives empty
        // credentials.
        const auto cell = [&](int c) {
            return c >= 0 && c < cells.size() ? cells.at(c) : QString();
        };
        SheetRow row;
        row.number = number;
        if (macColumn >= 0) {
            const QString macText = cell(macColumn);
            row.mac = MacDigitsOf(macText);
            // A bad or repeated MAC is reported, but the row is still added. Only the first row
            // with a given MAC is kept in macRows, so it is named as otherRow for every repeat.
            if (row.mac.isEmpty())
                problems << problem(number, SheetMacColumn, macText,
                                    QStringLiteral("must be a MAC address of twelve hex digits"));
            else if (macRows.contains(row.mac))
                problems << problem(number, SheetMacColumn, macText,
                                    QStringLiteral("the MAC appears in two rows"),
                                    macRows.value(row.mac));
            else
                macRows.insert(row.mac, number);
        }
        row.user = cell(userColumn);
        row.password = cell(passwordColumn);
        for (const int c : std::as_const(fieldColumns)) {
            const QString value = cell(c);
            // A whitespace-only cell leaves the field as the device has it and is not stored in
            // the row.
            if (value.trimmed().isEmpty())
                continue;
            const QString column = sheet.columns.at(c).trimmed();
            // A cell that fails is still appended; the problem list, not the row, marks it as bad.
            const QString why = cellProblem(column, value);
            if (!why.isEmpty())
                problems << problem(number, column, value, why);
            row.cells.append({column, value});
        }
        sheet.rows << row;
    }
    // Runs after every row has been read, so the later row of a clash is the one reported.
    checkSheetAddresses(sheet, problems);
    return problems;
}

// For a Z1 device, the address is the row's z1.ModuleIP cell, or else the device's value.
// Otherwise a nonzero address type and an address are both needed, each taken from its cell or,
// with a device, from the device. Example: a type cell of "0" gives an empty result whatever the
// address cell holds.
QString RowStaticAddress(const SheetRow &row, const DeviceReadout *device) {
    if (device && device->z1Form) {
        QString ip = cellOf(row, ModuleIpField);
        if (ip.trimmed().isEmpty())
            ip = FieldText(*device, ModuleIpField);
        return ip.trimmed().isEmpty() ? QString() : addressKey(ip);
    }
    QString type = cellOf(row, AddrTypeField);
    QString ip = cellOf(row, StaticIpField);
    if (device) {
        if (type.trimmed().isEmpty())
            type = FieldText(*device, AddrTypeField);
        if (ip.trimmed().isEmpty())
            ip = FieldText(*device, StaticIpField);
    } else if (type.trimmed().isEmpty() && ip.trimmed().isEmpty()) {
        // A Z1 row: its module address is static.
        const QString module = cellOf(row, ModuleIpField);
        return module.trimmed().isEmpty() ? QString() : addressKey(module);
    }
    if (!isStaticType(type) || ip.trimmed().isEmpty())
        return QString();
    return addressKey(ip);
}

QList<SheetProblem> CheckStaticAddresses(const FleetSheet &sheet,
                                         const QList<DeviceReadout> &devices) {
    // Both maps are keyed by MAC digits, so a device's MAC in any spelling matches its row.
    QHash<QByteArray, const DeviceReadout *> byMac;
    for (const DeviceReadout &d : devices)
        byMac.insert(MacDigitsOf(d.mac), &d);
    QSet<QByteArray> listed;
    for (const SheetRow &row : sheet.rows)
        listed.insert(row.mac);

    struct Holder {
        int row = 0; // 0: a device the sheet does not list
        QString mac;
        bool changes = false; // the row moves its device to this address
    };
    QHash<QString, Holder> holders;
    QList<SheetProblem> problems;
    // An empty row, so RowStaticAddress(none, d) gives the device's present static address.
    const SheetRow none;
    // First pass: unlisted devices hold their present addresses. Of several unlisted devices
    // sharing one address only the first is kept, so they never clash with one another.
    for (const DeviceReadout &d : devices) {
        if (listed.contains(MacDigitsOf(d.mac)))
            continue;
        const QString address = RowStaticAddress(none, &d);
        if (!address.isEmpty() && !holders.contains(address))
            holders.insert(address, Holder{0, d.mac, false});
    }
    // Second pass, in row order: the first row to claim an address holds it, and a reported clash
    // leaves the holder unchanged.
    for (const SheetRow &row : sheet.rows) {
        const DeviceReadout *d = byMac.value(row.mac);
        if (!d)
            continue;
        const QString address = RowStaticAddress(row, d);
        if (address.isEmpty())
            continue;
        // True when the row leaves its device at an address other than its present static one,
        // including when the device has none now.
        const bool changes = address != RowStaticAddress(none, d);
        const auto it = holders.constFind(address);
        if (it == holders.constEnd()) {
            holders.insert(address, Holder{row.number, d->mac, changes});
            continue;
        }
        // Devices that already share an address (factory-new ones) may keep it; a row may not
        // move a device onto an address another device holds or is given.
        if (!changes && !it->changes)
            continue;
        // A holder row of 0 marks an unlisted device, so the message names that device's MAC
        // instead of a row.
        if (it->row > 0)
            problems << problem(row.number, StaticIpField, address,
                                QStringLiteral("another row gives the same static address"),
                                it->row);
        else
            problems << problem(row.number, StaticIpField, address,
                                QStringLiteral("device %1, not in the sheet, holds this static "
                                               "address")
                                    .arg(it->mac));
    }
    return problems;
}

QList<QStringList> ExportSheetRecords(const QList<DeviceReadout> &devices) {
    // The device's own credentials stay on the device: no file the tool writes holds them.
    static const QStringList Withheld{QStringLiteral("base.UserName"),
                                      QStringLiteral("base.Password")};
    // Each device's field names are computed once and used both to choose the columns and to fill
    // each cell.
    QList<QStringList> names; // per device
    for (const DeviceReadout &d : devices)
        names << ReadoutFieldNames(d);
    // Table order, each field once, where any device carries it.
    QStringList all;
    // Columns follow AllFieldNames order, not device order, and a field gets a column if any one
    // device carries it.
    for (const QString &name : AllFieldNames())
        if (!Withheld.contains(name))
            for (const QStringList &n : std::as_const(names))
                if (n.contains(name)) {
                    all << name;
                    break;
                }
    // The flag columns come after the fields, so the field columns stay where they were.
    const QList<DeviceFlags> flags = DecideDeviceFlags(FlagSubjectsOf(devices));
    QList<QStringList> records;
    records << (QStringList{SheetMacColumn} + all + SheetFlagColumns());
    for (int i = 0; i < devices.size(); ++i) {
        const DeviceReadout &d = devices.at(i);
        QStringList record{d.mac};
        for (const QString &name : std::as_const(all))
            record << (names.at(i).contains(name) ? FieldText(d, name) : QString());
        const DeviceFlags &f = flags.at(i);
        // The three flag cells in SheetFlagColumns order: the other MACs joined by single spaces,
        // "yes" or empty, then the address mode word.
        record << f.sameAddressMacs.join(u' ')
               << (f.outsideSubnet ? QStringLiteral("yes") : QString()) << AddressModeWord(f.mode);
        records << record;
    }
    return records;
}

QStringList SheetFlagColumns() {
    return {QStringLiteral("flag.DuplicateAddress"), QStringLiteral("flag.OutsideSubnet"),
            QStringLiteral("flag.AddressMode")};
}

// The name is trimmed and compared in any case, so " FLAG.outsidesubnet" is skipped as well.
bool IsSheetFlagColumn(const QString &name) {
    return SheetFlagColumns().contains(name.trimmed(), Qt::CaseInsensitive);
}

QByteArray ExportSheet(const QList<DeviceReadout> &devices) {
    return WriteCsv(ExportSheetRecords(devices));
}
