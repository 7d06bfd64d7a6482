// TFrm_Main: the device list, the operation log and hex stream panes, and the CSV export.
#include "Unit_Main.h"

#include "ui_Unit_Main.h"

#include "DeviceOpsController.h"
#include "DeviceRows.h"
#include "DeviceWatchController.h"
#include "LogPaneWriter.h"

#include <GbkText.h>
#include <Unit_AppLang.h>
#include <Unit_ProFun.h>
#include <Unit_Udp.h>

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

namespace {
// One CSV field (RFC 4180): in double quotes, each quote doubled, when it holds a comma, a quote
// or a line break; as it is otherwise.
QString CsvField(const QString &text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A device name comes from the network: one starting like a formula (=, +, - or @) gets a
// leading apostrophe, so a spreadsheet opening the file shows it as text and runs nothing.
QString CsvTextField(const QString &text) {
    static const QString formulaStarts = QStringLiteral("=+-@");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        return CsvField(u'\'' + text);
    return CsvField(text);
}
} // namespace

// The operation log follows its newest line while the user has it scrolled to the end, so the
// result of an operation (ACK, password refused...) is not written below the visible area; a
// user who scrolled up to read keeps the view where it is.
void TFrm_Main::AddLog(const QString &text, const QColor &color) {
    m_logWriter->Append(text, color);
}

void TFrm_Main::AddLogGreen(const QString &text) {
    AddLog(text, ColorGreen());
}

// The hex stream stays scrolled to its newest line.
void TFrm_Main::AddHex(const QString &text, const QColor &color) {
    m_hexWriter->Append(text, color);
}

void TFrm_Main::AddHexPlain(const QString &text) {
    AddHex(text, ui->redt_Hex->palette().color(QPalette::Text));
}

void TFrm_Main::ClearLogs() {
    m_hexWriter->Clear();
    m_logWriter->Clear();
}

// A new row takes its sorted place when the list is sorted, and is hidden at once when it does
// not pass the filter text (a new search keeps the filter).
void TFrm_Main::AddDevRow(const QString &ip, const QByteArray &name, const QString &mac,
                          const QString &version, int model, int bindIndex,
                          const QString &sourceAddress) {
    QTreeWidget *lv = ui->lv_Dev;
    // While a Z1 read's search or a round of the watch is answered, a listed device's reply
    // refreshes its row.
    const bool refreshing = (m_z1Refresh && m_z1Refresh->isActive()) || m_watchCtl->RoundOpen();
    if (refreshing && RefreshDevRow(ip, name, mac, version, model, sourceAddress))
        return;
    // The endpoint stores each reply before it reports it: the last one is this row's. Rows
    // added otherwise count in the order they come.
    const bool fromSearch = m_udpSvr && sender() == static_cast<QObject *>(m_udpSvr) &&
                            !m_udpSvr->SearchReplies().isEmpty();
    const int arrival = fromSearch && !refreshing ? int(m_udpSvr->SearchReplies().size()) - 1
                                                  : lv->topLevelItemCount();
    auto *row = new TDevRow({ip, GbkToUnicode(name), mac, version, QString::number(model),
                             QString::number(bindIndex), ModelName(model)},
                            arrival, sourceAddress);
    lv->addTopLevelItem(row);
    row->setHidden(!DevRowMatches(ui->edt_DevFilter->text(), row->text(DevColIP),
                                  row->text(DevColName), row->text(DevColMAC)));
}

// While a Z1 read's search is answered: a reply of a device already listed refreshes its row
// (address, name, version as they are now) instead of adding one, and the reply of the Z1 device
// being read fills its page. False for a device not listed yet.
bool TFrm_Main::RefreshDevRow(const QString &ip, const QByteArray &name, const QString &mac,
                              const QString &version, int model, const QString &sourceAddress) {
    QTreeWidget *lv = ui->lv_Dev;
    QTreeWidgetItem *found = nullptr;
    for (int i = 0; i < lv->topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem *row = lv->topLevelItem(i);
        if (row->text(DevColMAC) == mac && row->text(DevColModel).toInt() == model)
            found = row;
    }
    if (!found)
        return false;
    found->setText(DevColIP, ip);
    found->setText(DevColName, GbkToUnicode(name));
    found->setText(DevColVersion, version);
    TDevRow::SetSourceAddress(found, sourceAddress);
    const bool selected = found->isSelected();
    found->setHidden(!DevRowMatches(ui->edt_DevFilter->text(), found->text(DevColIP),
                                    found->text(DevColName), found->text(DevColMAC)));
    if (selected && found->isHidden()) {
        lv->clearSelection();
        SetUIState(UIStateSearch);
        return true;
    }
    if (model == ModelZ1 && selected && m_deviceOps->IsAwaitingRead(RemoveSpaces(mac.toLatin1())) &&
        m_udpSvr && !m_udpSvr->SearchReplies().isEmpty())
        ShowZ1SearchReply(m_udpSvr->SearchReplies().last());
    return true;
}

// Shows the rows that pass the filter text and hides the others. The selected row is the target
// of every device command: when the filter hides it, it is no longer selected and the window
// returns to the search state, so nothing is sent to a device the user cannot see.
void TFrm_Main::ApplyDevFilter() {
    QTreeWidget *lv = ui->lv_Dev;
    const QString filter = ui->edt_DevFilter->text();
    // Taken before: the list does not report a hidden row as selected, but keeps it selected
    // for when it shows again.
    const QTreeWidgetItem *selected = SelectedRow();
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lv->topLevelItem(i);
        row->setHidden(!DevRowMatches(filter, row->text(DevColIP), row->text(DevColName),
                                      row->text(DevColMAC)));
    }
    if (selected && selected->isHidden()) {
        lv->clearSelection();
        SetUIState(UIStateSearch);
    }
}

QTreeWidgetItem *TFrm_Main::SelectedRow() const {
    const QList<QTreeWidgetItem *> rows = ui->lv_Dev->selectedItems();
    return rows.isEmpty() ? nullptr : rows.first();
}

QList<QTreeWidgetItem *> TFrm_Main::SelectedRows() const {
    QList<QTreeWidgetItem *> rows;
    const QTreeWidget *lv = ui->lv_Dev;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lv->topLevelItem(i);
        if (row->isSelected() && !row->isHidden())
            rows.append(row);
    }
    return rows;
}

TFrm_Main::RowTarget TFrm_Main::ReadRow(const QTreeWidgetItem *row) {
    RowTarget t;
    if (!row)
        return t;
    t.ip = row->text(0);
    t.macShown = row->text(2);
    t.mac = RemoveSpaces(t.macShown.toLatin1());
    t.version = row->text(3);
    t.model = row->text(4).toInt();
    t.bindIndex = row->text(5).toInt();
    t.arrival = TDevRow::Arrival(row);
    t.source = TDevRow::SourceAddress(row);
    return t;
}

// The rows the list shows (the filter applied), in its current order: IP, name, MAC, version;
// the hidden columns and the model column stay out. CR LF line ends, in the tool's 8-bit code
// page (GBK, the code page device names arrive in). Fields are quoted as CSV quotes them, so a
// name holding a comma, a quote or a line break stays one field. The file is chosen in a save
// dialog that opens on the user's documents with the usual name, and whose title says how many
// rows go out and by which filter.
QString TFrm_Main::ExportDeviceList() {
    QTreeWidget *lv = ui->lv_Dev;
    QList<const QTreeWidgetItem *> rows;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (!lv->topLevelItem(i)->isHidden())
            rows.append(lv->topLevelItem(i));
    if (rows.isEmpty())
        return {};
    QByteArray content = "IP,Name,MAC,Ver\r\n";
    for (const QTreeWidgetItem *row : rows) {
        const QString line = CsvField(row->text(0)) + u',' + CsvTextField(row->text(1)) + u',' +
                             CsvField(row->text(2)) + u',' + CsvField(row->text(3));
        content += UnicodeToGbk(line) + "\r\n";
    }
    const QString name =
        QStringLiteral("%1 %2 - (%3).csv")
            .arg(LangText(QStringLiteral("lang_Menu_ExpDev")),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hhmmss")),
                 QString::number(rows.size()));
    QString title = LangText(QStringLiteral("lang_ExpDev_Title")).arg(rows.size());
    const QString filter = ui->edt_DevFilter->text().trimmed();
    if (!filter.isEmpty())
        title += LangText(QStringLiteral("lang_ExpDev_Filtered")).arg(filter);
    const QString path =
        AskSaveFile("dlg_ExportDevs", title, name, QStringLiteral("CSV (*.csv);;* (*)"));
    if (path.isEmpty())
        return {}; // cancelled
    QString error;
    if (!WriteWholeFile(path, content, &error)) {
        ShowMessage(error, QMessageBox::Critical);
        return {};
    }
    AddLogGreen(path);
    ShowMessage(path, QMessageBox::Information);
    return path;
}

// A save dialog (objectName `objectName`) on the user's documents folder (home without one;
// the folder set by SetExportDir when there is one) with `fileName` filled in. The chosen path
// in native separators, or empty when cancelled.
QString TFrm_Main::AskSaveFile(const char *objectName, const QString &title,
                               const QString &fileName, const QString &filter) {
    QString dir = m_exportDir;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty() || !QDir(dir).exists())
            dir = QDir::homePath();
    }
    QFileDialog dlg(this, title, QDir(dir).filePath(fileName), filter);
    dlg.setObjectName(QLatin1String(objectName));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dlg.selectedFiles().first());
}

// Writes `content` over the file at `path`; false with the reason in `error`.
bool TFrm_Main::WriteWholeFile(const QString &path, const QByteArray &content, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush()) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    file.close();
    return true;
}

// The operation log's own menu: the pane's copy items, then showing times and saving the log.
void TFrm_Main::SetupLogMenu() {
    m_mniLogTimes = new QAction(this);
    m_mniLogTimes->setObjectName(QStringLiteral("mni_LogTimes"));
    m_mniLogTimes->setCheckable(true);
    connect(m_mniLogTimes, &QAction::toggled, this,
            [this](bool on) { m_logWriter->SetShowTimes(on); });
    m_mniLogSave = new QAction(this);
    m_mniLogSave->setObjectName(QStringLiteral("mni_LogSave"));
    connect(m_mniLogSave, &QAction::triggered, this, [this] { SaveOperationLog(); });
    ui->redt_Log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->redt_Log, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu *menu = ui->redt_Log->createStandardContextMenu(pos);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        menu->addAction(m_mniLogTimes);
        menu->addAction(m_mniLogSave);
        menu->popup(ui->redt_Log->viewport()->mapToGlobal(pos));
    });
}

// Every line of the operation log with the date and time it was written, UTF-8 with CR LF.
QString TFrm_Main::SaveOperationLog() {
    const QStringList lines = m_logWriter->Lines();
    const QString name =
        QStringLiteral("%1 %2.txt")
            .arg(LangText(QStringLiteral("lang_rztbsht_Log")).trimmed(),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hhmmss")));
    const QString path = AskSaveFile("dlg_SaveLog", LangText(QStringLiteral("lang_Log_SaveTitle")),
                                     name, QStringLiteral("Text (*.txt);;* (*)"));
    if (path.isEmpty())
        return {};
    QByteArray content;
    for (const QString &line : lines)
        content += line.toUtf8() + "\r\n";
    QString error;
    if (!WriteWholeFile(path, content, &error)) {
        ShowMessage(error, QMessageBox::Critical);
        return {};
    }
    AddLogGreen(LangText(QStringLiteral("lang_Hint_LogSaved")) + path);
    return path;
}

void TFrm_Main::ShowMessage(const QString &text, int icon) {
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), windowTitle(), text, QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("dlg_Message"));
    box.exec();
}
