// The device list and the window's size: the model column, sorting by a header (addresses,
// versions and names by the numbers in them), the filter field, the list's keys (Enter reads the
// row as a click does, the other keys send nothing), and resizing and maximising on a 1600 x 900
// headless screen. Devices are n6sim on .110 of the run's block; their replies carry the
// addresses 10.0.0.8 to 10.0.0.12 (Z2, Z2, Z2, Z3, Z1). Cases about the list alone add their rows
// directly.
#include "MainWindowTest.h"
#include "UiTestHelpers.h"

#include <DeviceRows.h>
#include <GbkText.h>
#include <SimProcess.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>

namespace {
const QByteArray Here = TestIpLatin1(110);
// Headless screens are 800 x 600 unless told otherwise: narrower than the window with a page.
const bool n6BigScreen = UseOffscreenScreen(1600, 1000);

// A state of the window, or a switch of the search tab (to the serial tab).
constexpr int TabToCom = 100;
} // namespace

class tst_DeviceList : public MainWindowTest {
    Q_OBJECT

    SimProcess sim;

    QLineEdit *Filter() { return Find<QLineEdit>(w.get(), "edt_DevFilter"); }
    QList<PaneLine> Log() { return PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")); }

    void AddRow(const QString &ip, const QByteArray &name, const QString &mac,
                const QString &version = QStringLiteral("4017"), int model = ModelZ2) {
        w->AddDevRow(ip, name, mac, version, model, 0);
    }
    // The texts of a column, top to bottom; `shownOnly`: the rows the filter lets through.
    QStringList Column(int column, bool shownOnly = false) {
        QStringList texts;
        for (int i = 0; i < DeviceList()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = DeviceList()->topLevelItem(i);
            if (!shownOnly || !row->isHidden())
                texts << row->text(column);
        }
        return texts;
    }
    void ClickHeader(int column) {
        QHeaderView *header = DeviceList()->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    void Key(Qt::Key key) { QTest::keyClick(DeviceList(), key); }
    QList<SimDatagram> Reads(quint16 port) {
        QList<SimDatagram> found;
        for (const SimDatagram &d : sim.received())
            if (d.localPort == port && d.bytes.size() > 2 && quint8(d.bytes[0]) == 0xFF &&
                quint8(d.bytes[2]) == cmdRead)
                found.append(d);
        return found;
    }
    bool Maximised() const { return w->windowState() & Qt::WindowMaximized; }

    // Controls on the screen that are smaller than they need or stick out of the widget that
    // holds them (the contents of a scroll area may reach beyond its view: that is scrolling).
    QStringList CutControls(QWidget *root) {
        QStringList cut;
        const QList<QWidget *> all = root->findChildren<QWidget *>();
        for (QWidget *c : all) {
            const bool control = qobject_cast<QLabel *>(c) || qobject_cast<QLineEdit *>(c) ||
                                 qobject_cast<QComboBox *>(c) || qobject_cast<QAbstractButton *>(c);
            if (!control || !c->isVisibleTo(root) || c->objectName().isEmpty())
                continue;
            const QSize need = c->minimumSizeHint();
            if (c->width() < need.width() || c->height() < need.height())
                cut << c->objectName() + QStringLiteral(" squeezed");
            if (!c->parentWidget()->rect().contains(c->geometry()))
                cut << c->objectName() + QStringLiteral(" outside its parent");
        }
        return cut;
    }

private slots:
    void initTestCase() {
        QVERIFY(n6BigScreen);
        QVERIFY2(sim.start({"--bind", Here, "--first-ip", "10.0.0.8", "--z2", "3", "--z3", "1",
                            "--z1", "1", "--version", "4017"}),
                 qPrintable(sim.errorText()));
    }

    void init() {
        qputenv("N6_BIND", Here);
        qputenv("N6_BROADCAST", Here);
        QVERIFY(OpenWindow());
        sim.clear();
    }
    void cleanup() { w.reset(); }

    // ---- The list alone ----

    void modelColumnShowsTheModel_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("shown");
        QTest::newRow("35 -> Z1") << int(ModelZ1) << "Z1";
        QTest::newRow("2 -> Z2") << int(ModelZ2) << "Z2";
        QTest::newRow("36 -> Z3") << int(ModelZ3) << "Z3";
        QTest::newRow("0 (other series) -> nothing") << int(ModelNone) << "";
    }
    void modelColumnShowsTheModel() {
        QFETCH(int, model);
        QFETCH(QString, shown);
        AddRow(QStringLiteral("10.0.0.1"), "dev", QStringLiteral("00 11 22 33 44 55"),
               QStringLiteral("4017"), model);
        const QTreeWidgetItem *row = DeviceList()->topLevelItem(0);
        QCOMPARE(row->text(DevColModelName), shown);
        // The columns the commands read a row by are where they were.
        const TFrm_Main::RowTarget target = TFrm_Main::ReadRow(row);
        QCOMPARE(target.model, model);
        QCOMPARE(target.macShown, QStringLiteral("00 11 22 33 44 55"));
        QCOMPARE(target.ip, QStringLiteral("10.0.0.1"));
        QCOMPARE(DeviceList()->columnCount(), int(DevColCount));
        QVERIFY(DeviceList()->isColumnHidden(DevColModel));
        QVERIFY(DeviceList()->isColumnHidden(DevColBindIndex));
        QVERIFY(!DeviceList()->isColumnHidden(DevColModelName));
        // Shown beside the address, with its header in the current language.
        QCOMPARE(DeviceList()->header()->visualIndex(DevColModelName), 1);
        QCOMPARE(DeviceList()->headerItem()->text(DevColModelName), QStringLiteral("Model"));
        QCOMPARE(Filter()->placeholderText(), QStringLiteral("Filter: IP, name or MAC"));
        Find<QAction>(w.get(), "mni_Cn")->trigger();
        QCOMPARE(DeviceList()->headerItem()->text(DevColModelName), QStringLiteral("型号"));
        QCOMPARE(Filter()->placeholderText(), QStringLiteral("筛选：IP、名称或MAC"));
        Find<QAction>(w.get(), "mni_En")->trigger();
    }

    void headerSortsItsColumn_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("cells"); // in the order the rows arrive (model: codes)
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("addresses by their numbers")
            << int(DevColIP)
            << QStringList{"10.0.0.10", "10.0.0.9", "9.200.0.1", "10.0.1.0", "10.0.0.100"}
            << QStringList{"9.200.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100", "10.0.1.0"};
        QTest::newRow("versions by their numbers")
            << int(DevColVersion) << QStringList{"4100", "999", "4017", "1.10", "1.9"}
            << QStringList{"1.9", "1.10", "999", "4017", "4100"};
        QTest::newRow("names: digits by value, case ignored")
            << int(DevColName) << QStringList{"pump10", "Pump9", "boiler", "PUMP1"}
            << QStringList{"boiler", "PUMP1", "Pump9", "pump10"};
        QTest::newRow("MACs") << int(DevColMAC)
                              << QStringList{"00 1A 00 00 00 02", "00 0B 00 00 00 01",
                                             "00 1A 00 00 00 01"}
                              << QStringList{"00 0B 00 00 00 01", "00 1A 00 00 00 01",
                                             "00 1A 00 00 00 02"};
        QTest::newRow("models") << int(DevColModelName) << QStringList{"36", "35", "2"}
                                << QStringList{"Z1", "Z2", "Z3"};
    }
    void headerSortsItsColumn() {
        QFETCH(int, column);
        QFETCH(QStringList, cells);
        QFETCH(QStringList, ascending);
        for (int i = 0; i < cells.size(); ++i) {
            const QString &cell = cells[i];
            AddRow(column == DevColIP ? cell : QStringLiteral("10.0.0.%1").arg(i),
                   column == DevColName ? cell.toLatin1() : QByteArray("dev"),
                   column == DevColMAC ? cell : QStringLiteral("00 11 22 33 44 %1").arg(i + 10),
                   column == DevColVersion ? cell : QStringLiteral("4017"),
                   column == DevColModelName ? cell.toInt() : int(ModelZ2));
        }
        // Until a header is clicked the rows stay in the order their devices answered.
        if (column != DevColModelName)
            QCOMPARE(Column(column), cells);
        ClickHeader(column);
        QCOMPARE(Column(column), ascending);
        ClickHeader(column);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(Column(column), descending);
        // Every row still carries its own hidden values.
        for (int i = 0; i < DeviceList()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = DeviceList()->topLevelItem(i);
            QCOMPARE(ModelName(TFrm_Main::ReadRow(row).model), row->text(DevColModelName));
        }
    }

    void rowsArrivingAfterASortTakeTheirPlace() {
        AddRow(QStringLiteral("10.0.0.10"), "a", QStringLiteral("00 00 00 00 00 01"));
        AddRow(QStringLiteral("10.0.0.2"), "b", QStringLiteral("00 00 00 00 00 02"));
        ClickHeader(DevColIP);
        AddRow(QStringLiteral("10.0.0.9"), "c", QStringLiteral("00 00 00 00 00 03"));
        QCOMPARE(Column(DevColIP), (QStringList{"10.0.0.2", "10.0.0.9", "10.0.0.10"}));
        // The row keeps the index of its search reply, whatever its place.
        QCOMPARE(TFrm_Main::ReadRow(DeviceList()->topLevelItem(1)).arrival, 2);
        QCOMPARE(TFrm_Main::ReadRow(DeviceList()->topLevelItem(2)).arrival, 0);
    }

    void filterNarrowsTheList_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown"); // addresses of the rows left, in list order
        QTest::addColumn<bool>("laterShown");   // a row of a later search, pump-b at .77
        const QString a = QStringLiteral("192.168.1.10");
        const QString b = QStringLiteral("192.168.1.2");
        const QString c = QStringLiteral("10.0.0.7");
        QTest::newRow("empty: every row") << "" << QStringList{a, b, c} << true;
        QTest::newRow("part of addresses") << "192.168" << QStringList{a, b} << true;
        QTest::newRow("dots are dots") << "10.0" << QStringList{c} << false;
        QTest::newRow("name, case ignored") << "PUMP" << QStringList{a} << true;
        QTest::newRow("Chinese name") << QStringLiteral("泵") << QStringList{c} << false;
        QTest::newRow("MAC with colons") << "2b:3c:4d:5f" << QStringList{b} << false;
        QTest::newRow("MAC without separators") << "4d5e" << QStringList{a} << false;
        QTest::newRow("MAC with hyphens") << "CC-DD" << QStringList{c} << false;
        QTest::newRow("MAC with blanks") << "1a 2b" << QStringList{a, b} << true;
        QTest::newRow("blanks around ignored") << "  boiler " << QStringList{b} << false;
        QTest::newRow("nothing matches") << "zzz" << QStringList{} << false;
    }
    void filterNarrowsTheList() {
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        QFETCH(bool, laterShown);
        AddRow(QStringLiteral("192.168.1.10"), "Pump-A", QStringLiteral("00 1A 2B 3C 4D 5E"));
        AddRow(QStringLiteral("192.168.1.2"), "boiler", QStringLiteral("00 1A 2B 3C 4D 5F"),
               QStringLiteral("4017"), ModelZ3);
        AddRow(QStringLiteral("10.0.0.7"), UnicodeToGbk(QStringLiteral("泵站")),
               QStringLiteral("AA BB CC DD EE 01"), QStringLiteral("2.2"), ModelZ1);
        // Typed key by key where the keyboard can type it.
        if (QString::fromLatin1(filter.toLatin1()) == filter)
            QTest::keyClicks(Filter(), filter);
        else
            Filter()->insert(filter);
        QCOMPARE(Filter()->text(), filter);
        QCOMPARE(Column(DevColIP, true), shown);
        // Rows of a later search pass the same filter.
        AddRow(QStringLiteral("192.168.1.77"), "pump-b", QStringLiteral("00 1A 2B 3C 4D 60"));
        QCOMPARE(!DeviceList()->topLevelItem(3)->isHidden(), laterShown);
        Filter()->clear();
        QCOMPARE(Column(DevColIP, true).size(), 4);
    }

    // The selected row is what every device command goes to: a filter that hides it ends the
    // selection (back to the search state), one that keeps it shown keeps it.
    void filterThatHidesTheSelectedRowDropsIt() {
        AddRow(QStringLiteral("192.168.1.10"), "pump", QStringLiteral("00 1A 2B 3C 4D 5E"));
        AddRow(QStringLiteral("192.168.1.2"), "boiler", QStringLiteral("00 1A 2B 3C 4D 5F"));
        QTreeWidgetItem *pump = DeviceList()->topLevelItem(0);
        DeviceList()->setCurrentItem(pump);
        w->SetUIState(UIStateZ2);
        QTest::keyClicks(Filter(), QStringLiteral("pu"));
        QCOMPARE(w->SelectedRow(), pump);
        QCOMPARE(w->UIState(), int(UIStateZ2));
        Filter()->setText(QStringLiteral("boiler"));
        QCOMPARE(w->SelectedRow(), nullptr);
        QCOMPARE(w->UIState(), int(UIStateSearch));
        QCOMPARE(w->width(), 439);
        // Nothing is selected when the row shows again: the next command needs a new choice.
        Filter()->clear();
        QVERIFY(!pump->isHidden());
        QCOMPARE(w->SelectedRow(), nullptr);
    }

    // The export asks where to save (the usual name offered, in the folder it opens on) and
    // writes the rows the list shows, the filter applied, in the order shown; its title says so.
    // The four columns stay; a name outside ASCII is written as the device's GBK bytes.
    void exportTakesTheRowsShownInListOrder() {
        QTemporaryDir dir;
        w->SetExportDir(dir.path());
        AddRow(QStringLiteral("10.0.0.100"), "a", QStringLiteral("00 00 00 00 00 01"),
               QStringLiteral("4017"), ModelZ3);
        AddRow(QStringLiteral("10.0.0.9"), "b", QStringLiteral("00 00 00 00 00 02"));
        const QByteArray chinese = QByteArray::fromHex("B1C3B7BF"); // 泵房 in GBK
        AddRow(QStringLiteral("10.0.0.10"), chinese, QStringLiteral("00 00 00 00 00 03"));
        ClickHeader(DevColIP);
        Filter()->setText(QStringLiteral("10.0.0.1"));
        SaveDialogSeen seen;
        QString box;
        AnswerModals({AcceptSaveDialog(&seen), CloseModal(&box)});
        const QString path = w->ExportDeviceList();
        QCOMPARE(seen.objectName, QStringLiteral("dlg_ExportDevs"));
        QCOMPARE(QFileInfo(seen.offered).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Export Devices \\d{8} \\d{6} - \\(2\\)\\.csv$"))
                .match(QFileInfo(seen.offered).fileName())
                .hasMatch(),
            qPrintable(seen.offered));
        QVERIFY2(seen.title.contains(QStringLiteral("2")) && seen.title.contains("10.0.0.1"),
                 qPrintable(seen.title));
        QCOMPARE(QFileInfo(path).absoluteFilePath(), QFileInfo(seen.offered).absoluteFilePath());
        QCOMPARE(box, QStringLiteral("dlg_Message"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = QByteArray("IP,Name,MAC,Ver\r\n"
                                               "10.0.0.10,") +
                                    chinese +
                                    ",00 00 00 00 00 03,4017\r\n"
                                    "10.0.0.100,a,00 00 00 00 00 01,4017\r\n";
        QCOMPARE(file.readAll(), expected);

        // Without a filter every row goes, and the title names no filter.
        Filter()->clear();
        AnswerModals({AcceptSaveDialog(&seen), CloseModal()});
        const QString all = w->ExportDeviceList();
        QVERIFY(all.endsWith(QStringLiteral(" - (3).csv")));
        QVERIFY2(!seen.title.contains("10.0.0.1"), qPrintable(seen.title));

        // Cancelled: no file, no line, no message.
        const int lines = Log().size();
        AnswerModals({[](QWidget *modal) {
            static_cast<QDialog *>(modal)->reject();
        }});
        QCOMPARE(w->ExportDeviceList(), QString());
        QCOMPARE(Log().size(), lines);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // ---- The list against the devices ----

    void foundDevicesSortByAddress() {
        QSignalSpy in(w->UdpSvr(), &TUdpSvr::OnDataRecv);
        QVERIFY(SearchAndWait(5));
        QVERIFY(AllSearchRepliesIn(sim, Here, in)); // no sixth row
        QCOMPARE(DeviceList()->topLevelItemCount(), 5);
        ClickHeader(DevColIP);
        QCOMPARE(Column(DevColIP),
                 (QStringList{"10.0.0.8", "10.0.0.9", "10.0.0.10", "10.0.0.11", "10.0.0.12"}));
        QCOMPARE(Column(DevColModelName), (QStringList{"Z2", "Z2", "Z2", "Z3", "Z1"}));
        ClickHeader(DevColIP);
        QCOMPARE(Column(DevColIP).first(), QStringLiteral("10.0.0.12"));
    }

    void enterReadsTheRowLikeAClick_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("state");
        QTest::newRow("Z2 read on 1500") << int(ModelZ2) << 1500 << int(UIStateZ2);
        QTest::newRow("Z3 read on 1901") << int(ModelZ3) << 1901 << int(UIStateZ3);
    }
    void enterReadsTheRowLikeAClick() {
        QFETCH(int, model);
        QFETCH(int, port);
        QFETCH(int, state);
        QVERIFY(SearchAndWait(5));
        ClickHeader(DevColModelName);
        QTreeWidgetItem *row = DeviceList()->topLevelItem(RowOfModel(model));
        const QString mac = row->text(DevColMAC);
        // Narrowed to the row, chosen with the keys and read with Enter.
        Filter()->setText(row->text(DevColIP) + QLatin1Char(' '));
        QCOMPARE(Column(DevColIP, true).size(), 1);
        DeviceList()->setFocus();
        sim.clear();
        Key(Qt::Key_Home);
        QCOMPARE(w->SelectedRow(), nullptr); // moving does not select
        Key(Qt::Key_Return);
        QCOMPARE(w->SelectedRow(), row);
        QVERIFY(sim.waitForReceived(1));
        const QList<SimDatagram> reads = Reads(quint16(port));
        QCOMPARE(reads.size(), 1);
        QCOMPARE(reads[0].bytes.mid(3, 6).toHex(' ').toUpper(), mac.toLatin1());
        QTRY_COMPARE_WITH_TIMEOUT(w->UIState(), state, 10000);
        const QList<PaneLine> log = Log();
        QVERIFY(std::any_of(log.begin(), log.end(), [&](const PaneLine &l) {
            return l.text == QStringLiteral("Read [ Mac : ") + mac + QStringLiteral(" ]");
        }));
        // The keypad's Enter does the same.
        sim.clear();
        Key(Qt::Key_Enter);
        QVERIFY(sim.waitForReceived(1));
        QCOMPARE(Reads(quint16(port)).size(), 1);
    }

    // A Z1 row read from the keyboard shows that device's own reply, wherever sorting moved the
    // row.
    void enterOnAZ1RowShowsItsOwnReply() {
        QVERIFY(SearchAndWait(5));
        ClickHeader(DevColModelName); // Z1 first
        if (TFrm_Main::ReadRow(DeviceList()->topLevelItem(0)).arrival == 0)
            ClickHeader(DevColModelName); // Z1 last, away from its reply's index
        QTreeWidgetItem *z1 = DeviceList()->topLevelItem(RowOfModel(ModelZ1));
        QVERIFY(DeviceList()->indexOfTopLevelItem(z1) != TFrm_Main::ReadRow(z1).arrival);
        DeviceList()->setFocus();
        Key(DeviceList()->indexOfTopLevelItem(z1) == 0 ? Qt::Key_Home : Qt::Key_End);
        const QString readOk =
            LangText(QStringLiteral("lang_ts_Read")) + LangText(QStringLiteral("lang_ts_OK"));
        const int reads = LogCount(readOk);
        Key(Qt::Key_Enter);
        QTRY_COMPARE_WITH_TIMEOUT(LogCount(readOk), reads + 1, 10000);
        QCOMPARE(w->UIState(), int(UIStateZ1));
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_ModuleIP")->text(), z1->text(DevColIP));
    }

    // Keys other than Enter only move the current row: nothing is selected and nothing is sent.
    // The read that Enter then sends is the marker: once its answer is in, it must be the only
    // datagram the devices got.
    void otherKeysSendNothing() {
        QVERIFY(SearchAndWait(5));
        ClickHeader(DevColModelName);
        ClickHeader(DevColModelName); // Z3 first
        DeviceList()->setFocus();
        sim.clear();
        for (Qt::Key key :
             {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown,
              Qt::Key_Space, Qt::Key_A, Qt::Key_Delete, Qt::Key_Home})
            Key(key);
        QCOMPARE(w->SelectedRow(), nullptr);
        QCOMPARE(w->UIState(), int(UIStateSearch));
        QCOMPARE(DeviceList()->currentItem(), DeviceList()->topLevelItem(0));
        Key(Qt::Key_Down);
        Key(Qt::Key_Down);
        Grab(w.get(), QStringLiteral("devlist-keys-moved"));
        Key(Qt::Key_Home);
        Key(Qt::Key_Return);
        // The simulator logs in arrival order: anything the other keys had sent is logged
        // before the read.
        QTRY_COMPARE_WITH_TIMEOUT(Reads(1901).size(), 1, 10000);
        QCOMPARE(sim.received().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w->UIState(), int(UIStateZ3), 10000);
    }

    // ---- The window's size ----

    void normalWindowTakesTheStateWidths_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<QSize>("userSize"); // the user's resize after the first state, if any
        QTest::addColumn<int>("then");
        QTest::addColumn<QSize>("expected");
        const int h = TFrm_Main::ClientHeight;
        QTest::newRow("search -> Z2")
            << int(UIStateSearch) << QSize() << int(UIStateZ2) << QSize(1004, h);
        QTest::newRow("Z2 -> search")
            << int(UIStateZ2) << QSize() << int(UIStateSearch) << QSize(439, h);
        QTest::newRow("Z1 -> Z3") << int(UIStateZ1) << QSize() << int(UIStateZ3) << QSize(1004, h);
        // Once the user has sized the window no state shrinks it; one that needs more room
        // grows it.
        QTest::newRow("user-sized Z2 -> search keeps the size")
            << int(UIStateZ2) << QSize(1200, 700) << int(UIStateSearch) << QSize(1200, 700);
        QTest::newRow("user-sized search -> Z2 grows to the page's width")
            << int(UIStateSearch) << QSize(700, 600) << int(UIStateZ2) << QSize(1004, 600);
        QTest::newRow("user-sized Z2 -> Z3 keeps the size")
            << int(UIStateZ2) << QSize(1300, 900) << int(UIStateZ3) << QSize(1300, 900);
        QTest::newRow("wider Z2 -> Z2 again keeps the size")
            << int(UIStateZ2) << QSize(1200, 700) << int(UIStateZ2) << QSize(1200, 700);
        QTest::newRow("wider search -> serial tab keeps the size")
            << int(UIStateSearch) << QSize(700, 600) << TabToCom << QSize(700, 600);
        QTest::newRow("smaller than the least size -> the least size")
            << int(UIStateZ2) << QSize(500, 300) << int(UIStateZ2) << QSize(1004, h);
    }
    void normalWindowTakesTheStateWidths() {
        QFETCH(int, first);
        QFETCH(QSize, userSize);
        QFETCH(int, then);
        QFETCH(QSize, expected);
        w->SetUIState(first);
        if (userSize.isValid())
            w->resize(userSize);
        if (then == TabToCom)
            Find<QTabWidget>(w.get(), "rzpgcntrl_Srch")->setCurrentIndex(1);
        else
            w->SetUIState(then);
        QTRY_COMPARE(w->size(), expected);
    }

    // At the least size of each state every control has the room it needs.
    void nothingIsCutAtTheLeastSize_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("chinese");
        for (bool chinese : {false, true}) {
            const char *lang = chinese ? "cn" : "en";
            QTest::addRow("search %s", lang) << int(UIStateSearch) << chinese;
            QTest::addRow("Z1 %s", lang) << int(UIStateZ1) << chinese;
            QTest::addRow("Z2 %s", lang) << int(UIStateZ2) << chinese;
            QTest::addRow("Z3 %s", lang) << int(UIStateZ3) << chinese;
        }
    }
    void nothingIsCutAtTheLeastSize() {
        QFETCH(int, state);
        QFETCH(bool, chinese);
        Find<QAction>(w.get(), chinese ? "mni_Cn" : "mni_En")->trigger();
        w->SetUIState(state);
        w->resize(1, 1);
        const QSize least(state == UIStateSearch ? 439 : 1004, TFrm_Main::ClientHeight);
        QTRY_COMPARE(w->size(), least);
        QApplication::processEvents();
        QTRY_COMPARE(CutControls(w->centralWidget()).join(u','), QString());
        QVERIFY(Find<QWidget>(w.get(), "redt_Log")->height() >= 100);
        QVERIFY(DeviceList()->viewport()->height() >= 150);
        Find<QAction>(w.get(), "mni_En")->trigger();
    }

    // Maximised, the window stays maximised through every change of state and of the search tab,
    // and the list, the log and the page use the room.
    void maximisedWindowStaysMaximised() {
        const QRect screen = w->screen()->availableGeometry();
        if (screen.width() < 1200 || screen.height() < 700)
            QSKIP("the screen is too small to show a difference");
        for (int i = 0; i < 12; ++i)
            AddRow(QStringLiteral("10.0.0.%1").arg(20 - i), "device " + QByteArray::number(i),
                   QStringLiteral("02 4E 36 00 00 %1").arg(i, 2, 10, QLatin1Char('0')),
                   QStringLiteral("4017"), i % 3 == 0 ? ModelZ3 : ModelZ2);
        ClickHeader(DevColIP);
        for (int i = 0; i < 8; ++i)
            w->AddLogGreen(QStringLiteral("log line %1").arg(i));
        w->SetUIState(UIStateZ2);
        QApplication::processEvents();
        auto *box = Find<QScrollArea>(w.get(), "ScrollBox1");
        auto *log = Find<QWidget>(w.get(), "redt_Log");
        const int boxNormal = box->height();
        const int logNormal = log->height();
        const int listNormal = DeviceList()->height();
        Grab(w.get(), QStringLiteral("devlist-z2-1004"));

        w->showMaximized();
        QTRY_VERIFY(Maximised());
        QTRY_VERIFY(w->width() > 1200);
        const QSize full = w->size();
        // The layout follows once the resize has been handled.
        QTRY_VERIFY(box->height() > boxNormal + 200);
        QTRY_VERIFY(log->height() > logNormal + 100);
        QTRY_VERIFY(DeviceList()->height() > listNormal + 100);
        QTRY_VERIFY(DeviceList()->width() > 500);
        Grab(w.get(), QStringLiteral("devlist-z2-maximised"));
        QTRY_COMPARE(CutControls(w->centralWidget()).join(u','), QString());

        auto *tabs = Find<QTabWidget>(w.get(), "rzpgcntrl_Srch");
        for (int step : {int(UIStateZ1), int(UIStateZ3), TabToCom, 0, int(UIStateSearch)}) {
            if (step == TabToCom)
                tabs->setCurrentIndex(1);
            else if (step == 0)
                tabs->setCurrentIndex(0);
            else
                w->SetUIState(step);
            QApplication::processEvents();
            QVERIFY(Maximised());
            QCOMPARE(w->size(), full);
        }
        // Without a page the left column takes the whole width.
        QVERIFY(Find<QWidget>(w.get(), "pnl1")->width() > full.width() - 20);
        Grab(w.get(), QStringLiteral("devlist-search-maximised"));

        // Back to normal, the window has its size from before; having been maximised it counts
        // as sized by the user, so no state shrinks it.
        w->showNormal();
        QTRY_VERIFY(!Maximised());
        w->SetUIState(UIStateZ2);
        QTRY_COMPARE(w->width(), 1004);
        w->SetUIState(UIStateSearch);
        QCOMPARE(w->width(), 1004);
    }

    // The size the user gives the window stays through what a technician does with it: reading
    // a device, a save, the tabs, the filter; the log keeps following its newest line; and the
    // size and place are there again at the next start.
    void userSizeStaysAndComesBack() {
        const QRect screen = w->screen()->availableGeometry();
        if (screen.width() < 1400 || screen.height() < 1000)
            QSKIP("the screen is too small for 1300 x 900");
        const QRect placed(QPoint(screen.left() + 37, screen.top() + 41), QSize(1300, 900));
        w->setGeometry(placed);
        QTRY_COMPARE(w->size(), QSize(1300, 900));
        QVERIFY(SearchAndWait(5));
        ClickRow(RowOfModel(ModelZ2));
        QTRY_COMPARE_WITH_TIMEOUT(w->UIState(), int(UIStateZ2), 10000);
        QCOMPARE(w->size(), QSize(1300, 900));
        QTRY_VERIFY_WITH_TIMEOUT(!Find<QWidget>(w.get(), "rzgrpbxModbus")->isHidden(), 10000);

        const QString saved = LangText(QStringLiteral("lang_Hint_SaveDone")).left(6);
        Find<QPushButton>(w.get(), "btn_Z2NetSet")->click();
        const auto savedLine = [&] {
            const QList<PaneLine> log = Log();
            return std::any_of(log.begin(), log.end(),
                               [&](const PaneLine &l) { return l.text.startsWith(saved); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(savedLine(), 20000);
        QCOMPARE(w->UIState(), int(UIStateSearch)); // a save gives the page up
        QCOMPARE(w->size(), QSize(1300, 900));
        auto *tabs = Find<QTabWidget>(w.get(), "rzpgcntrl_Srch");
        tabs->setCurrentIndex(1);
        QCOMPARE(w->size(), QSize(1300, 900));
        tabs->setCurrentIndex(0);
        ClickRow(RowOfModel(ModelZ3));
        QTRY_COMPARE_WITH_TIMEOUT(w->UIState(), int(UIStateZ3), 10000);
        Filter()->setText(QStringLiteral("no such device")); // hides the selected row
        QCOMPARE(w->UIState(), int(UIStateSearch));
        QCOMPARE(w->size(), QSize(1300, 900));
        Filter()->clear();

        // The log still follows its end.
        QScrollBar *bar = Find<QPlainTextEdit>(w.get(), "redt_Log")->verticalScrollBar();
        for (int i = 0; i < 100; ++i)
            w->AddLogGreen(QStringLiteral("a line long enough to wrap in the narrow log pane %1 ")
                               .arg(i)
                               .repeated(2));
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        Grab(w.get(), QStringLiteral("devlist-user-sized"));

        w->close(); // writes Cfg.ini
        w.reset();
        w = std::make_unique<TFrm_Main>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_COMPARE(w->geometry(), placed);
        w->SetUIState(UIStateZ2);
        w->SetUIState(UIStateSearch);
        QCOMPARE(w->geometry(), placed);
    }
};

QTEST_MAIN(tst_DeviceList)
#include "tst_DeviceList.moc"
