// TFrm_Main: construction, start and close, and the event filter that carries the list's and
// panes' small input behaviours.
#include "Unit_Main.h"

#include "ui_PageZ1.h"
#include "ui_PageZ2.h"
#include "ui_PageZ3.h"
#include "ui_Unit_Main.h"

#include "DeviceOpsController.h"
#include "DeviceRows.h"
#include "DeviceWatchController.h"
#include "FleetFlowsController.h"
#include "HintSwitch.h"
#include "LogPaneWriter.h"
#include "PageFileController.h"
#include "RateLists.h"
#include "SerialTabController.h"
#include "Unit_About.h"
#include "Unit_DataDebug.h"
#include "Unit_Mapping.h"
#include "Unit_Pswd.h"
#include "frmUpgrade.h"
#include "frmUpgradeCampaign.h"

#include <ComSession.h>
#include <Environment.h>
#include <GbkText.h>
#include <MappingSettings.h>
#include <ProgramFiles.h>
#include <Unit_AppLang.h>
#include <Unit_Ini.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>

TFrm_Main::TFrm_Main(QWidget *parent)
    : TFrm_Main(ReadEnvironment(), parent) {}

TFrm_Main::TFrm_Main(const TEnvironment &env, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , ui(new Ui::TFrm_Main)
    , uiZ1(new Ui::PageZ1)
    , uiZ2(new Ui::PageZ2)
    , uiZ3(new Ui::PageZ3)
    , m_env(env)
    , m_comPortSources{env.portsSet, env.ports, env.extraPorts} {
    ui->setupUi(this);
    // The three parameter pages live in their own forms, laid into the pages of rzpgcntrl_Param.
    uiZ1->setupUi(ui->rztbsht_Z1);
    uiZ2->setupUi(ui->rztbsht_Z3);
    uiZ3->setupUi(ui->rztbsht_Z3Net);

    // Default font: 12-pixel Song, with a CJK font where Song is missing.
    QFont f = font();
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                   QStringLiteral("WenQuanYi Micro Hei"), f.family()});
    f.setPixelSize(12);
    setFont(f);

    m_statPanel0 = new QLabel(ui->stat1);
    m_statPanel0->setFixedWidth(400);
    m_statPanel1 = new QLabel(ui->stat1);
    m_statPanel1->setFixedWidth(50);
    ui->stat1->addWidget(m_statPanel0);
    ui->stat1->addWidget(m_statPanel1);
    // The window can be resized and maximised: SetUIState gives each state its minimum size
    // and its width; the status bar carries the size grip.
    ui->stat1->setSizeGripEnabled(true);

    SetupDeviceList();
    SetupLogMenu();
    m_pageFile = new TPageFileController(*this);
    SetupDeviceMenu();
    ConnectHandlers();
    m_serialTab = new TSerialTabController(*this);
    m_deviceOps = new TDeviceOpsController(*this);
    // The watch waits while anything else talks to devices or is about to.
    m_watchCtl = new TDeviceWatchController(*this, [this] {
        return m_deviceOps->IsBusy() || (m_z1Refresh && m_z1Refresh->isActive()) ||
               (m_searchSettle && m_searchSettle->isActive()) ||
               (m_frmUpgrade && m_frmUpgrade->isVisible()) || !ui->lv_Dev->isEnabled();
    });
    m_fleetFlows = new TFleetFlowsController(*this);

    // The main window's own start first (texts, settings), then the other windows, which take
    // their texts and remembered values from it.
    FormCreate();
    m_frmAbout = new TFrm_About(this);
    m_frmPswd = new TFrm_Pswd(this);
    m_frmUpgrade = new Tfrm_Upgrade(this, ReadEnvironment().upgradePortOffset);
    connect(m_frmUpgrade, &Tfrm_Upgrade::OnUpgradeEnded, this,
            [this](const QString &line, bool ok) {
                ok ? AddLogGreen(line) : AddLog(line, ColorRed());
            });
    m_frmCampaign = new Tfrm_UpgradeCampaign(this);
    connect(m_frmCampaign, &Tfrm_UpgradeCampaign::OnDeviceEnded, this,
            [this](const QString &line, bool ok) {
                ok ? AddLogGreen(line) : AddLog(line, ColorRed());
            });
    // The list shows what an upgraded device answered, as a new search would.
    connect(m_frmCampaign, &Tfrm_UpgradeCampaign::OnDeviceBack, this,
            [this](const QByteArray &mac, const QString &, const QString &version) {
                for (int i = 0; i < ui->lv_Dev->topLevelItemCount(); ++i) {
                    QTreeWidgetItem *row = ui->lv_Dev->topLevelItem(i);
                    if (ReadRow(row).mac.toUpper() == mac)
                        row->setText(DevColVersion, version);
                }
            });
    m_frmDataDebug = new Tfrm_DataDebug(this);
    m_frmDataDebug->SetFilesFolder(m_filesFolder);
    m_frmMapping = new TFrm_Mapping(m_settingsPath, this);

    // The remembered values of the other windows, and this window's size and place.
    const TSettings s = ReadSettings(m_settingsPath);
    m_frmUpgrade->SetRemembered(s.upgradeIP, s.upgradeMAC, s.upgradeFileName);
    m_frmDataDebug->SetCycleInterval(s.cycleInterval);
    m_frmDataDebug->SetCmdFilePath(s.filePath);
    m_frmMapping->SetRestoreAtStart(s.mapRestore);
    if (s.mapRestore) {
        const QList<MapEntry> kept = ReadMappings(m_settingsPath);
        if (!kept.isEmpty())
            AddLogGreen(
                LangText(QStringLiteral("lang_Map_Restored")).arg(m_frmMapping->Restore(kept)));
    }
    RestoreWindowPlace(s.window, s.windowMaximized);
}

// The last run's size and place when they still fit a screen of this computer (at least the
// search state's least size); otherwise centred on the primary screen at the size it has.
void TFrm_Main::RestoreWindowPlace(const QRect &normal, bool maximised) {
    bool placed = false;
    if (normal.isValid()) {
        for (QScreen *screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            if (!area.intersects(normal))
                continue;
            QRect r(normal.topLeft(), normal.size()
                                          .expandedTo(minimumSize())
                                          .boundedTo(area.size().expandedTo(minimumSize())));
            // The title bar must stay reachable.
            r.moveLeft(qBound(area.left(), r.left(), qMax(area.left(), area.right() - 100)));
            r.moveTop(qBound(area.top(), r.top(), qMax(area.top(), area.bottom() - 100)));
            m_programSize = r.size();
            m_userSized = true; // the size the user left it at
            setGeometry(r);
            placed = true;
            break;
        }
    }
    if (!placed) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    if (maximised) {
        m_userSized = true;
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

TFrm_Main::~TFrm_Main() {
    FormClose();
}

// Start order: texts, settings, the initial and the search state, then the LAN endpoint.
void TFrm_Main::FormCreate() {
    m_filesFolder = ProgramFilesFolder(m_env.filesDir);
    InitLanguage(m_filesFolder);
    m_settingsPath = SettingsFilePath(m_filesFolder);
    const TSettings s = ReadSettings(m_settingsPath);
    SetLangChinese(s.chinese);
    (LangChinese() ? ui->mni_Cn : ui->mni_En)->setChecked(true);
    ui->mni_Hint->setChecked(s.realTimeHelp);
    m_hints->SetOn(s.realTimeHelp);
    m_serialTab->ShowSavedComPort(s.localCom);
    m_serialTab->ShowSavedComRate(s.comRate);
    (s.zNum == 1 ? ui->rbZ1 : s.zNum == 3 ? ui->rbZ3 : ui->rbZ2)->setChecked(true);
    m_mniLogTimes->setChecked(s.logTimes);
    ApplyMainTexts();
    SetUIState(UIStateInit);
    SetUIState(UIStateSearch);
    CreateUdpSvr();
    m_serialTab->CreateSession();
}

// Close order: the serial port, the endpoint, the settings, the text list last. Runs once.
void TFrm_Main::FormClose(bool interactive) {
    if (m_closed)
        return;
    m_closed = true;
    // Closes the port; the session goes once whatever called in has returned (the window may
    // be closed from inside one of its signals).
    m_serialTab->ReleaseSession();
    if (m_udpSvr) {
        // Released once control is back in the event loop: this may run inside one of its
        // handlers (the window closing in a nested event loop).
        m_deviceOps->ReleaseOps();
        m_watchCtl->ReleaseWatch();
        m_udpSvr->disconnect(this);
        m_udpSvr->deleteLater();
        m_udpSvr = nullptr;
    }
    TSettings s;
    s.chinese = LangChinese();
    s.realTimeHelp = ui->mni_Hint->isChecked();
    s.localCom = m_serialTab->ComPortToSave();
    s.comRate = m_serialTab->ComRateToSave();
    s.zNum = ui->rbZ1->isChecked() ? 1 : ui->rbZ2->isChecked() ? 2 : ui->rbZ3->isChecked() ? 3 : 0;
    s.userName = GbkToUnicode(UserName());
    if (m_frmUpgrade) {
        s.upgradeIP = m_frmUpgrade->TargetIP();
        s.upgradeMAC = m_frmUpgrade->TargetMAC();
        s.upgradeFileName = m_frmUpgrade->FileName();
    }
    if (m_frmDataDebug) {
        s.filePath = m_frmDataDebug->CmdFilePath();
        s.cycleInterval = m_frmDataDebug->CycleInterval();
    }
    if (m_frmMapping)
        s.mapRestore = m_frmMapping->RestoreAtStart();
    s.window = normalGeometry().isValid() ? normalGeometry() : geometry();
    s.windowMaximized = isMaximized();
    s.logTimes = m_mniLogTimes->isChecked();
    QString error;
    if (!WriteSettings(m_settingsPath, s, &error) && interactive)
        ShowMessage(error, QMessageBox::Critical); // the window closes all the same
    if (LangList())
        FreeLanguage();
}

// The serial tab's calls that the buttons' dispatch and the tests make on the window.
TComSession *TFrm_Main::ComSession() const {
    return m_serialTab->Session();
}

void TFrm_Main::RefreshComList() {
    m_serialTab->RefreshComList();
}

void TFrm_Main::cbb_SelectComDropDown() {
    m_serialTab->cbb_SelectComDropDown();
}

void TFrm_Main::cbb_SelectComCloseUp() {
    m_serialTab->cbb_SelectComCloseUp();
}

void TFrm_Main::ComRead() {
    m_serialTab->ComRead();
}

void TFrm_Main::ComWriteZ1() {
    m_serialTab->ComWriteZ1();
}

void TFrm_Main::ComWriteZ2() {
    m_serialTab->ComWriteZ2();
}

void TFrm_Main::closeEvent(QCloseEvent *event) {
    // A sheet being applied would lose its endpoint with the window: a device could be left
    // half written. The apply window comes forward instead, saying why.
    if (m_fleetFlows->IsApplying()) {
        m_fleetFlows->ShowApplyWindow();
        event->ignore();
        return;
    }
    FormClose(true);
    event->accept();
}

void TFrm_Main::SetupDeviceList() {
    QTreeWidget *lv = ui->lv_Dev;
    // Visible columns in the order shown: IP, model, name, MAC, version. The model column is
    // the last one of the list (columns 0..5 keep the indexes the commands read rows by) and is
    // moved beside the IP on the screen. The version column is wider than the 42 pixels of a
    // 12-pixel bitmap font: its header text must not be cut. The address leaves room for the
    // icon of a flagged row (DeviceRowMarks.h); the notes come last.
    lv->setColumnCount(DevColCount);
    const struct {
        int column;
        int width;
    } widths[] = {{DevColIP, 120},
                  {DevColModelName, 52},
                  {DevColName, 76},
                  {DevColMAC, 114},
                  {DevColVersion, 50}};
    for (const auto &w : widths)
        lv->setColumnWidth(w.column, w.width);
    lv->setColumnHidden(DevColModel, true);
    lv->setColumnHidden(DevColBindIndex, true);
    QHeaderView *header = lv->header();
    header->moveSection(header->visualIndex(DevColModelName), 1);
    // The version column, shown last, fills the rest: a name holds at most 14 bytes, so a wider
    // window keeps the row's texts together on the left.
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    // Rows come in the order the devices answer; a click on a header sorts by that column (again:
    // the other way round), and rows that arrive later take their sorted place.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    lv->setSortingEnabled(true);
    header->setSectionsClickable(true);
    connect(ui->edt_DevFilter, &QLineEdit::textChanged, this, [this] { ApplyDevFilter(); });
    // The selected row stays marked while the list does not have the focus.
    QPalette pal = lv->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    lv->setPalette(pal);
    // Mouse movement gives the focus to the list and to the hex stream (the wheel then
    // scrolls the control under the mouse); keys in the list are discarded.
    lv->setMouseTracking(true);
    lv->viewport()->setMouseTracking(true);
    lv->viewport()->installEventFilter(this);
    lv->installEventFilter(this);
    ui->redt_Hex->viewport()->setMouseTracking(true);
    ui->redt_Hex->viewport()->installEventFilter(this);
    // Log panes: 12-pixel Song like the window.
    for (QPlainTextEdit *pane : {ui->redt_Log, ui->redt_Hex})
        pane->setMaximumBlockCount(0);
    m_logWriter = new LogPaneWriter(ui->redt_Log, LogPaneWriter::Follow::WhenAtEnd, this);
    m_hexWriter = new LogPaneWriter(ui->redt_Hex, LogPaneWriter::Follow::Always, this);
}

void TFrm_Main::SetupDeviceMenu() {
    m_pmNetDev = new QMenu(this);
    m_pmNetDev->setObjectName(QStringLiteral("pm_NetDev"));
    m_pmNetDev->addAction(ui->mniReadTheParam);
    m_pmNetDev->addSeparator();
    m_pmNetDev->addAction(ui->mni_OpenWeb);
    m_pmNetDev->addAction(ui->mni_Restart);
    m_pmNetDev->addAction(ui->mni_FirmwareUp);
    m_pmNetDev->addAction(ui->mni_Reset);
    auto *mapCom = new QAction(this);
    mapCom->setObjectName(QStringLiteral("mni_MapCom"));
    connect(mapCom, &QAction::triggered, this, &TFrm_Main::ShowMappingWindow);
    m_pmNetDev->addAction(mapCom);
    m_pmNetDev->addSeparator();
    m_pmNetDev->addAction(ui->mni_CopyTheMac);
    m_pmNetDev->addAction(ui->mni_CopeAllMac);
    m_pmNetDev->addSeparator();
    m_pmNetDev->addActions(m_pageFile->Actions());
}

bool TFrm_Main::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Wheel:
        if (watched->isWidgetType() && ScrollBox1Wheel(event))
            return true;
        break;
    case QEvent::KeyPress:
        if (watched == ui->lv_Dev)
            return lv_DevKeyDown(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::ShortcutOverride:
        if (watched == ui->lv_Dev)
            return true;
        break;
    case QEvent::Resize:
        if (watched == ui->pnl1)
            SetTabWidths();
        break;
    case QEvent::MouseButtonPress:
        // A click beside the rows leaves no row selected (and the click then shows the search
        // state).
        if (watched == ui->lv_Dev->viewport() &&
            !ui->lv_Dev->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint()))
            ui->lv_Dev->clearSelection();
        break;
    case QEvent::MouseButtonRelease:
        // Select-to-read: the selection is made on the press, the read runs on the release.
        if (watched == ui->lv_Dev->viewport() &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            QMetaObject::invokeMethod(this, &TFrm_Main::lv_DevClick, Qt::QueuedConnection);
        break;
    case QEvent::MouseMove:
        if (watched == ui->lv_Dev->viewport())
            ui->lv_Dev->setFocus(Qt::MouseFocusReason);
        else if (watched == ui->redt_Hex->viewport())
            ui->redt_Hex->setFocus(Qt::MouseFocusReason);
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Keys never change the selection on their own (each selection is a read of a device): the arrow
// keys, Home, End and the page keys move the current row, Enter or Return reads it as a click
// does, Tab and Shift+Tab move the focus on (or the list would trap it); every other key is
// discarded.
bool TFrm_Main::lv_DevKeyDown(QKeyEvent *event) {
    QTreeWidget *lv = ui->lv_Dev;
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return false;
    QList<QTreeWidgetItem *> shown;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (!lv->topLevelItem(i)->isHidden())
            shown.append(lv->topLevelItem(i));
    QTreeWidgetItem *current = lv->currentItem();
    const int at = current ? int(shown.indexOf(current)) : -1;
    if (key == Qt::Key_Enter || key == Qt::Key_Return) {
        if (at >= 0) {
            lv->setCurrentItem(current, 0, QItemSelectionModel::ClearAndSelect);
            lv_DevClick();
        }
        return true;
    }
    if (shown.isEmpty())
        return true;
    const int page = qMax(1, lv->viewport()->height() / qMax(1, lv->sizeHintForRow(0)) - 1);
    int to = at;
    switch (key) {
    case Qt::Key_Up:
        to = at < 0 ? 0 : at - 1;
        break;
    case Qt::Key_Down:
        to = at + 1;
        break;
    case Qt::Key_PageUp:
        to = at < 0 ? 0 : at - page;
        break;
    case Qt::Key_PageDown:
        to = at + page;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = int(shown.size()) - 1;
        break;
    default:
        return true;
    }
    to = qBound(0, to, int(shown.size()) - 1);
    lv->setCurrentItem(shown.at(to), 0, QItemSelectionModel::NoUpdate);
    lv->scrollToItem(shown.at(to));
    return true;
}

void TFrm_Main::ConnectHandlers() {
    // Every configuration button goes through btn_Click, told apart by its name.
    for (QPushButton *b : {ui->btn_Search, ui->btn_ComRead, uiZ1->btn_ComSet, uiZ2->btn_Z2ComSet,
                           uiZ1->btn_Z1Set, uiZ2->btn_Z2NetSet, uiZ3->btn_Z3NetSet})
        connect(b, &QPushButton::clicked, this, &TFrm_Main::btn_Click);
    connect(uiZ2->btnDataDebug, &QPushButton::clicked, this, &TFrm_Main::btnDataDebugClick);
    connect(uiZ2->btn_MapCom, &QPushButton::clicked, this, &TFrm_Main::ShowMappingWindow);

    connect(ui->lv_Dev, &QWidget::customContextMenuRequested, this, &TFrm_Main::pm_NetDevPopup);
    connect(ui->rzpgcntrl_Srch, &QTabWidget::currentChanged, this,
            [this] { rzpgcntrl_SrchTabClick(); });

    for (QComboBox *c : {uiZ2->cbb_AddrType, uiZ3->cbb_AddrTypeZ3})
        connect(c, &QComboBox::activated, this, [this, c] { cbb_AddrTypeChange(c); });
    connect(uiZ2->cbb_WorkMode0, &QComboBox::activated, this, [this] { ApplyWorkModeZ2(); });
    connect(uiZ3->cbb_WorkMode0Z3, &QComboBox::activated, this, [this] { ApplyWorkModeZ3(); });
    for (QComboBox *c :
         {uiZ1->cbb_BaudRate, uiZ2->cbb_BaudRate0, uiZ3->cbb_BaudRate0Z3, ui->cbbSoftBitRate}) {
        KeepRateBefore(c);
        connect(c, &QComboBox::activated, this,
                [this, c](int index) { cbb_BaudRateClick(c, index); });
        KeepRateSlotDistinct(c);
    }
    for (QCheckBox *c : {uiZ2->rzchckbxHeartDtHex, uiZ2->rzchckbxRegDtHex})
        connect(c, &QCheckBox::clicked, this, [this, c] { rzchckbxHeartDtHexClick(c); });
    connect(uiZ2->chkCloud, &QCheckBox::clicked, this, [this] { chkCloudClick(); });
    ConnectPageHandlers();

    // Buttons that force a state (out of the user's reach).
    connect(ui->btn1, &QPushButton::clicked, this, [this] { SetUIState(UIStateZ1); });
    connect(ui->btn2, &QPushButton::clicked, this, [this] { SetUIState(UIStateZ2); });
    connect(ui->btn3, &QPushButton::clicked, this, [this] { SetUIState(UIStateZ3); });

    auto *langGroup = new QActionGroup(this);
    langGroup->addAction(ui->mni_Cn);
    langGroup->addAction(ui->mni_En);
    for (QAction *a : {ui->mni_Pswd, ui->mniExporDevs, ui->mni_Exit, ui->mni_Cn, ui->mni_En,
                       ui->mni_About, ui->mni_Hint, ui->mni_Up, ui->mni_WorkOrder})
        connect(a, &QAction::triggered, this, &TFrm_Main::mni_MenuClick);
    for (QAction *a : {ui->mniReadTheParam, ui->mni_OpenWeb, ui->mni_Restart, ui->mni_FirmwareUp,
                       ui->mni_Reset, ui->mni_CopyTheMac, ui->mni_CopeAllMac})
        connect(a, &QAction::triggered, this, &TFrm_Main::mni_LvRightMmClick);

    // The search and log tabs follow the left column's width.
    ui->pnl1->installEventFilter(this);

    // A wheel turn anywhere over the Z2 page's scroll box reaches one of these widgets.
    uiZ2->ScrollBox1->installEventFilter(this);
    const QList<QWidget *> inside = uiZ2->ScrollBox1->findChildren<QWidget *>();
    for (QWidget *w : inside)
        w->installEventFilter(this);
    m_hints = new HintSwitch(this);
}
