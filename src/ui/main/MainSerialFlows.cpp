// TFrm_Main: the serial tab. The port list, and the window's side of the serial operations
// (TComSession, src/serial): which operation a button starts, and what the operation reports
// becomes hex stream records, operation log lines and the Z1/Z2 pages.
#include "Unit_Main.h"

#include "DropDownBox.h"
#include "PanelFields.h"
#include "PanelZ1.h"
#include "PanelZ2.h"
#include "ui_PageZ1.h"
#include "ui_PageZ2.h"
#include "ui_Unit_Main.h"

#include <ComSession.h>
#include <LastImages.h>
#include <SerialAccess.h>
#include <Unit_AppLang.h>
#include <Unit_ProFun.h>
#include <Z1Block.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

void TFrm_Main::CreateComSession() {
    m_com = new TComSession(this);
    connect(m_com, &TComSession::OnComOpened, this,
            [this] { AddLogGreen(LangText("lang_ComIsOpen")); });
    connect(m_com, &TComSession::OnComOpenFailed, this, &TFrm_Main::ShowComOpenFailed);
    connect(m_com, &TComSession::OnComClosed, this,
            [this] { AddLogGreen(LangText("lang_ComIsClose")); });
    connect(m_com, &TComSession::OnFrameSent, this, [this](const QByteArray &frame) {
        AddComHexRecord(LogSent, ColorBlue(), frame);
        AddLogGreen(LangText("lang_ts_Send") + LangText("lang_ts_OK"));
    });
    connect(m_com, &TComSession::OnSendFailed, this,
            [this] { AddLog(LangText("lang_Ts_ComSendFailure"), ColorRed()); });
    connect(m_com, &TComSession::OnChunkReceived, this,
            [this](const QByteArray &chunk) { AddComHexRecord(LogRecv, ColorGreen(), chunk); });
    connect(m_com, &TComSession::OnAck, this,
            [this] { AddLogGreen(LangText("lang_Ts_ComSetOk")); });
    connect(m_com, &TComSession::OnZ1Reply, this, &TFrm_Main::ShowZ1Block);
    connect(m_com, &TComSession::OnZ1ReplyBad, this,
            [this] { AddLog(LangText("lang_DataHeadOrChkErr"), ColorRed()); });
    connect(m_com, &TComSession::OnParamRead, this,
            [this](const TBaseParam &base, const TarrComParam &ports, bool fromSerial, int model) {
                // The flag bytes are kept program-wide, as a LAN read keeps them.
                LastImages.LastBaseFlags = m_com->LastBaseFlags();
                LastImages.LastPortFlags = m_com->LastPortFlags();
                ShowParamZ2(base, ports, fromSerial, model);
                m_comPage = {m_com->PortName(), ModelZ2};
            });
    connect(m_com, &TComSession::OnCloudRead, this, &TFrm_Main::ShowCloud);
    connect(m_com, &TComSession::OnHeartRegRead, this, &TFrm_Main::ShowHeartReg);
    connect(m_com, &TComSession::OnOperationDone, this, [this] { SetComButtonsEnabled(true); });
    connect(m_com, &TComSession::OnComLost, this, [this](const QString &port, const QString &why) {
        AddLog(LangText("lang_ComLost").arg(port, why), ColorRed());
    });
    connect(m_com, &TComSession::OnReadUnanswered, this, &TFrm_Main::ComReadUnanswered);

    auto *box = static_cast<TDropDownBox *>(ui->cbb_SelectCom);
    connect(box, &TDropDownBox::DropDown, this, &TFrm_Main::cbb_SelectComDropDown);
    connect(box, &TDropDownBox::CloseUp, this, &TFrm_Main::cbb_SelectComCloseUp);
    // The port the user picks is the one remembered.
    connect(box, &QComboBox::activated, this,
            [this] { m_savedCom = ui->cbb_SelectCom->currentText(); });
    // A page shown after the tab changed comes from a new read.
    connect(ui->rzpgcntrl_Srch, &QTabWidget::currentChanged, this, [this] { m_comPage = {}; });
}

// The remembered port is shown (as the list's only entry until the list is first filled) and
// kept as the choice to save, whether or not the port is there when the list is filled.
void TFrm_Main::ShowSavedComPort(const QString &name) {
    m_savedCom = name;
    ui->cbb_SelectCom->clear();
    if (!name.isEmpty()) {
        ui->cbb_SelectCom->addItem(name);
        ui->cbb_SelectCom->setCurrentIndex(0);
    }
}

QString TFrm_Main::ComPortToSave() const {
    return m_savedCom.isEmpty() ? ui->cbb_SelectCom->currentText() : m_savedCom;
}

// The remembered rate: its entry in the list, or the custom slot when the list has none.
void TFrm_Main::ShowSavedComRate(int rate) {
    QComboBox *box = ui->cbbSoftBitRate;
    const QString text = QString::number(rate);
    // Past the custom slot (0) and the custom entry (1).
    for (int i = 2; i < box->count(); ++i) {
        if (box->itemText(i) == text) {
            box->setCurrentIndex(i);
            return;
        }
    }
    box->setItemText(0, text);
    box->setCurrentIndex(0);
}

int TFrm_Main::ComRateToSave() const {
    return ComRateFromText(ui->cbbSoftBitRate->currentText());
}

void TFrm_Main::RefreshComList() {
    // The chosen port stays chosen when it is still there.
    const QString chosen = ui->cbb_SelectCom->currentText();
    ui->cbb_SelectCom->clear();
    ui->cbb_SelectCom->addItems(GetComPortList(m_comPortSources));
    ui->cbb_SelectCom->setCurrentIndex(ui->cbb_SelectCom->findText(chosen));
}

void TFrm_Main::cbb_SelectComDropDown() {
    RefreshComList();
}

void TFrm_Main::cbb_SelectComCloseUp() {
    if (ui->cbb_SelectCom->currentIndex() < 0 && ui->cbb_SelectCom->count() > 0)
        ui->cbb_SelectCom->setCurrentIndex(0);
}

void TFrm_Main::ShowComOpenFailed(const QString &reason) {
    QString line = LangText("lang_ComIsNo");
    if (!reason.isEmpty()) {
        QString why = reason;
        const QString hint = SerialAccessHint(m_com->PortName());
        if (!hint.isEmpty() && reason.contains(QLatin1String("ermission")))
            why += QStringLiteral("; ") + hint;
        line += QStringLiteral(" (") + why + QStringLiteral(")");
    }
    AddLog(line, ColorRed());
}

// "[ PC ] → [ Device ]" (or ←), the length and the bytes; unlike a LAN record, no blank line
// before it.
void TFrm_Main::AddComHexRecord(const char *arrow, const QColor &color, const QByteArray &data) {
    AddHex(QLatin1String(LogOpen) + QStringLiteral("PC") + QString::fromUtf8(arrow) +
               QStringLiteral("Device") + QLatin1String(LogClose),
           color);
    AddHex(QLatin1String(LogOpen) + QStringLiteral("Length : ") + QString::number(data.size()) +
               QLatin1String(LogClose),
           color);
    AddHexPlain(QString::fromLatin1(BytesToSpacedHex(data)));
}

// While an operation runs its port is open: a second one would reopen and then close it under
// the first and lose the first one's answers.
void TFrm_Main::SetComButtonsEnabled(bool enabled) {
    for (QPushButton *b : {ui->btn_ComRead, uiZ1->btn_ComSet, uiZ2->btn_Z2ComSet})
        b->setEnabled(enabled);
}

// The model the serial read asks for: Z1 and Z3 answer with the Z1 block, Z2 with its images.
int TFrm_Main::ComModel() const {
    return ui->rbZ1->isChecked() ? ModelZ1 : ui->rbZ2->isChecked() ? ModelZ2 : ModelZ3;
}

// A serial write goes only to the port, and the kind of device, whose answer fills the page: with
// another port or model chosen now it would write this page into another device.
bool TFrm_Main::ComPageIsCurrent(int pageModel) {
    const QString port = ui->cbb_SelectCom->currentText();
    const int model = ComModel();
    const bool sameKind = (model == ModelZ2) == (pageModel == ModelZ2);
    if (m_comPage.port.isEmpty() || (m_comPage.model == ModelZ2) != (pageModel == ModelZ2)) {
        AddLog(LangText("lang_H_btn_ComRead"), ColorRed());
        return false;
    }
    if (m_comPage.port == port && sameKind)
        return true;
    AddLog(LangText("lang_ComReadFirst")
               .arg(ModelName(m_comPage.model), m_comPage.port, ModelName(model), port),
           ColorRed());
    return false;
}

void TFrm_Main::ComReadUnanswered(const QString &port, bool bytesCame) {
    const QString rate = QString::number(ComRateFromText(ui->cbbSoftBitRate->currentText()));
    const QString model = ModelName(m_comReadModel);
    AddLog(bytesCame ? LangText("lang_ComBadAnswer").arg(port, model, rate)
                     : LangText("lang_ComNoAnswer").arg(port, model, rate),
           ColorRed());
    // The page may still show another device: nothing on it may pass for this one's.
    if (m_uiState != UIStateSearch && m_uiState != UIStateInit)
        SetUIState(UIStateSearch);
}

// Starts an operation on the chosen port, which from now on is the one remembered.
void TFrm_Main::ComUsePort() {
    SetComButtonsEnabled(false);
    const QString port = ui->cbb_SelectCom->currentText();
    if (!port.isEmpty())
        m_savedCom = port;
    m_com->SetPort(port, ui->cbbSoftBitRate->currentText());
}

void TFrm_Main::ComRead() {
    if (!m_com || m_com->Busy())
        return;
    m_comReadModel = ComModel();
    const quint8 type = ComReadType(m_comReadModel);
    ClearLogs();
    // The Modbus fields show only what this device's Modbus reply said; the cable brings none.
    if (type == scReadZ2)
        HideModbusGroup();
    // Until this device answers, the page is not its page: nothing on it may be written.
    m_comPage = {};
    ComUsePort();
    m_com->StartRead(type);
}

// The Z1 page (Z1 and Z3 devices on the cable) as one Z1 write frame.
void TFrm_Main::ComWriteZ1() {
    if (!m_com || m_com->Busy() || !ComPageIsCurrent(ModelZ1))
        return;
    PageCollector c(ModelZ1);
    const Z1Values values = CollectZ1(*uiZ1, c);
    if (!c.ok()) {
        ReportCollectError(c.error());
        return;
    }
    ComUsePort();
    const ComWriteStart started = m_com->StartWriteZ1(values);
    if (started)
        return;
    SetComButtonsEnabled(true);
    if (started.result == ComWriteStart::BadField)
        AddLog(QStringLiteral("Error"), ColorRed());
}

// The Z2 page's base and port images, written on top of the device's last serial answer.
void TFrm_Main::ComWriteZ2() {
    if (!m_com || m_com->Busy())
        return;
    // Without an answer of this device the bytes the page does not show are unknown; zeros in
    // their place would overwrite the device's settings.
    if (!m_com->HasZ2Reply()) {
        AddLog(LangText("lang_H_btn_ComRead"), ColorRed());
        return;
    }
    if (!ComPageIsCurrent(ModelZ2))
        return;
    PageCollector c(ModelZ2);
    const TBaseParam base = CollectBaseZ2(*uiZ2, c);
    const TPortParam port = CollectPortZ2(*uiZ2, c);
    if (!c.ok()) {
        ReportCollectError(c.error());
        return;
    }
    ComUsePort();
    const ComWriteStart started = m_com->StartWriteZ2(base, port);
    if (started)
        return;
    SetComButtonsEnabled(true);
    if (started.result == ComWriteStart::BadField) // the collection checks these; a last guard
        AddLog(QStringLiteral("Error: ") + started.badField, ColorRed());
}

void TFrm_Main::ShowZ1Reply(const QByteArray &frame) {
    if (IsZ1ReplyFrame(frame))
        ShowZ1Block(Z1ReplyImage(frame));
    else
        AddLog(LangText("lang_DataHeadOrChkErr"), ColorRed());
}

void TFrm_Main::ShowZ1Block(const QByteArray &block) {
    SetUIState(UIStateZ1);
    ShowZ1Image(*uiZ1, block);
    AddLogGreen(LangText("lang_ts_Read") + LangText("lang_ts_OK"));
    // The block came over the cable: the page is this port's device (a Z1, or a Z3 when the
    // read asked for one).
    m_comPage = {m_com ? m_com->PortName() : QString(),
                 m_comReadModel == ModelZ3 ? ModelZ3 : ModelZ1};
}
