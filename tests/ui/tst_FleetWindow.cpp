// The window's fleet commands against n6sim (window and devices on .200-.209 of the run's
// block): one device's settings saved, compared and loaded from the page; every device exported
// as a sheet; a sheet applied from its window and proven by reading back.
#include "MainWindowTest.h"
#include "SaveDialogAnswers.h"
#include "UiTestHelpers.h"

#include <FleetApplyWindow.h>
#include <FleetCsv.h>
#include <FleetFlowsController.h>
#include <FleetSheet.h>
#include <FleetTexts.h>
#include <PageFieldControls.h>
#include <PageFileController.h>
#include <Pauses.h>
#include <SimProcess.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <Unit_Public.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

namespace {
// The window's own address on the run's block; init binds the window and aims its broadcasts at
// it, and StartSim binds the simulator there and, unless told otherwise, places the first device
// on it too.
const QByteArray Here = TestIpLatin1(200);

// Returns the whole file, or an empty array when the file cannot be opened, so callers get no
// separate failure flag and a missing file reads as empty.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the open succeeded and every byte was written; Truncate makes a rerun with the
// same name replace the old content instead of leaving a longer tail behind it.
bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Answers the next file dialog with `path` and notes the dialog's objectName.
std::function<void(QWidget *)> ChooseFile(const QString &path, QString *seen) {
    // `path` is captured by value, `seen` by pointer, so the caller's string must outlive the
    // answer. The name is noted before the type check, so a test that gets a message box instead
    // of a file dialog still learns which one came; such a modal is closed with no file chosen.
    return [path, seen](QWidget *modal) {
        *seen = modal->objectName();
        auto *dlg = qobject_cast<QFileDialog *>(modal);
        if (!dlg) {
            modal->close();
            return;
        }
        // Picks the file in the dialog, then accepts it as a user's confirm would, so the command
        // proceeds with `path`.
        ChooseFileIn(dlg, path);
        static_cast<QDialog *>(dlg)->accept();
    };
}
} // namespace

// Each test gets a fresh window from init and, when it starts one, a fresh simulator; cleanup
// drops both. `dir` lives for the whole run and is shared by every test, so file names carry the
// data tag where rows of one test would otherwise overwrite each other's files.
class tst_FleetWindow : public MainWindowTest {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    QTemporaryDir dir;

    // Both controllers are looked up as children of the current window; findChild gives null when
    // none exists, and the tests dereference the result without a check.
    TPageFileController *PageFile() { return w->findChild<TPageFileController *>(); }
    TFleetFlowsController *FleetFlows() { return w->findChild<TFleetFlowsController *>(); }
    // The log pane's lines with their colors, read fresh on each call so checks see lines added
    // since the last look.
    QList<PaneLine> Log() { return PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")); }
    // True when some line contains `text` as a substring and has exactly `color`; the right text
    // in another color does not count.
    bool HasLine(const QString &text, const QColor &color) {
        const QList<PaneLine> log = Log();
        return std::any_of(log.begin(), log.end(), [&](const PaneLine &l) {
            return l.text.contains(text) && l.color == color;
        });
    }
    QString Path(const QString &name) const { return dir.filePath(name); }

    // Z2 devices from .200 on, one Z3 and one Z1 after them; each answers from its own address.
    // `firstIp`: the devices' addresses as --first-ip takes them.
    bool StartSim(int z2, int z3 = 0, int z1 = 0, const QString &firstIp = QString()) {
        // Assigning a new SimProcess destroys any previous one first, so at most one simulator
        // belongs to the fixture at a time.
        sim = std::make_unique<SimProcess>();
        // With no `firstIp` the first device sits on Here (.200); a caller places devices itself
        // with a comma-separated list, as the cancel test does with three copies of .205.
        QStringList args{"--bind",     Here,
                         "--first-ip", firstIp.isEmpty() ? QString::fromLatin1(Here) : firstIp,
                         "--z2",       QString::number(z2),
                         "--z3",       QString::number(z3),
                         "--z1",       QString::number(z1),
                         "--no-data",  "--own-address"};
        // False when the process could not be started; callers then print sim->errorText() as the
        // failure message.
        return sim->start(args);
    }
    // Clicks the first row of `model` and waits until its read filled the page (a Z2 read is
    // complete with its last reply, the Modbus one).
    bool ReadPage(int model) {
        // RowOfModel gives a negative row when no device of that model is listed; the helper then
        // fails without clicking anything.
        const int row = RowOfModel(model);
        if (row < 0)
            return false;
        // The success line is the read text followed directly by the OK text. Its count is taken
        // before the click so an OK line left by an earlier read cannot satisfy the wait.
        const QString readOk = LangText("lang_ts_Read") + LangText("lang_ts_OK");
        const int readsBefore = LogCount(readOk);
        ClickRow(row);
        // Maps the model to the page state the window must reach; any model other than Z1 or Z3
        // expects the Z2 state.
        const int state = model == ModelZ1 ? UIStateZ1 : model == ModelZ3 ? UIStateZ3 : UIStateZ2;
        // Polls for up to 10 s until three things hold: the page state matches, a new OK line has
        // appeared, and for a Z2 the Modbus group is shown. The last check is skipped for Z1 and
        // Z3.
        return QTest::qWaitFor(
            [&] {
                return w->UIState() == state && LogCount(readOk) > readsBefore &&
                       (model != ModelZ2 || !Find<QWidget>(w.get(), "rzgrpbxModbus")->isHidden());
            },
            10000);
    }
    // A command of the settings-file menu with its file dialog answered.
    void RunWithFile(const char *action, const QString &path, const char *dialog) {
        // Filled by the dialog answer with the objectName of whatever modal opened, so the
        // comparison below proves the command opened the expected dialog and not some other one.
        QString seen;
        AnswerNextModal(ChooseFile(path, &seen));
        Find<QAction>(w.get(), action)->trigger();
        // A failed QCOMPARE here returns only from this helper; the test is already marked failed,
        // but its next line still runs.
        QCOMPARE(seen, QString::fromLatin1(dialog));
    }
    // Commands that change a device (anything but a search or a read).
    int Commands(quint8 cmd) {
        // Each received datagram adds 0 or 1 (the bool converts). It counts only when the datagram
        // is longer than two bytes, its first byte is 0xFF and its third byte equals `cmd`.
        // Example: three datagrams with third bytes cmdWriteBase, cmdRestart, cmdWriteBase give 2
        // for cmdWriteBase.
        int n = 0;
        for (const SimDatagram &d : sim->received())
            n += d.bytes.size() > 2 && quint8(d.bytes[0]) == 0xFF && quint8(d.bytes[2]) == cmd;
        return n;
    }
    // Same frame test as Commands, but it counts every third byte except cmdSearch and cmdRead, so
    // any other command counts. Datagrams of two bytes or fewer are never counted.
    int WritesReceived() {
        int n = 0;
        for (const SimDatagram &d : sim->received())
            n += d.bytes.size() > 2 && quint8(d.bytes[0]) == 0xFF &&
                 quint8(d.bytes[2]) != cmdSearch && quint8(d.bytes[2]) != cmdRead;
        return n;
    }
    // The row's MAC as Latin-1 text, the same decoding the tests use for the sheet rows' `mac`, so
    // the two compare directly.
    static QString MacOfRow(const QTreeWidgetItem *row) {
        return QString::fromLatin1(TFrm_Main::ReadRow(row).mac);
    }
    // Sets a control of the page to `value` as the test's row says (an edit's text, a list's
    // item index, a check box turned over).
    static void SetControl(QWidget *control, const QString &value) {
        // How `value` is used depends on the control type. For an edit it becomes the text; for a
        // list, toInt turns it into an index, and a non-number gives 0; for a check box it is
        // ignored and the box flips. Controls of any other type are left unchanged.
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            edit->setText(value);
        else if (auto *combo = qobject_cast<QComboBox *>(control))
            combo->setCurrentIndex(value.toInt());
        else if (auto *box = qobject_cast<QCheckBox *>(control))
            box->setChecked(!box->isChecked());
    }
    // Reads the state in the same form SetControl writes it, with a check box as "0" or "1". Any
    // other control type gives an empty string, so a changed control of such a type would fail the
    // "differs" guard in the test.
    static QString ControlState(QWidget *control) {
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            return edit->text();
        if (auto *combo = qobject_cast<QComboBox *>(control))
            return QString::number(combo->currentIndex());
        if (auto *box = qobject_cast<QCheckBox *>(control))
            return QString::number(box->isChecked());
        return {};
    }

private slots:
    void initTestCase() {
        // The temporary directory must exist before any test writes a file into it.
        QVERIFY(dir.isValid());
        SetPauseScale(0.1);
    }
    void init() {
        // Both are set before OpenWindow, so they are already in place while the window starts.
        qputenv("N6_BIND", Here);
        qputenv("N6_BROADCAST", Here);
        QVERIFY(OpenWindow());
        // Points the window's export directory at the run's temporary directory.
        w->SetExportDir(dir.path());
    }
    void cleanup() {
        // The window is released before the simulator, so it ends while its devices still answer.
        w.reset();
        sim.reset();
    }

    // Every control the field table names is on its page.
    void fieldTableNamesRealControls_data() {
        // Each row names a page kind and the objectName of the page widget whose descendants must
        // include every control of that kind.
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("pageName");
        QTest::newRow("Z1") << int(PageKind::Z1) << "rztbsht_Z1";
        QTest::newRow("Z2") << int(PageKind::Z2) << "rztbsht_Z3";
        QTest::newRow("Z3") << int(PageKind::Z3) << "rztbsht_Z3Net";
    }
    void fieldTableNamesRealControls() {
        QFETCH(int, page);
        QFETCH(QString, pageName);
        // The controls are searched under the page widget, not the whole window, so a control of
        // the same name on another page does not pass.
        QWidget *root = w->findChild<QWidget *>(pageName);
        QVERIFY(root);
        const QStringList fields = PageFieldsWithControls(PageKind(page));
        // An empty field list would let the loop below pass with nothing checked.
        QVERIFY(!fields.isEmpty());
        for (const QString &field : fields)
            for (const QString &name : PageFieldControlNames(PageKind(page), field))
                QVERIFY2(root->findChild<QWidget *>(name),
                         qPrintable(field + QStringLiteral(": no control ") + name));
    }

    // Save the page's device, change one field on the page, compare: exactly that field's
    // control is marked (its file value as tool tip), the log names the field with both values,
    // and the user's next edit takes the mark off; the file compared before the change matches.
    void saveThenCompareMarksTheChangedField_data() {
        // `value` is what SetControl uses: text for an edit, an index for a list, and nothing for
        // a check box, which only flips ("turned over").
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("Z2 name") << int(ModelZ2) << "edt_ModName"
                                 << "base.ModName"
                                 << "Pump-7";
        QTest::newRow("Z2 local port") << int(ModelZ2) << "edt_LocalPort0"
                                       << "port.LocalPort"
                                       << "4999";
        QTest::newRow("Z2 parity list") << int(ModelZ2) << "cbb_P0"
                                        << "port.Parity"
                                        << "2";
        QTest::newRow("Z2 heartbeat time") << int(ModelZ2) << "edtHeartTm"
                                           << "heartreg.HeartTime"
                                           << "45";
        QTest::newRow("Z2 Modbus polling box") << int(ModelZ2) << "rzchckbxmodbuspool"
                                               << "modbus.PollEnable"
                                               << "turned over";
        QTest::newRow("Z3 packing length") << int(ModelZ3) << "edt_UARTLength0Z3"
                                           << "port.UARTLength"
                                           << "700";
        QTest::newRow("Z3 name") << int(ModelZ3) << "edt_ModNameZ3"
                                 << "base.ModName"
                                 << "Valve-3";
        QTest::newRow("Z1 destination port") << int(ModelZ1) << "edt_DePort"
                                             << "z1.DePort"
                                             << "6001";
    }
    void saveThenCompareMarksTheChangedField() {
        QFETCH(int, model);
        QFETCH(QString, control);
        QFETCH(QString, field);
        QFETCH(QString, value);
        // One Z2, one Z3 and one Z1, so the search must list three devices and each data row can
        // read its own model's page.
        QVERIFY2(StartSim(1, 1, 1), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(3));
        QVERIFY(ReadPage(model));
        // The data tag in the name keeps each row's saved file apart in the shared directory.
        const QString file = Path(QStringLiteral("one-%1.csv").arg(QTest::currentDataTag()));
        RunWithFile("mni_SaveSettingsFile", file, "dlg_SaveSettings");
        // The saved message is the saved text directly followed by the path, in green.
        QVERIFY(HasLine(LangText("lang_File_Saved") + file, TFrm_Main::ColorGreen()));
        FleetSheet sheet;
        // A clean parse is required. value(0) is used instead of first() because the message
        // argument is built even when the list is empty.
        const QList<SheetProblem> problems = ReadFleetSheet(ReadAll(file), sheet);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.value(0).Text()));
        // A single-device save gives exactly one row, and its MAC is the device whose page was
        // read.
        QCOMPARE(sheet.rows.size(), 1);
        QCOMPARE(QString::fromLatin1(sheet.rows.first().mac),
                 MacOfRow(DeviceList()->topLevelItem(RowOfModel(model))));
        // The device's own credentials stay out of the file.
        QVERIFY(!sheet.columns.contains(QStringLiteral("base.Password")));

        // Unchanged: nothing differs.
        RunWithFile("mni_CompareWithFile", file, "dlg_CompareSettings");
        // Comparing the unchanged page with its own save must mark nothing.
        QVERIFY(PageFile()->MarkedControls().isEmpty());
        QVERIFY(HasLine(LangText("lang_File_Same").arg(file), TFrm_Main::ColorGreen()));

        // `fileValue` stays empty if the row has no cell for `field`; the tool-tip and log checks
        // below then look for an empty value.
        QWidget *changed = Find<QWidget>(w.get(), qPrintable(control));
        QString fileValue;
        for (const auto &cell : sheet.rows.first().cells)
            if (cell.first == field)
                fileValue = cell.second;
        // Guards the data row itself: a value equal to the current state (say, the parity list
        // already at index 2) would test nothing.
        const QString before = ControlState(changed);
        SetControl(changed, value);
        QVERIFY2(ControlState(changed) != before, "the row's value is the page's already");
        RunWithFile("mni_CompareWithFile", file, "dlg_CompareSettings");
        // Exactly one control is marked, and it is the changed one; any other mark fails the
        // comparison.
        QCOMPARE(PageFile()->MarkedControls(), QList<QWidget *>{changed});
        // The mark keeps the file's value as a property, and the tool tip shows it through the
        // mark-tip text.
        QCOMPARE(changed->property(FileMarkProperty).toString(), fileValue);
        QVERIFY(changed->toolTip().contains(LangText("lang_File_MarkTip").arg(fileValue)));
        QVERIFY(!changed->styleSheet().isEmpty());
        // The differs text takes the file and the count of differing fields, here 1.
        const QString differs = LangText("lang_File_Differs").arg(file).arg(1);
        QVERIFY(HasLine(differs, TFrm_Main::ColorMaroon()));
        const QList<PaneLine> log = Log();
        // Some log line must name the field followed by a colon and hold the file's value in
        // double quotes.
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&](const PaneLine &l) {
                                 return l.text.contains(field + QLatin1Char(':')) &&
                                        l.text.contains(QLatin1Char('"') + fileValue + '"');
                             }),
                 qPrintable(field));
        Grab(w.get(), QStringLiteral("fleet-compare-%1").arg(QTest::currentDataTag()));

        // The next edit of the control (or the next read) takes the mark off.
        if (auto *edit = qobject_cast<QLineEdit *>(changed)) {
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClick(edit, Qt::Key_Backspace);
            QVERIFY(PageFile()->MarkedControls().isEmpty());
            QVERIFY(edit->styleSheet().isEmpty());
            QVERIFY(!edit->property(FileMarkProperty).isValid());
        } else {
            // Lists and check boxes are cleared by a fresh read instead. QTRY allows the unmarking
            // to finish after ReadPage has returned.
            QVERIFY(ReadPage(model));
            QTRY_VERIFY_WITH_TIMEOUT(PageFile()->MarkedControls().isEmpty(), 10000);
        }
    }

    // Load into page: the row meant for this device fills the page, nothing goes to the device,
    // and a compare with the same file then finds nothing.
    void loadFillsThePageAndSendsNothing_data() {
        // false: a single row whose MAC is the other device's, used for this device as a template;
        // true: two rows, and the row with this device's MAC must be the one chosen.
        QTest::addColumn<bool>("twoRows");
        QTest::newRow("one row of another device (a template)") << false;
        QTest::newRow("two rows, this device's among them") << true;
    }
    void loadFillsThePageAndSendsNothing() {
        QFETCH(bool, twoRows);
        // Two Z2 devices, so exactly one listed MAC differs from the page's device.
        QVERIFY2(StartSim(2), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        QVERIFY(ReadPage(ModelZ2));
        const QString mine = MacOfRow(DeviceList()->topLevelItem(RowOfModel(ModelZ2)));
        QString other;
        for (int i = 0; i < DeviceList()->topLevelItemCount(); ++i)
            if (MacOfRow(DeviceList()->topLevelItem(i)) != mine)
                other = MacOfRow(DeviceList()->topLevelItem(i));
        QVERIFY(!other.isEmpty());
        QByteArray csv = "MAC,ModName,port.LocalPort,port.Parity,heartreg.HeartTime\r\n";
        // In the two-row case the other device's row has different values, so picking the wrong
        // row shows in the checks below.
        if (twoRows)
            csv += other.toLatin1() + ",Elsewhere,1111,1,20\r\n" + mine.toLatin1() +
                   ",Loaded-1,4321,3,90\r\n";
        else
            csv += other.toLatin1() + ",Loaded-1,4321,3,90\r\n";
        const QString file = Path(QStringLiteral("load-%1.csv").arg(twoRows));
        QVERIFY(WriteAll(file, csv));

        // The marker wait with clear() before the command, and again before the count at the end,
        // brackets it: only datagrams arriving after clear() count.
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        sim->clear();
        RunWithFile("mni_LoadIntoPage", file, "dlg_LoadSettings");
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_ModName")->text(), QStringLiteral("Loaded-1"));
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_LocalPort0")->text(), QStringLiteral("4321"));
        // The file's parity 3 shows as list index 2; a file's list value is one above the
        // control's index.
        QCOMPARE(Find<QComboBox>(w.get(), "cbb_P0")->currentIndex(), 3 - 1);
        QCOMPARE(Find<QLineEdit>(w.get(), "edtHeartTm")->text(), QStringLiteral("90"));
        // The loaded message takes the file and the number of fields filled, here 4: the four
        // columns after MAC.
        QVERIFY(HasLine(LangText("lang_File_Loaded").arg(file).arg(4), TFrm_Main::ColorGreen()));
        // Loading keeps the window on the Z2 page.
        QCOMPARE(w->UIState(), int(UIStateZ2));
        RunWithFile("mni_CompareWithFile", file, "dlg_CompareSettings");
        QVERIFY(PageFile()->MarkedControls().isEmpty());
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        // Not a single datagram, read or write, reached the simulator while loading and comparing.
        QCOMPARE(sim->received().size(), 0);
    }

    // The Z3 and Z1 pages are filled the same way (the Z3 page's own port fields included).
    void loadFillsTheOtherPages_data() {
        QTest::addColumn<int>("model");
        // "%1" is swapped for the MAC with replace() rather than arg(), so nothing else in the
        // text is taken as a placeholder.
        QTest::addColumn<QString>("csv"); // %1: this device's MAC
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Z3") << int(ModelZ3)
                            << "MAC,base.ModName,port.UARTLength\r\n%1,Loaded-3,700\r\n"
                            << QStringList{"edt_ModNameZ3", "edt_UARTLength0Z3"}
                            << QStringList{"Loaded-3", "700"};
        QTest::newRow("Z1") << int(ModelZ1) << "MAC,z1.DePort,z1.ID\r\n%1,6001,77\r\n"
                            << QStringList{"edt_DePort", "edt_ID"} << QStringList{"6001", "77"};
    }
    void loadFillsTheOtherPages() {
        QFETCH(int, model);
        QFETCH(QString, csv);
        QFETCH(QStringList, controls);
        QFETCH(QStringList, texts);
        QVERIFY2(StartSim(1, 1, 1), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(3));
        QVERIFY(ReadPage(model));
        const QString file = Path(QStringLiteral("load-%1.csv").arg(QTest::currentDataTag()));
        const QString mac = MacOfRow(DeviceList()->topLevelItem(RowOfModel(model)));
        QVERIFY(WriteAll(file, QString(csv).replace(QStringLiteral("%1"), mac).toUtf8()));
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        sim->clear();
        RunWithFile("mni_LoadIntoPage", file, "dlg_LoadSettings");
        // `controls` and `texts` are parallel lists, and every listed control is an edit.
        for (int i = 0; i < controls.size(); ++i)
            QCOMPARE(Find<QLineEdit>(w.get(), qPrintable(controls.at(i)))->text(), texts.at(i));
        RunWithFile("mni_CompareWithFile", file, "dlg_CompareSettings");
        QVERIFY(PageFile()->MarkedControls().isEmpty());
        QVERIFY(HasLine(LangText("lang_File_Same").arg(file), TFrm_Main::ColorGreen()));
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        QCOMPARE(sim->received().size(), 0);
    }

    // A file with a bad cell, an unknown column or no row for this device fills nothing and
    // says why.
    void loadRefusesWhatCannotBeUsed_data() {
        QTest::addColumn<QString>("csv"); // %1: this device's MAC
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("named"); // what the problem list names
        QTest::newRow("port out of range")
            << "MAC,base.ModName,port.LocalPort\r\n%1,Loaded-1,70000\r\n"
            << "dlg_SheetProblems"
            << "port.LocalPort";
        QTest::newRow("unknown column") << "MAC,base.ModName,port.Speed\r\n%1,Loaded-1,9600\r\n"
                                        << "dlg_SheetProblems"
                                        << "port.Speed";
        QTest::newRow("Z3 field on a Z2 page")
            << "MAC,base.ModName,port.UARTLength\r\n%1,Loaded-1,300\r\n"
            << "dlg_SheetProblems"
            << "port.UARTLength";
        // Neither MAC is the device's, and with several rows none serves as a template, so a plain
        // message comes instead of the problem list; `named` is empty, which skips the list check.
        QTest::newRow("several rows, none of this device")
            << "MAC,base.ModName\r\n00 11 22 33 44 55,A\r\n00 11 22 33 44 56,B\r\n"
            << "dlg_Message"
            << "";
    }
    void loadRefusesWhatCannotBeUsed() {
        QFETCH(QString, csv);
        QFETCH(QString, dialog);
        QFETCH(QString, named);
        // A single Z2 device, so row 0 of the device list (used below) is the page's device.
        QVERIFY2(StartSim(1), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(1));
        QVERIFY(ReadPage(ModelZ2));
        const QString nameBefore = Find<QLineEdit>(w.get(), "edt_ModName")->text();
        const QString file = Path(QStringLiteral("bad-%1.csv").arg(QTest::currentDataTag()));
        QVERIFY(WriteAll(file,
                         QString(csv)
                             .replace(QStringLiteral("%1"), MacOfRow(DeviceList()->topLevelItem(0)))
                             .toUtf8()));

        QString fileDialog, seen;
        QStringList listed;
        // The answers are used in order: first the load dialog gets the file, then the next modal
        // has its name and the second column of its problem list recorded before it is closed.
        AnswerModals({ChooseFile(file, &fileDialog), [&](QWidget *modal) {
                          seen = modal->objectName();
                          if (auto *list = modal->findChild<QTreeWidget *>("tbl_SheetProblems"))
                              for (int i = 0; i < list->topLevelItemCount(); ++i)
                                  listed << list->topLevelItem(i)->text(1);
                          if (seen == QLatin1String("dlg_SheetProblems"))
                              Grab(modal, QStringLiteral("fleet-sheet-problems"));
                          modal->close();
                      }});
        Find<QAction>(w.get(), "mni_LoadIntoPage")->trigger();
        // The second modal may open some time after the trigger; the wait allows up to 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(seen, dialog, 20000);
        if (!named.isEmpty())
            QVERIFY2(listed.contains(named), qPrintable(listed.join(',')));
        // An unchanged name proves nothing was filled, including for the row with no matching MAC.
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_ModName")->text(), nameBefore);
    }

    // Export from the File menu: every device found is a row of the sheet with its fields.
    void exportWritesEveryDevice() {
        // Three Z2, one Z3 and one Z1: five devices, so the sheet must cover every model.
        QVERIFY2(StartSim(3, 1, 1), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(5));
        QStringList macs;
        for (int i = 0; i < DeviceList()->topLevelItemCount(); ++i)
            macs << MacOfRow(DeviceList()->topLevelItem(i));
        const QString file = Path(QStringLiteral("fleet.csv"));
        // The spy is attached before the command, so the end signal cannot be missed; its first
        // argument is the export's success.
        QSignalSpy ended(FleetFlows(), &TFleetFlowsController::OnExportEnded);
        RunWithFile("mni_ExportFleet", file, "dlg_ExportFleet");
        QVERIFY(ended.wait(60000));
        QCOMPARE(ended.first().first().toBool(), true);
        FleetSheet sheet;
        const QList<SheetProblem> problems = ReadFleetSheet(ReadAll(file), sheet);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.value(0).Text()));
        QStringList exported;
        for (const SheetRow &row : sheet.rows)
            exported << QString::fromLatin1(row.mac);
        // Both lists are sorted before comparing, so the sheet's row order does not matter but a
        // missing or repeated device still fails.
        exported.sort();
        macs.sort();
        QCOMPARE(exported, macs);
        QVERIFY(sheet.columns.contains(QStringLiteral("base.ModName")));
        QVERIFY(sheet.columns.contains(QStringLiteral("z1.DePort")));
        // The exported message takes the device count (5), then the file.
        QVERIFY(HasLine(LangText("lang_Fleet_Exported").arg(5).arg(file), TFrm_Main::ColorGreen()));
    }

    // With no device answering, the export says so and writes no file.
    void exportWithNoDeviceSaysSo() {
        // No simulator is started in this test, so no device answers the search.
        const QString file = Path(QStringLiteral("nobody.csv"));
        QSignalSpy ended(FleetFlows(), &TFleetFlowsController::OnExportEnded);
        QString seen, text;
        // The answer is registered before the export starts, because the message box opens while
        // the flow runs.
        AnswerNextModal(
            [&](QWidget *modal) {
                seen = modal->objectName();
                if (auto *box = qobject_cast<QMessageBox *>(modal))
                    text = box->text();
                modal->close();
            },
            60000);
        // Called directly, without the menu or the file dialog; it must return true even though
        // the export then ends with false.
        QVERIFY(FleetFlows()->ExportToPath(file));
        QVERIFY(ended.wait(60000));
        QCOMPARE(ended.first().first().toBool(), false);
        QCOMPARE(seen, QStringLiteral("dlg_Message"));
        QCOMPARE(text, LangText("lang_Fleet_NoDevices"));
        // The refused export leaves no file, not even an empty one.
        QVERIFY(!QFile::exists(file));
    }

    // A sheet with problems is listed and nothing is sent; no apply window opens.
    void applyRefusesABadSheet_data() {
        QTest::addColumn<QString>("csv"); // %1, %2: the devices' MACs
        QTest::addColumn<QString>("named");
        // Each row's problem is one the file alone shows: a repeated MAC, a cell that is not a
        // number, and two devices given the same static address.
        QTest::newRow("duplicate MAC") << "MAC,base.ModName\r\n%1,A\r\n%1,B\r\n"
                                       << "MAC";
        QTest::newRow("bad cell") << "MAC,port.LocalPort\r\n%1,x\r\n%2,5\r\n"
                                  << "port.LocalPort";
        QTest::newRow("same static address")
            << "MAC,base.AddrType,base.StaticIP\r\n%1,1,10.0.0.9\r\n%2,1,10.0.0.9\r\n"
            << "base.StaticIP";
    }
    void applyRefusesABadSheet() {
        QFETCH(QString, csv);
        QFETCH(QString, named);
        // Two devices supply the %1 and %2 MACs.
        QVERIFY2(StartSim(2), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        const QString file = Path(QStringLiteral("refused-%1.csv").arg(QTest::currentDataTag()));
        const QString sheet =
            QString(csv)
                .replace(QStringLiteral("%1"), MacOfRow(DeviceList()->topLevelItem(0)))
                .replace(QStringLiteral("%2"), MacOfRow(DeviceList()->topLevelItem(1)));
        QVERIFY(WriteAll(file, sheet.toUtf8()));
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        sim->clear();
        QString fileDialog, seen;
        QStringList listed;
        AnswerModals({ChooseFile(file, &fileDialog), [&](QWidget *modal) {
                          seen = modal->objectName();
                          if (auto *list = modal->findChild<QTreeWidget *>("tbl_SheetProblems"))
                              for (int i = 0; i < list->topLevelItemCount(); ++i)
                                  listed << list->topLevelItem(i)->text(1);
                          modal->close();
                      }});
        Find<QAction>(w.get(), "mni_ApplySheet")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringLiteral("dlg_SheetProblems"), 20000);
        // The file came through the apply dialog, and only then did the problem list open.
        QCOMPARE(fileDialog, QStringLiteral("dlg_ApplySheet"));
        QVERIFY2(listed.contains(named), qPrintable(listed.join(',')));
        // A refused sheet leaves the controller with no apply window.
        QVERIFY(!FleetFlows()->ApplyWindow());
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        QCOMPARE(sim->received().size(), 0);
    }

    // Export, change one device's name in the sheet, apply it from the window: the row passes
    // through writing, restarting and verifying to "applied and verified", the others end
    // unchanged, the main window keeps reading meanwhile, and a search shows the new name.
    void applyWindowAppliesAChangedName() {
        // Three Z2 devices: one will be renamed and two stay as exported.
        QVERIFY2(StartSim(3), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(3));
        const QString file = Path(QStringLiteral("apply.csv"));
        QSignalSpy exported(FleetFlows(), &TFleetFlowsController::OnExportEnded);
        QVERIFY(FleetFlows()->ExportToPath(file));
        QVERIFY(exported.wait(60000));
        FleetSheet sheet;
        // The exported sheet must read back with no problems before it is edited.
        QVERIFY(ReadFleetSheet(ReadAll(file), sheet).isEmpty());
        // The spreadsheet edit: one name in the second row.
        QString text, error;
        QList<QStringList> records;
        int errorRecord = 0;
        // Decoding and re-parsing to records, then writing them back, changes one cell and keeps
        // every other cell as exported, as a spreadsheet edit would.
        QVERIFY(DecodeSheetBytes(ReadAll(file), text, error));
        QVERIFY2(ParseCsv(text, records, error, errorRecord), qPrintable(error));
        // One header record plus one record per device.
        QCOMPARE(records.size(), 4);
        const int nameColumn = int(records.first().indexOf(QStringLiteral("base.ModName")));
        // Column 0 holds the MAC (records[2][0] is read as one below), so the name column must
        // come after it.
        QVERIFY(nameColumn > 0);
        // records[2] is the second device row, since records[0] is the header.
        records[2][nameColumn] = QStringLiteral("Renamed-2");
        // The MAC's digits, matched below against the apply table's second column with its spaces
        // removed.
        const QString changedMac = QString::fromLatin1(MacDigitsOf(records[2][0]));
        const QByteArray edited = WriteCsv(records);
        QVERIFY(WriteAll(file, edited));

        QString seen;
        AnswerNextModal(ChooseFile(file, &seen));
        Find<QAction>(w.get(), "mni_ApplySheet")->trigger();
        // With a good sheet chosen, the trigger opens the apply window, and the controller keeps
        // it.
        TFrm_FleetApply *win = FleetFlows()->ApplyWindow();
        QVERIFY(win);
        QVERIFY(QTest::qWaitForWindowExposed(win));
        auto *rows = Find<QTreeWidget>(win, "tbl_FleetRows");
        QCOMPARE(rows->topLevelItemCount(), 3);
        Grab(win, QStringLiteral("fleet-apply-ready"));

        sim->clear();
        Find<QPushButton>(win, "btn_FleetStart")->click();
        // Start creates the engine, so it can be connected to below.
        QVERIFY(win->Engine());
        // The stages the changed row shows, in order.
        QStringList stages;
        int changedRow = -1;
        for (int i = 0; i < rows->topLevelItemCount(); ++i)
            if (rows->topLevelItem(i)->text(1).remove(' ') == changedMac)
                changedRow = i;
        QVERIFY(changedRow >= 0);
        // Only the changed row's stage (column 4) is recorded, and a repeat of the last stage is
        // dropped, so the list is the sequence of distinct stages.
        connect(win->Engine(), &TFleetApply::OnRowChanged, this, [&](int index) {
            if (index != changedRow)
                return;
            const QString stage = rows->topLevelItem(index)->text(4);
            if (stages.isEmpty() || stages.last() != stage)
                stages << stage;
        });
        // The main window reads meanwhile.
        QVERIFY(ReadPage(ModelZ2));
        // Up to 90 s for all three rows to go through their sequences.
        QTRY_VERIFY_WITH_TIMEOUT(!win->IsRunning(), 90000);
        Grab(win, QStringLiteral("fleet-apply-done"));
        for (int i = 0; i < rows->topLevelItemCount(); ++i) {
            const FleetOutcome want =
                i == changedRow ? FleetOutcome::Verified : FleetOutcome::Unchanged;
            QCOMPARE(rows->topLevelItem(i)->text(5), FleetOutcomeText(want));
        }
        // Column 6 of the changed row names the field that was written.
        QVERIFY(rows->topLevelItem(changedRow)->text(6).contains(QStringLiteral("base.ModName")));
        const QStringList order{
            LangText("lang_Fleet_Stage_Writing"), LangText("lang_Fleet_Stage_Restarting"),
            LangText("lang_Fleet_Stage_Verifying"), LangText("lang_Fleet_Stage_Done")};
        // Each stage must come after the previous one. indexOf gives -1 for a missing stage, which
        // fails `found > at` because `at` starts at -1 and then only rises. Example: stages
        // [Writing, Restarting, Verifying, Done] give 0, 1, 2, 3.
        int at = -1;
        for (const QString &s : order) {
            const int found = int(stages.indexOf(s));
            QVERIFY2(found > at, qPrintable(stages.join(QStringLiteral(" > "))));
            at = found;
        }
        // The bar's value is 3, one for each row processed.
        QCOMPARE(Find<QProgressBar>(win, "pb_Fleet")->value(), 3);
        // The finished message takes three counts; the 1 and 2 match the one verified row and two
        // unchanged rows checked above.
        QVERIFY(
            HasLine(LangText("lang_Fleet_Finished").arg(1).arg(2).arg(0), TFrm_Main::ColorGreen()));

        // The results export opens its own dialog, and the written file must hold the "verified"
        // outcome.
        const QString results = Path(QStringLiteral("results.csv"));
        QString resultsDialog;
        AnswerNextModal(ChooseFile(results, &resultsDialog));
        Find<QPushButton>(win, "btn_FleetExport")->click();
        QCOMPARE(resultsDialog, QStringLiteral("dlg_FleetResults"));
        QVERIFY(ReadAll(results).contains("verified"));

        win->close();
        // A new search after the window closes must list the new name in the device list's second
        // column.
        QVERIFY(SearchAndWait(3));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < DeviceList()->topLevelItemCount(); ++i)
                    if (DeviceList()->topLevelItem(i)->text(1) == QLatin1String("Renamed-2"))
                        return true;
                return false;
            }(),
            10000);
    }

    // A dry run lists what would change and sends no write.
    void dryRunWritesNothing() {
        // Two devices, but the sheet holds a row only for the first.
        QVERIFY2(StartSim(2), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        const QString mac = MacOfRow(DeviceList()->topLevelItem(0));
        const QString file = Path(QStringLiteral("dry.csv"));
        QVERIFY(WriteAll(file, "MAC,base.ModName\r\n" + mac.toLatin1() + ",Dry-1\r\n"));
        // Opened directly, without a dialog; the window is created at once.
        QVERIFY(FleetFlows()->OpenSheet(file));
        TFrm_FleetApply *win = FleetFlows()->ApplyWindow();
        QVERIFY(win);
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        sim->clear();
        Find<QCheckBox>(win, "chk_FleetDryRun")->setChecked(true);
        Find<QPushButton>(win, "btn_FleetStart")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!win->IsRunning(), 60000);
        auto *rows = Find<QTreeWidget>(win, "tbl_FleetRows");
        // The dry run's outcome is "would change", and column 7 holds the value that would be
        // written.
        QCOMPARE(rows->topLevelItem(0)->text(5), LangText("lang_Fleet_Out_WouldChange"));
        QVERIFY(rows->topLevelItem(0)->text(7).contains(QStringLiteral("Dry-1")));
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        // Reads may still be sent, so only frames other than a search or a read count, and there
        // must be none.
        QCOMPARE(WritesReceived(), 0);

        // The open window follows a change of language.
        Find<QAction>(w.get(), "mni_Cn")->trigger();
        QCOMPARE(Find<QPushButton>(win, "btn_FleetStart")->text(), LangText("lang_Fleet_Start"));
        QCOMPARE(rows->topLevelItem(0)->text(5), LangText("lang_Fleet_Out_WouldChange"));
        // The Chinese start text must differ from "Start", so the comparison above cannot pass
        // without a real language change.
        QVERIFY(LangText("lang_Fleet_Start") != QLatin1String("Start"));
        Grab(win, QStringLiteral("fleet-apply-dry-run-zh"));
        // Switches back to English before the test ends.
        Find<QAction>(w.get(), "mni_En")->trigger();
    }

    // A row that moves its device onto the static address another listed device keeps (its
    // row leaves the address cell empty) passes the file's check, but not the check with the
    // devices read: the problem is listed, every row ends rejected and nothing is written.
    void applyRefusedOnceTheDevicesAreRead() {
        QVERIFY2(StartSim(2), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        // `moved` gets the holder's listed address (column 0) as its static address; the holder's
        // row asks for a static type with the address cell empty, so the file shows no duplicate.
        const QTreeWidgetItem *moved = DeviceList()->topLevelItem(0);
        const QTreeWidgetItem *holder = DeviceList()->topLevelItem(1);
        const QString file = Path(QStringLiteral("clash.csv"));
        QVERIFY(WriteAll(file, "MAC,base.AddrType,base.StaticIP\r\n" + MacOfRow(moved).toLatin1() +
                                   ",1," + holder->text(0).toLatin1() + "\r\n" +
                                   MacOfRow(holder).toLatin1() + ",1,\r\n"));
        // The file check alone finds no problem, so the sheet opens.
        QVERIFY(FleetFlows()->OpenSheet(file));
        TFrm_FleetApply *win = FleetFlows()->ApplyWindow();
        QVERIFY(win);
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        sim->clear();
        QString seen;
        QStringList listed;
        // Registered before Start, because the problem list opens only after the devices have been
        // read.
        AnswerNextModal([&](QWidget *modal) {
            seen = modal->objectName();
            if (auto *list = modal->findChild<QTreeWidget *>("tbl_SheetProblems"))
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    listed << list->topLevelItem(i)->text(1);
            modal->close();
        });
        Find<QPushButton>(win, "btn_FleetStart")->click();
        // Up to 60 s for the devices to be read and the clash to be found.
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringLiteral("dlg_SheetProblems"), 60000);
        QVERIFY2(listed.contains(QStringLiteral("base.StaticIP")), qPrintable(listed.join(',')));
        QVERIFY(!win->IsRunning());
        QCOMPARE(Find<QTreeWidget>(win, "tbl_FleetRows")->topLevelItem(0)->text(5),
                 FleetOutcomeText(FleetOutcome::Rejected));
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        QCOMPARE(WritesReceived(), 0);
    }

    // Cancel while the first of three devices sharing an address is being written: it finishes
    // its sequence and is verified, the other two are never written and end cancelled.
    void cancelLetsTheDeviceBeingWrittenFinish() {
        // All three devices share .205, so writing one device and not the others tells them apart
        // only by their rows.
        const QString shared = TestIp(205);
        QVERIFY2(StartSim(3, 0, 0, QStringList{shared, shared, shared}.join(',')),
                 qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(3));
        QByteArray csv = "MAC,base.ModName\r\n";
        // One row per device, with the names Cancel-0, Cancel-1 and Cancel-2.
        for (int i = 0; i < 3; ++i)
            csv += MacOfRow(DeviceList()->topLevelItem(i)).toLatin1() + ",Cancel-" +
                   QByteArray::number(i) + "\r\n";
        const QString file = Path(QStringLiteral("cancel.csv"));
        QVERIFY(WriteAll(file, csv));
        QVERIFY(FleetFlows()->OpenSheet(file));
        TFrm_FleetApply *win = FleetFlows()->ApplyWindow();
        QVERIFY(win);
        auto *rows = Find<QTreeWidget>(win, "tbl_FleetRows");
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        sim->clear();
        Find<QPushButton>(win, "btn_FleetStart")->click();
        // Closing is refused while it runs (the window would take the engine with it).
        QVERIFY(win->IsRunning());
        win->close();
        QVERIFY(win->isVisible());
        QCOMPARE(Find<QLabel>(win, "lbl_FleetStatus")->text(), LangText("lang_Fleet_CloseRunning"));
        // So is the main window's (its end would take the engine's endpoint along).
        w->close();
        QVERIFY(w->isVisible());
        int writing = -1;
        // The first row whose result reaches Writing is recorded, and later signals are ignored.
        // Cancel is clicked through a zero-delay timer, so it runs after the engine's signal
        // handler has returned.
        connect(win->Engine(), &TFleetApply::OnRowChanged, this, [&](int index) {
            if (writing >= 0 || win->Engine()->Results().at(index).stage != FleetStage::Writing)
                return;
            writing = index;
            // As a person clicks it: after the engine's signal has returned.
            QTimer::singleShot(0, this,
                               [&] { Find<QPushButton>(win, "btn_FleetCancel")->click(); });
        });
        // Up to 90 s for the writing device to finish its sequence after the cancel.
        QTRY_VERIFY_WITH_TIMEOUT(!win->IsRunning(), 90000);
        QVERIFY(writing >= 0);
        Grab(win, QStringLiteral("fleet-apply-cancelled"));
        // Only the row that was writing ends verified; every other row ends cancelled.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(
                rows->topLevelItem(i)->text(5),
                FleetOutcomeText(i == writing ? FleetOutcome::Verified : FleetOutcome::Cancelled));
        QVERIFY(sim->waitForMarker(TestAddress(200)));
        // Exactly one base write and one restart reached the simulator: the sequence of the one
        // device being written, and nothing for the other two.
        QCOMPARE(Commands(cmdWriteBase), 1);
        QCOMPARE(Commands(cmdRestart), 1);
        // Once the run has ended, closing is allowed again.
        QVERIFY(Find<QPushButton>(win, "btn_FleetClose")->isEnabled());
    }
};

// QTEST_MAIN supplies main(), creating the application and running every private slot in turn; the
// .moc include is needed because Q_OBJECT sits in this .cpp.
QTEST_MAIN(tst_FleetWindow)
#include "tst_FleetWindow.moc"
