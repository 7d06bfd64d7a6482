/*
 * Builds a non-modal window with one list row per sheet row and drives a TFleetApply engine over
 * those rows. Each Start makes a new engine and wires OnRowChanged to ShowRow and OnFinished to
 * Finished. ShowRow copies the engine's Results() into m_results and redraws one row, and
 * ShowProgress derives the bar and the status line from m_results. IsRunning() and the flags
 * m_cancelling, m_dryRun and m_finished decide which buttons SetRunning enables and which status
 * text shows.
 */
#include "FleetApplyWindow.h"

#include "FleetTexts.h"
#include "SheetProblemsDialog.h"

#include <Unit_AppLang.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column {
    ColRow,
    ColMac,
    ColAddress,
    ColModel,
    ColStage,
    ColOutcome,
    ColChanges,
    ColDetails,
    ColCount
};

// Replaces %1, %2 and so on with the values in order; Fill("%1 of %2", {"3", "10"}) gives "3 of
// 10". A placeholder without a value stays as written.
QString Fill(QString text, const QStringList &values) {
    for (int i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("%") + QString::number(i + 1), values.at(i));
    return text;
}

// Twelve hex digits as the device list shows a MAC: pairs with blanks between them.
QString MacShown(const QByteArray &digits) {
    // Pairs are taken while two digits remain, so "A1B2C3D4E5F6" becomes "A1 B2 C3 D4 E5 F6" and
    // an odd last digit is dropped.
    QString out;
    for (int i = 0; i + 1 < digits.size(); i += 2) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += QString::fromLatin1(digits.mid(i, 2));
    }
    return out;
}

// A row counts as good when it needed nothing or was verified; WouldChange counts only in a dry
// run, where listing the differences is the whole job.
bool Good(FleetOutcome o, bool dryRun) {
    return o == FleetOutcome::Unchanged || o == FleetOutcome::Verified ||
           (dryRun && o == FleetOutcome::WouldChange);
}

} // namespace

TFrm_FleetApply::TFrm_FleetApply(const FleetSheet &sheet, const QString &path,
                                 const FleetApplyOptions &options, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
    , m_sheet(sheet)
    , m_path(path)
    , m_options(options) {
    setObjectName(QStringLiteral("frm_FleetApply"));
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    m_lblFile = new QLabel(QDir::toNativeSeparators(path), this);
    m_lblFile->setObjectName(QStringLiteral("lbl_FleetFile"));
    m_lblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_lblFile);

    m_rows = new QTreeWidget(this);
    m_rows->setObjectName(QStringLiteral("tbl_FleetRows"));
    m_rows->setRootIsDecorated(false);
    m_rows->setUniformRowHeights(true);
    m_rows->setColumnCount(ColCount);
    m_rows->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const int widths[ColCount] = {40, 120, 120, 45, 70, 130, 160, 200};
    for (int c = 0; c < ColCount; ++c)
        m_rows->setColumnWidth(c, widths[c]);
    m_rows->header()->setStretchLastSection(true);
    // Only the row number and MAC come from the sheet; the other columns are filled from the
    // engine's results.
    for (const SheetRow &row : std::as_const(m_sheet.rows)) {
        auto *item = new QTreeWidgetItem(m_rows);
        item->setText(ColRow, QString::number(row.number));
        item->setText(ColMac, MacShown(row.mac));
        item->setData(ColRow, Qt::TextAlignmentRole, int(Qt::AlignRight | Qt::AlignVCenter));
    }
    layout->addWidget(m_rows, 1);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pb_Fleet"));
    // An empty sheet still gets a range of 0 to 1, because a range of 0 to 0 would make
    // QProgressBar show a busy indicator.
    m_progress->setRange(0, qMax(1, int(m_sheet.rows.size())));
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("%v / %m"));
    layout->addWidget(m_progress);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbl_FleetStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    m_dryRunBox = new QCheckBox(this);
    m_dryRunBox->setObjectName(QStringLiteral("chk_FleetDryRun"));
    m_start = new QPushButton(this);
    m_start->setObjectName(QStringLiteral("btn_FleetStart"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("btn_FleetCancel"));
    m_export = new QPushButton(this);
    m_export->setObjectName(QStringLiteral("btn_FleetExport"));
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("btn_FleetClose"));
    buttons->addWidget(m_dryRunBox);
    buttons->addStretch(1);
    for (QPushButton *b : {m_start, m_cancel, m_export, m_close}) {
        // Buttons in a QDialog are auto-default, so Enter would press one of these; turning this
        // off keeps Enter from starting a run.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_start, &QPushButton::clicked, this, &TFrm_FleetApply::btn_StartClick);
    connect(m_cancel, &QPushButton::clicked, this, &TFrm_FleetApply::btn_CancelClick);
    connect(m_export, &QPushButton::clicked, this, &TFrm_FleetApply::btn_ExportClick);
    connect(m_close, &QPushButton::clicked, this, &TFrm_FleetApply::reject);

    SetRunning(false);
    m_export->setEnabled(false);
    ApplyFleetTexts();
    resize(960, 420);
}

TFrm_FleetApply::~TFrm_FleetApply() = default;

// Can be called again after a language change: besides the fixed texts, it redraws every row that
// has a result and the status line.
void TFrm_FleetApply::ApplyFleetTexts() {
    setWindowTitle(
        Fill(LangText(QStringLiteral("lang_Fleet_WinTitle")), {QFileInfo(m_path).fileName()}));
    m_rows->setHeaderLabels({LangText(QStringLiteral("lang_Fleet_ColRow")), QStringLiteral("MAC"),
                             LangText(QStringLiteral("lang_Fleet_ColAddress")),
                             LangText(QStringLiteral("lang_Fleet_ColModel")),
                             LangText(QStringLiteral("lang_Fleet_ColStage")),
                             LangText(QStringLiteral("lang_Fleet_ColOutcome")),
                             LangText(QStringLiteral("lang_Fleet_ColChanges")),
                             LangText(QStringLiteral("lang_Fleet_ColDetails"))});
    m_dryRunBox->setText(LangText(QStringLiteral("lang_Fleet_DryRun")));
    m_start->setText(LangText(QStringLiteral("lang_Fleet_Start")));
    m_cancel->setText(LangText(QStringLiteral("lang_Fleet_Cancel")));
    m_export->setText(LangText(QStringLiteral("lang_Fleet_ExportResults")));
    m_close->setText(LangText(QStringLiteral("lang_Fleet_Close")));
    for (int i = 0; i < m_results.size(); ++i)
        ShowRow(i);
    // Before the first run there are no results, so every row's stage is set to the waiting text
    // instead.
    if (m_rows->topLevelItemCount() > 0 && m_results.isEmpty())
        for (int i = 0; i < m_rows->topLevelItemCount(); ++i)
            m_rows->topLevelItem(i)->setText(ColStage, FleetStageText(FleetStage::Waiting));
    ShowProgress();
}

bool TFrm_FleetApply::IsRunning() const {
    return m_engine && m_engine->IsRunning();
}

void TFrm_FleetApply::SetRunning(bool running) {
    m_start->setEnabled(!running);
    m_dryRunBox->setEnabled(!running);
    // Cancel is enabled only while running and before it has been pressed; Export is enabled only
    // once a run has finished.
    m_cancel->setEnabled(running && !m_cancelling);
    m_close->setEnabled(!running);
    m_export->setEnabled(!running && m_finished);
}

void TFrm_FleetApply::btn_StartClick() {
    if (IsRunning())
        return;
    if (m_engine)
        m_engine->deleteLater(); // the last run's; it may still be on the call stack
    m_dryRun = m_dryRunBox->isChecked();
    m_cancelling = false;
    m_finished = false;
    // A copy, so the dry-run choice applies to this run only and m_options keeps what the owner
    // passed.
    FleetApplyOptions options = m_options;
    options.dryRun = m_dryRun;
    m_engine = new TFleetApply(m_sheet, options, this);
    connect(m_engine, &TFleetApply::OnRowChanged, this, &TFrm_FleetApply::ShowRow);
    connect(m_engine, &TFleetApply::OnFinished, this, &TFrm_FleetApply::Finished);
    // Taken before Start, so the bar and counts begin from the new engine's list rather than the
    // last run's.
    m_results = m_engine->Results();
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_rows->topLevelItem(i);
        // Clears every column from the address on; the row number and MAC stay, because they come
        // from the sheet.
        for (int c = ColAddress; c < ColCount; ++c) {
            item->setText(c, QString());
            item->setToolTip(c, QString());
            item->setData(c, Qt::ForegroundRole, QVariant());
        }
        item->setText(ColStage, FleetStageText(FleetStage::Waiting));
    }
    SetRunning(true);
    ShowProgress();
    m_engine->Start();
}

void TFrm_FleetApply::btn_CancelClick() {
    if (!IsRunning())
        return;
    m_cancelling = true;
    m_engine->Cancel();
    // Called again so Cancel greys out now that m_cancelling is set; the run itself ends only when
    // the engine emits OnFinished.
    SetRunning(true);
    ShowProgress();
}

void TFrm_FleetApply::ShowRow(int index) {
    if (!m_engine || index < 0 || index >= m_engine->Results().size())
        return;
    // The whole list is copied each time, so ShowProgress counts every row's latest outcome, not
    // just this row's.
    m_results = m_engine->Results();
    QTreeWidgetItem *item = m_rows->topLevelItem(index);
    if (!item)
        return;
    const FleetRowResult &r = m_results.at(index);
    item->setText(ColAddress, r.address);
    item->setText(ColModel, r.model == ModelNone ? QString() : CtlModelName(r.model));
    item->setText(ColStage, FleetStageText(r.stage));
    item->setText(ColOutcome, FleetOutcomeText(r.outcome));
    // Green done as asked, grey left alone on request (cancelled), red anything that failed.
    if (r.outcome != FleetOutcome::None)
        item->setData(ColOutcome, Qt::ForegroundRole,
                      QBrush(Good(r.outcome, m_dryRun)              ? QColor(0, 128, 0)
                             : r.outcome == FleetOutcome::Cancelled ? QColor(110, 110, 110)
                                                                    : QColor(200, 0, 0)));
    QStringList fields, changes;
    for (const FieldDiff &d : r.changes) {
        fields << d.field;
        changes << d.field + QStringLiteral(": \"") + d.read + QStringLiteral("\" \u2192 \"") +
                       d.wanted + QLatin1Char('"');
    }
    item->setText(ColChanges, fields.join(QStringLiteral(", ")));
    item->setToolTip(ColChanges, changes.join(QLatin1Char('\n')));
    QStringList details;
    // Each mismatch fills the text's %1 with the field, %2 with the value read and %3 with the
    // value wanted, both in quotes.
    for (const FieldDiff &d : r.mismatches)
        details << Fill(LangText(QStringLiteral("lang_Fleet_Mismatch")),
                        {d.field, QLatin1Char('"') + d.read + QLatin1Char('"'),
                         QLatin1Char('"') + d.wanted + QLatin1Char('"')});
    if (!r.reason.isEmpty())
        details << r.reason;
    // A dry-run row with no mismatch or reason shows its would-be changes here as well.
    if (details.isEmpty() && r.outcome == FleetOutcome::WouldChange)
        details = changes;
    item->setText(ColDetails, details.join(QStringLiteral("; ")));
    item->setToolTip(ColDetails, details.join(QLatin1Char('\n')));
    ShowProgress();
}

void TFrm_FleetApply::ShowProgress() {
    // Counts the rows whose outcome is no longer None, whatever that outcome is, so failed and
    // cancelled rows count as done.
    int done = 0;
    for (const FleetRowResult &r : std::as_const(m_results))
        done += r.outcome != FleetOutcome::None;
    m_progress->setValue(done);
    // The finished summary wins over the cancelling note, which wins over the running count;
    // otherwise the ready text names the number of rows.
    if (m_finished)
        m_status->setText(SummaryText());
    else if (m_cancelling)
        m_status->setText(LangText(QStringLiteral("lang_Fleet_Cancelling")));
    else if (IsRunning())
        m_status->setText(Fill(LangText(QStringLiteral("lang_Fleet_Running")),
                               {QString::number(done), QString::number(m_sheet.rows.size())}));
    else
        m_status->setText(Fill(LangText(QStringLiteral("lang_Fleet_Ready")),
                               {QString::number(m_sheet.rows.size())}));
}

// Counts changed rows (Verified in a real run, WouldChange in a dry run), Unchanged rows, and all
// others, failures and cancelled rows included; 2 Verified, 1 Unchanged, 1 NoAnswer and 1
// Cancelled give 2, 1 and 2.
QString TFrm_FleetApply::SummaryText() const {
    int changed = 0, unchanged = 0, other = 0;
    for (const FleetRowResult &r : m_results) {
        if (r.outcome == (m_dryRun ? FleetOutcome::WouldChange : FleetOutcome::Verified))
            ++changed;
        else if (r.outcome == FleetOutcome::Unchanged)
            ++unchanged;
        else
            ++other;
    }
    return Fill(LangText(m_dryRun ? QStringLiteral("lang_Fleet_FinishedDry")
                                  : QStringLiteral("lang_Fleet_Finished")),
                {QString::number(changed), QString::number(unchanged), QString::number(other)});
}

void TFrm_FleetApply::Finished() {
    if (!m_engine)
        return;
    m_results = m_engine->Results();
    for (int i = 0; i < m_results.size(); ++i)
        ShowRow(i);
    // m_finished is set before SetRunning so Export becomes enabled, and before ShowProgress so
    // the status line shows the summary.
    m_finished = true;
    m_cancelling = false;
    SetRunning(false);
    ShowProgress();
    // Starts false for an empty result list, so a run over no rows is never reported as all good.
    bool allGood = !m_results.isEmpty();
    for (const FleetRowResult &r : std::as_const(m_results))
        allGood = allGood && Good(r.outcome, m_dryRun);
    emit OnApplyEnded(QFileInfo(m_path).fileName() + QStringLiteral(": ") + SummaryText(), allGood);
    // The sheet refused as a whole once the devices were read (two devices given one static
    // address): listed as a sheet read from the file is, once the engine's signal returned.
    const QList<SheetProblem> problems = m_engine->Problems();
    // The list is captured by value, so the queued call does not depend on the engine still
    // holding it.
    if (!problems.isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this, problems] {
                ShowSheetProblems(this, LangText(QStringLiteral("lang_Fleet_SheetRefused")), m_path,
                                  problems);
            },
            Qt::QueuedConnection);
}

void TFrm_FleetApply::btn_ExportClick() {
    // A directory set through SetExportDir wins; otherwise the documents folder is used, or the
    // home folder when that location is unknown or missing.
    QString dir = m_exportDir;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty() || !QDir(dir).exists())
            dir = QDir::homePath();
    }
    // Suggests the sheet's name without its last suffix, " results ", the current time as yyyyMMdd
    // hhmmss, and ".csv"; a sheet fleet.v2.csv gives "fleet.v2 results " followed by the time.
    const QString name = QFileInfo(m_path).completeBaseName() + QStringLiteral(" results ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hhmmss")) +
                         QStringLiteral(".csv");
    QFileDialog dlg(this, LangText(QStringLiteral("lang_Fleet_ResultsTitle")),
                    QDir(dir).filePath(name), QStringLiteral("CSV (*.csv);;* (*)"));
    dlg.setObjectName(QStringLiteral("dlg_FleetResults"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    ExportResultsTo(QDir::toNativeSeparators(dlg.selectedFiles().first()));
}

bool TFrm_FleetApply::ExportResultsTo(const QString &path) {
    const QByteArray content = FleetResultsCsv(m_results);
    QFile file(path);
    // A failed open, a short write or a failed flush all count as failure; the file is truncated
    // first, so an existing file is overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush()) {
        QMessageBox box(QMessageBox::Critical, windowTitle(),
                        path + QStringLiteral(": ") + file.errorString(), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("dlg_Message"));
        box.exec();
        return false;
    }
    m_status->setText(SummaryText() + QLatin1Char(' ') +
                      LangText(QStringLiteral("lang_Fleet_ResultsSaved")).trimmed() +
                      QLatin1Char(' ') + path);
    return true;
}

// The Close button and Escape both end here; while the engine runs, the window stays open and says
// why in the status line.
void TFrm_FleetApply::reject() {
    if (IsRunning()) {
        m_status->setText(LangText(QStringLiteral("lang_Fleet_CloseRunning")));
        return;
    }
    QDialog::reject();
}

void TFrm_FleetApply::closeEvent(QCloseEvent *event) {
    if (IsRunning()) {
        m_status->setText(LangText(QStringLiteral("lang_Fleet_CloseRunning")));
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
