// TFrm_Main: device operations that wait for answers. A save, a restart, a reset and a read are
// device operations (TDeviceOperations: the 500 ms between blocks never freeze the window);
// reads and searches get a deadline. Whatever does not come ends in a red line that names the
// device, and the window is left where the user can try again.
#include "Unit_Main.h"

#include "ui_Unit_Main.h"

#include "Unit_Pswd.h"

#include <DeviceOperations.h>
#include <GbkText.h>
#include <Unit_AppLang.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

// How long after a search its count is given: devices on a LAN answer within milliseconds.
constexpr int SearchSettleMs = 1500;
} // namespace

void TFrm_Main::CreateDeviceOps() {
    m_ops = new TDeviceOperations(*m_udpSvr, this);
    connect(m_ops, &TDeviceOperations::OnOpNoAnswer, this, [this](TLanSequencer *op, int step) {
        if (op == m_lanOpRunning)
            LanOpNoAnswer(step);
    });
    connect(m_ops, &TDeviceOperations::OnOpFinished, this,
            [this](TLanSequencer *op, const TLanOutcome &outcome) {
                if (op == m_readOp)
                    m_readOp = nullptr; // the read's own deadline (m_readWatch) reports it
                if (op != m_lanOpRunning)
                    return;
                m_lanOpRunning = nullptr;
                LanOpFinished(outcome);
            });

    m_readWatch = new QTimer(this);
    m_readWatch->setSingleShot(true);
    connect(m_readWatch, &QTimer::timeout, this, &TFrm_Main::ReadTimedOut);

    m_z1Refresh = new QTimer(this);
    m_z1Refresh->setSingleShot(true);

    m_searchSettle = new QTimer(this);
    m_searchSettle->setSingleShot(true);
    m_searchSettle->setInterval(SearchSettleMs);
    connect(m_searchSettle, &QTimer::timeout, this, &TFrm_Main::SearchSettled);
    connect(m_udpSvr, &TUdpSvr::OnStatus, this, [this](int code, const QString &) {
        if (code == stSearchDone)
            m_searchSettle->start();
    });
}

QString TFrm_Main::DeviceText(const RowTarget &row) {
    return row.ip + QStringLiteral(" [ Mac : ") + row.macShown + QStringLiteral(" ]");
}

void TFrm_Main::StartLanOp(LanOp op, const RowTarget &row, const WriteSequence &seq) {
    if (!m_ops || m_lanOpRunning || seq.steps.isEmpty())
        return;
    m_lanOp = op;
    m_pswdRefused = false;
    m_opTarget = row;
    m_readWatch->stop(); // a read still pending is overtaken by this operation
    if (m_readOp)
        m_readOp->Stop();
    SetLanOpBusy(true);
    m_lanOpRunning = m_ops->Write(row.source, seq);
    if (!m_lanOpRunning) {
        m_lanOp = LanOp::None;
        SetLanOpBusy(false);
    }
}

void TFrm_Main::StartRead(const RowTarget &row, quint16 port) {
    if (!m_ops)
        return;
    if (m_readOp)
        m_readOp->Stop(); // a newer click: that read's answers no longer matter
    m_readOp = m_ops->Read(row.source, {row.bindIndex, row.mac}, port, UserName(), Password());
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

// While an operation runs, nothing may change its target or start another: the device list,
// the search and the parameter page are disabled (the logs and menus stay usable).
void TFrm_Main::SetLanOpBusy(bool busy) {
    ui->rzpgcntrl_Srch->setEnabled(!busy);
    ui->rzpgcntrl_Param->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TFrm_Main::LanOpNoAnswer(int) {
    const char *what = m_lanOp == LanOp::Save ? "lang_Hint_NoAnswerSave" : "lang_Hint_NoAnswerCmd";
    AddLog(LangText("lang_Hint_OverTime") + QLatin1Char(' ') + DeviceText(m_opTarget) +
               QLatin1Char(' ') + LangText(what),
           ColorRed());
}

void TFrm_Main::LanOpFinished(const TLanOutcome &outcome) {
    const LanOp op = m_lanOp;
    m_lanOp = LanOp::None;
    SetLanOpBusy(false);
    const bool refused = m_pswdRefused;
    if (refused) {
        m_pswdRefused = false;
        QTimer::singleShot(0, this, &TFrm_Main::ShowPswdDialog);
    }
    if (op == LanOp::Save) {
        if (!outcome.Ok()) {
            // A refusal has said why; blocks acknowledged before it are still worth a line.
            if (!refused || outcome.acknowledged > 0)
                AddLog(
                    LangText("lang_Hint_SavePartial").arg(outcome.acknowledged).arg(outcome.steps),
                    ColorRed());
            return;
        }
        AddLogGreen(LangText("lang_Hint_SaveDone").arg(outcome.acknowledged).arg(outcome.steps));
        // The row shows what was just written; the page is given up, for the device restarts
        // and its next read is what counts.
        for (int i = 0; i < ui->lv_Dev->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = ui->lv_Dev->topLevelItem(i);
            if (ReadRow(item).mac != m_opTarget.mac)
                continue;
            item->setText(1, GbkToUnicode(m_savedName));
            if (!m_savedIp.isEmpty())
                item->setText(0, m_savedIp);
        }
        m_pageMac.clear();
        SetUIState(UIStateSearch);
    } else if (op == LanOp::Reset && outcome.Ok()) {
        AddLogGreen(LangText("lang_Hint_ResetDone"));
    } else if (op == LanOp::Restart && outcome.Ok()) {
        AddLogGreen(LangText("lang_Hint_RestartDone"));
    }
}

void TFrm_Main::KeepSavedIdentity(const TBaseParam &base) {
    m_savedName = base.ModName;
    const int zero = m_savedName.indexOf('\0');
    if (zero >= 0)
        m_savedName.truncate(zero);
    // With DHCP the device's next address is not known here.
    m_savedIp = base.AddrType != 0 ? QString::fromLatin1(base.StaticIP) : QString();
}

void TFrm_Main::RestartDevice(const RowTarget &row) {
    if (m_lanOpRunning)
        return;
    AddLogGreen(LangText("lang_Hint_RestartAsked") + DeviceText(row));
    StartLanOp(LanOp::Restart, row,
               BuildCommand("restart", {row.bindIndex, row.mac}, CfgPort, cmdRestart, UserName(),
                            Password(), m_pageImages));
}

bool TFrm_Main::ConfirmReset(const RowTarget &row) {
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    LangText("lang_Hint_ResetAsk").arg(DeviceText(row)),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("dlg_ConfirmReset"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(LangText(QStringLiteral("lang_mni_Reset")).trimmed());
    box.button(QMessageBox::Cancel)->setText(LangText(QStringLiteral("lang_Log_Cancel")));
    return box.exec() == QMessageBox::Yes;
}

// Factory settings replace everything the page shows, so the page is given up at once: its
// values must not be written back to the reset device.
void TFrm_Main::ResetDevice(const RowTarget &row) {
    if (row.model != ModelZ2 && row.model != ModelZ3 && row.model != ModelZ1)
        return;
    if (!ConfirmReset(row))
        return;
    if (row.model == ModelZ1) {
        ResetZ1(row);
        return;
    }
    const WriteSequence seq =
        BuildCommand("reset", {row.bindIndex, row.mac}, row.model == ModelZ3 ? CfgPortZ3 : CfgPort,
                     cmdReset, UserName(), Password(), m_pageImages);
    m_pageMac.clear();
    SetUIState(UIStateSearch);
    StartLanOp(LanOp::Reset, row, seq);
}

void TFrm_Main::WatchRead(const RowTarget &row) {
    m_readTarget = row;
    m_readWatch->start(AnswerTimeoutMs);
}

void TFrm_Main::ReadTimedOut() {
    if (!m_pageMac.isEmpty() && m_pageMac == m_readTarget.mac)
        return; // it did answer
    AddLog(LangText("lang_Hint_OverTime") + QLatin1Char(' ') + DeviceText(m_readTarget) +
               QLatin1Char(' ') + LangText("lang_Hint_NoAnswerRead"),
           ColorRed());
    // The page may still show another device: nothing on it may be written to this one.
    if (m_uiState != UIStateSearch && m_uiState != UIStateInit)
        SetUIState(UIStateSearch);
}

void TFrm_Main::SearchSettled() {
    const int found = ui->lv_Dev->topLevelItemCount();
    AddLogGreen(LangText("lang_Hint_DevNum") + QString::number(found));
    if (found == 0)
        AddLog(LangText("lang_Hint_NoDevice"), ColorRed());
}
