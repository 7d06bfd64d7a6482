// Tfrm_DataDebug: the test connection, sending one row, cyclic sending and the status bar.
#include "Unit_DataDebug.h"

#include "ui_Unit_DataDebug.h"

#include "Unit_FrameCmd.h"

#include <CmdListFile.h>
#include <CycleSender.h>
#include <OutcomeTexts.h>
#include <Platform.h>
#include <ReceiveLogModel.h>
#include <Unit_AppLang.h>

#include <QLabel>

#include <algorithm>

namespace {

using Protocol = TTestConnection::Protocol;
using ConnState = TTestConnection::ConnState;

bool IsUdp(Protocol p) {
    return p == Protocol::UdpServer || p == Protocol::UdpClient;
}

} // namespace

void Tfrm_DataDebug::ConnectHandlers() {
    connect(ui->cbbIP, &TDropDownBox::OnDropDown, this, &Tfrm_DataDebug::cbbIPDropDown);
    connect(ui->cbbProtrolType, &QComboBox::activated, this, &Tfrm_DataDebug::cbbProtrolTypeChange);
    connect(ui->btnConnet, &QPushButton::clicked, this, &Tfrm_DataDebug::btnConnetClick);
    connect(ui->btnCycleSend, &QPushButton::clicked, this, &Tfrm_DataDebug::btnCycleSendClick);
    connect(ui->cbbClient, &QComboBox::activated, this, &Tfrm_DataDebug::cbbClientChange);
    // The cycle button is there exactly while an interval is given.
    connect(ui->edtCycle, &QLineEdit::textChanged, this,
            [this](const QString &text) { ui->btnCycleSend->setEnabled(!text.isEmpty()); });
}

void Tfrm_DataDebug::CreateCycleSender() {
    m_cycle = new TCycleSender(this);
    // Rows and interval are read live, as the passes reach them.
    m_cycle->SetRowSource([this](int i) { return m_rows.at(i)->Row(); }, int(m_rows.size()));
    m_cycle->SetIntervalSource([this] { return ui->edtCycle->text(); });
    connect(m_cycle, &TCycleSender::OnSendRow, this, &Tfrm_DataDebug::SendCmd);
    connect(m_cycle, &TCycleSender::IntervalRefused, this, [this](const QString &interval) {
        ShowStatusText([interval] { return CycleIntervalText(interval); });
    });
    connect(m_cycle, &TCycleSender::OnRunningChanged, this, [this](bool running) {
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
    connect(conn, &TTestConnection::OnStateChanged, this, &Tfrm_DataDebug::ConnStateChanged);
    connect(conn, &TTestConnection::OnStatus, this, &Tfrm_DataDebug::ConnStatus);
    connect(conn, &TTestConnection::OnReceived, m_log, &TReceiveLogModel::Append);
    connect(conn, &TTestConnection::OnSentTo, m_log, &TReceiveLogModel::AppendSent);
    connect(conn, &TTestConnection::OnPeerCountChanged, this, &Tfrm_DataDebug::RefreshClients);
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
    return ConnectCaptionText(ConnectCaptionFor(protocol, state));
}

void Tfrm_DataDebug::ConnStateChanged() {
    const bool open = m_conn && m_conn->IsOpen();
    ui->btnConnet->setText(ConnectCaption());
    UpdateConnCtrls(open);
    const bool udpOpen = open && IsUdp(m_conn->Kind());
    ui->lblRemote->setVisible(udpOpen);
    ui->edtLoIP->setVisible(udpOpen);
    ui->edtLoport->setVisible(udpOpen);
    RefreshClients();
}

// A TCP server that listens offers "All clients" (where every send goes, as long as nothing
// else is chosen) and each connected client. A chosen client that left stays chosen, so that
// its rows go nowhere else.
void Tfrm_DataDebug::RefreshClients() {
    const bool server = m_conn && m_conn->IsOpen() && m_conn->Kind() == Protocol::TcpServer;
    ui->lblClient->setVisible(server);
    ui->cbbClient->setVisible(server);
    QString chosen = m_conn ? m_conn->SendTarget() : QString();
    if (!server) {
        if (m_conn)
            m_conn->SetSendTarget(QString());
        chosen.clear();
    }
    QStringList peers = server ? m_conn->Peers() : QStringList();
    if (!chosen.isEmpty() && !peers.contains(chosen))
        peers << chosen;
    ui->cbbClient->clear();
    ui->cbbClient->addItem(LangText(QStringLiteral("lang_DataDebug_AllClients")), QString());
    // The device whose page opened the window is marked among the clients.
    const QString pageDevice = m_deviceIp + QLatin1Char(':');
    for (const QString &peer : peers)
        ui->cbbClient->addItem(!m_deviceIp.isEmpty() && peer.startsWith(pageDevice)
                                   ? peer +
                                         LangText(QStringLiteral("lang_Hint_DataDebug_PageDevice"))
                                   : peer,
                               peer);
    ui->cbbClient->setCurrentIndex(std::max(0, ui->cbbClient->findData(chosen)));
}

void Tfrm_DataDebug::cbbClientChange() {
    if (m_conn)
        m_conn->SetSendTarget(ui->cbbClient->currentData().toString());
}

// The connection's status; a TCP server also names the device whose page opened the window:
// while it waits, and when that device is the client that connected.
void Tfrm_DataDebug::ConnStatus(TTestConnection::Event event, const TestConnReason &reason) {
    using Event = TTestConnection::Event;
    const QString deviceIp = m_deviceIp;
    const bool waiting = !deviceIp.isEmpty() && event == Event::ServerStarted;
    const bool pageDevice =
        !deviceIp.isEmpty() && event == Event::ClientConnected && reason.address == deviceIp;
    ShowStatusText([event, reason, deviceIp, waiting, pageDevice] {
        QString text = TestConnStatusText(event, reason);
        if (waiting)
            text += LangText(QStringLiteral("lang_Hint_DataDebug_WaitPageDevice")) + deviceIp;
        if (pageDevice)
            text += LangText(QStringLiteral("lang_Hint_DataDebug_PageDevice"));
        return text;
    });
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
    const TCmdRow cmd = row->Row();
    // A hex text that does not convert whole would send some of its bytes or none: it sends
    // nothing and says why.
    QString badPair;
    if (cmd.hex && !CmdHexValid(cmd.command, &badPair)) {
        ShowStatus(QStringLiteral("lang_Hint_DataDebug_BadHex"),
                   QStringLiteral("%1 (\"%2\")").arg(cmd.name, badPair));
        return;
    }
    if (IsUdp(m_conn->Kind()))
        m_conn->SetDestination(ui->edtLoIP->text(), ui->edtLoport->text());
    m_conn->Send(CmdBytes(cmd));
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
    ShowStatusParts({key, detail});
}

void Tfrm_DataDebug::ShowStatusParts(const QStringList &parts) {
    ShowStatusText([parts] {
        QString text;
        for (const QString &part : parts)
            text += part.startsWith(QLatin1String("lang_")) ? LangText(part) : part;
        return text;
    });
}

void Tfrm_DataDebug::ShowStatusText(std::function<QString()> text) {
    m_statusText = std::move(text);
    const QString shown = m_statusText ? m_statusText() : QString();
    m_statPanel->setText(shown);
    m_statPanel->setToolTip(shown);
}
