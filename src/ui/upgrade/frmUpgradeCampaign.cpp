// Tfrm_UpgradeCampaign: the firmware campaign window.
#include "frmUpgradeCampaign.h"

#include <CampaignRecord.h>
#include <OutcomeTexts.h>
#include <Unit_AppLang.h>
#include <Unit_Public.h>
#include <UpgradeCampaign.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The models a file can be chosen for, in the order their rows show.
const int FileModels[] = {ModelZ2, ModelZ3};

// The columns in their left-to-right order. ColCount is the number of columns the list is given,
// and ColOutcome is the last one, which is why FitColumns sizes only the columns before it and the
// header stretches it.
enum Column { ColAddress, ColMac, ColModel, ColBefore, ColAfter, ColStage, ColOutcome, ColCount };

// Picks a row's text colour from its outcome. None falls through to an invalid QColor, which
// ShowRow turns into the default brush, so a row that has not ended yet has no colour left over
// from an earlier campaign.
QColor OutcomeColor(CampaignOutcome outcome) {
    switch (outcome) {
    case CampaignOutcome::Upgraded:
        return QColor(0, 128, 0);
    case CampaignOutcome::SameVersion:
        return QColor(176, 96, 0);
    case CampaignOutcome::Failed:
        return QColor(255, 0, 0);
    case CampaignOutcome::Skipped:
    case CampaignOutcome::NotStarted:
        return QColor(128, 128, 128);
    case CampaignOutcome::None:
        break;
    }
    return QColor();
}

// The outcome with its reason, as a cell and a log line show it.
QString OutcomeWithReason(const CampaignDevice &d) {
    // Builds "outcome: reason" when CampaignReasonText gives a reason, and only the outcome text
    // when it gives none.
    const QString why = CampaignReasonText(d);
    return CampaignOutcomeText(d.outcome) +
           (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
}

// A text with its one placeholder %1 filled.
QString Fill1(QString text, const QString &value) {
    // Replaces every literal "%1" and leaves other markers such as "%2" in place, so ShowDevice
    // can fill "%2" by hand afterwards.
    return text.replace(QLatin1String("%1"), value);
}

} // namespace

// Builds the whole window in code. The CustomizeWindowHint and WindowTitleHint flags ask for a
// title bar without the default title-bar buttons, and closing through the window is still caught
// by closeEvent and reject.
Tfrm_UpgradeCampaign::Tfrm_UpgradeCampaign(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frm_UpgradeCampaign"));
    if (parent)
        setFont(parent->font());
    setModal(true);
    resize(720, 520);

    auto *layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lv_CampaignDevs"));
    m_list->setColumnCount(ColCount);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->header()->setStretchLastSection(true);
    layout->addWidget(m_list, 1);

    m_files = new QGroupBox(this);
    m_files->setObjectName(QStringLiteral("grp_CampaignFiles"));
    m_fileGrid = new QGridLayout(m_files);
    int row = 0;
    // Adds one label, edit and browse button per entry of FileModels, each on its own grid row.
    // The widgets are kept in three hashes keyed by model, which is how SetDevices, SetRunning,
    // ApplyCampaignTexts and the Program click find them. The lambda captures the model by value,
    // so each button browses for its own row.
    for (const int model : FileModels) {
        const QString suffix = ModelName(model);
        auto *label = new QLabel(m_files);
        label->setObjectName(QStringLiteral("lbl_CampaignFile") + suffix);
        auto *edit = new QLineEdit(m_files);
        edit->setObjectName(QStringLiteral("edt_CampaignFile") + suffix);
        label->setBuddy(edit);
        auto *browse = new QPushButton(QStringLiteral("..."), m_files);
        browse->setMaximumWidth(40);
        browse->setObjectName(QStringLiteral("btn_CampaignBrowse") + suffix);
        connect(browse, &QPushButton::clicked, this, [this, model] { BrowseFile(model); });
        m_fileGrid->addWidget(label, row, 0);
        m_fileGrid->addWidget(edit, row, 1);
        m_fileGrid->addWidget(browse, row, 2);
        m_fileLabels.insert(model, label);
        m_fileEdits.insert(model, edit);
        m_fileBrowse.insert(model, browse);
        ++row;
    }
    layout->addWidget(m_files);

    auto *choices = new QHBoxLayout;
    m_lblExpect = new QLabel(this);
    m_expect = new QLineEdit(this);
    m_expect->setObjectName(QStringLiteral("edt_CampaignExpect"));
    m_expect->setMaxLength(8);
    m_lblExpect->setBuddy(m_expect);
    m_lblWait = new QLabel(this);
    m_wait = new QSpinBox(this);
    m_wait->setObjectName(QStringLiteral("spn_CampaignWait"));
    // The wait is in seconds, from 1 to 3600 with 60 by default. The Program click multiplies it
    // by 1000, and 3600 becomes 3,600,000 ms, which fits in an int.
    m_wait->setRange(1, 3600);
    m_wait->setValue(60);
    m_lblWait->setBuddy(m_wait);
    m_stop = new QCheckBox(this);
    m_stop->setObjectName(QStringLiteral("chk_CampaignStopOnFailure"));
    choices->addWidget(m_lblExpect);
    choices->addWidget(m_expect);
    choices->addSpacing(12);
    choices->addWidget(m_lblWait);
    choices->addWidget(m_wait);
    choices->addSpacing(12);
    choices->addWidget(m_stop);
    choices->addStretch(1);
    layout->addLayout(choices);

    auto *bars = new QGridLayout;
    m_lblDevice = new QLabel(this);
    m_pbDevice = new QProgressBar(this);
    m_pbDevice->setObjectName(QStringLiteral("pb_CampaignDevice"));
    m_lblAll = new QLabel(this);
    m_pbAll = new QProgressBar(this);
    m_pbAll->setObjectName(QStringLiteral("pb_CampaignAll"));
    // Both bars show percents from 0 to 100.
    for (QProgressBar *bar : {m_pbDevice, m_pbAll}) {
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    bars->addWidget(m_lblDevice, 0, 0);
    bars->addWidget(m_pbDevice, 0, 1);
    bars->addWidget(m_lblAll, 1, 0);
    bars->addWidget(m_pbAll, 1, 1);
    layout->addLayout(bars);

    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("lbl_CampaignInfo"));
    m_info->setWordWrap(true);
    layout->addWidget(m_info);

    auto *buttons = new QHBoxLayout;
    m_program = new QPushButton(this);
    m_program->setObjectName(QStringLiteral("btn_CampaignProgram"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("btn_CampaignCancel"));
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("btn_CampaignSave"));
    m_exit = new QPushButton(this);
    m_exit->setObjectName(QStringLiteral("btn_CampaignExit"));
    buttons->addWidget(m_program);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_exit);
    layout->addLayout(buttons);
    m_program->setDefault(true);

    connect(m_program, &QPushButton::clicked, this,
            &Tfrm_UpgradeCampaign::btn_CampaignProgramClick);
    connect(m_cancel, &QPushButton::clicked, this, &Tfrm_UpgradeCampaign::btn_CampaignCancelClick);
    connect(m_save, &QPushButton::clicked, this, &Tfrm_UpgradeCampaign::btn_CampaignSaveClick);
    // Exit goes through reject, so while a campaign runs it is refused just like Esc or the title
    // bar.
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);

    // The window starts idle with no targets, so Program is disabled. Save stays disabled until a
    // campaign reaches Finished.
    SetRunning(false);
    m_save->setEnabled(false);
    ApplyCampaignTexts();
}

Tfrm_UpgradeCampaign::~Tfrm_UpgradeCampaign() = default;

// Sets every text from the current language, then re-renders every row and the status line from
// stored values, not from the texts shown. A language change therefore reaches rows and messages
// already on screen. The title carries the number of targets through Fill1; with three targets,
// "%1" becomes "3".
void Tfrm_UpgradeCampaign::ApplyCampaignTexts() {
    setWindowTitle(Fill1(LangText("lang_Campaign_Title"), QString::number(m_targets.size())));
    m_list->setHeaderLabels({LangText("lang_Campaign_colAddress"), LangText("lang_Campaign_colMac"),
                             LangText("lang_Campaign_colModel"),
                             LangText("lang_Campaign_colBefore"),
                             LangText("lang_Campaign_colAfter"), LangText("lang_Campaign_colStage"),
                             LangText("lang_Campaign_colOutcome")});
    m_files->setTitle(LangText("lang_Campaign_grpFiles"));
    for (const int model : FileModels)
        m_fileLabels.value(model)->setText(
            Fill1(LangText("lang_Campaign_lblFile"), ModelName(model)));
    m_lblExpect->setText(LangText("lang_Campaign_lblExpect"));
    m_lblWait->setText(LangText("lang_Campaign_lblWait"));
    m_stop->setText(LangText("lang_Campaign_chkStop"));
    m_lblDevice->setText(LangText("lang_Campaign_lblDevice"));
    m_lblAll->setText(LangText("lang_Campaign_lblAll"));
    m_program->setText(LangText("lang_Upgrade_btnProgram"));
    m_cancel->setText(LangText("lang_Campaign_btnCancel"));
    m_save->setText(LangText("lang_Campaign_btnSave"));
    m_exit->setText(LangText("lang_Upgrade_btnExit"));
    // Results holds the campaign's devices when there is a campaign, and the targets as waiting
    // rows before it. Its indexes match the list items that SetDevices created.
    const QList<CampaignDevice> results = Results();
    for (int i = 0; i < results.size(); ++i)
        ShowRow(i, results.at(i));
    FitColumns();
    ShowSummary();
}

// Ignored while locked, so a running campaign keeps its rows. It creates exactly one empty item
// per target, in order, so a row index, a target index and a campaign device index all name the
// same device. A file row is shown only for a model found among the targets. With only ModelZ3
// devices, for example, the ModelZ2 row is hidden, and the Program click ignores hidden edits.
void Tfrm_UpgradeCampaign::SetDevices(const QList<CampaignTarget> &devices) {
    if (Locked())
        return;
    m_targets = devices;
    // Dropping the old campaign makes Results fall back to the new targets as waiting rows, and
    // Locked reports false.
    delete m_campaign;
    m_campaign = nullptr;
    m_list->clear();
    QList<int> models;
    for (const CampaignTarget &t : devices) {
        new QTreeWidgetItem(m_list);
        models << t.model;
    }
    for (const int model : FileModels) {
        const bool shown = models.contains(model);
        m_fileLabels.value(model)->setVisible(shown);
        m_fileEdits.value(model)->setVisible(shown);
        m_fileBrowse.value(model)->setVisible(shown);
    }
    m_pbDevice->setValue(0);
    m_pbAll->setValue(0);
    m_save->setEnabled(false);
    m_program->setEnabled(!devices.isEmpty());
    // Clears the status line, and ApplyCampaignTexts then renders it empty.
    m_infoKind = Info::None;
    ApplyCampaignTexts();
}

// Every column but the last as wide as its texts; the stage column as its widest stage.
void Tfrm_UpgradeCampaign::FitColumns() {
    for (int c = 0; c < ColOutcome; ++c)
        m_list->resizeColumnToContents(c);
    // The probe carries percent 100, so a stage text that shows a percent is measured at its
    // widest value. The extra 16 pixels leave room around the text.
    CampaignDevice probe;
    probe.percent = 100;
    int widest = m_list->columnWidth(ColStage);
    for (const CampaignStage stage : {CampaignStage::Waiting, CampaignStage::Loading,
                                      CampaignStage::Restarting, CampaignStage::Done}) {
        probe.stage = stage;
        widest =
            qMax(widest, m_list->fontMetrics().horizontalAdvance(CampaignStageText(probe)) + 16);
    }
    m_list->setColumnWidth(ColStage, widest);
}

// Only stored here. The values are read at the next Program click, so a campaign already created
// keeps the options it started with.
void Tfrm_UpgradeCampaign::SetNetwork(const TLanOptions &lan, int portOffset) {
    m_lan = lan;
    m_portOffset = portOffset;
}

// True only while a campaign object exists and reports that it runs. Before the first Program
// click and after Finished it is false.
bool Tfrm_UpgradeCampaign::Locked() const {
    return m_campaign && m_campaign->IsRunning();
}

// Without a campaign, each target becomes a device carrying only its MAC, address, model and
// version before; every other field keeps the CampaignDevice defaults.
QList<CampaignDevice> Tfrm_UpgradeCampaign::Results() const {
    if (m_campaign)
        return m_campaign->Devices();
    QList<CampaignDevice> waiting;
    for (const CampaignTarget &t : m_targets) {
        CampaignDevice d;
        d.mac = t.mac;
        d.address = t.address;
        d.model = t.model;
        d.versionBefore = t.version;
        waiting.append(d);
    }
    return waiting;
}

// An index with no item is ignored, so a device reported beyond the list's rows changes nothing.
void Tfrm_UpgradeCampaign::ShowRow(int index, const CampaignDevice &d) {
    QTreeWidgetItem *item = m_list->topLevelItem(index);
    if (!item)
        return;
    item->setText(ColAddress, d.address);
    item->setText(ColMac, QString::fromLatin1(d.mac));
    item->setText(ColModel, ModelName(d.model));
    item->setText(ColBefore, d.versionBefore);
    item->setText(ColAfter, d.versionAfter);
    item->setText(ColStage, CampaignStageText(d));
    item->setText(ColOutcome,
                  d.outcome == CampaignOutcome::None ? QString() : OutcomeWithReason(d));
    // The colour, or the default brush when the colour is invalid, is set on every column, so the
    // whole row reads as one outcome.
    const QColor color = OutcomeColor(d.outcome);
    for (int c = 0; c < ColCount; ++c)
        item->setForeground(c, color.isValid() ? QBrush(color) : QBrush());
}

// The dialog opens in the folder of the path already typed, or in the dialog's default folder when
// the edit is empty. The chosen path is written back with the platform's native separators.
void Tfrm_UpgradeCampaign::BrowseFile(int model) {
    QLineEdit *edit = m_fileEdits.value(model);
    const QString start =
        edit->text().isEmpty() ? QString() : QFileInfo(edit->text()).absolutePath();
    QFileDialog dlg(this, Fill1(LangText("lang_Campaign_lblFile"), ModelName(model)), start,
                    QStringLiteral("*.bin (*.bin)"));
    dlg.setObjectName(QStringLiteral("dlgOpenCampaign"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        edit->setText(QDir::toNativeSeparators(dlg.selectedFiles().first()));
}

// Only visible edits with text left after trimming give a file. If none does, the status line says
// NoFiles and no campaign is created.
void Tfrm_UpgradeCampaign::btn_CampaignProgramClick() {
    if (Locked() || m_targets.isEmpty())
        return;
    CampaignOptions options;
    for (const int model : FileModels) {
        const QLineEdit *edit = m_fileEdits.value(model);
        if (!edit->isHidden() && !edit->text().trimmed().isEmpty())
            options.files.insert(model, edit->text().trimmed());
    }
    if (options.files.isEmpty()) {
        m_infoKind = Info::NoFiles;
        ShowSummary();
        return;
    }
    options.lan = m_lan;
    // FromOffset falls back to offset 0 when the offset would push a port past 65535.
    options.ports = UpgradePorts::FromOffset(m_portOffset);
    options.expectedVersion = m_expect->text().trimmed();
    options.stopOnFailure = m_stop->isChecked();
    options.waitMs = m_wait->value() * 1000;

    // The previous campaign, which is not running because Locked was checked above, is released
    // through deleteLater. From here on, Results and the rows read from the new campaign.
    if (m_campaign)
        m_campaign->deleteLater();
    m_campaign = new TUpgradeCampaign(options, this);
    connect(m_campaign, &TUpgradeCampaign::OnDeviceChanged, this,
            &Tfrm_UpgradeCampaign::ShowDevice);
    connect(m_campaign, &TUpgradeCampaign::OnFinished, this, &Tfrm_UpgradeCampaign::Finished);
    m_pbDevice->setValue(0);
    m_pbAll->setValue(0);
    m_save->setEnabled(false);
    // Locks the inputs before Start, so no edit can change while the campaign takes its options.
    SetRunning(true);
    m_campaign->Start(m_targets);
    // Each row starts over.
    const QList<CampaignDevice> rows = Results();
    for (int i = 0; i < rows.size(); ++i)
        ShowRow(i, rows.at(i));
}

// Works only while locked. Cancel is disabled after one press, and the Cancelling status stays up
// because ShowDevice does not overwrite it until Finished sets Finished.
void Tfrm_UpgradeCampaign::btn_CampaignCancelClick() {
    if (!Locked())
        return;
    m_campaign->Cancel();
    m_cancel->setEnabled(false);
    m_infoKind = Info::Cancelling;
    ShowSummary();
}

// Slot for the campaign's OnDeviceChanged, where index is the position in its device list and in
// the rows. The device bar moves only during Loading and Restarting, so in other stages it keeps
// its last value. The overall bar follows OverallPercent on every change.
void Tfrm_UpgradeCampaign::ShowDevice(int index) {
    const CampaignDevice &d = m_campaign->Devices().at(index);
    ShowRow(index, d);
    if (QTreeWidgetItem *item = m_list->topLevelItem(index))
        m_list->scrollToItem(item);
    if (d.stage == CampaignStage::Loading || d.stage == CampaignStage::Restarting)
        m_pbDevice->setValue(d.percent);
    m_pbAll->setValue(m_campaign->OverallPercent());
    // A Done device gives one log line: lang_Hint_UpLog filled with the address, the MAC and the
    // file's bare name, then the outcome with its reason. Versions are appended, and OnDeviceBack
    // is emitted, only when the device reported a version after its transfer.
    if (d.stage == CampaignStage::Done) {
        QString line =
            LangText(QStringLiteral("lang_Hint_UpLog"))
                .arg(d.address, QString::fromLatin1(d.mac), QFileInfo(d.file).fileName()) +
            QLatin1Char(' ') + OutcomeWithReason(d);
        if (!d.versionAfter.isEmpty()) {
            // Fill1 puts the version before into "%1", and "%2" is then replaced by hand with the
            // version after. A reported version that itself contains "%2" would not be filled a
            // second time.
            line += Fill1(LangText("lang_Campaign_Versions"), d.versionBefore)
                        .replace(QLatin1String("%2"), d.versionAfter);
            emit OnDeviceBack(d.mac, d.address, d.versionAfter);
        }
        emit OnDeviceEnded(line, CampaignDeviceOk(d));
    } else if (m_infoKind != Info::Cancelling) {
        m_infoKind = Info::Running;
        m_infoDetail = QString::number(index + 1);
        ShowSummary();
    }
}

// Slot for the campaign's OnFinished.
void Tfrm_UpgradeCampaign::Finished() {
    // A next Program starts from what the devices answered last.
    const QList<CampaignDevice> &results = m_campaign->Devices();
    // Walks only the indexes that both lists have. Only devices that answered with a version have
    // their version and address copied back into the targets.
    for (int i = 0; i < results.size() && i < m_targets.size(); ++i) {
        if (!results.at(i).versionAfter.isEmpty()) {
            m_targets[i].version = results.at(i).versionAfter;
            m_targets[i].address = results.at(i).address;
        }
    }
    SetRunning(false);
    // Save is enabled only from here on, once the campaign is no longer running.
    m_save->setEnabled(true);
    m_pbAll->setValue(m_campaign->OverallPercent());
    m_infoKind = Info::Finished;
    ShowSummary();
}

// Renders the status line from m_infoKind and m_infoDetail, which is what lets ApplyCampaignTexts
// redo it in another language. For Running, an invalid index or a missing campaign leaves the line
// empty.
void Tfrm_UpgradeCampaign::ShowSummary() {
    QString text;
    switch (m_infoKind) {
    case Info::None:
        break;
    case Info::NoFiles:
        text = LangText("lang_Campaign_NoFiles");
        break;
    case Info::Running: {
        const int index = m_infoDetail.toInt() - 1;
        if (m_campaign && index >= 0 && index < m_campaign->Devices().size()) {
            const CampaignDevice &d = m_campaign->Devices().at(index);
            text = LangText("lang_Campaign_Running")
                       .arg(QString::number(index + 1), QString::number(m_targets.size()),
                            d.address + QStringLiteral(" (") + QString::fromLatin1(d.mac) +
                                QStringLiteral(") ") + CampaignStageText(d));
        }
        break;
    }
    case Info::Cancelling:
        text = LangText("lang_Campaign_Cancelling");
        break;
    case Info::Finished: {
        // The counters are upgraded, same version, failed, skipped, and not started, with None
        // also counted as not started. For five devices with 3 upgraded, 1 failed and 1 never
        // reached, the five arguments are 3, 0, 1, 0, 1.
        int n[5] = {0, 0, 0, 0, 0};
        for (const CampaignDevice &d : Results()) {
            switch (d.outcome) {
            case CampaignOutcome::Upgraded:
                ++n[0];
                break;
            case CampaignOutcome::SameVersion:
                ++n[1];
                break;
            case CampaignOutcome::Failed:
                ++n[2];
                break;
            case CampaignOutcome::Skipped:
                ++n[3];
                break;
            case CampaignOutcome::NotStarted:
            case CampaignOutcome::None:
                ++n[4];
                break;
            }
        }
        text = LangText("lang_Campaign_Finished")
                   .arg(QString::number(n[0]), QString::number(n[1]), QString::number(n[2]),
                        QString::number(n[3]), QString::number(n[4]));
        break;
    }
    case Info::Saved:
        // The path stored in m_infoDetail is appended directly after the translated text.
        text = LangText("lang_Campaign_RecordSaved") + m_infoDetail;
        break;
    case Info::SaveFailed:
        text = LangText("lang_Campaign_SaveFailed") + m_infoDetail;
        break;
    }
    m_info->setText(text);
}

// Works only after a campaign exists and has stopped running. The proposed name carries the
// current time in the yyyyMMdd hhmmss format, inside the chosen folder or the user's documents.
void Tfrm_UpgradeCampaign::btn_CampaignSaveClick() {
    if (!m_campaign || Locked())
        return;
    const QString dir = m_recordDir.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                            : m_recordDir;
    const QString name = QStringLiteral("upgrade-record %1.csv")
                             .arg(QDateTime::currentDateTime().toString("yyyyMMdd hhmmss"));
    QFileDialog dlg(this, LangText("lang_Campaign_SaveTitle"), QDir(dir).filePath(name),
                    QStringLiteral("*.csv (*.csv)"));
    dlg.setObjectName(QStringLiteral("dlgSaveCampaign"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("csv"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString path = dlg.selectedFiles().first();
    // The outcome and reason texts are passed in as callbacks, so the CSV is written in the
    // current language.
    const QByteArray csv = CampaignRecordCsv(
        m_campaign->Devices(),
        [](const CampaignDevice &d) { return CampaignOutcomeText(d.outcome); },
        [](const CampaignDevice &d) { return CampaignReasonText(d); });
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only at commit. An open that
    // fails, a short write or a failed commit leaves any existing file untouched and shows
    // SaveFailed with the path and the error text.
    if (file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit()) {
        m_infoKind = Info::Saved;
        m_infoDetail = QDir::toNativeSeparators(path);
    } else {
        m_infoKind = Info::SaveFailed;
        m_infoDetail = QDir::toNativeSeparators(path) + QStringLiteral(": ") + file.errorString();
    }
    ShowSummary();
}

// Program is enabled only when idle and when there are targets, and Cancel only while running.
// Exit, the file rows and the three options are locked for the whole run.
void Tfrm_UpgradeCampaign::SetRunning(bool running) {
    m_program->setEnabled(!running && !m_targets.isEmpty());
    m_exit->setEnabled(!running);
    m_cancel->setEnabled(running);
    for (const int model : FileModels) {
        m_fileEdits.value(model)->setEnabled(!running);
        m_fileBrowse.value(model)->setEnabled(!running);
    }
    m_expect->setEnabled(!running);
    m_wait->setEnabled(!running);
    m_stop->setEnabled(!running);
}

// Esc, Exit and the window's close all come here, and while locked they do nothing.
void Tfrm_UpgradeCampaign::reject() {
    if (Locked())
        return;
    QDialog::reject();
}

// Ignoring the event keeps the window open while the campaign runs.
void Tfrm_UpgradeCampaign::closeEvent(QCloseEvent *event) {
    if (Locked()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
