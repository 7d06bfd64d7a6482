#pragma once
// TFleetFlowsController: the File menu's fleet commands.
//
//   Export fleet sheet…  asks where, then searches, reads every device found (TFleetSurvey, on an
//                        endpoint of its own) and writes them as one sheet; progress in the
//                        status bar, the result and the devices whose read failed in the log
//   Apply sheet…         reads and checks the chosen sheet; a sheet with problems is shown in
//                        a list (row, column, value, why) and nothing is sent; otherwise the
//                        apply window (TFrm_FleetApply) opens on it
//
// Both run beside the window's own endpoint: the window keeps searching and reading meanwhile.

#include <FleetApply.h>
#include <FleetApplyWindow.h>

#include <QObject>
#include <QPointer>
#include <QString>

class TFrm_Main;

class TFleetFlowsController : public QObject {
    Q_OBJECT
public:
    explicit TFleetFlowsController(TFrm_Main &window);
    ~TFleetFlowsController() override;

    void ExportFleetSheet();
    void ApplySheet();
    // The commands once the file is chosen. ExportToPath starts the survey (false when one runs).
    bool ExportToPath(const QString &path);
    bool OpenSheet(const QString &path);

    bool IsExporting() const { return m_survey != nullptr; }
    bool IsApplying() const { return m_applyWindow && m_applyWindow->IsRunning(); }
    // Brings the apply window forward; while it runs, with the reason it cannot be closed.
    void ShowApplyWindow();
    TFrm_FleetApply *ApplyWindow() const { return m_applyWindow; }
    // What the engines get: the window's LAN settings and credentials.
    FleetApplyOptions Options() const;
    void ApplyFleetTexts();

signals:
    // An export ended (written or not).
    void OnExportEnded(bool written);

private:
    void SurveyFinished(bool bound);

    TFrm_Main &m_window;
    TFleetSurvey *m_survey = nullptr;
    QString m_exportPath;
    QPointer<TFrm_FleetApply> m_applyWindow;
};
