// TFrm_Main: the parameter pages' side of the LAN flows. The endpoint's read replies fill the
// Z2 page (and a Z3 device's parameter image the Z3 page); the write buttons collect a page
// into the codec's values and hand them to the shared write sequence (WriteSequence.h), or,
// for a Z1 device, send the 40-byte Z1 LAN image. The binding of each page to its records is
// in PanelZ1/PanelZ2/PanelZ3.
#include "Unit_Main.h"

#include "DeviceOpsController.h"
#include "DeviceRows.h"
#include "PageFileController.h"
#include "PanelFields.h"
#include "PanelZ1.h"
#include "PanelZ2.h"
#include "PanelZ3.h"
#include "SaveWarningDialog.h"
#include "ui_PageZ1.h"
#include "ui_PageZ2.h"
#include "ui_PageZ3.h"
#include "ui_Unit_Main.h"

#include <ImageEncoders.h>
#include <LanPackets.h>
#include <LanSequencer.h>
#include <Unit_AppLang.h>
#include <Unit_ProFun.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>
#include <WriteSequence.h>
#include <Z1Block.h>

#include <QLoggingCategory>
#include <QScrollArea>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <exception>

Q_LOGGING_CATEGORY(lcUiPages, "n6.ui.pages")

namespace {

QString ReadOkText() {
    return LangText(QStringLiteral("lang_ts_Read")) + LangText(QStringLiteral("lang_ts_OK"));
}

// A parameter image belongs to the selected row when its user MAC is the row's MAC. A user MAC
// of all FF stands for the device's own MAC: the image then answers the read that went to the
// selected row's MAC.
bool IsSelectedDevice(const QByteArray &rowMac, const QByteArray &userMac) {
    const QByteArray mac = RemoveSpaces(userMac).toUpper();
    return mac == RemoveSpaces(rowMac).toUpper() || mac == QByteArray("FFFFFFFFFFFF");
}

// A Z1 device's search record shows on the Z1 page when its MAC is the selected one; true
// when it did.
bool ShowZ1Record(TFrm_Main &w, const QByteArray &record, const QByteArray &macText) {
    if (!Z1RecordMatches(record, macText))
        return false;
    ShowZ1Image(w.PageZ1(), Z1RecordImage(record));
    w.AddLogGreen(ReadOkText());
    return true;
}

} // namespace

// The first field of a page that did not convert or does not fit its field: a red line with its
// name, its text and the rule it breaks, and the focus (scrolled into view on the Z2 page).
void TFrm_Main::ReportCollectError(const CollectError &e) {
    QString line =
        QStringLiteral("Error: ") + e.label + QStringLiteral(" \"") + e.text + QStringLiteral("\"");
    if (!e.why.isEmpty())
        line += QLatin1Char(' ') + e.why;
    AddLog(line, ColorRed());
    for (QWidget *p = e.field->parentWidget(); p; p = p->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
            scroll->ensureWidgetVisible(e.field);
            break;
        }
    }
    e.field->setFocus(Qt::OtherFocusReason);
}

void TFrm_Main::ConnectPageHandlers() {
    connect(uiZ2->RzComboBox1, &QComboBox::activated, this, [this] { RzComboBox1Change(*uiZ2); });
    connect(uiZ2->RzComboBox2, &QComboBox::activated, this, [this] { RzComboBox2Change(*uiZ2); });
    // cbb_ModuleWorkChange: the destination fields follow the Z1 work mode.
    connect(uiZ1->cbb_ModuleWork, &QComboBox::activated, this,
            [this](int index) { ApplyWorkModeZ1(*uiZ1, index); });
}

void TFrm_Main::ShowParamZ2(const TBaseParam &base, const TarrComParam &ports, bool fromSerial,
                            int model) {
    QByteArray rowMac;
    if (!fromSerial) {
        const QTreeWidgetItem *row = SelectedRow();
        if (!row || !IsSelectedDevice(ReadRow(row).mac, base.UserMAC))
            return; // another device's reply
        rowMac = ReadRow(row).mac;
    }
    try {
        if (model == ModelZ2) {
            SetUIState(UIStateZ2);
            ApplyAddrType(1, ModelZ2);
            ShowBaseZ2(*uiZ2, base);
            ApplyAddrType(uiZ2->cbb_AddrType->currentIndex(), ModelZ2);
            if (ports.size() == 1) {
                ShowPortZ2(*uiZ2, ports.first());
                ApplyWorkModeZ2();
            }
            m_pageMac = rowMac; // a LAN write may now go to this row's device
            m_pageReplies = PageReplies();
            m_pageFile->ClearMarks();
            m_deviceOps->StopReadWatch();
        } else if (model == ModelZ3 && !fromSerial && ports.size() == 1) {
            // The Z3 page is written from what it shows: it must hold what the device holds.
            SetUIState(UIStateZ3);
            ShowParamZ3(*uiZ3, base, m_pageImages.PortImage());
            ApplyAddrType(uiZ3->cbb_AddrTypeZ3->currentIndex(), ModelZ3);
            ApplyWorkModeZ3();
            m_pageMac = rowMac;
            m_pageReplies = PageReplies();
            m_pageFile->ClearMarks();
        }
        AddLogGreen(ReadOkText());
    } catch (const std::exception &e) {
        qCWarning(lcUiPages) << "showing a parameter image failed:" << e.what();
        AddLog(QStringLiteral("Error"), ColorRed());
    }
}

void TFrm_Main::ShowCloud(const TarrCloudParam &cloud, bool, int) {
    if (cloud.size() == 1) {
        ShowCloudZ2(*uiZ2, cloud.first());
        m_pageReplies.cloud = true;
    }
}

void TFrm_Main::ShowHeartReg(const QByteArray &image, bool, int model) {
    if (model == ModelZ2) {
        ShowHeartRegZ2(*uiZ2, DecodeHeartRegImage(image));
        m_pageReplies.heartReg = true;
    }
}

void TFrm_Main::ShowHttpd(const QByteArray &url, const QByteArray &header) {
    ShowHttpdZ2(*uiZ2, url, header);
    m_pageReplies.httpd = true;
}

void TFrm_Main::ShowModbus(const TModbusParam &modbus, int length) {
    ShowModbusZ2(*uiZ2, modbus, length);
    if (length == ModbusImageShort || length == ModbusImageLong)
        m_pageReplies.modbusLength = length;
}

// A Z1 device gives its settings over the LAN only in its search reply, and the list's reply
// may be old (another tool may have changed the device since). So a click asks again: the
// search packet goes out from the row's binding, and the page is filled when this device's new
// reply comes in (ShowZ1SearchReply); no answer ends in the read's time-out line. The other
// devices' replies to that search only refresh their rows (AddDevRow).
void TFrm_Main::ReadZ1(const RowTarget &row) {
    if (!m_udpSvr)
        return;
    m_z1Refresh->start(AnswerTimeoutMs);
    m_deviceOps->WatchRead(row);
    m_udpSvr->SendDevRaw(row.bindIndex, SearchPacket());
}

void TFrm_Main::ShowZ1SearchReply(const QByteArray &record) {
    if (!Z1RecordMatches(record, m_selMac))
        return;
    SetUIState(UIStateZ1);
    if (ShowZ1Record(*this, record, m_selMac)) {
        m_pageMac = m_selMac;
        m_pageFile->ClearMarks();
        m_deviceOps->StopReadWatch();
    }
}

// The Z1 page as the 40-byte LAN image (MAC, access code, block), sent unframed to port 1500.
void TFrm_Main::WriteZ1(const RowTarget &row, bool askWarnings) {
    PageCollector c(ModelZ1);
    const Z1Values values = CollectZ1(*uiZ1, c);
    if (!c.IsOk()) {
        ReportCollectError(c.Error());
        return;
    }
    if (askWarnings && !AskSaveWarnings(WarningInputOf(values, row.mac)))
        return;
    QByteArray image;
    try {
        image = Z1NetImage(row.mac, EncodeZ1Image(values));
    } catch (const ConvertError &) {
        AddLog(QStringLiteral("Error"), ColorRed());
        return;
    }
    if (m_udpSvr)
        m_udpSvr->SendDevRaw(row.bindIndex, image);
}

// The page's values as Save Config takes them: the inputs of the Z2 write for `row`'s device,
// collected on top of the page's images. Fields of blocks this device does not get are not
// collected, so they cannot stop it. False when a field did not convert (the collector has it).
bool TFrm_Main::CollectWriteZ2(const RowTarget &row, Z2WriteInputs &in, PageCollector &c) {
    in.base = CollectBaseZ2(*uiZ2, c);
    in.port = CollectPortZ2(*uiZ2, c);
    in.registrationType = RegistrationTypeZ2(*uiZ2);
    in.cloud = CollectCloudZ2(*uiZ2, c);
    in.versionText = row.version;
    const bool newFirmware = VersionNumber(row.version) > LastVersionWithoutHeartReg;
    if (newFirmware)
        in.heartReg = CollectHeartRegZ2(*uiZ2, c);
    const bool httpd = newFirmware && in.port.WorkMode == WorkModeHttpdClient;
    in.httpdUrl = HttpdUrlZ2(*uiZ2, c, httpd);
    in.httpdHeader = HttpdHeaderZ2(*uiZ2, c, httpd);
    in.modbusShown = !uiZ2->rzgrpbxModbus->isHidden();
    in.modbusForm = uiZ2->rzchckbxmodbuspool->isHidden() ? ModbusImageShort : ModbusImageLong;
    if (in.modbusShown)
        in.modbus = CollectModbusZ2(*uiZ2, c, in.modbusForm == ModbusImageLong);
    if (!c.IsOk())
        return false;
    in.images = m_pageImages;
    in.row = {row.bindIndex, row.mac};
    in.selected = {m_selBindIndex, m_selMac};
    in.user = UserName();
    in.password = Password();
    return true;
}

void TFrm_Main::WriteZ2(const RowTarget &row) {
    Z2WriteInputs in;
    PageCollector c(ModelZ2);
    if (!CollectWriteZ2(row, in, c)) {
        ReportCollectError(c.Error());
        return;
    }
    if (!AskSaveWarnings(WarningInputOf(ModelZ2, in.base, in.port, row.mac)))
        return;
    const WriteSequence seq = BuildZ2Write(in);
    if (!seq.badFields.isEmpty()) { // the collection checks these; kept as a last guard
        AddLog(QStringLiteral("Error: ") + QString::fromLatin1(seq.badFields.first()), ColorRed());
        return;
    }
    m_deviceOps->KeepSavedIdentity(in.base);
    m_deviceOps->StartLanOp(TDeviceOpsController::LanOp::Save, row, seq);
}

bool TFrm_Main::CollectWriteZ3(const RowTarget &row, Z3WriteInputs &in, PageCollector &c) {
    in.base = CollectBaseZ3(*uiZ3, c);
    in.port = CollectPortZ3(*uiZ3, c);
    if (!c.IsOk())
        return false;
    in.images = m_pageImages;
    in.row = {row.bindIndex, row.mac};
    in.user = UserName();
    in.password = Password();
    return true;
}

void TFrm_Main::WriteZ3(const RowTarget &row) {
    Z3WriteInputs in;
    PageCollector c(ModelZ3);
    if (!CollectWriteZ3(row, in, c)) {
        ReportCollectError(c.Error());
        return;
    }
    if (!AskSaveWarnings(WarningInputOf(ModelZ3, in.base, in.port, row.mac)))
        return;
    const WriteSequence seq = BuildZ3Write(in);
    if (!seq.badFields.isEmpty()) {
        AddLog(QStringLiteral("Error: ") + QString::fromLatin1(seq.badFields.first()), ColorRed());
        return;
    }
    m_deviceOps->KeepSavedIdentity(in.base);
    m_deviceOps->StartLanOp(TDeviceOpsController::LanOp::Save, row, seq);
}

// Restore factory settings of a Z1 device: the page takes the factory values, then the write.
void TFrm_Main::ResetZ1(const RowTarget &row) {
    ShowZ1Values(*uiZ1, Z1FactoryValues());
    WriteZ1(row, false);
}

bool TFrm_Main::AskSaveWarnings(const SaveWarningInput &in) {
    QList<ListedDevice> listed;
    for (int i = 0; i < ui->lv_Dev->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *r = ui->lv_Dev->topLevelItem(i);
        listed << ListedDevice{r->text(DevColMAC), r->text(DevColIP)};
    }
    if (ConfirmSaveWarnings(this, SaveWarnings(in, listed)))
        return true;
    AddLog(LangText("lang_Hint_SaveNotSent"), ColorMaroon());
    return false;
}
