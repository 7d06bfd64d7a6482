// Tfrm_DataDebug: the receive view below the rows. Every datagram or TCP chunk that arrives on
// the open connection is a row of TReceiveLogModel (time, peer, length, bytes as hex or text),
// with the byte counters of both directions beside it.
#include "Unit_DataDebug.h"

#include "ui_Unit_DataDebug.h"

#include <ReceiveLogModel.h>
#include <Unit_AppLang.h>

#include <QHeaderView>
#include <QScrollBar>

namespace {

// The receive view's own captions: English or Chinese by the current language.
QString Text(const char *english, const char *chinese) {
    return QString::fromUtf8(LangChinese() ? chinese : english);
}

} // namespace

void Tfrm_DataDebug::SetupReceiveView() {
    m_log = new TReceiveLogModel(this);
    QTableView *view = ui->tblReceive;
    view->setModel(m_log);
    // Fixed row heights keep a view of 10,000 rows cheap to lay out during a flood.
    QHeaderView *rows = view->verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(view->fontMetrics().height() + 4);
    QHeaderView *columns = view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    const QFontMetrics fm = view->fontMetrics();
    view->setColumnWidth(TReceiveLogModel::TimeColumn,
                         fm.horizontalAdvance(QStringLiteral("00:00:00.000")) + 12);
    view->setColumnWidth(TReceiveLogModel::PeerColumn,
                         fm.horizontalAdvance(QStringLiteral("255.255.255.255:65535")) + 12);
    view->setColumnWidth(TReceiveLogModel::LengthColumn,
                         fm.horizontalAdvance(QStringLiteral("000000")) + 12);

    // The view follows new rows while it shows the last one.
    connect(m_log, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar *bar = ui->tblReceive->verticalScrollBar();
        m_followTail = bar->value() == bar->maximum();
    });
    connect(m_log, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_followTail)
            ui->tblReceive->scrollToBottom();
    });
    connect(m_log, &TReceiveLogModel::CountersChanged, this, &Tfrm_DataDebug::ShowCounters);
    connect(ui->chkReceiveHex, &QCheckBox::toggled, m_log, &TReceiveLogModel::SetHexMode);
    connect(ui->btnReceiveClear, &QPushButton::clicked, m_log, &TReceiveLogModel::Clear);
    m_log->SetHexMode(ui->chkReceiveHex->isChecked());

    // The rows keep the room the window had for them; the receive view takes the rest.
    ui->splReceive->setStretchFactor(0, 3);
    ui->splReceive->setStretchFactor(1, 2);
    ui->splReceive->setSizes({460, 220});
}

void Tfrm_DataDebug::ApplyReceiveTexts() {
    ui->lblReceive->setText(Text("Received", "接收"));
    ui->chkReceiveHex->setText(QStringLiteral("Hex")); // as the rows' hex boxes
    ui->btnReceiveClear->setText(Text("Clear", "清除"));
    m_log->SetHeaderTexts({Text("Time", "时间"), Text("Peer", "对端地址"), Text("Length", "长度"),
                           Text("Data", "数据")});
    ShowCounters(m_log->SentBytes(), m_log->ReceivedBytes());
}

void Tfrm_DataDebug::ShowCounters(qint64 sent, qint64 received) {
    ui->lblCounters->setText(Text("Sent: %1 B   Received: %2 B", "发送: %1 字节   接收: %2 字节")
                                 .arg(sent)
                                 .arg(received));
}
