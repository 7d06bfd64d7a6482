// TFrm_Main: the window's side of the LAN path. Creates the endpoint and binds its events,
// dispatches the configuration buttons, reads a device when its row is clicked, and turns what
// the endpoint reports into device rows, hex stream records and operation log lines.
#include "Unit_Main.h"

#include "ui_Unit_Main.h"

#include "DeviceOpsController.h"
#include "DeviceRowMarks.h"
#include "DeviceRows.h"
#include "DeviceWatchController.h"
#include "Unit_Pswd.h"

#include <DatagramClass.h>
#include <Environment.h>
#include <LanPackets.h>
#include <LanSequencer.h>
#include <Unit_AppLang.h>
#include <Unit_Ini.h>
#include <Unit_ProFun.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>

#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

namespace {
// How long after a search its count is given: devices on a LAN answer within milliseconds.
constexpr int SearchSettleMs = 1500;
} // namespace

void TFrm_Main::CreateUdpSvr() {
    m_udpSvr = new TUdpSvr(ReadEnvironment().lan, this);
    // The page keeps the images that arrive (before the signal of their kind shows them).
    connect(m_udpSvr, &TUdpSvr::OnDataRecv, this,
            [this](const QByteArray &data) { m_pageImages.Keep(data); });
    connect(m_udpSvr, &TUdpSvr::OnDataRecv, this, &TFrm_Main::LogDataRecv);
    connect(m_udpSvr, &TUdpSvr::OnDataSent, this, &TFrm_Main::LogDataSent);
    connect(m_udpSvr, &TUdpSvr::OnDevFound, this, &TFrm_Main::AddDevRow);
    connect(m_udpSvr, &TUdpSvr::OnParamRead, this, &TFrm_Main::ShowParamZ2);
    connect(m_udpSvr, &TUdpSvr::OnCloudRead, this, &TFrm_Main::ShowCloud);
    connect(m_udpSvr, &TUdpSvr::OnHeartRegRead, this, &TFrm_Main::ShowHeartReg);
    connect(m_udpSvr, &TUdpSvr::OnHttpdRead, this, &TFrm_Main::ShowHttpd);
    connect(m_udpSvr, &TUdpSvr::OnStatus, this, &TFrm_Main::ShowStatus);
    connect(m_udpSvr, &TUdpSvr::OnModbusInfo, this, &TFrm_Main::ShowModbus);
    connect(m_udpSvr, &TUdpSvr::OnDatagramsDropped, this, [this](int, qint64 count) {
        AddLog(LangText("lang_Hint_RepliesLost") + QString::number(count), ColorRed());
    });
    m_deviceOps->CreateOps(*m_udpSvr);
    m_watchCtl->CreateWatch(*m_udpSvr, ReadSettings(m_settingsPath).watchIntervalS);
    // A LAN read tells the address mode of the device whose page it fills: its row shows it.
    connect(m_udpSvr, &TUdpSvr::OnParamRead, this,
            [this](const TBaseParam &base, const TarrComParam &, bool fromSerial, int model) {
                if (fromSerial || (model != ModelZ2 && model != ModelZ3) || m_selMac.isEmpty())
                    return;
                QTreeWidget *lv = ui->lv_Dev;
                for (int i = 0; i < lv->topLevelItemCount(); ++i) {
                    QTreeWidgetItem *row = lv->topLevelItem(i);
                    if (RemoveSpaces(row->text(DevColMAC).toLatin1()) == m_selMac) {
                        SetRowAddressMode(row, base.AddrType != 0 ? AddressMode::Static
                                                                  : AddressMode::Dhcp);
                        PaintDevRow(row);
                    }
                }
            });

    m_z1Refresh = new QTimer(this);
    m_z1Refresh->setSingleShot(true);

    m_searchSettle = new QTimer(this);
    m_searchSettle->setSingleShot(true);
    m_searchSettle->setInterval(SearchSettleMs);
    connect(m_searchSettle, &QTimer::timeout, this, &TFrm_Main::SearchSettled);
    connect(m_udpSvr, &TUdpSvr::OnStatus, this, [this](int code, const QString &) {
        if (code == stSearchDone && !m_watchCtl->RoundOpen())
            m_searchSettle->start();
    });
}

QString TFrm_Main::DeviceText(const RowTarget &row) {
    return row.ip + QStringLiteral(" [ Mac : ") + row.macShown + QStringLiteral(" ]");
}

QByteArray TFrm_Main::UserName() const {
    return m_frmPswd ? m_frmPswd->UserName() : QByteArray(DefaultCfgUserName);
}

QByteArray TFrm_Main::Password() const {
    return m_frmPswd ? m_frmPswd->Password() : QByteArray(DefaultCfgPassword);
}

void TFrm_Main::SetCredentials(const QByteArray &userName, const QByteArray &password) {
    if (m_frmPswd)
        m_frmPswd->SetCredentials(userName, password);
}

void TFrm_Main::btn_Click() {
    const QString name = sender() ? sender()->objectName() : QString();
    if (name == QLatin1String("btn_Search")) {
        Search();
    } else if (name == QLatin1String("btn_ComRead")) {
        ComRead();
    } else if (name == QLatin1String("btn_ComSet")) {
        ComWriteZ1();
    } else if (name == QLatin1String("btn_Z2ComSet")) {
        ComWriteZ2();
    } else {
        LanWrite(name);
    }
}

// Both panes and the list are emptied before the search, even when it then fails to bind.
void TFrm_Main::Search() {
    if (m_z1Refresh)
        m_z1Refresh->stop();
    ClearLogs();
    m_watchCtl->SearchStarted();
    ui->lv_Dev->clear();
    if (m_udpSvr) {
        // Every search looks up the local addresses anew, and the settings that stand in for
        // them (N6_BIND, N6_BROADCAST) as they are now.
        m_udpSvr->SetOptions(ReadEnvironment().lan);
        m_udpSvr->SearchDevices();
    }
}

void TFrm_Main::LanWrite(const QString &buttonName) {
    const QTreeWidgetItem *row = SelectedRow();
    if (!row) {
        SetUIState(UIStateSearch);
        AddLog(LangText("lang_Hint_NoTarget"), ColorRed());
        return;
    }
    const RowTarget target = ReadRow(row);
    const bool z2 = target.model == ModelZ2 && buttonName == QLatin1String("btn_Z2NetSet");
    const bool z3 = target.model == ModelZ3 && buttonName == QLatin1String("btn_Z3NetSet");
    const bool z1 = target.model == ModelZ1 && buttonName == QLatin1String("btn_Z1Set");
    if (!z2 && !z3 && !z1)
        return; // a button of another model than the row's
    // The page must show what this device answered: after a click on a device that did not
    // answer, it still holds the previous device's settings (its address among them).
    if (target.mac != m_pageMac) {
        SetUIState(UIStateSearch);
        AddLog(DeviceText(target) + QLatin1Char(' ') + LangText("lang_Hint_NotAnswered"),
               ColorRed());
        return;
    }
    if (z2)
        WriteZ2(target);
    else if (z3)
        WriteZ3(target);
    else
        WriteZ1(target);
}

// Select-to-read: every click on the list reads the selected row's device.
void TFrm_Main::lv_DevClick() {
    const QTreeWidgetItem *row = SelectedRow();
    // Several rows (Ctrl or Shift with the click) choose devices for a firmware campaign: none
    // of them is read, and the commands for one device are off.
    if (!row || SelectedRows().size() > 1) {
        SetUIState(UIStateSearch);
        return;
    }
    const RowTarget target = ReadRow(row);
    m_selMac = target.mac;
    m_pageMac.clear(); // until this device's answer fills the page
    AddLogGreen(LangText("lang_ts_Read") + QStringLiteral(" [ Mac : ") + target.macShown +
                QStringLiteral(" ]"));
    switch (target.model) {
    case ModelNone:
        SetUIState(UIStateSearch);
        AddLog(LangText("lang_Hint_VerIncompatible"), ColorRed());
        break;
    case ModelZ2:
        m_selBindIndex = target.bindIndex;
        HideModbusGroup();
        if (m_udpSvr) {
            m_deviceOps->StartRead(target, CfgPort);
            m_deviceOps->WatchRead(target);
        }
        break;
    case ModelZ3:
        if (m_udpSvr) {
            m_deviceOps->StartRead(target, CfgPortZ3);
            m_deviceOps->WatchRead(target);
        }
        break;
    case ModelZ1:
        ReadZ1(target);
        break;
    default:
        break;
    }
}

// Opening the context menu reads the row first, so the state and the enabled items match it;
// not when the page already shows that device's answer, which would wipe unsaved edits.
// Away from the rows nothing is selected: only the commands that need no device are offered
// (copy all MACs, and the upgrade window, which then starts from the target of the settings
// file), none aimed at the device chosen before. With several rows selected only the firmware
// upgrade (a campaign for them) and copying all MACs are offered.
void TFrm_Main::pm_NetDevPopup(const QPoint &pos) {
    const QTreeWidgetItem *row = SelectedRow();
    if (!row || SelectedRows().size() > 1 || m_pageMac.isEmpty() || ReadRow(row).mac != m_pageMac)
        lv_DevClick();
    m_menuOnRow = SelectedRow() != nullptr;
    ui->mni_CopyTheMac->setEnabled(m_menuOnRow && SelectedRows().size() == 1);
    ui->mni_CopeAllMac->setEnabled(ui->lv_Dev->topLevelItemCount() > 0);
    m_pmNetDev->popup(ui->lv_Dev->viewport()->mapToGlobal(pos));
}

namespace {
// "[ local : port ] → [ peer : port ]" of a hex stream record.
QString RecordHeader(const QString &localAddress, int localPort, const char *arrow,
                     const QString &peerAddress, int peerPort) {
    return QLatin1String(LogOpen) + localAddress + QLatin1String(LogColon) +
           QString::number(localPort) + QString::fromUtf8(arrow) + peerAddress +
           QLatin1String(LogColon) + QString::number(peerPort) + QLatin1String(LogClose);
}
} // namespace

// One hex stream record: a blank line, the header and "[ Length : n ]" in the direction's
// colour, then the bytes as spaced hex.
void TFrm_Main::AddHexRecord(const QString &header, const QColor &color, const QByteArray &data) {
    AddHexPlain(QString());
    AddHex(header, color);
    AddHex(QLatin1String(LogOpen) + QStringLiteral("Length : ") + QString::number(data.size()) +
               QLatin1String(LogClose),
           color);
    AddHexPlain(QString::fromLatin1(BytesToSpacedHex(data)));
}

void TFrm_Main::LogDataRecv(const QByteArray &data, const QString &peerAddress,
                            const QString &localAddress, int peerPort, int localPort) {
    if (m_watchCtl->RoundOpen() &&
        ClassifyDatagram(data, quint16(peerPort)).kind == DatagramKind::DevFound)
        return; // a reply to the watch's search
    AddHexRecord(RecordHeader(localAddress, localPort, LogRecv, peerAddress, peerPort),
                 ColorGreen(), data);
}

void TFrm_Main::LogDataSent(const QByteArray &data, const QString &peerAddress,
                            const QString &localAddress, int peerPort, int localPort) {
    if (m_watchCtl->RoundOpen() && data == SearchPacket())
        return; // the watch's search
    AddHexRecord(RecordHeader(localAddress, localPort, LogSent, peerAddress, peerPort), ColorBlue(),
                 data);
    AddLogGreen(LangText("lang_Hint_Sending"));
}

// Every status of the endpoint becomes one line in the current language.
void TFrm_Main::ShowStatus(int code, const QString &text) {
    switch (code) {
    case stSearchDone:
        if (!m_watchCtl->RoundOpen())
            AddLogGreen(LangText("lang_H_lv_Dev"));
        break;
    case stCheckErr:
        AddLog(LangText("lang_Hint_CheckErr") + text, ColorRed());
        break;
    case stAck:
        AddLogGreen(LangText("lang_Hint_ACK"));
        break;
    case stOtherErr:
        AddLog(LangText("lang_Hint_OtherErr"), ColorRed());
        break;
    case stPswdErr:
        m_deviceOps->PasswordRefused();
        break;
    case stPortInUse: {
        const QString line = QString::number(PortInUseNo) + LangText("lang_Hint_UDPPortInUse");
        AddLog(line, ColorRed());
        // Opened once this status has been handled (the endpoint may still be dispatching).
        QTimer::singleShot(0, this, [this, line] { ShowMessage(line, QMessageBox::Warning); });
        break;
    }
    case stVerIncompatible:
        SetUIState(UIStateSearch);
        AddLog(LangText("lang_Hint_VerIncompatible"), ColorRed());
        break;
    case stReceiveOther:
        AddLog(LangText("lang_Hint_ReceiveOther") + text, ColorRed());
        break;
    default:
        break;
    }
}

// The search-page tab: which write buttons show, the serial tab's port list, the maroon hint
// about the CFG pin, and the search state.
void TFrm_Main::rzpgcntrl_SrchTabClick() {
    const bool lan = ui->rzpgcntrl_Srch->currentIndex() == 0;
    SetLanButtons(lan);
    if (!lan) {
        cbb_SelectComDropDown();
        cbb_SelectComCloseUp();
    }
    AddLog(lan ? LangText("lang_rztbsht_Net") + ',' + LangText("lang_ts_CfgFree")
               : LangText("lang_rztbsht_Com") + ',' + LangText("lang_ts_CfgGnd"),
           ColorMaroon());
    SetUIState(UIStateSearch);
    SetLanGroupsVisible(lan);
}

void TFrm_Main::SearchSettled() {
    // The flags' summary line first: the count stays the search's last line.
    m_watchCtl->SearchSettled();
    const int found = ui->lv_Dev->topLevelItemCount();
    AddLogGreen(LangText("lang_Hint_DevNum") + QString::number(found));
    if (found == 0)
        AddLog(LangText("lang_Hint_NoDevice"), ColorRed());
}
