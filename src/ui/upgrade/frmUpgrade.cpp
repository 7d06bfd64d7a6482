// Tfrm_Upgrade: the firmware upgrade window.
#include "frmUpgrade.h"

#include "ui_frmUpgrade.h"

#include <OutcomeTexts.h>
#include <Platform.h>
#include <Unit_AppLang.h>
#include <Unit_ProFun.h>
#include <UpgradeSession.h>

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

Tfrm_Upgrade::Tfrm_Upgrade(QWidget *parent, int portOffset)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ui(new Ui::Tfrm_Upgrade) {
    ui->setupUi(this);
    // A window of its own does not take its parent's font: the main window's 12-pixel font.
    if (parent)
        setFont(parent->font());
    setFixedSize(342, 320);
    setModal(true);
    m_session = new TUpgradeSession(this);
    m_session->SetPorts(UpgradePorts::FromOffset(portOffset));
    ui->cbbSvrIP->setEditText(QString());
    ApplyUpgradeTexts();

    connect(ui->cbbSvrIP, &TDropDownBox::OnDropDown, this, &Tfrm_Upgrade::cbbSvrIPDropDown);
    connect(ui->btn_Browse, &QPushButton::clicked, this, &Tfrm_Upgrade::btn_BrowseClick);
    connect(ui->btn_Program, &QPushButton::clicked, this, &Tfrm_Upgrade::btn_ProgramClick);
    connect(ui->btn_Exit, &QPushButton::clicked, this, &Tfrm_Upgrade::btn_ExitClick);
    connect(m_session, &TUpgradeSession::OnStatus, this, &Tfrm_Upgrade::ShowStatus);
    // The session's closing 0 is not shown: the end sets the bar by its outcome.
    connect(m_session, &TUpgradeSession::OnProgress, this, [this](int percent) {
        if (m_session->Busy())
            ui->pb1->setValue(percent);
    });
    connect(m_session, &TUpgradeSession::OnStarted, this, [this] {
        m_succeeded = false;
        SetButtonsEnabled(false);
    });
    connect(m_session, &TUpgradeSession::OnMismatchReported, this,
            [this] { SetButtonsEnabled(true); });
    connect(m_session, &TUpgradeSession::OnFinished, this,
            [this](UpgradeOutcome outcome) { SessionFinished(int(outcome)); });
    // The box opens after the session's call has returned: its own loop must not run while the
    // session is in the middle of a step.
    connect(m_session, &TUpgradeSession::OnAlert, this, [this](UpgradeStatus status) {
        QMetaObject::invokeMethod(
            this, [this, status] { ShowAlert(status); }, Qt::QueuedConnection);
    });
}

void Tfrm_Upgrade::ShowAlert(UpgradeStatus status) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), UpgradeStatusText(status, UpgradeReason()),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("dlg_Message"));
    box.exec();
}

Tfrm_Upgrade::~Tfrm_Upgrade() = default;

void Tfrm_Upgrade::ApplyUpgradeTexts() {
    setWindowTitle(LangText("lang_Upgrade_Title"));
    // The note's line break and indent were made for a fixed-width label; this one wraps.
    ui->lblFwUpTip->setText(LangText("lang_Upgrade_Hint").simplified());
    ui->grp1->setTitle(LangText("lang_Upgrade_grpClnt"));
    ui->grp2->setTitle(LangText("lang_Upgrade_grpFileName"));
    ui->btn_Program->setText(LangText("lang_Upgrade_btnProgram"));
    ui->btn_Exit->setText(LangText("lang_Upgrade_btnExit"));
    ui->lbl_IP->setText(LangText("lang_Upgrade_lblClientIP"));
    ui->lbl_MAC->setText(LangText("lang_Upgrade_lblClientMAC"));
    ui->lblLocalIP->setText(LangText("lang_Upgrade_lblLocalIP"));
    if (m_hasStatus)
        ui->lbl_Info->setText(UpgradeStatusText(m_status, m_reason));
}

void Tfrm_Upgrade::SetTarget(const QString &ip, const QString &mac) {
    ui->edt_IP->setText(ip);
    ui->edt_MAC->setText(QString(mac).remove(QLatin1Char(' ')));
}

bool Tfrm_Upgrade::Locked() const {
    return !ui->btn_Exit->isEnabled();
}

QString Tfrm_Upgrade::TargetIP() const {
    return ui->edt_IP->text();
}

QString Tfrm_Upgrade::TargetMAC() const {
    return ui->edt_MAC->text();
}

QString Tfrm_Upgrade::FileName() const {
    return ui->edt_BinFileName->text();
}

void Tfrm_Upgrade::SetRemembered(const QString &ip, const QString &mac, const QString &fileName) {
    ui->edt_IP->setText(ip);
    ui->edt_MAC->setText(mac);
    ui->edt_BinFileName->setText(fileName);
}

void Tfrm_Upgrade::cbbSvrIPDropDown() {
    const QString typed = ui->cbbSvrIP->currentText();
    QStringList addresses;
    GetLocalIPList(addresses);
    ui->cbbSvrIP->clear();
    ui->cbbSvrIP->addItems(addresses);
    ui->cbbSvrIP->setEditText(typed);
}

// An empty local address is filled with this computer's address in the target's network, so
// that a first upgrade needs no trip to the list; the user may still choose another one.
void Tfrm_Upgrade::ChooseLocalAddress() {
    if (!ui->cbbSvrIP->currentText().trimmed().isEmpty())
        return;
    cbbSvrIPDropDown();
    const QByteArray target = ui->edt_IP->text().trimmed().toLatin1();
    for (int i = 0; i < ui->cbbSvrIP->count(); ++i) {
        try {
            if (IsSameSubnet(target, ui->cbbSvrIP->itemText(i).toLatin1(), "255.255.255.0")) {
                ui->cbbSvrIP->setCurrentIndex(i);
                return;
            }
        } catch (const ConvertError &) {
            return; // no usable target address yet
        }
    }
}

void Tfrm_Upgrade::showEvent(QShowEvent *event) {
    ChooseLocalAddress();
    QDialog::showEvent(event);
}

void Tfrm_Upgrade::btn_BrowseClick() {
    const QString start = QFileInfo(ui->edt_BinFileName->text()).absolutePath();
    QFileDialog dlg(this, LangText(QStringLiteral("lang_Upgrade_grpFileName")), start,
                    QStringLiteral("*.bin (*.bin)"));
    dlg.setObjectName(QStringLiteral("dlgOpen1"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        ui->edt_BinFileName->setText(QDir::toNativeSeparators(dlg.selectedFiles().first()));
}

void Tfrm_Upgrade::btn_ProgramClick() {
    m_startedIp = ui->edt_IP->text().trimmed();
    m_startedMac = ui->edt_MAC->text().trimmed();
    m_startedFile = QFileInfo(ui->edt_BinFileName->text().trimmed()).fileName();
    m_session->Start(ui->edt_IP->text(), ui->edt_MAC->text(), ui->cbbSvrIP->currentText(),
                     ui->edt_BinFileName->text());
}

// A success shows the bar full, as its status line says, until the next start; any other end
// empties it.
void Tfrm_Upgrade::SessionFinished(int outcome) {
    m_succeeded = UpgradeOutcome(outcome) == UpgradeOutcome::Succeeded;
    ui->pb1->setValue(m_succeeded ? ui->pb1->maximum() : 0);
    SetButtonsEnabled(true);
    const QString line =
        LangText(QStringLiteral("lang_Hint_UpLog")).arg(m_startedIp, m_startedMac, m_startedFile) +
        UpgradeStatusText(m_status, m_reason);
    emit OnUpgradeEnded(line, m_succeeded);
}

void Tfrm_Upgrade::btn_ExitClick() {
    m_session->Stop();
    ui->btn_Program->setEnabled(true);
    if (!m_succeeded)
        ui->pb1->setValue(0);
    QDialog::reject();
}

void Tfrm_Upgrade::reject() {
    if (Locked())
        return;
    btn_ExitClick();
}

void Tfrm_Upgrade::closeEvent(QCloseEvent *event) {
    if (Locked()) {
        event->ignore();
        return;
    }
    m_session->Stop();
    QDialog::closeEvent(event);
}

void Tfrm_Upgrade::ShowStatus(UpgradeStatus status, const UpgradeReason &reason) {
    m_hasStatus = true;
    m_status = status;
    m_reason = reason;
    ui->lbl_Info->setText(UpgradeStatusText(status, reason));
}

void Tfrm_Upgrade::SetButtonsEnabled(bool enabled) {
    ui->btn_Program->setEnabled(enabled);
    ui->btn_Exit->setEnabled(enabled);
}
