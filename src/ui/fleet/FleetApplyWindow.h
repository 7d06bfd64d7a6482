#pragma once
// TFrm_FleetApply: a checked fleet sheet applied to its devices (TFleetApply), row by row.
//
// The list shows each sheet row's device (MAC, address, model), its stage and outcome and the
// fields its row changes; the bar counts the rows that are done. Start runs the engine (on an
// endpoint of its own, so the main window keeps reading devices meanwhile), Dry run makes it
// read and list the differences only, Cancel lets no further device start writing (a device
// in the middle of its write sequence finishes it), and Export results saves the outcome of
// every row as CSV. The window cannot be closed while the engine runs. Each end is told to the
// owner (OnApplyEnded) for the main window's log.

#include <FleetApply.h>
#include <FleetSheet.h>

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TFrm_FleetApply : public QDialog {
    Q_OBJECT
public:
    // `path` names the sheet's file (title, results file name).
    TFrm_FleetApply(const FleetSheet &sheet, const QString &path, const FleetApplyOptions &options,
                    QWidget *parent = nullptr);
    ~TFrm_FleetApply() override;

    void ApplyFleetTexts();
    bool IsRunning() const;
    TFleetApply *Engine() const { return m_engine; }
    const QList<FleetRowResult> &Results() const { return m_results; }
    // Where the results' save dialog opens (tests); the user's documents otherwise.
    void SetExportDir(const QString &dir) { m_exportDir = dir; }
    // Writes the results as CSV; false with a message box when the file cannot be written.
    bool ExportResultsTo(const QString &path);

signals:
    // A run ended: a summary line in the current language, and whether every row ended
    // unchanged or verified (or, in a dry run, with its differences listed).
    void OnApplyEnded(const QString &line, bool allGood);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void btn_StartClick();
    void btn_CancelClick();
    void btn_ExportClick();
    void ShowRow(int index);
    void ShowProgress();
    void Finished();
    void SetRunning(bool running);
    QString SummaryText() const;

    FleetSheet m_sheet;
    QString m_path;
    FleetApplyOptions m_options;
    TFleetApply *m_engine = nullptr;
    QList<FleetRowResult> m_results;
    QString m_exportDir;
    bool m_cancelling = false;
    bool m_dryRun = false;
    bool m_finished = false;

    QLabel *m_lblFile = nullptr;
    QTreeWidget *m_rows = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QCheckBox *m_dryRunBox = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_close = nullptr;
};
