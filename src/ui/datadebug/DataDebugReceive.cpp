// Tfrm_DataDebug: the receive view below the rows. Every datagram or TCP chunk that arrives on
// the open connection, and every send, is a row of TReceiveLogModel (time, direction, peer,
// length, bytes as hex or text) in the order it happened, with the byte counters of both
// directions beside it. Save writes the record to a text file.
#include "Unit_DataDebug.h"

#include "ui_Unit_DataDebug.h"

#include <ReceiveLogModel.h>
#include <Unit_AppLang.h>
#include <Unit_Public.h>

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QScrollBar>

#include <algorithm>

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
    view->setColumnWidth(TReceiveLogModel::DirectionColumn,
                         std::max(fm.horizontalAdvance(QStringLiteral("Received")),
                                  fm.horizontalAdvance(QString::fromUtf8("接收"))) +
                             12);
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
    connect(m_log, &TReceiveLogModel::OnCountersChanged, this, &Tfrm_DataDebug::ShowCounters);
    connect(ui->chkReceiveHex, &QCheckBox::toggled, m_log, &TReceiveLogModel::SetHexMode);
    connect(ui->btnReceiveClear, &QPushButton::clicked, m_log, &TReceiveLogModel::Clear);
    connect(ui->btnReceiveSave, &QPushButton::clicked, this, &Tfrm_DataDebug::btnReceiveSaveClick);
    m_log->SetHexMode(ui->chkReceiveHex->isChecked());

    // The rows keep the room the window had for them; the receive view takes the rest.
    ui->splReceive->setStretchFactor(0, 3);
    ui->splReceive->setStretchFactor(1, 2);
    ui->splReceive->setSizes({460, 220});
}

void Tfrm_DataDebug::ApplyReceiveTexts() {
    ui->lblReceive->setText(LangText("lang_DataDebug_lblReceive"));
    ui->chkReceiveHex->setText(LangText("lang_DataDebug_chkReceiveHex"));
    ui->btnReceiveClear->setText(LangText("lang_DataDebug_btnReceiveClear"));
    ui->btnReceiveSave->setText(LangText("lang_DataDebug_btnReceiveSave"));
    m_log->SetHeaderTexts({LangText("lang_DataDebug_colTime"),
                           LangText("lang_DataDebug_colDirection"),
                           LangText("lang_DataDebug_colPeer"), LangText("lang_DataDebug_colLength"),
                           LangText("lang_DataDebug_colData")});
    m_log->SetDirectionTexts(LangText("lang_DataDebug_Received"), LangText("lang_DataDebug_Sent"));
    ShowCounters(m_log->SentBytes(), m_log->ReceivedBytes());
}

void Tfrm_DataDebug::ShowCounters(qint64 sent, qint64 received) {
    ui->lblCounters->setText(LangText("lang_DataDebug_Counters").arg(sent).arg(received));
}

void Tfrm_DataDebug::btnReceiveSaveClick() {
    const QString start =
        m_cmdFilePath.isEmpty() ? FilesFolder() : QFileInfo(m_cmdFilePath).absolutePath();
    QFileDialog dlg(this, LangText("lang_DataDebug_btnReceiveSave"), start,
                    QStringLiteral("Txt File (*.txt);;All File (*.*)"));
    dlg.setObjectName(QStringLiteral("dlgSaveReceive"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.selectFile(
        QStringLiteral("DataDebug-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    SaveReceiveLog(dlg.selectedFiles().first());
}

bool Tfrm_DataDebug::SaveReceiveLog(const QString &fileName) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
        file.write(m_log->ToText().toUtf8()) < 0 || !file.commit()) {
        ShowStatus(
            QStringLiteral("lang_Hint_DataDebug_SaveFailed"),
            QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    return true;
}
