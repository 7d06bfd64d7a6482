// TDeviceOpsController: the window's side of the device operations. A save, a restart, a reset and
// a read are device operations (TDeviceOperations: the 500 ms between blocks never freeze the
// window); reads get a deadline. Whatever does not come ends in a red line that names the device.
#include "DeviceOpsController.h"

#include "ui_Unit_Main.h"

#include <DeviceOperations.h>
#include <GbkText.h>
#include <Unit_AppLang.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

TDeviceOpsController::TDeviceOpsController(TFrm_Main &window)
    : QObject(&window)
    , m_window(window) {}

TDeviceOpsController::~TDeviceOpsController() = default;

void TDeviceOpsController::CreateOps(TUdpSvr &udp) {
    m_ops = new TDeviceOperations(udp, this);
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
    connect(m_readWatch, &QTimer::timeout, this, &TDeviceOpsController::ReadTimedOut);
}

bool TDeviceOpsController::IsBusy() const {
    return m_lanOpRunning || m_readOp || (m_readWatch && m_readWatch->isActive());
}

void TDeviceOpsController::ReleaseOps() {
    if (m_ops) {
        m_ops->disconnect(this);
        m_ops->StopAll();
        m_ops->deleteLater();
        m_ops = nullptr;
    }
    m_lanOpRunning = nullptr;
    m_readOp = nullptr;
}

void TDeviceOpsController::StartLanOp(LanOp op, const RowTarget &row, const WriteSequence &seq) {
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

void TDeviceOpsController::StartRead(const RowTarget &row, quint16 port) {
    if (!m_ops)
        return;
    if (m_readOp)
        m_readOp->Stop(); // a newer click: that read's answers no longer matter
    m_readOp = m_ops->Read(row.source, {row.bindIndex, row.mac}, port, m_window.UserName(),
                           m_window.Password());
}

// While an operation runs, nothing may change its target or start another: the device list,
// the search and the parameter page are disabled (the logs and menus stay usable).
void TDeviceOpsController::SetLanOpBusy(bool busy) {
    Ui::TFrm_Main &ui = m_window.Form();
    ui.rzpgcntrl_Srch->setEnabled(!busy);
    ui.rzpgcntrl_Param->setEnabled(!busy);
    if (busy)
        m_window.setCursor(Qt::BusyCursor);
    else
        m_window.unsetCursor();
}

void TDeviceOpsController::LanOpNoAnswer(int) {
    const char *what = m_lanOp == LanOp::Save ? "lang_Hint_NoAnswerSave" : "lang_Hint_NoAnswerCmd";
    m_window.AddLog(LangText("lang_Hint_OverTime") + QLatin1Char(' ') +
                        TFrm_Main::DeviceText(m_opTarget) + QLatin1Char(' ') + LangText(what),
                    TFrm_Main::ColorRed());
}

void TDeviceOpsController::LanOpFinished(const TLanOutcome &outcome) {
    const LanOp op = m_lanOp;
    m_lanOp = LanOp::None;
    SetLanOpBusy(false);
    const bool refused = m_pswdRefused;
    if (refused) {
        m_pswdRefused = false;
        QTimer::singleShot(0, &m_window, &TFrm_Main::ShowPswdDialog);
    }
    if (op == LanOp::Save) {
        if (!outcome.Ok()) {
            // A refusal has said why; blocks acknowledged before it are still worth a line.
            if (!refused || outcome.acknowledged > 0)
                m_window.AddLog(
                    LangText("lang_Hint_SavePartial").arg(outcome.acknowledged).arg(outcome.steps),
                    TFrm_Main::ColorRed());
            return;
        }
        m_window.AddLogGreen(
            LangText("lang_Hint_SaveDone").arg(outcome.acknowledged).arg(outcome.steps));
        // The row shows what was just written; the page is given up, for the device restarts
        // and its next read is what counts.
        QTreeWidget *lv = m_window.Form().lv_Dev;
        for (int i = 0; i < lv->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = lv->topLevelItem(i);
            if (TFrm_Main::ReadRow(item).mac != m_opTarget.mac)
                continue;
            item->setText(1, GbkToUnicode(m_savedName));
            if (!m_savedIp.isEmpty())
                item->setText(0, m_savedIp);
        }
        m_window.m_pageMac.clear();
        m_window.SetUIState(UIStateSearch);
    } else if (op == LanOp::Reset && outcome.Ok()) {
        m_window.AddLogGreen(LangText("lang_Hint_ResetDone"));
    } else if (op == LanOp::Restart && outcome.Ok()) {
        m_window.AddLogGreen(LangText("lang_Hint_RestartDone"));
    }
}

void TDeviceOpsController::KeepSavedIdentity(const TBaseParam &base) {
    m_savedName = base.ModName;
    const int zero = m_savedName.indexOf('\0');
    if (zero >= 0)
        m_savedName.truncate(zero);
    // With DHCP the device's next address is not known here.
    m_savedIp = base.AddrType != 0 ? QString::fromLatin1(base.StaticIP) : QString();
}

void TDeviceOpsController::RestartDevice(const RowTarget &row) {
    if (m_lanOpRunning)
        return;
    m_window.AddLogGreen(LangText("lang_Hint_RestartAsked") + TFrm_Main::DeviceText(row));
    StartLanOp(LanOp::Restart, row,
               BuildCommand("restart", {row.bindIndex, row.mac}, CfgPort, cmdRestart,
                            m_window.UserName(), m_window.Password(), m_window.PageImages()));
}

bool TDeviceOpsController::ConfirmReset(const RowTarget &row) {
    QMessageBox box(QMessageBox::Warning, m_window.windowTitle(),
                    LangText("lang_Hint_ResetAsk").arg(TFrm_Main::DeviceText(row)),
                    QMessageBox::Yes | QMessageBox::Cancel, &m_window);
    box.setObjectName(QStringLiteral("dlg_ConfirmReset"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(LangText(QStringLiteral("lang_mni_Reset")).trimmed());
    box.button(QMessageBox::Cancel)->setText(LangText(QStringLiteral("lang_Log_Cancel")));
    return box.exec() == QMessageBox::Yes;
}

// Factory settings replace everything the page shows, so the page is given up at once: its
// values must not be written back to the reset device.
void TDeviceOpsController::ResetDevice(const RowTarget &row) {
    if (row.model != ModelZ2 && row.model != ModelZ3 && row.model != ModelZ1)
        return;
    if (!ConfirmReset(row))
        return;
    if (row.model == ModelZ1) {
        m_window.ResetZ1(row);
        return;
    }
    const WriteSequence seq =
        BuildCommand("reset", {row.bindIndex, row.mac}, row.model == ModelZ3 ? CfgPortZ3 : CfgPort,
                     cmdReset, m_window.UserName(), m_window.Password(), m_window.PageImages());
    m_window.m_pageMac.clear();
    m_window.SetUIState(UIStateSearch);
    StartLanOp(LanOp::Reset, row, seq);
}

void TDeviceOpsController::WatchRead(const RowTarget &row) {
    m_readTarget = row;
    m_readWatch->start(AnswerTimeoutMs);
}

void TDeviceOpsController::StopReadWatch() {
    if (m_readWatch)
        m_readWatch->stop();
}

bool TDeviceOpsController::IsAwaitingRead(const QByteArray &mac) const {
    return m_readWatch && m_readWatch->isActive() && mac == m_readTarget.mac;
}

void TDeviceOpsController::ReadTimedOut() {
    if (!m_window.m_pageMac.isEmpty() && m_window.m_pageMac == m_readTarget.mac)
        return; // it did answer
    m_window.AddLog(LangText("lang_Hint_OverTime") + QLatin1Char(' ') +
                        TFrm_Main::DeviceText(m_readTarget) + QLatin1Char(' ') +
                        LangText("lang_Hint_NoAnswerRead"),
                    TFrm_Main::ColorRed());
    // The page may still show another device: nothing on it may be written to this one.
    const int state = m_window.UIState();
    if (state != UIStateSearch && state != UIStateInit)
        m_window.SetUIState(UIStateSearch);
}

// A refusal of the credentials ends what was asked: every later block or a wait for the read's
// answer would only meet the same refusal (or a time-out), so the operation stops with this one
// red line and the credentials dialog follows.
void TDeviceOpsController::PasswordRefused() {
    if (m_lanOp != LanOp::None) {
        if (m_pswdRefused)
            return; // the operation already said so
        m_pswdRefused = true;
        m_window.AddLog(LangText("lang_Hint_PswdErr"), TFrm_Main::ColorRed());
        if (m_lanOpRunning)
            m_lanOpRunning->Stop(); // LanOpFinished opens the dialog
        return;
    }
    m_window.AddLog(LangText("lang_Hint_PswdErr"), TFrm_Main::ColorRed());
    if (m_readWatch && m_readWatch->isActive()) {
        m_readWatch->stop();
        m_window.m_z1Refresh->stop();
        // The page may still show another device: nothing on it may be written to this one.
        const int state = m_window.UIState();
        if (m_window.m_pageMac != m_readTarget.mac && state != UIStateSearch &&
            state != UIStateInit)
            m_window.SetUIState(UIStateSearch);
    }
    // Opened once this status has been handled (the endpoint is still dispatching).
    QTimer::singleShot(0, &m_window, &TFrm_Main::ShowPswdDialog);
}
