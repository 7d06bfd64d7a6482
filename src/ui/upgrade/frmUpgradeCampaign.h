#pragma once
// Tfrm_UpgradeCampaign: firmware for the devices chosen in the device list, one after another
// (TUpgradeCampaign, src/campaign).
//
// The window lists the chosen devices (address, MAC, model, version before and after, stage,
// outcome) and offers one file per model among them. Program runs the campaign: the list
// follows each device, a bar its transfer and another the whole campaign; Cancel lets the device
// in flight finish and starts no other. From the start until the campaign ends the window cannot
// be closed. Save record… writes the result as CSV. Each device's end is also told to the owner
// (OnDeviceEnded), for the main window's log. Created once; shown modally and hidden again.

#include <CampaignTypes.h>

#include <QDialog>
#include <QHash>
#include <QList>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class TUpgradeCampaign;

class Tfrm_UpgradeCampaign : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_UpgradeCampaign(QWidget *parent = nullptr);
    ~Tfrm_UpgradeCampaign() override;

    void ApplyCampaignTexts();
    // The devices to upgrade, in the list's order; a file row for each model among them. Not
    // while a campaign runs.
    void SetDevices(const QList<CampaignTarget> &devices);
    // How the campaign reaches the network (the main window's environment) and the ports'
    // offset of the exchange.
    void SetNetwork(const TLanOptions &lan, int portOffset);
    // Where Save record… opens (the user's documents unless set).
    void SetRecordDir(const QString &dir) { m_recordDir = dir; }
    // The campaign runs: closing is refused.
    bool Locked() const;
    TUpgradeCampaign *Campaign() const { return m_campaign; }
    // What the last campaign reached, or before the first the devices as given (waiting).
    QList<CampaignDevice> Results() const;

signals:
    // A device ended: a line for the operation log, and whether it went as wanted.
    void OnDeviceEnded(const QString &line, bool ok);
    // A device answered after its transfer (`mac`: twelve hex digits) with this version.
    void OnDeviceBack(const QByteArray &mac, const QString &address, const QString &version);

protected:
    void closeEvent(QCloseEvent *event) override;

public slots:
    void reject() override;

private:
    void btn_CampaignProgramClick();
    void btn_CampaignCancelClick();
    void btn_CampaignSaveClick();
    void BrowseFile(int model);
    void ShowDevice(int index);
    void Finished();
    void ShowRow(int index, const CampaignDevice &d);
    void SetRunning(bool running);
    void ShowSummary();
    void FitColumns();

    QTreeWidget *m_list = nullptr;
    QGroupBox *m_files = nullptr;
    QGridLayout *m_fileGrid = nullptr;
    QHash<int, QLabel *> m_fileLabels;   // by model
    QHash<int, QLineEdit *> m_fileEdits; // by model; kept from one opening to the next
    QHash<int, QPushButton *> m_fileBrowse;
    QLabel *m_lblExpect = nullptr, *m_lblWait = nullptr, *m_lblDevice = nullptr,
           *m_lblAll = nullptr, *m_info = nullptr;
    QLineEdit *m_expect = nullptr;
    QSpinBox *m_wait = nullptr;
    QCheckBox *m_stop = nullptr;
    QProgressBar *m_pbDevice = nullptr, *m_pbAll = nullptr;
    QPushButton *m_program = nullptr, *m_cancel = nullptr, *m_save = nullptr, *m_exit = nullptr;

    TUpgradeCampaign *m_campaign = nullptr;
    QList<CampaignTarget> m_targets;
    TLanOptions m_lan;
    int m_portOffset = 0;
    QString m_recordDir;
    // The status line as what it says, so a language change re-renders it.
    enum class Info {
        None,
        NoFiles,
        Running,
        Cancelling,
        Finished,
        Saved,
        SaveFailed
    } m_infoKind = Info::None;
    QString m_infoDetail;
};
