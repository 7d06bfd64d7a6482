/*
 * Offers three settings-file commands for the parameter page on show: save it to a CSV sheet, load
 * a sheet row into it, or compare it with one. Each command starts from PageReadout, which turns
 * the page into the DeviceReadout that saving the page would leave on the device. The Z1 page goes
 * through an encode/decode round trip; the Z2 and Z3 pages go through their write sequence's
 * images. Save writes that readout as a one-row sheet. Load applies a row's cells on top of it and
 * refills the page. Compare logs each differing field and tints its controls. m_marks keeps each
 * tinted control's earlier style and tool tip until the user edits the control, the control is
 * destroyed, or ClearMarks runs at the next load or compare.
 */
#include "PageFileController.h"

#include "PageFieldControls.h"
#include "PanelFields.h"
#include "PanelZ1.h"
#include "PanelZ2.h"
#include "PanelZ3.h"
#include "SheetProblemsDialog.h"
#include "Unit_Main.h"
#include "ui_PageZ1.h"
#include "ui_PageZ2.h"
#include "ui_PageZ3.h"
#include "ui_Unit_Main.h"

#include <FleetPlan.h>
#include <GbkText.h>
#include <ImageEncoders.h>
#include <Unit_AppLang.h>
#include <Unit_ProFun.h>
#include <WriteSequence.h>
#include <Z1Block.h>

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The most a settings file may have: a sheet of many devices is far smaller.
constexpr qint64 MaxSheetFileBytes = 16 * 1024 * 1024;

// A tint that reads as "look here" on every style, dark text kept.
const QString MarkStyle = QStringLiteral("background-color: rgb(255, 226, 140); color: black;");

// Replaces %1, %2, … with the values in order; placeholders without a value stay. Example:
// Fill("%1 differs in %2 fields", {"a.csv", "3"}) gives "a.csv differs in 3 fields".
QString Fill(QString text, const QStringList &values) {
    for (int i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("%") + QString::number(i + 1), values.at(i));
    return text;
}

// Any state other than Z1 and Z3 maps to Z2. It is only used once PageReadout has accepted the
// state as a page.
PageKind KindOfState(int state) {
    return state == UIStateZ1 ? PageKind::Z1 : state == UIStateZ3 ? PageKind::Z3 : PageKind::Z2;
}

// A value in a log line: quoted, so that an empty one and blanks show.
QString Quoted(const QString &value) {
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace

// Parented to the window, so the controller and the actions it creates live as long as the window
// does.
TPageFileController::TPageFileController(TFrm_Main &window)
    : QObject(&window)
    , m_window(window) {
    const struct {
        const char *name;
        void (TPageFileController::*run)();
    } commands[] = {{"mni_SaveSettingsFile", &TPageFileController::SaveToFile},
                    {"mni_LoadIntoPage", &TPageFileController::LoadIntoPage},
                    {"mni_CompareWithFile", &TPageFileController::CompareWithFile}};
    for (const auto &c : commands) {
        auto *action = new QAction(&window);
        action->setObjectName(QLatin1String(c.name));
        // The controller is the connection's context, so the slot is not called once the
        // controller is gone.
        connect(action, &QAction::triggered, this, c.run);
        // The same three action objects go into every page's menu.
        m_actions << action;
    }
    // The same commands from a button beside each page's save button, in the page's tab order
    // where it stands: after the data debug button on the Z2 page, before the save button on
    // the others.
    const struct {
        // Layout that receives the button.
        QBoxLayout *row;
        // Insert position within that layout.
        int at;
        const char *name;
        // Widget the button follows in tab order. When null, the button goes just ahead of
        // `before` instead.
        QWidget *after;
        QWidget *before;
    } buttons[] = {
        {window.PageZ1().hbox_5, 0, "btn_SettingsFileZ1", nullptr, window.PageZ1().btn_Z1Set},
        {window.PageZ2().hbox_16, 1, "btn_SettingsFileZ2", window.PageZ2().btnDataDebug, nullptr},
        {window.PageZ3().hbox_21, 0, "btn_SettingsFileZ3", nullptr, window.PageZ3().btn_Z3NetSet}};
    for (const auto &b : buttons) {
        auto *button = new QToolButton(b.row->parentWidget());
        button->setObjectName(QLatin1String(b.name));
        // A click opens the menu at once; the button has no default action of its own.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto *menu = new QMenu(button);
        menu->addActions(m_actions);
        button->setMenu(menu);
        b.row->insertWidget(b.at, button);
        // setTabOrder(a, button) puts the button right after a. Using the widget before the save
        // button places it just ahead of save.
        QWidget::setTabOrder(b.after ? b.after : b.before->previousInFocusChain(), button);
    }
}

// Returns false after logging or reporting the cause when no page is on show, the page does not
// collect, or a value does not encode. On true, r holds the page as the device would hold it.
bool TPageFileController::PageReadout(DeviceReadout &r) {
    TFrm_Main &w = m_window;
    const int state = w.UIState();
    if (state != UIStateZ1 && state != UIStateZ2 && state != UIStateZ3) {
        w.AddLog(LangText(QStringLiteral("lang_File_NoPage")), TFrm_Main::ColorRed());
        return false;
    }
    // The list row of the page's device (none for a device read over the serial cable).
    TFrm_Main::RowTarget row;
    if (!w.m_pageMac.isEmpty()) {
        QTreeWidget *lv = w.ui->lv_Dev;
        for (int i = 0; i < lv->topLevelItemCount(); ++i) {
            const TFrm_Main::RowTarget t = TFrm_Main::ReadRow(lv->topLevelItem(i));
            // The first row with the page's MAC wins. Column 1's text becomes the readout's name,
            // converted to GBK.
            if (t.mac == w.m_pageMac) {
                row = t;
                r.name = UnicodeToGbk(lv->topLevelItem(i)->text(1));
                break;
            }
        }
    }
    r.ip = row.ip;
    r.mac = row.macShown;
    r.version = row.version;
    r.model = row.model;
    r.bindIndex = row.bindIndex;
    r.sourceAddress = row.source;

    if (state == UIStateZ1) {
        PageCollector c(ModelZ1);
        const Z1Values values = CollectZ1(w.PageZ1(), c);
        if (!c.IsOk()) {
            w.ReportCollectError(c.Error());
            return false;
        }
        try {
            // Encode then decode, so the readout keeps only what the Z1 image can carry.
            r.z1 = DecodeZ1Image(EncodeZ1Image(values));
        } catch (const ConvertError &) {
            w.AddLog(QStringLiteral("Error"), TFrm_Main::ColorRed());
            return false;
        }
        r.hasZ1 = true;
        r.z1Form = true;
        // The model from the list row takes precedence; the page's own model is the fallback.
        if (r.model == ModelNone)
            r.model = ModelZ1;
        return true;
    }

    // What Save Config would leave on the device: the page collected and encoded on top of the
    // images read, then decoded as a read is.
    WriteSequence seq;
    ModbusValues modbus;
    if (state == UIStateZ2) {
        Z2WriteInputs in;
        PageCollector c(ModelZ2);
        // The list row found above is passed in along with the collector.
        if (!w.CollectWriteZ2(row, in, c)) {
            w.ReportCollectError(c.Error());
            return false;
        }
        seq = BuildZ2Write(in);
        // Only the Z2 path supplies Modbus values; on Z3, r.modbus stays default.
        modbus = in.modbus;
        if (r.model == ModelNone)
            r.model = ModelZ2;
    } else {
        Z3WriteInputs in;
        PageCollector c(ModelZ3);
        if (!w.CollectWriteZ3(row, in, c)) {
            w.ReportCollectError(c.Error());
            return false;
        }
        seq = BuildZ3Write(in);
        if (r.model == ModelNone)
            r.model = ModelZ3;
    }
    // Only the first bad field is logged.
    if (!seq.badFields.isEmpty()) {
        w.AddLog(QStringLiteral("Error: ") + QString::fromLatin1(seq.badFields.first()),
                 TFrm_Main::ColorRed());
        return false;
    }
    const TLastImages &images = seq.images;
    r.hasParam = true;
    r.base = DecodeBaseImage(images.BaseImage());
    r.port = DecodePortImage(images.PortImage());
    // Z3 also decodes its port tail and returns here. Its cloud, heartreg, httpd and Modbus parts
    // stay at their defaults.
    if (state == UIStateZ3) {
        DecodePortTailZ3(images.PortImage(), r.port);
        return true;
    }
    // The has* flags and modbusLength come from m_pageReplies, not from the images. The images are
    // decoded either way.
    const TFrm_Main::PageReplies &replies = w.m_pageReplies;
    r.hasCloud = replies.cloud;
    r.cloud = DecodeCloudImage(images.LastCloudImage);
    r.hasHeartReg = replies.heartReg;
    r.heartreg = DecodeHeartRegImage(images.LastHeartRegImage);
    r.hasHttpd = replies.httpd;
    DecodeHttpdImage(images.LastHttpdImage, r.httpd.URL, r.httpd.Header);
    r.modbusLength = replies.modbusLength;
    r.modbus = modbus;
    return true;
}

// Starts in m_exportDir, else Documents, else the home folder. Returns "" on cancel; otherwise the
// chosen existing file with native separators.
QString TPageFileController::AskOpenFile(const char *objectName, const QString &title) {
    QString dir = m_window.m_exportDir;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty() || !QDir(dir).exists())
            dir = QDir::homePath();
    }
    QFileDialog dlg(&m_window, title, dir, QStringLiteral("CSV (*.csv);;* (*)"));
    dlg.setObjectName(QLatin1String(objectName));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dlg.selectedFiles().first());
}

void TPageFileController::SaveToFile() {
    DeviceReadout r;
    if (!PageReadout(r))
        return;
    // A readout with no list row has no MAC, so nothing can be saved for it.
    if (MacDigitsOf(r.mac).isEmpty()) {
        m_window.ShowMessage(LangText(QStringLiteral("lang_File_NoMac")), QMessageBox::Warning);
        return;
    }
    // "<name> <MAC>.csv", the name without the characters file systems refuse.
    QString name = GbkToUnicode(r.name).trimmed();
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]")),
                 QStringLiteral("_"));
    const QString fileName = (name.isEmpty() ? QString() : name + QLatin1Char(' ')) +
                             QString::fromLatin1(MacDigitsOf(r.mac)) + QStringLiteral(".csv");
    const QString path =
        m_window.AskSaveFile("dlg_SaveSettings", LangText(QStringLiteral("lang_File_SaveTitle")),
                             fileName, QStringLiteral("CSV (*.csv);;* (*)"));
    if (!path.isEmpty())
        SaveToPath(path);
}

bool TPageFileController::SaveToPath(const QString &path) {
    DeviceReadout r;
    if (!PageReadout(r))
        return false;
    QString error;
    // The sheet holds exactly one row, this page's readout.
    if (!TFrm_Main::WriteWholeFile(path, ExportSheet({r}), &error)) {
        m_window.ShowMessage(error, QMessageBox::Critical);
        return false;
    }
    m_window.AddLogGreen(LangText(QStringLiteral("lang_File_Saved")) + path);
    return true;
}

// On false the user has already been shown why. On true, row is the sheet row to use for this
// page.
bool TPageFileController::ReadSheetRow(const QString &path, const DeviceReadout &page,
                                       SheetRow &row) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxSheetFileBytes) {
        // Distinguishes the two failures: a file that would not open shows the OS error, and one
        // over 16 MiB shows the limit.
        const QString why = file.isOpen() ? QStringLiteral("> %1 bytes").arg(MaxSheetFileBytes)
                                          : file.errorString();
        m_window.ShowMessage(
            Fill(LangText(QStringLiteral("lang_Reason_FileUnreadable")), {path, why}),
            QMessageBox::Critical);
        return false;
    }
    const QByteArray bytes = file.readAll();
    FleetSheet sheet;
    const QList<SheetProblem> problems = ReadFleetSheet(bytes, sheet);
    // Any problem refuses the whole file.
    if (!problems.isEmpty()) {
        ShowSheetProblems(&m_window, LangText(QStringLiteral("lang_File_Refused")), path, problems);
        return false;
    }
    // The only row (a file saved from another device serves as a template), or this device's.
    const QByteArray mac = MacDigitsOf(page.mac);
    // A single row is used whatever its MAC.
    if (sheet.rows.size() == 1) {
        row = sheet.rows.first();
        return true;
    }
    // With several rows, only a row whose MAC digits match is taken. A page without a MAC never
    // matches and is reported as "?".
    for (const SheetRow &r : std::as_const(sheet.rows))
        if (!mac.isEmpty() && r.mac == mac) {
            row = r;
            return true;
        }
    // Also reached when the sheet has no rows.
    m_window.ShowMessage(Fill(LangText(QStringLiteral("lang_File_NoRow")),
                              {path, page.mac.isEmpty() ? QStringLiteral("?") : page.mac}),
                         QMessageBox::Warning);
    return false;
}

void TPageFileController::LoadIntoPage() {
    DeviceReadout page;
    // Checked before the dialog, so no file is asked for when the page cannot be read.
    // LoadFromPath reads the page again.
    if (!PageReadout(page))
        return;
    const QString path =
        AskOpenFile("dlg_LoadSettings", LangText(QStringLiteral("lang_File_LoadTitle")));
    if (!path.isEmpty())
        LoadFromPath(path);
}

bool TPageFileController::LoadFromPath(const QString &path) {
    DeviceReadout page;
    if (!PageReadout(page))
        return false;
    SheetRow row;
    if (!ReadSheetRow(path, page, row))
        return false;
    // A cell that repeats the page's value changes nothing and is not checked again (the device
    // may hold a value the page would not take), as an apply of the same row would do.
    QList<QPair<QString, QString>> cells;
    for (const auto &cell : std::as_const(row.cells)) {
        QString why;
        const QString name = ResolveField(page, cell.first, why);
        // A cell whose field does not resolve is kept, so ApplyAssignments reports it.
        if (!name.isEmpty() && FieldText(page, name) == cell.second)
            continue;
        cells << cell;
    }
    DeviceReadout wanted = page;
    QStringList errors, sections;
    // On failure, each remaining cell is retried alone on a fresh copy of the page so its error
    // can be tied to its column.
    if (!ApplyAssignments(wanted, cells, errors, sections)) {
        // Each bad cell on its own line: its column and value.
        QList<SheetProblem> problems;
        for (const auto &cell : std::as_const(cells)) {
            DeviceReadout one = page;
            QStringList cellErrors, s;
            if (ApplyAssignments(one, {cell}, cellErrors, s))
                continue;
            for (const QString &e : std::as_const(cellErrors)) {
                SheetProblem p;
                p.row = row.number;
                p.column = cell.first;
                p.value = cell.second;
                // The text after the first ": ". For example, "x: y: z" gives "y: z".
                p.why = e.section(QStringLiteral(": "), 1);
                problems << p;
            }
        }
        // Every cell passes alone, so the combined errors are listed without a column.
        if (problems.isEmpty()) // the cells clash with each other
            for (const QString &e : std::as_const(errors)) {
                SheetProblem p;
                p.row = row.number;
                p.why = e;
                problems << p;
            }
        ShowSheetProblems(&m_window, LangText(QStringLiteral("lang_File_Refused")), path, problems);
        return false;
    }
    // Old comparison marks go before the page is refilled.
    ClearMarks();
    FillPage(wanted);
    int changed = 0;
    // Counts the fields whose text differs between the page before and after; bools add 0 or 1.
    for (const QString &name : ReadoutFieldNames(page))
        changed += FieldText(page, name) != FieldText(wanted, name);
    m_window.AddLogGreen(
        Fill(LangText(QStringLiteral("lang_File_Loaded")), {path, QString::number(changed)}));
    return true;
}

void TPageFileController::FillPage(const DeviceReadout &r) {
    TFrm_Main &w = m_window;
    switch (w.UIState()) {
    case UIStateZ1:
        ShowZ1Values(w.PageZ1(), r.z1);
        break;
    case UIStateZ2: {
        // In the order a read fills the page.
        Ui::PageZ2 &p = w.PageZ2();
        // Index 1 first, then whatever ShowBaseZ2 left in the combo. This matches the order a read
        // fills the page.
        w.ApplyAddrType(1, ModelZ2);
        ShowBaseZ2(p, r.base);
        w.ApplyAddrType(p.cbb_AddrType->currentIndex(), ModelZ2);
        ShowPortZ2(p, r.port);
        w.ApplyWorkModeZ2();
        if (r.hasCloud)
            ShowCloudZ2(p, r.cloud);
        if (r.hasHeartReg)
            ShowHeartRegZ2(p, r.heartreg);
        if (r.hasHttpd)
            ShowHttpdZ2(p, r.httpd.URL, r.httpd.Header);
        // Modbus controls are filled only when the device answered with a Modbus block of some
        // length.
        if (r.modbusLength > 0) {
            TModbusParam m;
            m.ModbusTCP = r.modbus.ModbusTCP ? 1 : 0;
            m.PollEnable = r.modbus.PollEnable ? 1 : 0;
            m.PollTime = QByteArray::number(r.modbus.PollTime);
            ShowModbusZ2(p, m, r.modbusLength);
        }
        break;
    }
    case UIStateZ3: {
        // The Z3 page reads the Z3 fields of the port from its image.
        QByteArray portImage = w.m_pageImages.PortImage();
        EncodePortZ3(portImage, r.port);
        Ui::PageZ3 &p = w.PageZ3();
        ShowParamZ3(p, r.base, portImage);
        w.ApplyAddrType(p.cbb_AddrTypeZ3->currentIndex(), ModelZ3);
        w.ApplyWorkModeZ3();
        break;
    }
    default:
        break;
    }
}

void TPageFileController::CompareWithFile() {
    DeviceReadout page;
    if (!PageReadout(page))
        return;
    const QString path =
        AskOpenFile("dlg_CompareSettings", LangText(QStringLiteral("lang_File_CompareTitle")));
    if (!path.isEmpty())
        CompareWithPath(path);
}

// Returns true whenever a comparison ran, even one that found differences or fields it could not
// compare.
bool TPageFileController::CompareWithPath(const QString &path) {
    DeviceReadout page;
    if (!PageReadout(page))
        return false;
    SheetRow row;
    if (!ReadSheetRow(path, page, row))
        return false;
    QStringList errors;
    const QList<FieldDiff> diffs = VerifyRow(page, row, errors);
    ClearMarks();
    const int state = m_window.UIState();
    // Each page root is the widget PageFieldControls searches for that page's controls.
    QWidget *pageRoot = state == UIStateZ1   ? m_window.ui->rztbsht_Z1
                        : state == UIStateZ3 ? m_window.ui->rztbsht_Z3Net
                                             : m_window.ui->rztbsht_Z3;
    if (diffs.isEmpty() && errors.isEmpty()) {
        m_window.AddLogGreen(Fill(LangText(QStringLiteral("lang_File_Same")), {path}));
        return true;
    }
    m_window.AddLog(
        Fill(LangText(QStringLiteral("lang_File_Differs")), {path, QString::number(diffs.size())}),
        TFrm_Main::ColorMaroon());
    for (const FieldDiff &d : diffs) {
        // Fields the page does not show have no controls and appear only in the log.
        for (QWidget *control : PageFieldControls(pageRoot, KindOfState(state), d.field))
            MarkControl(control, d.wanted);
        m_window.AddLog(Fill(LangText(QStringLiteral("lang_File_Diff")),
                             {d.field, Quoted(d.read), Quoted(d.wanted)}),
                        TFrm_Main::ColorMaroon());
    }
    for (const QString &e : std::as_const(errors))
        m_window.AddLog(LangText(QStringLiteral("lang_File_CannotCompare")) + e,
                        TFrm_Main::ColorRed());
    return true;
}

// The first mark on a control saves its style and tool tip, hooks its next user edit, and applies
// the tint. Each later mark only adds its file value.
void TPageFileController::MarkControl(QWidget *control, const QString &fileValue) {
    auto it = m_marks.find(control);
    if (it == m_marks.end()) {
        Mark mark;
        mark.styleSheet = control->styleSheet();
        mark.toolTip = control->toolTip();
        // The user's next edit of the control takes its mark off.
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            mark.edits << connect(edit, &QLineEdit::textEdited, this,
                                  [this, control] { Unmark(control); });
        else if (auto *combo = qobject_cast<QComboBox *>(control))
            mark.edits << connect(combo, &QComboBox::activated, this,
                                  [this, control] { Unmark(control); });
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            mark.edits << connect(button, &QAbstractButton::clicked, this,
                                  [this, control] { Unmark(control); });
        else if (auto *text = qobject_cast<QPlainTextEdit *>(control))
            mark.edits << connect(text, &QPlainTextEdit::textChanged, this,
                                  [this, control] { Unmark(control); });
        // The entry is dropped when the control dies, so m_marks never keeps a dead key.
        mark.edits << connect(control, &QObject::destroyed, this,
                              [this, control] { m_marks.remove(control); });
        it = m_marks.insert(control, mark);
        control->setStyleSheet(MarkStyle);
    }
    // One control may show two fields (the registration list): each file value is named.
    const QString tip = Fill(LangText(QStringLiteral("lang_File_MarkTip")), {fileValue});
    // Values pile up as "a, b" when one control shows two fields.
    const QString before = control->property(FileMarkProperty).toString();
    control->setProperty(FileMarkProperty,
                         before.isEmpty() ? fileValue : before + QStringLiteral(", ") + fileValue);
    // The first mark replaces the saved tip. A later one adds a line, giving tip(a)\ntip(b).
    control->setToolTip(control->toolTip() == it->toolTip ? tip : control->toolTip() + '\n' + tip);
}

// A control that is not marked is left alone. The edit hooks are cut so a later edit does not
// unmark again.
void TPageFileController::Unmark(QWidget *control) {
    const auto it = m_marks.find(control);
    if (it == m_marks.end())
        return;
    for (const QMetaObject::Connection &c : std::as_const(it->edits))
        disconnect(c);
    control->setStyleSheet(it->styleSheet);
    control->setToolTip(it->toolTip);
    control->setProperty(FileMarkProperty, QVariant());
    m_marks.erase(it);
}

void TPageFileController::ClearMarks() {
    // The keys are copied first, because Unmark erases entries from m_marks during the loop.
    const QList<QWidget *> marked = m_marks.keys();
    for (QWidget *control : marked)
        Unmark(control);
}
