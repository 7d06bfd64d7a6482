/*
 * Runs the File menu's two fleet commands against the main window. Export starts one TFleetSurvey
 * owned by this controller; its progress goes to the first status panel, and its end reaches
 * SurveyFinished, which writes the sheet to the remembered path and emits OnExportEnded. Apply
 * reads and checks a chosen sheet, then opens a TFrm_FleetApply on it. A non-null m_survey marks
 * an export in progress and blocks a second one, while m_applyWindow is a QPointer, so it reads
 * null once that window is destroyed.
 */
#include "FleetFlowsController.h"

#include "FleetApplyWindow.h"
#include "SheetProblemsDialog.h"
#include "Unit_Main.h"
#include "ui_Unit_Main.h"

#include <FleetSheet.h>
#include <Unit_AppLang.h>

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>

namespace {

// The most a sheet file may have: a sheet of thousands of devices is far smaller.
constexpr qint64 MaxSheetFileBytes = 16 * 1024 * 1024;

// Replaces each "%n" with the n-th value, in order: "Read %1, found %2" with {"3", "2"} gives
// "Read 3, found 2".
QString Fill(QString text, const QStringList &values) {
    for (int i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("%") + QString::number(i + 1), values.at(i));
    return text;
}

} // namespace

// The window is the parent, so the controller is destroyed with it; the two menu actions are wired
// here and nowhere else.
TFleetFlowsController::TFleetFlowsController(TFrm_Main &window)
    : QObject(&window)
    , m_window(window) {
    connect(window.ui->mni_ExportFleet, &QAction::triggered, this,
            &TFleetFlowsController::ExportFleetSheet);
    connect(window.ui->mni_ApplySheet, &QAction::triggered, this,
            &TFleetFlowsController::ApplySheet);
}

TFleetFlowsController::~TFleetFlowsController() = default;

// Built afresh on each call, so a survey or apply window gets the LAN settings and credentials
// current when it starts.
FleetApplyOptions TFleetFlowsController::Options() const {
    FleetApplyOptions o;
    o.lan = m_window.m_env.lan;
    o.user = m_window.UserName();
    o.password = m_window.Password();
    return o;
}

void TFleetFlowsController::ApplyFleetTexts() {
    if (m_applyWindow)
        m_applyWindow->ApplyFleetTexts();
}

void TFleetFlowsController::ExportFleetSheet() {
    // Only one survey at a time; the user is told why nothing happens.
    if (m_survey) {
        m_window.ShowMessage(LangText(QStringLiteral("lang_Fleet_Busy")), QMessageBox::Information);
        return;
    }
    // The suggested name is "Fleet " plus the current date and time as yyyyMMdd hhmmss, plus
    // ".csv".
    const QString name = QStringLiteral("Fleet ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hhmmss")) +
                         QStringLiteral(".csv");
    const QString path =
        m_window.AskSaveFile("dlg_ExportFleet", LangText(QStringLiteral("lang_Fleet_ExportTitle")),
                             name, QStringLiteral("CSV (*.csv);;* (*)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        ExportToPath(path);
}

bool TFleetFlowsController::ExportToPath(const QString &path) {
    if (m_survey)
        return false;
    // Kept because the survey's finishing signal carries only the bind result, not the
    // destination.
    m_exportPath = path;
    m_survey = new TFleetSurvey(Options(), this);
    connect(m_survey, &TFleetSurvey::OnProgress, this, [this](int read, int found) {
        m_window.m_statPanel0->setText(Fill(LangText(QStringLiteral("lang_Fleet_Surveying")),
                                            {QString::number(read), QString::number(found)}));
    });
    // The file is written and any message shown once the survey's signal has returned.
    connect(m_survey, &TFleetSurvey::OnFinished, this, &TFleetFlowsController::SurveyFinished,
            Qt::QueuedConnection);
    m_window.m_statPanel0->setText(LangText(QStringLiteral("lang_Fleet_Searching")));
    m_survey->Start();
    return true;
}

void TFleetFlowsController::SurveyFinished(bool bound) {
    // m_survey is cleared before any message box opens, so a new export can start while this one
    // is still being reported.
    TFleetSurvey *survey = m_survey;
    m_survey = nullptr;
    if (!survey)
        return;
    // deleteLater defers destruction, so Devices() and Problems() can still be read from the
    // survey below.
    survey->deleteLater();
    m_window.m_statPanel0->clear();
    const QList<DeviceReadout> devices = survey->Devices();
    const QStringList problems = survey->Problems();
    bool written = false;
    // A bind failure and an empty result both end without writing; per-device read problems are
    // logged only when some devices were found.
    if (!bound) {
        m_window.AddLog(LangText(QStringLiteral("lang_Fleet_BindFailed")), TFrm_Main::ColorRed());
        m_window.ShowMessage(LangText(QStringLiteral("lang_Fleet_BindFailed")),
                             QMessageBox::Critical);
    } else if (devices.isEmpty()) {
        m_window.AddLog(LangText(QStringLiteral("lang_Fleet_NoDevices")), TFrm_Main::ColorRed());
        m_window.ShowMessage(LangText(QStringLiteral("lang_Fleet_NoDevices")),
                             QMessageBox::Warning);
    } else {
        for (const QString &p : problems)
            m_window.AddLog(LangText(QStringLiteral("lang_Fleet_ReadFailed")) + p,
                            TFrm_Main::ColorRed());
        QString error;
        if (TFrm_Main::WriteWholeFile(m_exportPath, ExportSheet(devices), &error)) {
            written = true;
            m_window.AddLogGreen(Fill(LangText(QStringLiteral("lang_Fleet_Exported")),
                                      {QString::number(devices.size()), m_exportPath}));
        } else {
            m_window.AddLog(error, TFrm_Main::ColorRed());
            m_window.ShowMessage(error, QMessageBox::Critical);
        }
    }
    // Emitted in every branch, with written true only when the file was saved.
    emit OnExportEnded(written);
}

void TFleetFlowsController::ShowApplyWindow() {
    if (!m_applyWindow)
        return;
    m_applyWindow->show();
    m_applyWindow->raise();
    m_applyWindow->activateWindow();
    // A running window is asked to close; it refuses and shows its own reason, which is how the
    // user learns why it stays open.
    if (m_applyWindow->IsRunning())
        m_applyWindow->close(); // refused: the window says why
}

void TFleetFlowsController::ApplySheet() {
    // A window still applying is brought forward: one run at a time.
    if (IsApplying()) {
        ShowApplyWindow();
        return;
    }
    // The start folder is the window's export folder, then Documents if it exists, else the home
    // folder.
    QString dir = m_window.m_exportDir;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty() || !QDir(dir).exists())
            dir = QDir::homePath();
    }
    QFileDialog dlg(&m_window, LangText(QStringLiteral("lang_Fleet_ApplyOpenTitle")), dir,
                    QStringLiteral("CSV (*.csv);;* (*)"));
    dlg.setObjectName(QStringLiteral("dlg_ApplySheet"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    OpenSheet(QDir::toNativeSeparators(dlg.selectedFiles().first()));
}

bool TFleetFlowsController::OpenSheet(const QString &path) {
    if (m_applyWindow && m_applyWindow->IsRunning())
        return false;
    QFile file(path);
    // When the file did open, the failure must be its size, so the reason names the limit;
    // otherwise the reason is the open error.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxSheetFileBytes) {
        const QString why = file.isOpen() ? QStringLiteral("> %1 bytes").arg(MaxSheetFileBytes)
                                          : file.errorString();
        m_window.ShowMessage(
            Fill(LangText(QStringLiteral("lang_Reason_FileUnreadable")), {path, why}),
            QMessageBox::Critical);
        return false;
    }
    FleetSheet sheet;
    // Any problem refuses the whole sheet: no window opens and nothing is sent.
    const QList<SheetProblem> problems = ReadFleetSheet(file.readAll(), sheet);
    if (!problems.isEmpty()) {
        for (const SheetProblem &p : problems)
            m_window.AddLog(p.Text(), TFrm_Main::ColorRed());
        ShowSheetProblems(&m_window, LangText(QStringLiteral("lang_Fleet_SheetRefused")), path,
                          problems);
        return false;
    }
    // A previous, finished window is replaced; the QPointer is then pointed at the new one.
    if (m_applyWindow)
        m_applyWindow->deleteLater();
    m_applyWindow = new TFrm_FleetApply(sheet, path, Options(), &m_window);
    m_applyWindow->SetExportDir(m_window.m_exportDir);
    // Closing only hides the window, so ShowApplyWindow and ApplyWindow() still reach it after the
    // user closes it.
    m_applyWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(m_applyWindow, &TFrm_FleetApply::OnApplyEnded, this,
            [this](const QString &line, bool allGood) {
                // A run's summary line goes to the log, green only when every device succeeded.
                allGood ? m_window.AddLogGreen(line) : m_window.AddLog(line, TFrm_Main::ColorRed());
            });
    m_applyWindow->show();
    return true;
}
