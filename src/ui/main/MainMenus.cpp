// TFrm_Main: the main menu and the device list's context menu.
#include "Unit_Main.h"

#include "ui_PageZ2.h"
#include "ui_PageZ3.h"
#include "ui_Unit_Main.h"

#include "DeviceOpsController.h"
#include "FleetFlowsController.h"
#include "HintSwitch.h"
#include "Unit_About.h"
#include "Unit_DataDebug.h"
#include "Unit_Mapping.h"
#include "Unit_Pswd.h"
#include "frmUpgrade.h"
#include "frmUpgradeCampaign.h"

#include <Platform.h>
#include <Unit_AppLang.h>
#include <Unit_Ini.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>
#include <QUrl>

void TFrm_Main::mni_MenuClick() {
    const QString name = sender() ? sender()->objectName() : QString();
    if (name == QLatin1String("mni_Hint")) {
        // The check mark is toggled by the action itself; hints follow it.
        m_hints->SetOn(ui->mni_Hint->isChecked());
    } else if (name == QLatin1String("mniExporDevs")) {
        ExportDeviceList();
    } else if (name == QLatin1String("mni_Exit")) {
        close();
    } else if (name == QLatin1String("mni_Pswd")) {
        ShowPswdDialog();
    } else if (name == QLatin1String("mni_Cn")) {
        SetLanguage(true);
    } else if (name == QLatin1String("mni_En")) {
        SetLanguage(false);
    } else if (name == QLatin1String("mni_Up")) {
        QDesktopServices::openUrl(QUrl(LangText(QStringLiteral("lang_Menu_DownUrl"))));
    } else if (name == QLatin1String("mni_About")) {
        if (m_frmAbout->isVisible()) {
            m_frmAbout->raise();
            m_frmAbout->activateWindow();
        } else {
            m_frmAbout->exec();
        }
    }
    // mni_WorkOrder: hidden, points nowhere.
}

// The choice is written at once, before anything else happens; then every window's texts.
void TFrm_Main::SetLanguage(bool chinese) {
    QString error;
    if (!SaveLanguageSetting(m_settingsPath, chinese, &error))
        ShowMessage(error, QMessageBox::Critical);
    (chinese ? ui->mni_Cn : ui->mni_En)->setChecked(true);
    SetLangChinese(chinese);
    ApplyMainTexts();
    m_frmAbout->ApplyAboutTexts();
    m_frmPswd->ApplyPswdTexts();
    m_frmUpgrade->ApplyUpgradeTexts();
    m_frmCampaign->ApplyCampaignTexts();
    m_frmDataDebug->ApplyDataDebugTexts();
    m_fleetFlows->ApplyFleetTexts();
    m_frmMapping->ApplyMappingTexts();
}

void TFrm_Main::btnDataDebugClick() {
    m_frmDataDebug->SetDevicePort(uiZ2->cbb_WorkMode0->currentIndex(), uiZ2->edt_RemoteIP0->text(),
                                  uiZ2->edt_LocalPort0->text(), uiZ2->edt_RemotePort0->text());
    const QTreeWidgetItem *row = SelectedRow();
    m_frmDataDebug->SetDeviceAddress(row ? ReadRow(row).ip : QString());
    if (m_frmDataDebug->isVisible()) {
        m_frmDataDebug->raise();
        m_frmDataDebug->activateWindow();
        return;
    }
    m_frmDataDebug->exec();
}

// With a selected row its device becomes the target; without one the window keeps the
// previous target.
void TFrm_Main::ShowUpgradeWindow() {
    if (const QTreeWidgetItem *row = SelectedRow()) {
        const RowTarget target = ReadRow(row);
        m_frmUpgrade->SetTarget(target.ip, QString::fromLatin1(target.mac));
    } else if (!m_menuOnRow) {
        // From the list's menu away from its rows: the target of the settings file, not the
        // device chosen before.
        const TSettings s = ReadSettings(m_settingsPath);
        m_frmUpgrade->SetTarget(s.upgradeIP, s.upgradeMAC);
    }
    if (m_frmUpgrade->isVisible()) {
        m_frmUpgrade->raise();
        m_frmUpgrade->activateWindow();
        return;
    }
    m_frmUpgrade->exec();
}

// The devices as the list shows them; a campaign that runs keeps its own.
void TFrm_Main::ShowCampaignWindow(const QList<QTreeWidgetItem *> &rows) {
    if (!m_frmCampaign->Locked()) {
        QList<CampaignTarget> targets;
        for (const QTreeWidgetItem *row : rows) {
            const RowTarget t = ReadRow(row);
            targets.append({t.mac, t.ip, t.model, t.version});
        }
        const TEnvironment env = ReadEnvironment();
        m_frmCampaign->SetNetwork(env.lan, env.upgradePortOffset);
        m_frmCampaign->SetRecordDir(m_exportDir);
        m_frmCampaign->SetDevices(targets);
    }
    if (m_frmCampaign->isVisible()) {
        m_frmCampaign->raise();
        m_frmCampaign->activateWindow();
        return;
    }
    m_frmCampaign->exec();
}

// The dialog is modal; when it already shows it is only brought to the front.
void TFrm_Main::ShowPswdDialog() {
    if (m_frmPswd->isVisible()) {
        m_frmPswd->raise();
        m_frmPswd->activateWindow();
        return;
    }
    m_frmPswd->exec();
}

void TFrm_Main::mni_LvRightMmClick() {
    const QString name = sender() ? sender()->objectName() : QString();
    if (name == QLatin1String("mni_CopeAllMac")) {
        CopyAllMacs();
        return;
    }
    if (name == QLatin1String("mni_FirmwareUp")) {
        const QList<QTreeWidgetItem *> rows = SelectedRows();
        if (rows.size() > 1)
            ShowCampaignWindow(rows);
        else
            ShowUpgradeWindow();
        return;
    }
    const QTreeWidgetItem *row = SelectedRow();
    if (!row) {
        SetUIState(UIStateSearch);
        return;
    }
    const RowTarget target = ReadRow(row);
    if (name == QLatin1String("mniReadTheParam")) {
        ui->btn_Search->click();
    } else if (name == QLatin1String("mni_OpenWeb")) {
        OpenWeb(target);
    } else if (name == QLatin1String("mni_Restart")) {
        m_deviceOps->RestartDevice(target);
    } else if (name == QLatin1String("mni_Reset")) {
        m_deviceOps->ResetDevice(target);
    } else if (name == QLatin1String("mni_CopyTheMac")) {
        QGuiApplication::clipboard()->setText(target.macShown);
        AddLogGreen(LangText(QStringLiteral("lang_Hint_MacCopied")) + target.macShown);
    }
}

// All MACs as shown, CR LF between them, none after the last.
void TFrm_Main::CopyAllMacs() {
    QTreeWidget *lv = ui->lv_Dev;
    if (lv->topLevelItemCount() == 0)
        return;
    QStringList macs;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        macs << lv->topLevelItem(i)->text(2);
    QGuiApplication::clipboard()->setText(macs.join(QStringLiteral("\r\n")));
    AddLogGreen(LangText(QStringLiteral("lang_Hint_MacsCopied")) + QString::number(macs.size()));
}

// The device's web page at the HTTP port of the Z2 page (80 when that field is empty).
// The HTTP port is the one of the page that this row's device filled with its answer: the Z3
// page for a Z3 row, the Z2 page for a Z2 row; 80 when the page shows another device.
void TFrm_Main::OpenWeb(const RowTarget &row) {
    FlushArpCache();
    QString port;
    if (!m_pageMac.isEmpty() && row.mac == m_pageMac) {
        if (row.model == ModelZ3)
            port = uiZ3->edt_HTTPServerPortZ3->text().trimmed();
        else if (row.model == ModelZ2)
            port = uiZ2->edt_HTTPServerPort->text().trimmed();
    }
    const QString portPart = QLatin1Char(':') + (port.isEmpty() ? QStringLiteral("80") : port);
    const QString url = QStringLiteral("http://") + row.ip + portPart;
    if (QDesktopServices::openUrl(QUrl(url)))
        AddLogGreen(LangText(QStringLiteral("lang_Hint_WebOpen")) + url);
    else
        AddLog(LangText(QStringLiteral("lang_Hint_WebFailed")) + url, ColorRed());
}
