// Fleet sheets as files: the CSV form, export and read back, and every refusal naming its row
// and column.

#include "FleetFixtures.h"

#include <FleetCsv.h>
#include <FleetPlan.h>
#include <FleetSheet.h>

#include <QtTest>

namespace {

using Records = QList<QStringList>;

// Strips the three UTF-8 byte-order-mark bytes only when they are there, so text with or without a
// BOM comes out the same.
QByteArray withoutBom(const QByteArray &b) {
    return b.startsWith("\xEF\xBB\xBF") ? b.mid(3) : b;
}

// "row/otherRow/column/value" of each problem, in order.
QStringList brief(const QList<SheetProblem> &problems) {
    // The arg chain fills %1 to %4 in order. An empty column or value leaves nothing between its
    // slashes, as in "0/0/MAC/".
    QStringList out;
    for (const SheetProblem &p : problems)
        out << QStringLiteral("%1/%2/%3/%4").arg(p.row).arg(p.otherRow).arg(p.column, p.value);
    return out;
}

// Joins each problem's own text, one per line, for failure messages.
QString texts(const QList<SheetProblem> &problems) {
    QStringList out;
    for (const SheetProblem &p : problems)
        out << p.Text();
    return out.join('\n');
}

} // namespace

class tst_fleetsheet : public QObject {
    Q_OBJECT
private slots:
    void csvRecords_data();
    void csvRecords();
    void exportForm();
    void exportFlags();
    void roundTrip_data();
    void roundTrip();
    void refusals_data();
    void refusals();
    void credentialsAndShortKeys();
    void addressesAgainstDevices_data();
    void addressesAgainstDevices();
};

void tst_fleetsheet::csvRecords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Records>("records");
    // Otherwise this is the 1-based number of the record where the parse fails.
    QTest::addColumn<int>("errorRecord"); // 0: parses
    QTest::newRow("LF") << "a,b\n1,2\n" << Records{{"a", "b"}, {"1", "2"}} << 0;
    QTest::newRow("CR LF, no final break") << "a,b\r\n1,2" << Records{{"a", "b"}, {"1", "2"}} << 0;
    QTest::newRow("empty fields") << ",x,\n" << Records{{"", "x", ""}} << 0;
    QTest::newRow("quoted comma and doubled quotes") << "\"a,b\",\"say \"\"hi\"\"\"\n"
                                                     << Records{{"a,b", "say \"hi\""}} << 0;
    QTest::newRow("line breaks inside quotes") << "\"l1\nl2\",\"c1\r\nc2\"\r\nz\n"
                                               << Records{{"l1\nl2", "c1\r\nc2"}, {"z"}} << 0;
    QTest::newRow("empty quoted field") << "\"\",a\n" << Records{{"", "a"}} << 0;
    // A blank line becomes a record with one empty field; it is not skipped.
    QTest::newRow("blank line kept as a record") << "a\n\nb\n" << Records{{"a"}, {""}, {"b"}} << 0;
    QTest::newRow("quote inside an unquoted field is text") << "a\"b\n" << Records{{"a\"b"}} << 0;
    // The quote opens in record 3 and swallows "x" as well, yet the error names record 3, where
    // the quote began.
    QTest::newRow("unclosed quote names its record") << "a\nb\n\"open,\nx\n" << Records{} << 3;
    // A closing quote followed by more text fails in record 2, its own record.
    QTest::newRow("text after a closing quote") << "a\n\"q\"x,1\n" << Records{} << 2;
}

// Checks the records from a good parse and then writes them back out. On a failed parse it checks
// the record number and that an error text is set.
void tst_fleetsheet::csvRecords() {
    QFETCH(QString, text);
    QFETCH(Records, records);
    QFETCH(int, errorRecord);
    Records got;
    QString error;
    int record = 0;
    const bool ok = ParseCsv(text, got, error, record);
    QCOMPARE(ok, errorRecord == 0);
    if (ok) {
        QCOMPARE(got, records);
        // What the writer makes of them reads back the same.
        Records again;
        // WriteCsv's bytes may start with a BOM, so it is removed before parsing them as UTF-8.
        QVERIFY(ParseCsv(QString::fromUtf8(withoutBom(WriteCsv(got))), again, error, record));
        QCOMPARE(again, records);
    } else {
        QCOMPARE(record, errorRecord);
        QVERIFY(!error.isEmpty());
    }
}

// Export: UTF-8 with BOM, CR LF, a MAC column, full field names in table order, no device
// credentials; a Z1 row carries its block's fields only.
void tst_fleetsheet::exportForm() {
    // Three devices and a header give four records.
    const QByteArray bytes = ExportSheet({FixtureZ2(), FixtureZ3(), FixtureZ1()});
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    // Every LF must have a CR just before it. The BOM makes the first LF's index at least 3, so i
    // - 1 is always inside the array.
    for (int i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1))
        QVERIFY2(bytes.at(i - 1) == '\r', "a bare LF");
    Records records;
    QString error;
    int record = 0;
    QVERIFY(ParseCsv(QString::fromUtf8(withoutBom(bytes)), records, error, record));
    QCOMPARE(records.size(), 4);
    const QStringList header = records.first();
    QCOMPARE(header.first(), QStringLiteral("MAC"));
    QVERIFY(!header.contains("base.UserName"));
    QVERIFY(!header.contains("base.Password"));
    // This is checked on the raw bytes, so the text is absent from every cell and not only from
    // the header.
    QVERIFY(!bytes.contains("vexol"));
    // Every column after MAC uses the "section.field" form.
    for (const QString &c : header.mid(1))
        QVERIFY2(c.contains('.'), qPrintable(c));
    QVERIFY(header.indexOf("base.ModName") < header.indexOf("port.BaudRate"));
    QVERIFY(header.indexOf("port.UARTLength") > 0); // a Z3 field
    QVERIFY(header.indexOf("cloud.DeviceID") > 0);  // a Z2 field
    QVERIFY(header.indexOf("z1.DePort") > header.indexOf("modbus.PollTime"));
    const QStringList z1 = records.at(3);
    // The MAC cell keeps the spaced form, for example "02 4E 36 00 00 04".
    QCOMPARE(z1.at(0), QStringLiteral("02 4E 36 00 00 04"));
    QCOMPARE(z1.at(header.indexOf("z1.DePort")), QStringLiteral("8000"));
    // Fields a device does not have are left empty in its row: the Z1 has no base.ModName and the
    // Z3 has no cloud.DeviceID.
    QCOMPARE(z1.at(header.indexOf("base.ModName")), QString());
    QCOMPARE(records.at(2).at(header.indexOf("cloud.DeviceID")), QString()); // Z3: no cloud
    QCOMPARE(records.at(1).at(header.indexOf("base.ModName")), QStringLiteral("车间一号"));
    // The flag columns close the header; the fields before them are the ones they always were.
    QCOMPARE(header.mid(header.size() - 3), SheetFlagColumns());
    QCOMPARE(header.mid(0, header.size() - 3),
             ExportSheetRecords({FixtureZ2(), FixtureZ3(), FixtureZ1()})
                 .first()
                 .mid(0, header.size() - 3));
}

// Two devices sharing an address and one outside its binding's subnet: the flag columns say so
// and the sheet still reads back with no problem and no flag among its cells.
void tst_fleetsheet::exportFlags() {
    // a and b come from the same Z2 fixture with only the MAC changed. b is switched to DHCP, yet
    // both are still flagged, so this flag does not depend on the address type.
    DeviceReadout a = FixtureZ2(QStringLiteral("02 4E 36 00 00 01"));
    DeviceReadout b = FixtureZ2(QStringLiteral("02 4E 36 00 00 02"));
    b.base.AddrType = 0;
    DeviceReadout c = FixtureZ3();
    c.ip = QStringLiteral("192.168.0.7");
    c.base.StaticIP = "192.168.0.7";
    for (DeviceReadout *d : {&a, &b, &c}) {
        d->bindAddress = QStringLiteral("10.0.0.100");
        d->bindPrefix = 24;
    }
    const Records records = ExportSheetRecords({a, b, c});
    const QStringList header = records.first();
    const int dup = header.indexOf("flag.DuplicateAddress");
    const int outside = header.indexOf("flag.OutsideSubnet");
    const int mode = header.indexOf("flag.AddressMode");
    QVERIFY(dup > header.indexOf("modbus.PollTime"));
    // Each duplicate flag holds the other device's MAC: a's row names b and b's row names a.
    QCOMPARE(records.at(1).at(dup), b.mac);
    QCOMPARE(records.at(2).at(dup), a.mac);
    QCOMPARE(records.at(3).at(dup), QString());
    QCOMPARE(records.at(1).at(outside), QString());
    QCOMPARE(records.at(3).at(outside), QStringLiteral("yes"));
    QCOMPARE(records.at(1).at(mode), QStringLiteral("static"));
    // b's address type 0 is shown as "DHCP".
    QCOMPARE(records.at(2).at(mode), QStringLiteral("DHCP"));

    FleetSheet sheet;
    // Reading the export back accepts the flag columns and drops them, so no row carries a flag
    // cell.
    const QList<SheetProblem> problems = ReadFleetSheet(ExportSheet({a, b, c}), sheet);
    QVERIFY2(problems.isEmpty(), qPrintable(texts(problems)));
    QCOMPARE(sheet.rows.size(), 3);
    for (const SheetRow &row : std::as_const(sheet.rows))
        for (const auto &cell : row.cells)
            QVERIFY2(!IsSheetFlagColumn(cell.first), qPrintable(cell.first));
}

void tst_fleetsheet::roundTrip_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("as exported (BOM, CR LF)") << "bom";
    QTest::newRow("no BOM") << "plain";
    QTest::newRow("LF line ends") << "lf";
    QTest::newRow("GBK, as a Chinese spreadsheet saves") << "gbk";
}

// Export, then read: no problem, every cell the device's value, every row unchanged.
void tst_fleetsheet::roundTrip() {
    QFETCH(QString, form);
    const QList<DeviceReadout> devices{FixtureZ2(), FixtureZ3(), FixtureZ1()};
    // "bom" keeps the bytes as exported. The other forms remove the BOM, then either turn every CR
    // LF into LF or re-encode the text as GBK.
    QByteArray bytes = ExportSheet(devices);
    if (form != "bom")
        bytes = withoutBom(bytes);
    if (form == "lf")
        bytes.replace("\r\n", "\n"); // the header cell's own CR LF becomes LF too
    if (form == "gbk")
        bytes = UnicodeToGbk(QString::fromUtf8(bytes));
    // Checks that the name really is in GBK bytes, so the reader has to recognise that encoding
    // instead of reading it as UTF-8.
    if (form == "gbk")
        QVERIFY(bytes.contains(UnicodeToGbk(QStringLiteral("车间一号"))));

    FleetSheet sheet;
    const QList<SheetProblem> problems = ReadFleetSheet(bytes, sheet);
    QVERIFY2(problems.isEmpty(), qPrintable(texts(problems)));
    QCOMPARE(sheet.rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const SheetRow &row = sheet.rows.at(i);
        // Row numbers count data rows from 1, not counting the header.
        QCOMPARE(row.number, i + 1);
        QCOMPARE(row.mac, MacDigitsOf(devices.at(i).mac));
        QVERIFY(!row.cells.isEmpty());
        for (const auto &cell : row.cells) {
            // Every cell must equal the device's own field text, except that under "lf" the HTTPD
            // header's CR LF has become LF.
            QString expected = FieldText(devices.at(i), cell.first);
            if (form == "lf")
                expected.replace("\r\n", "\n");
            QCOMPARE(cell.second, expected);
        }
        if (form == "lf")
            continue; // the HTTPD header lost its CR: a real change
        // A sheet read back from an export must plan no change and no write block for its device.
        const RowPlan plan = PlanRow(devices.at(i), row);
        QVERIFY2(plan.Unchanged(), qPrintable(plan.errors.join('\n')));
        QVERIFY(plan.blocks.isEmpty());
    }
    // The Z2 row's first cell is base.FlagBit1, a printed-only field. PlanRow accepts it because
    // its value is the one read.
    QCOMPARE(sheet.rows.at(0).cells.first().first, QStringLiteral("base.FlagBit1"));
}

void tst_fleetsheet::refusals_data() {
    QTest::addColumn<QString>("text");
    // Row 0 marks a header or file problem. otherRow names the earlier row in a clash and is 0
    // otherwise.
    QTest::addColumn<QStringList>("problems"); // row/otherRow/column/value
    QTest::addColumn<QString>("why");          // in the first problem's text
    const QString a = "024E36000001", b = "024E36000002", c = "024E36000003";
    QTest::newRow("no MAC column") << "base.ModName\nx\n" << QStringList{"0/0/MAC/"} << "missing";
    QTest::newRow("unknown columns")
        << "MAC,base.Nope,Colour,device.IP\n" + a + ",1,2,3\n"
        << QStringList{"0/0/base.Nope/", "0/0/Colour/", "0/0/device.IP/"} << "unknown column";
    QTest::newRow("column twice") << "MAC,base.ModName,base.ModName\n" + a + ",x,y\n"
                                  << QStringList{"0/0/base.ModName/"} << "twice";
    // A nameless column is named by its 1-based position, "#2".
    QTest::newRow("nameless column with values") << "MAC,,base.ModName\n" + a + ",v,x\n"
                                                 << QStringList{"0/0/#2/"} << "without a name";
    QTest::newRow("nameless empty column is harmless") << "MAC,base.ModName,\n" + a + ",x,\n"
                                                       << QStringList{} << "";
    // The rows are a (1), "12345" (2), a blank line (3) and b (4). Only row 2 is reported; the
    // blank row is not.
    QTest::newRow("bad MAC") << "MAC\n" + a + "\n12345\n\n" + b + "\n"
                             << QStringList{"2/0/MAC/12345"} << "twelve hex digits";
    // The colon-separated lower-case spelling matches a once normalised, so row 3 is reported
    // against row 1.
    QTest::newRow("duplicate MAC in another spelling")
        << "MAC\n" + a + "\n" + b + "\n02:4e:36:00:00:01\n"
        << QStringList{"3/1/MAC/02:4e:36:00:00:01"} << "two rows";
    // Both blank forms, "" and ",", still take row numbers 1 and 2, so the two a rows are 3 and 4.
    QTest::newRow("blank rows keep the numbering") << "MAC\n\n,\n" + a + "\n" + a + "\n"
                                                   << QStringList{"4/3/MAC/" + a} << "rows 3 and 4";
    // The extra cell is reported at row 1 with no column or value.
    QTest::newRow("more cells than columns") << "MAC\n" + a + ",x\n"
                                             << QStringList{"1/0//"} << "2 cells";
    QTest::newRow("same static address, spelt two ways")
        << "MAC,base.AddrType,base.StaticIP\n" + a + ",1,10.0.0.5\n" + b + ",0,10.0.0.5\n" + c +
               ",1,10.0.0.005\n"
        << QStringList{"3/1/base.StaticIP/10.0.0.5"} << "same static address";
    // The clash is reported under the full name base.StaticIP even though the columns use short
    // names.
    QTest::newRow("same static address, short names")
        << "MAC,AddrType,StaticIP\n" + a + ",1,10.0.0.5\n" + b + ",1,10.0.0.5\n"
        << QStringList{"2/1/base.StaticIP/10.0.0.5"} << "rows 1 and 2";
    // Only rows of static type are compared. An empty type cell on a sheet alone, with no device,
    // counts as neither static nor DHCP.
    QTest::newRow("same address, one DHCP, one unknown type: no clash")
        << "MAC,AddrType,StaticIP\n" + a + ",1,10.0.0.5\n" + b + ",0,10.0.0.5\n" + c +
               ",,10.0.0.5\n"
        << QStringList{} << "";
    // A Z1 module address clash is reported under base.StaticIP, the same column the other clashes
    // use.
    QTest::newRow("same Z1 module address")
        << "MAC,z1.ModuleIP\n" + a + ",10.0.0.8\n" + b + ",10.0.0.8\n"
        << QStringList{"2/1/base.StaticIP/10.0.0.8"} << "same static address";
    // Flag columns are matched without regard to case and then ignored.
    QTest::newRow("exported flag columns are read and skipped, in any case")
        << "MAC,base.ModName,flag.DuplicateAddress,FLAG.OUTSIDESUBNET,flag.AddressMode\n" + a +
               ",x," + b + ",yes,static\n"
        << QStringList{} << "";
    // A "flag." column that export never writes is unknown like any other column.
    QTest::newRow("a flag column export does not write is unknown")
        << "MAC,flag.Colour\n" + a + ",red\n"
        << QStringList{"0/0/flag.Colour/"} << "unknown column";
    QTest::newRow("bad address cell")
        << "MAC,base.StaticIP\n" + a + ",300.1.1.1\n"
        << QStringList{"1/0/base.StaticIP/300.1.1.1"} << "dotted IPv4";
    QTest::newRow("port out of range, short name")
        << "MAC,LocalPort\n" + a + ",70000\n"
        << QStringList{"1/0/LocalPort/70000"} << "from 0 to 65535";
    QTest::newRow("not a Boolean") << "MAC,port.MacReg\n" + a + ",maybe\n"
                                   << QStringList{"1/0/port.MacReg/maybe"} << "true or false";
    QTest::newRow("name longer than any device holds")
        << "MAC,base.ModName\n" + a + ",abcdefghijklmnopq\n"
        << QStringList{"1/0/base.ModName/abcdefghijklmnopq"} << "at most";
    // The problems come header first, then in row order: the unknown column, the bad baud value in
    // row 1, row 2 repeating row 1's MAC, and the bad MAC in row 3. The empty cells under
    // base.Nope add nothing.
    QTest::newRow("every problem at once")
        << "MAC,base.Nope,port.BaudRate\n" + a + ",,x\n" + a + ",,9600\nzz,,9600\n"
        << QStringList{"0/0/base.Nope/", "1/0/port.BaudRate/x", "2/1/MAC/" + a, "3/0/MAC/zz"}
        << "unknown column";
    QTest::newRow("unclosed quote") << "MAC,base.ModName\n" + a + ",\"x\n"
                                    << QStringList{"1/0//"} << "not closed";
    // Every line break is replaced by a zero byte, and the whole file is refused as a file-level
    // problem at row 0.
    QTest::newRow("zero byte") << QString("MAC\n" + a + "\n").replace('\n', QChar(0))
                               << QStringList{"0/0//"} << "zero bytes";
    QTest::newRow("empty file") << "" << QStringList{"0/0//"} << "no header";
}

// Compares the full problem list. When there is at least one problem, the first one's text must
// contain the "why" text.
void tst_fleetsheet::refusals() {
    QFETCH(QString, text);
    QFETCH(QStringList, problems);
    QFETCH(QString, why);
    FleetSheet sheet;
    const QList<SheetProblem> got = ReadFleetSheet(text.toUtf8(), sheet);
    QCOMPARE(brief(got), problems);
    if (!got.isEmpty())
        QVERIFY2(got.first().Text().contains(why), qPrintable(got.first().Text()));
}

// UserName and Password are the row's credentials, never cells; short field names stay as
// written and resolve per device.
void tst_fleetsheet::credentialsAndShortKeys() {
    const QByteArray text = "MAC,UserName,Password,BaudRate,base.Password\n"
                            "02 4E 36 00 00 01,admin,secret,9600,newpw\n"
                            "02-4E-36-00-00-04,,,9600,\n";
    FleetSheet sheet;
    const QList<SheetProblem> problems = ReadFleetSheet(text, sheet);
    QVERIFY2(problems.isEmpty(), qPrintable(texts(problems)));
    QCOMPARE(sheet.rows.size(), 2);
    // UserName and Password fill the row's user and password and are removed from its cells.
    // base.Password stays a cell, as a field to write, and BaudRate keeps the short name as
    // written.
    const SheetRow &z2 = sheet.rows.at(0);
    QCOMPARE(z2.user, QStringLiteral("admin"));
    QCOMPARE(z2.password, QStringLiteral("secret"));
    QCOMPARE(z2.cells,
             (QList<QPair<QString, QString>>{{"BaudRate", "9600"}, {"base.Password", "newpw"}}));
    // BaudRate names port.BaudRate on a Z2 and z1.BaudRate on a Z1.
    const RowPlan onZ2 = PlanRow(FixtureZ2(), z2);
    QVERIFY2(onZ2.errors.isEmpty(), qPrintable(onZ2.errors.join('\n')));
    // The diffs come in field-table order, base before port, not in the sheet's column order.
    QCOMPARE(onZ2.diffs.first().field, QStringLiteral("base.Password"));
    QCOMPARE(onZ2.diffs.last().field, QStringLiteral("port.BaudRate"));
    const RowPlan onZ1 = PlanRow(FixtureZ1(), sheet.rows.at(1));
    // On the Z1, BaudRate resolves to its z1 field, which already holds 9600.
    QCOMPARE(onZ1.diffs.size(), 0); // 9600 is what it has
    QCOMPARE(sheet.rows.at(1).user, QString());
}

void tst_fleetsheet::addressesAgainstDevices_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("why");
    // Devices: A and B both static at 10.0.0.7 (factory-new), C static at 10.0.0.9 and not in
    // every sheet, D on DHCP with 10.0.0.20 in its static field.
    QTest::newRow("factory-new devices keep their shared address")
        << "MAC,base.ModName\n"
           "024E360000A1,n1\n024E360000B1,n2\n"
        << QStringList{} << "";
    // A moves onto C's 10.0.0.9. C has no row, so the problem names C's MAC.
    QTest::newRow("a row moves a device onto an unlisted device's address")
        << "MAC,base.StaticIP\n024E360000A1,10.0.0.9\n"
        << QStringList{"1/0/base.StaticIP/10.0.0.9"} << "02 4E 36 00 00 C1";
    // Neither row has a type cell, so both take A's and B's static type and clash at 10.0.0.30.
    QTest::newRow("empty type cell takes the device's static type")
        << "MAC,base.StaticIP\n024E360000A1,10.0.0.30\n024E360000B1,10.0.0.30\n"
        << QStringList{"2/1/base.StaticIP/10.0.0.30"} << "another row";
    QTest::newRow("a row moving onto a listed device that keeps its address")
        << "MAC,base.ModName,base.StaticIP\n024E360000C1,c,\n024E360000A1,a,10.0.0.9\n"
        << QStringList{"2/1/base.StaticIP/10.0.0.9"} << "another row";
    QTest::newRow("DHCP device's static field is no address")
        << "MAC,base.StaticIP\n024E360000A1,10.0.0.20\n024E360000B1,10.0.0.21\n"
        << QStringList{} << "";
    QTest::newRow("a DHCP device turned static at a free address")
        << "MAC,base.AddrType\n024E360000D1,1\n"
        << QStringList{} << "";
    QTest::newRow("a DHCP device turned static onto an unlisted device's address")
        << "MAC,base.AddrType,base.StaticIP\n024E360000D1,1,10.0.0.9\n"
        << QStringList{"1/0/base.StaticIP/10.0.0.9"} << "not in the sheet";
}

// The sheet must first read with no problem. CheckStaticAddresses then compares its rows with
// devices A to D, using each device's current type and address when a row leaves them unchanged.
void tst_fleetsheet::addressesAgainstDevices() {
    QFETCH(QString, text);
    QFETCH(QStringList, problems);
    QFETCH(QString, why);
    DeviceReadout a = FixtureZ2("02 4E 36 00 00 A1"), b = FixtureZ2("02 4E 36 00 00 B1"),
                  c = FixtureZ3("02 4E 36 00 00 C1"), d = FixtureZ2("02 4E 36 00 00 D1");
    c.base.StaticIP = "10.0.0.9";
    d.base.AddrType = 0;
    d.base.StaticIP = "10.0.0.20";
    FleetSheet sheet;
    const QList<SheetProblem> read = ReadFleetSheet(text.toUtf8(), sheet);
    QVERIFY2(read.isEmpty(), qPrintable(texts(read)));
    const QList<SheetProblem> got = CheckStaticAddresses(sheet, {a, b, c, d});
    QCOMPARE(brief(got), problems);
    if (!got.isEmpty())
        QVERIFY2(got.first().Text().contains(why), qPrintable(got.first().Text()));
}

QTEST_GUILESS_MAIN(tst_fleetsheet)
#include "tst_fleetsheet.moc"
