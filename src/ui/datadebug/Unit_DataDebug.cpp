// Tfrm_DataDebug: construction, texts, showing and closing, the command rows and their list
// file, scrolling and focus.
#include "Unit_DataDebug.h"

#include "ui_Unit_DataDebug.h"

#include "DigitKeyFilter.h"
#include "Unit_FrameCmd.h"

#include <CmdListFile.h>
#include <CycleSender.h>
#include <LangFileFormat.h>
#include <OutcomeTexts.h>
#include <ProgramFiles.h>
#include <Unit_AppLang.h>
#include <Unit_Public.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// One wheel notch (120 units) moves the rows by this many pixels.
constexpr int WheelStepPx = 13;
// The receive view gets the room below the rows: the window opens this tall when it can.
constexpr int DefaultHeight = 760;
const QString ListFilter = QStringLiteral("Txt File (*.txt);;All File (*.*)");

QString WithoutBlanks(QString text) {
    return text.remove(QLatin1Char(' '));
}

// A row name that is the default name in either language, also as a list file brings it back
// (without its blanks): the row shows the default name of the current language.
bool IsDefaultRowName(const QString &name) {
    const QString key = QStringLiteral("lang_DataDebug_btnExplanation");
    if (LangText(name) == LangText(key))
        return true;
    const QString bare = WithoutBlanks(name);
    if (bare.isEmpty() || !LangList())
        return false;
    for (const QList<TLangRow> &rows : {LangList()->FileRows(), LangList()->TableRows()})
        for (const TLangRow &row : rows)
            if (row.key == key &&
                (bare.compare(WithoutBlanks(row.chinese), Qt::CaseInsensitive) == 0 ||
                 bare.compare(WithoutBlanks(row.english), Qt::CaseInsensitive) == 0))
                return true;
    return false;
}

} // namespace

Tfrm_DataDebug::Tfrm_DataDebug(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_DataDebug) {
    ui->setupUi(this);
    // The main window's font (12-pixel Song): a window does not take it from its parent.
    if (parent)
        setFont(parent->font());
    setModal(true);
    setSizeGripEnabled(false); // the status bar has one

    m_statPanel = new QLabel(ui->stat1);
    m_statPanel->setObjectName(QStringLiteral("stat1Text"));
    m_statPanel->setMinimumWidth(300);
    // A long reason must not widen the window; the whole text is in the tool tip.
    m_statPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->stat1->addWidget(m_statPanel, 1);

    for (QLineEdit *box : {ui->edtCycle, ui->edtPort, ui->edtLoport})
        box->installEventFilter(new TDigitKeyFilter(this));
    ui->cbbIP->setEditText(QString());
    for (QWidget *w : {static_cast<QWidget *>(ui->lblRemote), static_cast<QWidget *>(ui->edtLoIP),
                       static_cast<QWidget *>(ui->edtLoport)})
        w->setVisible(false);

    CreateCmdRows();
    AlignRowHeader();
    SetupReceiveView();
    CreateCycleSender();
    ConnectHandlers();
    RefreshClients();

    connect(ui->btnClearAll, &QPushButton::clicked, this, &Tfrm_DataDebug::btnClearAllClick);
    connect(ui->btnImport, &QPushButton::clicked, this, &Tfrm_DataDebug::btnImportClick);
    connect(ui->btnExport, &QPushButton::clicked, this, &Tfrm_DataDebug::btnExportClick);
    // clicked: by mouse or keyboard, never by a program setting the box.
    connect(ui->chkChooseAll, &QCheckBox::clicked, this, &Tfrm_DataDebug::chkChooseAllClick);
    connect(ui->chkHexAll, &QCheckBox::clicked, this, &Tfrm_DataDebug::chkHexAllClick);

    // Moving over the rows' background or clicking a bar gives the rows the focus.
    ui->ScrollBox2->viewport()->installEventFilter(this);
    ui->pnlRows->installEventFilter(this);
    ui->pnlRows->setMouseTracking(true);
    for (QWidget *bar : {ui->pnl1, ui->pnl2, ui->pnl3})
        bar->installEventFilter(this);

    int height = DefaultHeight;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        height = qBound(minimumHeight(), screen->availableGeometry().height() - 60, height);
    resize(minimumWidth(), height);
    ApplyDataDebugTexts();
}

Tfrm_DataDebug::~Tfrm_DataDebug() {
    if (m_conn) {
        m_conn->disconnect(this);
        m_conn->CloseQuietly();
    }
}

QString Tfrm_DataDebug::FilesFolder() const {
    return m_filesFolder.isEmpty() ? ProgramFilesFolder(QString()) : m_filesFolder;
}

QString Tfrm_DataDebug::DefaultRowName() const {
    return LangText("lang_DataDebug_btnExplanation");
}

void Tfrm_DataDebug::ApplyDataDebugTexts() {
    setWindowTitle(LangText("lang_DataDebug_Title"));
    ui->lblProtocol->setText(LangText("lang_DataDebug_lblProtocol"));
    ui->btnConnet->setText(ConnectCaption());
    ui->chkChooseAll->setText(LangText("lang_DataDebug_chkChooseAll"));
    ui->btnClearAll->setText(LangText("lang_DataDebug_btnClearAll"));
    ui->btnImport->setText(LangText("lang_DataDebug_btnImport"));
    ui->btnExport->setText(LangText("lang_DataDebug_btnExport"));
    ui->lblDelay->setText(LangText("lang_DataDebug_lblDelay"));
    ui->lblCycleInternal->setText(LangText("lang_DataDebug_lblCycleInternal"));
    ui->btnCycleSend->setText(m_cycle && m_cycle->Running()
                                  ? LangText("lang_DataDebug_btnStopSend")
                                  : LangText("lang_DataDebug_btnCycleSend"));
    ui->lblRemote->setText(LangText("lang_DataDebug_lblRemote"));
    ui->lblClient->setText(LangText("lang_DataDebug_lblClient"));
    if (ui->cbbClient->count() > 0)
        ui->cbbClient->setItemText(0, LangText("lang_DataDebug_AllClients"));
    // A row that still has the default name takes it in the new language.
    const QString send = LangText("lang_FrameCmd_btnSend");
    const QString name = DefaultRowName();
    for (TFrameCmd *row : m_rows) {
        row->SetSendCaption(send);
        row->ApplyAccessibleNames();
        if (row->Name() != name && IsDefaultRowName(row->Name()))
            row->SetName(name);
    }
    FitRowNames();
    ApplyReceiveTexts();
    ShowStatusText(m_statusText);
}

// The name buttons are as wide as the default name needs in either language, so that neither
// is cut.
void Tfrm_DataDebug::FitRowNames() {
    QStringList names{DefaultRowName()};
    if (LangList())
        for (const TLangRow &row : LangList()->TableRows() + LangList()->FileRows())
            if (row.key == QLatin1String("lang_DataDebug_btnExplanation"))
                names << row.chinese << row.english;
    for (TFrameCmd *row : m_rows)
        row->FitNameWidth(names);
}

QString Tfrm_DataDebug::CycleInterval() const {
    return ui->edtCycle->text();
}

void Tfrm_DataDebug::SetCycleInterval(const QString &ms) {
    int value = 0;
    if (ParseIntervalMs(ms, &value))
        ui->edtCycle->setText(QString::number(value));
}

void Tfrm_DataDebug::SetDevicePort(int workMode, const QString &remoteIp, const QString &localPort,
                                   const QString &remotePort) {
    m_workMode = workMode;
    m_remoteIp = remoteIp;
    m_localPort = localPort;
    m_remotePort = remotePort;
}

// ---- Rows --------------------------------------------------------------------------------------

// Rows 0..49 top to bottom, 25 pixels each, and one pixel below the last (1251 in all).
void Tfrm_DataDebug::CreateCmdRows() {
    auto *column = static_cast<QBoxLayout *>(ui->pnlRows->layout());
    const QString name = DefaultRowName();
    const QString send = LangText("lang_FrameCmd_btnSend");
    for (int i = 0; i < CmdRowCount; ++i) {
        auto *row = new TFrameCmd(i, ui->pnlRows);
        row->SetName(name);
        row->SetSendCaption(send);
        connect(row, &TFrameCmd::OnSendClicked, this, &Tfrm_DataDebug::btnSendClick);
        column->addWidget(row);
        m_rows.append(row);
    }
    column->addStretch(1);
}

// The captions "Hex" and "Delay(ms)" stand above their columns in the rows: the bar leaves
// the scroll box's frame and scroll bar on its right like the rows do.
void Tfrm_DataDebug::AlignRowHeader() {
    const TFrameCmd *row = m_rows.first();
    const int right = ui->ScrollBox2->frameWidth() * 2 +
                      ui->ScrollBox2->verticalScrollBar()->sizeHint().width() +
                      row->layout()->contentsMargins().right();
    ui->chkHexAll->setFixedWidth(row->HexBox()->maximumWidth() + row->layout()->spacing());
    ui->lblDelay->setFixedWidth(row->DelayBox()->maximumWidth() + right);
}

void Tfrm_DataDebug::ClearCmdRows() {
    const TCmdRow cleared = TCmdRow::Cleared(DefaultRowName());
    const QString send = LangText("lang_FrameCmd_btnSend");
    for (TFrameCmd *row : m_rows) {
        row->SetRow(cleared);
        row->SetSendCaption(send);
    }
    ui->chkChooseAll->setChecked(false);
    ui->chkHexAll->setChecked(false);
}

bool Tfrm_DataDebug::LoadCmdFile(const QString &fileName) {
    const TCmdListLoad loaded = LoadCmdList(fileName, DefaultRowName());
    if (loaded.error == CmdFileError::NotFound) {
        ShowMessage(LangText("lang_Hint_DataDebug_FileNotExist"));
        return false;
    }
    if (loaded.error != CmdFileError::None) {
        ShowMessage(CmdFileReasonText(loaded.reason));
        return false;
    }
    ClearCmdRows();
    const QString name = DefaultRowName();
    for (int i = 0; i < m_rows.size() && i < loaded.rows.size(); ++i) {
        TCmdRow row = loaded.rows.at(i);
        if (IsDefaultRowName(row.name))
            row.name = name;
        m_rows[i]->SetRow(row);
    }
    return true;
}

bool Tfrm_DataDebug::SaveCmdFile(const QString &fileName) {
    QList<TCmdRow> rows;
    for (const TFrameCmd *row : m_rows)
        rows.append(row->Row());
    CmdFileReason reason;
    const CmdFileError error = SaveCmdList(fileName, rows, &reason);
    if (error == CmdFileError::None || error == CmdFileError::NoFileName)
        return error == CmdFileError::None;
    ShowMessage(CmdFileReasonText(reason));
    return false;
}

// All 50 rows are lost by one click: only when the user says yes.
void Tfrm_DataDebug::btnClearAllClick() {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    LangText("lang_Hint_DataDebug_ClearAllAsk"),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("dlg_ClearAll"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(LangText("lang_DataDebug_btnClearAll"));
    box.button(QMessageBox::Cancel)->setText(LangText("lang_Log_Cancel"));
    if (box.exec() == QMessageBox::Yes)
        ClearCmdRows();
}

void Tfrm_DataDebug::btnImportClick() {
    const QString start =
        m_cmdFilePath.isEmpty() ? FilesFolder() : QFileInfo(m_cmdFilePath).absolutePath();
    QFileDialog dlg(this, QString(), start, ListFilter);
    dlg.setObjectName(QStringLiteral("dlgOpen1"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    m_cmdFilePath = QDir::toNativeSeparators(dlg.selectedFiles().first());
    LoadCmdFile(m_cmdFilePath);
}

void Tfrm_DataDebug::btnExportClick() {
    const QString start =
        m_cmdFilePath.isEmpty() ? FilesFolder() : QFileInfo(m_cmdFilePath).absolutePath();
    QFileDialog dlg(this, QStringLiteral("Save"), start, ListFilter);
    dlg.setObjectName(QStringLiteral("dlgSave1"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    m_cmdFilePath = QDir::toNativeSeparators(dlg.selectedFiles().first());
    SaveCmdFile(m_cmdFilePath);
}

void Tfrm_DataDebug::chkChooseAllClick(bool checked) {
    for (TFrameCmd *row : m_rows)
        row->SetChosen(checked);
}

// Each row whose hex box differs is written the other way, then takes the new state.
void Tfrm_DataDebug::chkHexAllClick(bool checked) {
    for (TFrameCmd *row : m_rows)
        row->SetHexConverting(checked);
}

void Tfrm_DataDebug::ShowMessage(const QString &text) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("dlg_Message"));
    box.exec();
}

// ---- Showing and closing -----------------------------------------------------------------------

void Tfrm_DataDebug::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Texts, the counterpart of the device's port, the rows from their file, the focus on them.
void Tfrm_DataDebug::FormShow() {
    ApplyDataDebugTexts();
    const TDataDebugOpening opening =
        DataDebugOpening(m_workMode, m_remoteIp, m_localPort, m_remotePort);
    ui->cbbProtrolType->setCurrentIndex(int(opening.protocol));
    ui->cbbIP->setEditText(opening.address);
    ui->edtPort->setText(opening.port);
    ui->btnConnet->setText(ConnectCaptionText(opening.caption));

    // The default list does not exist before the window was first closed: that is no error.
    const QString path = CmdFileToLoad(m_cmdFilePath, FilesFolder());
    if (!m_cmdFilePath.isEmpty() || QFile::exists(path)) {
        // After the window is up, so that a message box about the file stands on top of it.
        QMetaObject::invokeMethod(
            this, [this, path] { LoadCmdFile(path); }, Qt::QueuedConnection);
    }
    ui->ScrollBox2->setFocus();
    ShowStatusText(nullptr);
}

void Tfrm_DataDebug::done(int result) {
    FormClose();
    QDialog::done(result);
}

// Saves the rows, stops cyclic sending and closes the connection without a status text.
void Tfrm_DataDebug::FormClose() {
    SaveCmdFile(CmdFileToSave(m_cmdFilePath, FilesFolder()));
    StopCycleSend();
    CloseConnectionQuietly();
}

// Esc does not close the window (a stray key would drop the connection); Enter presses nothing.
void Tfrm_DataDebug::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// ---- Scrolling and focus -----------------------------------------------------------------------

void Tfrm_DataDebug::mousePressEvent(QMouseEvent *event) {
    ui->ScrollBox2->setFocus(Qt::MouseFocusReason);
    QDialog::mousePressEvent(event);
}

bool Tfrm_DataDebug::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Wheel:
        // Wheel turns over any row reach the scroll box's viewport.
        if (watched == ui->ScrollBox2->viewport())
            return ScrollBox2MouseWheel(static_cast<QWheelEvent *>(event));
        break;
    case QEvent::MouseMove:
        if (watched == ui->pnlRows || watched == ui->ScrollBox2->viewport())
            ui->ScrollBox2->setFocus(Qt::MouseFocusReason);
        break;
    case QEvent::MouseButtonPress:
        if (watched == ui->pnl1 || watched == ui->pnl2 || watched == ui->pnl3)
            ui->ScrollBox2->setFocus(Qt::MouseFocusReason);
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// 13 pixels per notch of 120 units; finer wheels (touchpads) add up to notches.
bool Tfrm_DataDebug::ScrollBox2MouseWheel(QWheelEvent *event) {
    m_wheelRest += event->angleDelta().y();
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    QScrollBar *bar = ui->ScrollBox2->verticalScrollBar();
    bar->setValue(bar->value() - notches * WheelStepPx);
    event->accept();
    return true;
}
