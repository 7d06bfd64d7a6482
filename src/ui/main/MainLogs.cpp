// TFrm_Main: the device list, the operation log and hex stream panes, and the CSV export.
#include "Unit_Main.h"

#include "ui_Unit_Main.h"

#include "DeviceRows.h"
#include "LogPaneWriter.h"

#include <GbkText.h>
#include <ProgramFiles.h>
#include <Unit_AppLang.h>
#include <Unit_ProFun.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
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
                          const QString &version, int model, int bindIndex) {
    QTreeWidget *lv = ui->lv_Dev;
    // Rows are only ever removed all at once, so the count is the index of this reply.
    auto *row = new TDevRow({ip, GbkToUnicode(name), mac, version, QString::number(model),
                             QString::number(bindIndex), ModelName(model)},
                            lv->topLevelItemCount());
    lv->addTopLevelItem(row);
    row->setHidden(!DevRowMatches(ui->edt_DevFilter->text(), row->text(DevColIP),
                                  row->text(DevColName), row->text(DevColMAC)));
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
    return t;
}

// One line per row in the list's current order, rows the filter hides included (the file holds
// what the search found, and its name counts every row): IP, name, MAC, version; the hidden
// columns and the model column stay out. CR LF line ends, in
// the tools' 8-bit code page (GBK, the code page device names arrive in). Fields are quoted as
// CSV quotes them, so a name holding a comma, a quote or a line break stays one field.
QString TFrm_Main::ExportDeviceList() {
    QTreeWidget *lv = ui->lv_Dev;
    const int count = lv->topLevelItemCount();
    if (count == 0)
        return {};
    QByteArray content = "IP,Name,MAC,Ver\r\n";
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem *row = lv->topLevelItem(i);
        const QString line = CsvField(row->text(0)) + u',' + CsvTextField(row->text(1)) + u',' +
                             CsvField(row->text(2)) + u',' + CsvField(row->text(3));
        content += UnicodeToGbk(line) + "\r\n";
    }
    // Beside the program, or in the user's folder where the program's folder takes no files.
    const QString dir = m_exportDir.isEmpty() ? ProgramFilesFolder() : m_exportDir;
    const QString name =
        QStringLiteral("%1 %2 - (%3).csv")
            .arg(LangText(QStringLiteral("lang_Menu_ExpDev")),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hhmmss")),
                 QString::number(count));
    const QString path = QDir::toNativeSeparators(QDir(dir).filePath(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush()) {
        ShowMessage(file.errorString(), QMessageBox::Critical);
        return {};
    }
    file.close();
    AddLogGreen(path);
    ShowMessage(path, QMessageBox::Information);
    return path;
}

void TFrm_Main::ShowMessage(const QString &text, int icon) {
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), windowTitle(), text, QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("dlg_Message"));
    box.exec();
}
