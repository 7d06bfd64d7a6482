#pragma once
// Tfrm_Upgrade: loads a firmware file into one device over the network (TUpgradeSession).
//
// The user names the target (IP and MAC, filled from the device list), this computer's
// address in the target's network and the .bin file, and presses Program. The session's statuses
// become the status line in the current language (OutcomeTexts.h), its progress the bar. From the
// start until the upgrade ends (or the device reports other hardware) both buttons are disabled and
// the window cannot be closed. After a success the bar stays full until the next start. Each
// end is also told to the owner (UpgradeEnded), for the main window's log. Created once; shown
// modally and hidden again.

#include <UpgradeReason.h>

#include <QDialog>

#include <memory>

namespace Ui {
class Tfrm_Upgrade;
}
class TUpgradeSession;

class Tfrm_Upgrade : public QDialog {
    Q_OBJECT
public:
    // The session's ports are the standard ones moved by `portOffset` (see UpgradePorts).
    explicit Tfrm_Upgrade(QWidget *parent = nullptr, int portOffset = 0);
    ~Tfrm_Upgrade() override;

    void ApplyUpgradeTexts();
    // The device list's selection: target IP and MAC (blanks removed).
    void SetTarget(const QString &ip, const QString &mac);
    TUpgradeSession *Session() const { return m_session; }
    // The upgrade runs: the buttons are disabled and closing is refused.
    bool Locked() const;

    // The edits the settings file keeps (target IP, target MAC, file name).
    QString TargetIP() const;
    QString TargetMAC() const;
    QString FileName() const;
    void SetRemembered(const QString &ip, const QString &mac, const QString &fileName);

signals:
    // An upgrade ended: a line for the operation log naming the device, the file and the
    // result (in the current language), and whether it succeeded.
    void OnUpgradeEnded(const QString &line, bool succeeded);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

public slots:
    // Esc and the window's close: refused while locked, else as Exit.
    void reject() override;

private:
    void cbbSvrIPDropDown();
    void btn_BrowseClick();
    void btn_ProgramClick();
    void btn_ExitClick();
    void ShowStatus(UpgradeStatus status, const UpgradeReason &reason);
    void SetButtonsEnabled(bool enabled);
    void ChooseLocalAddress();
    void SessionFinished(int outcome);
    // A warning box about the session's refusal of a start.
    void ShowAlert(UpgradeStatus status);

    std::unique_ptr<Ui::Tfrm_Upgrade> ui;
    TUpgradeSession *m_session = nullptr;
    // The status line as a value, so a language change re-renders it.
    bool m_hasStatus = false;
    UpgradeStatus m_status = UpgradeStatus::Searching;
    UpgradeReason m_reason;
    // What the running upgrade was started with, for its log line.
    QString m_startedIp, m_startedMac, m_startedFile;
    bool m_succeeded = false; // the last upgrade succeeded: the bar stays full
};
