// TSerialTabController: the port list, and the window's side of the serial operations: which
// operation a button starts, and what the operation reports becomes hex stream records,
// operation log lines and the Z1/Z2 pages.
#include "SerialTabController.h"

#include "DropDownBox.h"
#include "PageFileController.h"
#include "PanelFields.h"
#include "PanelZ1.h"
#include "PanelZ2.h"
#include "Unit_Main.h"
#include "ui_PageZ1.h"
#include "ui_PageZ2.h"
#include "ui_Unit_Main.h"

#include <ComSession.h>
#include <SerialAccess.h>
#include <Unit_AppLang.h>
#include <Unit_ProFun.h>
#include <Z1Block.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

void TSerialTabController::DeleteLater::operator()(QObject *o) const {
    o->deleteLater();
}

TSerialTabController::TSerialTabController(TFrm_Main &window)
    : QObject(&window)
    , m_window(window) {}

TSerialTabController::~TSerialTabController() = default;

void TSerialTabController::CreateSession() {
    m_com.reset(new TComSession(this));
    TComSession *com = m_com.get();
    TFrm_Main *w = &m_window;
    connect(com, &TComSession::OnComOpened, this,
            [w] { w->AddLogGreen(LangText("lang_ComIsOpen")); });
    connect(com, &TComSession::OnComOpenFailed, this, &TSerialTabController::ShowComOpenFailed);
    connect(com, &TComSession::OnComClosed, this,
            [w] { w->AddLogGreen(LangText("lang_ComIsClose")); });
    connect(com, &TComSession::OnFrameSent, this, [this, w](const QByteArray &frame) {
        AddComHexRecord(LogSent, TFrm_Main::ColorBlue(), frame);
        w->AddLogGreen(LangText("lang_ts_Send") + LangText("lang_ts_OK"));
    });
    connect(com, &TComSession::OnSendFailed, this,
            [w] { w->AddLog(LangText("lang_Ts_ComSendFailure"), TFrm_Main::ColorRed()); });
    connect(com, &TComSession::OnChunkReceived, this, [this](const QByteArray &chunk) {
        AddComHexRecord(LogRecv, TFrm_Main::ColorGreen(), chunk);
    });
    connect(com, &TComSession::OnAck, this, [w] { w->AddLogGreen(LangText("lang_Ts_ComSetOk")); });
    connect(com, &TComSession::OnZ1Reply, this, &TSerialTabController::ShowZ1Block);
    connect(com, &TComSession::OnZ1ReplyBad, this,
            [w] { w->AddLog(LangText("lang_DataHeadOrChkErr"), TFrm_Main::ColorRed()); });
    // `com` after the page is filled: the window may have let m_com go meanwhile.
    connect(com, &TComSession::OnParamRead, this,
            [this, w, com](const TBaseParam &base, const TarrComParam &ports, bool fromSerial,
                           int model) {
                // The flag bytes go with the page's images, as a LAN read keeps them.
                w->m_pageImages.LastBaseFlags = com->LastBaseFlags();
                w->m_pageImages.LastPortFlags = com->LastPortFlags();
                w->ShowParamZ2(base, ports, fromSerial, model);
                m_comPage = {com->PortName(), ModelZ2};
            });
    connect(com, &TComSession::OnCloudRead, w, &TFrm_Main::ShowCloud);
    connect(com, &TComSession::OnHeartRegRead, w, &TFrm_Main::ShowHeartReg);
    connect(com, &TComSession::OnOperationDone, this, [this] { SetComButtonsEnabled(true); });
    connect(com, &TComSession::OnComLost, this, [w](const QString &port, const QString &why) {
        w->AddLog(LangText("lang_ComLost").arg(port, why), TFrm_Main::ColorRed());
    });
    connect(com, &TComSession::OnReadUnanswered, this, &TSerialTabController::ComReadUnanswered);

    Ui::TFrm_Main &ui = m_window.Form();
    auto *box = static_cast<TDropDownBox *>(ui.cbb_SelectCom);
    connect(box, &TDropDownBox::OnDropDown, this, &TSerialTabController::cbb_SelectComDropDown);
    connect(box, &TDropDownBox::OnCloseUp, this, &TSerialTabController::cbb_SelectComCloseUp);
    // The port the user picks is the one remembered.
    connect(box, &QComboBox::activated, this, [this, box] { m_savedCom = box->currentText(); });
    // A page shown after the tab changed comes from a new read.
    connect(ui.rzpgcntrl_Srch, &QTabWidget::currentChanged, this, [this] { m_comPage = {}; });
}

// Hiding the window's controls while it is destroyed must not call back into the tab; the
// session's signals reach nobody from now on, and the session is deleted once whatever called in
// (one of its signals, perhaps) has returned.
void TSerialTabController::ReleaseSession() {
    m_window.Form().cbb_SelectCom->disconnect(this);
    if (!m_com)
        return;
    m_com->disconnect(this);
    m_com->disconnect(&m_window);
    m_com->CloseCom();
    m_com.reset();
}

// The remembered port is shown (as the list's only entry until the list is first filled) and
// kept as the choice to save, whether or not the port is there when the list is filled.
void TSerialTabController::ShowSavedComPort(const QString &name) {
    QComboBox *box = m_window.Form().cbb_SelectCom;
    m_savedCom = name;
    box->clear();
    if (!name.isEmpty()) {
        box->addItem(name);
        box->setCurrentIndex(0);
    }
}

QString TSerialTabController::ComPortToSave() const {
    return m_savedCom.isEmpty() ? m_window.Form().cbb_SelectCom->currentText() : m_savedCom;
}

// The remembered rate: its entry in the list, or the custom slot when the list has none.
void TSerialTabController::ShowSavedComRate(int rate) {
    QComboBox *box = m_window.Form().cbbSoftBitRate;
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

int TSerialTabController::ComRateToSave() const {
    return ComRateFromText(m_window.Form().cbbSoftBitRate->currentText());
}

void TSerialTabController::RefreshComList() {
    QComboBox *box = m_window.Form().cbb_SelectCom;
    // The chosen port stays chosen when it is still there.
    const QString chosen = box->currentText();
    box->clear();
    box->addItems(GetComPortList(m_window.m_comPortSources));
    box->setCurrentIndex(box->findText(chosen));
}

void TSerialTabController::cbb_SelectComDropDown() {
    RefreshComList();
}

void TSerialTabController::cbb_SelectComCloseUp() {
    QComboBox *box = m_window.Form().cbb_SelectCom;
    if (box->currentIndex() < 0 && box->count() > 0)
        box->setCurrentIndex(0);
}

void TSerialTabController::ShowComOpenFailed(const QString &reason) {
    QString line = LangText("lang_ComIsNo");
    if (!reason.isEmpty()) {
        QString why = reason;
        const QString hint = SerialAccessHint(m_com ? m_com->PortName() : QString());
        if (!hint.isEmpty() && reason.contains(QLatin1String("ermission")))
            why += QStringLiteral("; ") + hint;
        line += QStringLiteral(" (") + why + QStringLiteral(")");
    }
    m_window.AddLog(line, TFrm_Main::ColorRed());
}

// "[ PC ] → [ Device ]" (or ←), the length and the bytes; unlike a LAN record, no blank line
// before it.
void TSerialTabController::AddComHexRecord(const char *arrow, const QColor &color,
                                           const QByteArray &data) {
    m_window.AddHex(QLatin1String(LogOpen) + QStringLiteral("PC") + QString::fromUtf8(arrow) +
                        QStringLiteral("Device") + QLatin1String(LogClose),
                    color);
    m_window.AddHex(QLatin1String(LogOpen) + QStringLiteral("Length : ") +
                        QString::number(data.size()) + QLatin1String(LogClose),
                    color);
    m_window.AddHexPlain(QString::fromLatin1(BytesToSpacedHex(data)));
}

// While an operation runs its port is open: a second one would reopen and then close it under
// the first and lose the first one's answers.
void TSerialTabController::SetComButtonsEnabled(bool enabled) {
    for (QPushButton *b : {m_window.Form().btn_ComRead, m_window.PageZ1().btn_ComSet,
                           m_window.PageZ2().btn_Z2ComSet})
        b->setEnabled(enabled);
}

// The model the serial read asks for: Z1 and Z3 answer with the Z1 block, Z2 with its images.
int TSerialTabController::ComModel() const {
    const Ui::TFrm_Main &ui = m_window.Form();
    return ui.rbZ1->isChecked() ? ModelZ1 : ui.rbZ2->isChecked() ? ModelZ2 : ModelZ3;
}

// A serial write goes only to the port, and the kind of device, whose answer fills the page: with
// another port or model chosen now it would write this page into another device.
bool TSerialTabController::ComPageIsCurrent(int pageModel) {
    const QString port = m_window.Form().cbb_SelectCom->currentText();
    const int model = ComModel();
    const bool sameKind = (model == ModelZ2) == (pageModel == ModelZ2);
    if (m_comPage.port.isEmpty() || (m_comPage.model == ModelZ2) != (pageModel == ModelZ2)) {
        m_window.AddLog(LangText("lang_H_btn_ComRead"), TFrm_Main::ColorRed());
        return false;
    }
    if (m_comPage.port == port && sameKind)
        return true;
    m_window.AddLog(LangText("lang_ComReadFirst")
                        .arg(ModelName(m_comPage.model), m_comPage.port, ModelName(model), port),
                    TFrm_Main::ColorRed());
    return false;
}

void TSerialTabController::ComReadUnanswered(const QString &port, bool bytesCame) {
    const QString rate =
        QString::number(ComRateFromText(m_window.Form().cbbSoftBitRate->currentText()));
    const QString model = ModelName(m_comReadModel);
    m_window.AddLog(bytesCame ? LangText("lang_ComBadAnswer").arg(port, model, rate)
                              : LangText("lang_ComNoAnswer").arg(port, model, rate),
                    TFrm_Main::ColorRed());
    // The page may still show another device: nothing on it may pass for this one's.
    const int state = m_window.UIState();
    if (state != UIStateSearch && state != UIStateInit)
        m_window.SetUIState(UIStateSearch);
}

// Starts an operation on the chosen port, which from now on is the one remembered.
void TSerialTabController::ComUsePort() {
    SetComButtonsEnabled(false);
    const Ui::TFrm_Main &ui = m_window.Form();
    const QString port = ui.cbb_SelectCom->currentText();
    if (!port.isEmpty())
        m_savedCom = port;
    m_com->SetPort(port, ui.cbbSoftBitRate->currentText());
}

void TSerialTabController::ComRead() {
    if (!m_com || m_com->Busy())
        return;
    m_comReadModel = ComModel();
    const quint8 type = ComReadType(m_comReadModel);
    m_window.ClearLogs();
    // The Modbus fields show only what this device's Modbus reply said; the cable brings none.
    if (type == scReadZ2)
        m_window.HideModbusGroup();
    // Until this device answers, the page is not its page: nothing on it may be written.
    m_comPage = {};
    ComUsePort();
    m_com->StartRead(type);
}

// The Z1 page (Z1 and Z3 devices on the cable) as one Z1 write frame.
void TSerialTabController::ComWriteZ1() {
    if (!m_com || m_com->Busy() || !ComPageIsCurrent(ModelZ1))
        return;
    PageCollector c(ModelZ1);
    const Z1Values values = CollectZ1(m_window.PageZ1(), c);
    if (!c.IsOk()) {
        m_window.ReportCollectError(c.Error());
        return;
    }
    ComUsePort();
    const ComWriteStart started = m_com->StartWriteZ1(values);
    if (started)
        return;
    SetComButtonsEnabled(true);
    if (started.result == ComWriteStart::BadField)
        m_window.AddLog(QStringLiteral("Error"), TFrm_Main::ColorRed());
}

// The Z2 page's base and port images, written on top of the device's last serial answer.
void TSerialTabController::ComWriteZ2() {
    if (!m_com || m_com->Busy())
        return;
    // Without an answer of this device the bytes the page does not show are unknown; zeros in
    // their place would overwrite the device's settings.
    if (!m_com->HasZ2Reply()) {
        m_window.AddLog(LangText("lang_H_btn_ComRead"), TFrm_Main::ColorRed());
        return;
    }
    if (!ComPageIsCurrent(ModelZ2))
        return;
    PageCollector c(ModelZ2);
    const TBaseParam base = CollectBaseZ2(m_window.PageZ2(), c);
    const TPortParam port = CollectPortZ2(m_window.PageZ2(), c);
    if (!c.IsOk()) {
        m_window.ReportCollectError(c.Error());
        return;
    }
    ComUsePort();
    const ComWriteStart started = m_com->StartWriteZ2(base, port);
    if (started)
        return;
    SetComButtonsEnabled(true);
    if (started.result == ComWriteStart::BadField) // the collection checks these; a last guard
        m_window.AddLog(QStringLiteral("Error: ") + started.badField, TFrm_Main::ColorRed());
}

void TSerialTabController::ShowZ1Reply(const QByteArray &frame) {
    if (IsZ1ReplyFrame(frame))
        ShowZ1Block(Z1ReplyImage(frame));
    else
        m_window.AddLog(LangText("lang_DataHeadOrChkErr"), TFrm_Main::ColorRed());
}

void TSerialTabController::ShowZ1Block(const QByteArray &block) {
    // The session that read it, also when the window let it go while the page was filled.
    const QString port = m_com ? m_com->PortName() : QString();
    m_window.SetUIState(UIStateZ1);
    m_window.m_pageFile->ClearMarks();
    ShowZ1Image(m_window.PageZ1(), block);
    m_window.AddLogGreen(LangText("lang_ts_Read") + LangText("lang_ts_OK"));
    // The block came over the cable: the page is this port's device (a Z1, or a Z3 when the
    // read asked for one).
    m_comPage = {port, m_comReadModel == ModelZ3 ? ModelZ3 : ModelZ1};
}
