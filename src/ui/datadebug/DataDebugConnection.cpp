// Tfrm_DataDebug: the test connection, sending one row, cyclic sending and the status bar.
#include "Unit_DataDebug.h"

#include "ui_Unit_DataDebug.h"

#include "Unit_FrameCmd.h"

#include <CmdListFile.h>
#include <CycleSender.h>
#include <Platform.h>
#include <ReceiveLogModel.h>
#include <Unit_AppLang.h>

#include <QLabel>

namespace {

using Protocol = TTestConnection::Protocol;
using ConnState = TTestConnection::ConnState;

bool IsUdp(Protocol p) {
    return p == Protocol::UdpServer || p == Protocol::UdpClient;
}

} // namespace

void Tfrm_DataDebug::ConnectHandlers() {
    connect(ui->cbbIP, &TDropDownBox::DropDown, this, &Tfrm_DataDebug::cbbIPDropDown);
    connect(ui->cbbProtrolType, &QComboBox::activated, this, &Tfrm_DataDebug::cbbProtrolTypeChange);
    connect(ui->btnConnet, &QPushButton::clicked, this, &Tfrm_DataDebug::btnConnetClick);
    connect(ui->btnCycleSend, &QPushButton::clicked, this, &Tfrm_DataDebug::btnCycleSendClick);
    // The cycle button is there exactly while an interval is given.
    connect(ui->edtCycle, &QLineEdit::textChanged, this,
            [this](const QString &text) { ui->btnCycleSend->setEnabled(!text.isEmpty()); });
}

void Tfrm_DataDebug::CreateCycleSender() {
    m_cycle = new TCycleSender(this);
    // Rows and interval are read live, as the passes reach them.
    m_cycle->SetRowSource([this](int i) { return m_rows.at(i)->Row(); }, int(m_rows.size()));
    m_cycle->SetIntervalSource([this] { return ui->edtCycle->text(); });
    connect(m_cycle, &TCycleSender::SendRow, this, &Tfrm_DataDebug::SendCmd);
    connect(m_cycle, &TCycleSender::Status, this, &Tfrm_DataDebug::ShowStatus);
    connect(m_cycle, &TCycleSender::RunningChanged, this, [this](bool running) {
        ui->btnCycleSend->setText(LangText(running
                                               ? QStringLiteral("lang_DataDebug_btnStopSend")
                                               : QStringLiteral("lang_DataDebug_btnCycleSend")));
    });
}

TTestConnection::Protocol Tfrm_DataDebug::ChosenProtocol() const {
    const int index = ui->cbbProtrolType->currentIndex();
    return index >= 0 && index <= int(Protocol::TcpClient) ? Protocol(index) : Protocol::None;
}

bool Tfrm_DataDebug::EnsureConnection() {
    const Protocol protocol = ChosenProtocol();
    if (protocol == Protocol::None)
        return false;
    if (m_conn && m_conn->Kind() == protocol)
        return true;
    CloseConnectionQuietly();
    m_conn = TTestConnection::Create(protocol);
    TTestConnection *conn = m_conn.get();
    connect(conn, &TTestConnection::StateChanged, this, &Tfrm_DataDebug::ConnStateChanged);
    connect(conn, &TTestConnection::Status, this, &Tfrm_DataDebug::ShowStatus);
    connect(conn, &TTestConnection::Received, m_log, &TReceiveLogModel::Append);
    connect(conn, &TTestConnection::Sent, m_log, &TReceiveLogModel::CountSent);
    return true;
}

void Tfrm_DataDebug::CloseConnectionQuietly() {
    if (m_conn)
        m_conn->CloseQuietly();
}

// The caption of btnConnet for the chosen protocol and the state of its connection.
QString Tfrm_DataDebug::ConnectCaption() const {
    const Protocol protocol = ChosenProtocol();
    const ConnState state =
        m_conn && m_conn->Kind() == protocol ? m_conn->State() : ConnState::Closed;
    return LangText(ConnectCaptionKey(protocol, state));
}

void Tfrm_DataDebug::ConnStateChanged() {
    const bool open = m_conn && m_conn->IsOpen();
    ui->btnConnet->setText(ConnectCaption());
    UpdateConnCtrls(open);
    const bool udpOpen = open && IsUdp(m_conn->Kind());
    ui->lblRemote->setVisible(udpOpen);
    ui->edtLoIP->setVisible(udpOpen);
    ui->edtLoport->setVisible(udpOpen);
}

void Tfrm_DataDebug::UpdateConnCtrls(bool active) {
    ui->cbbProtrolType->setEnabled(!active);
    ui->cbbIP->setEnabled(!active);
    ui->edtPort->setEnabled(!active);
}

void Tfrm_DataDebug::cbbIPDropDown() {
    const QString typed = ui->cbbIP->currentText();
    QStringList addresses;
    GetLocalIPList(addresses);
    ui->cbbIP->clear();
    ui->cbbIP->addItems(addresses);
    ui->cbbIP->setEditText(typed);
}

// Another protocol: the caption follows it. A TCP connection attempt still running (the box
// stays usable during one) is dropped with it.
void Tfrm_DataDebug::cbbProtrolTypeChange() {
    if (m_conn && m_conn->Kind() != ChosenProtocol())
        CloseConnectionQuietly();
    ui->btnConnet->setText(ConnectCaption());
}

// Start / Connect opens the chosen kind on the address and port boxes; Stop / Disconnect
// closes it and stops cyclic sending. Failures leave the captions as they were and say why in
// the status bar.
void Tfrm_DataDebug::btnConnetClick() {
    if (m_conn && m_conn->Kind() == ChosenProtocol() && m_conn->IsOpen()) {
        m_conn->Close();
        StopCycleSend();
        return;
    }
    if (!EnsureConnection())
        return;
    const QString address = ui->cbbIP->currentText();
    if (m_conn->Open(address, ui->edtPort->text()) && IsUdp(m_conn->Kind()))
        ui->edtLoIP->setText(address); // the first destination: the address itself
    UpdateConnCtrls(m_conn->IsOpen());
}

void Tfrm_DataDebug::btnSendClick(int index) {
    if (!m_conn || !m_conn->IsOpen()) {
        ShowStatus(QStringLiteral("lang_Hint_DataDebug_NotConn"), QString());
        return;
    }
    SendCmd(index);
}

void Tfrm_DataDebug::SendCmd(int index) {
    const TFrameCmd *row = CmdRow(index);
    if (!row || !m_conn || !m_conn->IsOpen())
        return;
    if (IsUdp(m_conn->Kind()))
        m_conn->SetDestination(ui->edtLoIP->text(), ui->edtLoport->text());
    m_conn->Send(CmdBytes(row->Row()));
}

void Tfrm_DataDebug::btnCycleSendClick() {
    if (m_cycle->Running()) {
        StopCycleSend();
        return;
    }
    if (ui->edtCycle->text().isEmpty())
        return;
    if (!m_conn || !m_conn->IsOpen()) {
        ShowStatus(QStringLiteral("lang_Hint_DataDebug_NotConn"), QString());
        return;
    }
    m_cycle->Start(ui->edtCycle->text());
}

void Tfrm_DataDebug::StopCycleSend() {
    m_cycle->Stop();
}

void Tfrm_DataDebug::ShowStatus(const QString &key, const QString &detail) {
    m_statusKey = key;
    m_statusDetail = detail;
    const QString text = (key.isEmpty() ? QString() : LangText(key)) + detail;
    m_statPanel->setText(text);
    m_statPanel->setToolTip(text);
}
