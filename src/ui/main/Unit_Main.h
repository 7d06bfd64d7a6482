#pragma once
// TFrm_Main: the one screen of the tool.
//
// Left column: how devices are reached (LAN search tab with the device list, serial tab) and the
// two log panes (operation log, hex stream). Right: the parameter page of one model (Z1, Z2,
// Z3) or nothing; SetUIState decides which, and how wide the window is.
//
// Data comes in through the LAN endpoint TUdpSvr (created by CreateUdpSvr): its signals fill
// the device list, write the hex stream records and the log lines, and fill the pages. User
// actions (buttons, list clicks, menus) go out as the endpoint's send operations.
//
// The class is split by concern over several files:
//   Unit_Main.cpp      construction, start (FormCreate) and close, event filter
//   MainState.cpp      SetUIState, menu enablement, mode-dependent fields, small field handlers
//   MainLogs.cpp       device list (rows, filter), the four log appenders, CSV export
//   DeviceRows.cpp     the list's columns, model names, sort order and filter rule
//   MainTexts.cpp      ApplyMainTexts (captions, items and hints in the current language)
//   MainLanFlows.cpp   endpoint events, search, select-to-read, status lines
//   SerialTabController the serial tab (its own object): port list, serial read and writes
//   MainMenus.cpp      main menu and device context menu commands
//   MainMapping.cpp    "Map to a local serial device…" (the mapping window's candidate)
//   DeviceOpsController saves, restart, reset and reads (their own object): they run without
//                      blocking; answers that do not come end in a red line
//   PageFileController  the page's device as a settings file: save, load into the page, compare
//   FleetFlowsController File menu: export every device as a sheet, apply a sheet (its window)

#include <QByteArray>
#include <QColor>
#include <QMainWindow>
#include <QString>

#include <Environment.h>
#include <LastImages.h>
#include <Unit_Comm.h>
#include <Unit_Public.h>

#include <memory>

namespace Ui {
class TFrm_Main;
class PageZ1;
class PageZ2;
class PageZ3;
} // namespace Ui

class QAbstractButton;
class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class LogPaneWriter;
class QTreeWidgetItem;
class HintSwitch;
class TComSession;
class TSerialTabController;
struct CollectError;
class TFrm_About;
class TFrm_Pswd;
class Tfrm_Upgrade;
class Tfrm_UpgradeCampaign;
class Tfrm_DataDebug;
class TFrm_Mapping;
class TUdpSvr;
class TDeviceOpsController;
class TDeviceWatchController;
struct SaveWarningInput;
class TPageFileController;
class TFleetFlowsController;
class PageCollector;
struct Z2WriteInputs;
struct Z3WriteInputs;
class QTimer;

class TFrm_Main : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate (texts, initial state, LAN endpoint) with the
    // settings of the environment: those of this process, or `env` as the program read them.
    explicit TFrm_Main(QWidget *parent = nullptr);
    explicit TFrm_Main(const TEnvironment &env, QWidget *parent = nullptr);
    ~TFrm_Main() override;

    // ---- Window state (MainState.cpp) ----
    // Client width in the search state (left column only) and with a parameter page.
    static constexpr int WidthSearch = 439;
    static constexpr int WidthParam = 1004;
    static constexpr int ClientHeight = 540;

    // UIStateInit, UIStateSearch, UIStateZ1..Z3 (Unit_Public.h); any other value does nothing.
    void SetUIState(int state);
    int UIState() const { return m_uiState; }
    // The list's flags and the watch (DeviceWatchController.h).
    TDeviceWatchController *WatchController() const { return m_watchCtl; }
    // Every device menu item := enabled, then the two copy-MAC items enabled in any case.
    void EnableDeviceMenu(bool enabled);
    // Greys (0, DHCP) or enables (1, static) the static address fields of the Z2 or Z3 page.
    void ApplyAddrType(int itemIndex, int model);
    // Enables or greys the port fields of the Z2 / Z3 page by its work mode.
    void ApplyWorkModeZ2();
    void ApplyWorkModeZ3();
    // Enables or greys a control and paints its label (silver when greyed).
    static void SetFieldEnabled(QWidget *field, QLabel *label, bool enabled);

    // ---- Device list and logs (MainLogs.cpp) ----
    static QColor ColorGreen() { return QColor(0, 128, 0); }
    static QColor ColorRed() { return QColor(255, 0, 0); }
    static QColor ColorMaroon() { return QColor(128, 0, 0); }
    static QColor ColorBlue() { return QColor(0, 0, 255); }
    void AddLog(const QString &text, const QColor &color);
    void AddLogGreen(const QString &text);
    void AddHex(const QString &text, const QColor &color);
    void AddHexPlain(const QString &text);
    // A whole hex stream record (blank line, header, length line, spaced hex).
    void AddHexRecord(const QString &header, const QColor &color, const QByteArray &data);
    // Empties both log panes (hex stream first).
    void ClearLogs();
    // Appends a device row: IP, name, MAC, version, model code, binding index, and the address
    // the device's datagrams come from (its operations are keyed by it).
    void AddDevRow(const QString &ip, const QByteArray &name, const QString &mac,
                   const QString &version, int model, int bindIndex,
                   const QString &sourceAddress = QString());
    // Writes the list to "<dir>/<Export Devices> yyyyMMdd hhmmss - (n).csv"; returns the path
    // (empty when the list is empty or the file could not be written).
    QString ExportDeviceList();
    // Where the save dialogs (export, log) open: the user's documents unless set (tests).
    void SetExportDir(const QString &dir) { m_exportDir = dir; }
    // Asks where to save the operation log, every line with its time; the path, or empty when
    // cancelled or not written.
    QString SaveOperationLog();

    // The selected row, or nullptr; and the values the commands take from it.
    QTreeWidgetItem *SelectedRow() const;
    // Every selected row the list shows, in its order (several: a firmware campaign).
    QList<QTreeWidgetItem *> SelectedRows() const;
    struct RowTarget {
        QString ip;
        QString macShown;  // column 2 as shown
        QByteArray mac;    // blanks removed
        QString version;   // column 3
        int model = 0;     // column 4
        int bindIndex = 0; // column 5
        int arrival = -1;  // index of the row's search reply (the order the replies came in)
        QString source;    // the address the device's datagrams come from (empty: not known)
    };
    static RowTarget ReadRow(const QTreeWidgetItem *row);

    // ---- Texts (MainTexts.cpp) ----
    void ApplyMainTexts();

    // ---- LAN flows (MainLanFlows.cpp) ----
    void CreateUdpSvr();
    TUdpSvr *UdpSvr() const { return m_udpSvr; }
    // The images of the device whose page is shown (its last LAN or serial read); a write
    // starts from them.
    const TLastImages &PageImages() const { return m_pageImages; }
    void SetPageImages(const TLastImages &images) { m_pageImages = images; }
    // The credentials every LAN command carries (kept by the credentials dialog).
    QByteArray UserName() const;
    QByteArray Password() const;
    void SetCredentials(const QByteArray &userName, const QByteArray &password);
    // MAC (blanks removed) of the device last clicked, and its binding index when it was a Z2.
    const QByteArray &SelectedMac() const { return m_selMac; }
    // The search-page tab routine (LAN tab 0, serial tab 1): buttons, the maroon hint line,
    // the search state.
    void rzpgcntrl_SrchTabClick();

    // ---- Serial tab (TSerialTabController) ----
    TSerialTabController *SerialTab() const { return m_serialTab; }
    // The tab's serial session; nullptr once the window closed.
    TComSession *ComSession() const;
    void RefreshComList();
    // Where the port list comes from besides the system (from the environment at creation).
    void SetComPortSources(const ComPortSources &sources) { m_comPortSources = sources; }
    void cbb_SelectComDropDown();
    void cbb_SelectComCloseUp();

    // ---- Generated forms (the next issues bind the pages through these) ----
    Ui::TFrm_Main &Form() { return *ui; }
    Ui::PageZ1 &PageZ1() { return *uiZ1; }
    Ui::PageZ2 &PageZ2() { return *uiZ2; }
    Ui::PageZ3 &PageZ3() { return *uiZ3; }
    QMenu *DeviceMenu() const { return m_pmNetDev; }
    TFrm_Pswd *PswdDialog() const { return m_frmPswd; }
    TFrm_About *AboutWindow() const { return m_frmAbout; }
    Tfrm_Upgrade *UpgradeWindow() const { return m_frmUpgrade; }
    Tfrm_UpgradeCampaign *CampaignWindow() const { return m_frmCampaign; }
    Tfrm_DataDebug *DataDebugWindow() const { return m_frmDataDebug; }
    TFrm_Mapping *MappingWindow() const { return m_frmMapping; }

public slots:
    // Dispatch by the sender's objectName.
    void btn_Click();
    void lv_DevClick();
    void mni_MenuClick();
    void mni_LvRightMmClick();

    // Endpoint events (MainLanFlows.cpp).
    void LogDataRecv(const QByteArray &data, const QString &peerAddress,
                     const QString &localAddress, int peerPort, int localPort);
    void LogDataSent(const QByteArray &data, const QString &peerAddress,
                     const QString &localAddress, int peerPort, int localPort);
    void ShowStatus(int code, const QString &text);

    // Page handlers of the read replies (MainPages.cpp; filled by the page binding).
    void ShowParamZ2(const TBaseParam &base, const TarrComParam &ports, bool fromSerial, int model);
    void ShowCloud(const TarrCloudParam &cloud, bool fromSerial, int model);
    void ShowHeartReg(const QByteArray &image, bool fromSerial, int model);
    void ShowHttpd(const QByteArray &url, const QByteArray &header);
    void ShowModbus(const TModbusParam &modbus, int length);

public:
    // A modal message box (objectName "dlg_Message") with the window's caption; `icon` is a
    // QMessageBox::Icon.
    void ShowMessage(const QString &text, int icon);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // A size the program did not give the window is the user's: from then on it is kept.
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The serial tab logs, fills the pages and reports a field that did not convert as the
    // window does.
    friend class TSerialTabController;
    // The device operations clear the page's device and open the credentials dialog as the
    // window does.
    friend class TDeviceOpsController;
    // The settings-file commands read the page as Save Config does and fill it as a read does.
    friend class TPageFileController;
    // The fleet commands take the window's LAN settings and credentials and its status bar.
    friend class TFleetFlowsController;

    void FormCreate();
    // `interactive`: a failed settings write is shown in a message box (not while destroyed).
    void FormClose(bool interactive = false);
    void ConnectHandlers();
    void SetupDeviceList();
    // Hides the device rows that do not pass edt_DevFilter (MainLogs.cpp).
    void ApplyDevFilter();
    // Keys in the device list: Enter reads the current row, arrows move it without reading.
    bool lv_DevKeyDown(QKeyEvent *event);
    void SetupDeviceMenu();
    void SetupLogMenu();
    QString AskSaveFile(const char *objectName, const QString &title, const QString &fileName,
                        const QString &filter);
    static bool WriteWholeFile(const QString &path, const QByteArray &content, QString *error);
    void SetTabWidths();
    // The state's least size, and its width when the state changes in a normal window.
    void ApplyStateSize(int state, int width);
    // The size and place of the last run (Cfg.ini), kept on the screen; centred without one.
    void RestoreWindowPlace(const QRect &normal, bool maximised);
    void SetLanButtons(bool lan);
    void SetLanGroupsVisible(bool lan);
    void HideModbusGroup();

    // Field handlers (MainState.cpp).
    void cbb_AddrTypeChange(QComboBox *sender);
    void cbb_BaudRateClick(QComboBox *sender, int index);
    void KeepRateBefore(QComboBox *combo);
    void rzchckbxHeartDtHexClick(QAbstractButton *sender);
    void chkCloudClick();
    bool ScrollBox1Wheel(QEvent *event);
    static bool IsCursorOver(const QWidget *w, const QPoint &globalPos);

    // Flows (MainLanFlows.cpp, MainMenus.cpp).
    void Search();
    void LanWrite(const QString &buttonName);
    // Model-specific reads and writes of the pages (MainPages.cpp).
    void ReadZ1(const RowTarget &row);
    void ShowZ1SearchReply(const QByteArray &record);
    bool RefreshDevRow(const QString &ip, const QByteArray &name, const QString &mac,
                       const QString &version, int model, const QString &sourceAddress);
    // `askWarnings`: settings that may cut the device off are asked about first (not for
    // the factory values of a reset).
    void WriteZ1(const RowTarget &row, bool askWarnings = true);
    // The page as Save Config collects it for `row`'s device; false when a field did not
    // convert (the collector holds it).
    bool CollectWriteZ2(const RowTarget &row, Z2WriteInputs &in, PageCollector &c);
    bool CollectWriteZ3(const RowTarget &row, Z3WriteInputs &in, PageCollector &c);
    void WriteZ2(const RowTarget &row);
    void WriteZ3(const RowTarget &row);
    void ResetZ1(const RowTarget &row);
    // The warnings before saving `in` (SaveWarnings.h) against the device list; true when there
    // are none or the user chose to save anyway (then nothing is sent and a line says so).
    bool AskSaveWarnings(const SaveWarningInput &in);

    // Some time after a search: the number of devices found, or that none answered.
    void SearchSettled();
    // "192.168.0.7 [ Mac : 00 11 22 33 44 55 ]": how log lines name a device.
    static QString DeviceText(const RowTarget &row);
    // The first field of a page that did not convert: a red line with its name and text, and
    // the focus on it.
    void ReportCollectError(const CollectError &e);
    // Serial operations behind btn_ComRead, btn_ComSet (Z1 page) and btn_Z2ComSet.
    void ComRead();
    void ComWriteZ1();
    void ComWriteZ2();
    // The page handlers of the Z1 and Z2 lists (MainPages.cpp).
    void ConnectPageHandlers();
    void pm_NetDevPopup(const QPoint &pos);
    void CopyAllMacs();
    void OpenWeb(const RowTarget &row);
    void ShowPswdDialog();
    void ShowUpgradeWindow();
    // The firmware campaign window for the selected rows.
    void ShowCampaignWindow(const QList<QTreeWidgetItem *> &rows);
    // Shows the data debug window modally as the counterpart of the Z2 page's first port.
    void btnDataDebugClick();
    // The mapping window, with the device whose page is shown as its candidate (MainMapping.cpp).
    void ShowMappingWindow();
    void SetLanguage(bool chinese);

    std::unique_ptr<Ui::TFrm_Main> ui;
    std::unique_ptr<Ui::PageZ1> uiZ1;
    std::unique_ptr<Ui::PageZ2> uiZ2;
    std::unique_ptr<Ui::PageZ3> uiZ3;
    QMenu *m_pmNetDev = nullptr;
    QAction *m_mniLogTimes = nullptr;
    QAction *m_mniLogSave = nullptr;
    TUdpSvr *m_udpSvr = nullptr;
    TSerialTabController *m_serialTab = nullptr;
    TFrm_About *m_frmAbout = nullptr;
    TFrm_Pswd *m_frmPswd = nullptr;
    Tfrm_Upgrade *m_frmUpgrade = nullptr;
    Tfrm_UpgradeCampaign *m_frmCampaign = nullptr;
    Tfrm_DataDebug *m_frmDataDebug = nullptr;
    TFrm_Mapping *m_frmMapping = nullptr;
    QLabel *m_statPanel0 = nullptr;
    QLabel *m_statPanel1 = nullptr;
    QString m_exportDir;
    // Cfg.ini of this run, and what it held at the start (the upgrade window takes its keys).
    QString m_settingsPath;
    // The environment's settings; the folder of Cfg.ini, Lang.txt and DataSelf.txt.
    TEnvironment m_env;
    QString m_filesFolder;
    ComPortSources m_comPortSources;
    bool m_closed = false;
    // MAC (blanks removed) of the device whose answer fills the parameter page; empty from a
    // row click until that device answers. LAN writes go only to this device.
    QByteArray m_pageMac;
    int m_uiState = UIStateSearchUnset;
    HintSwitch *m_hints = nullptr;
    LogPaneWriter *m_logWriter = nullptr;
    LogPaneWriter *m_hexWriter = nullptr;
    TDeviceOpsController *m_deviceOps = nullptr;
    TDeviceWatchController *m_watchCtl = nullptr; // the list's flags and its watch
    TPageFileController *m_pageFile = nullptr;
    TFleetFlowsController *m_fleetFlows = nullptr;
    // The replies of the page's device that filled the page since its parameter image: the
    // sections its settings file carries.
    struct PageReplies {
        bool cloud = false;
        bool heartReg = false;
        bool httpd = false;
        int modbusLength = 0;
    };
    PageReplies m_pageReplies;
    TLastImages m_pageImages;
    QByteArray m_selMac;
    int m_selBindIndex = 0;
    QTimer *m_searchSettle = nullptr;
    QTimer *m_z1Refresh = nullptr; // a Z1 read's search is being answered
    bool m_menuOnRow = true;       // the device menu was last opened on a row
    // The firmware upgrade works with or without a selected device.
    bool m_upgradeAvailable = true;
    static constexpr int UIStateSearchUnset = -2;
    // Whether the user has sized (or maximised) the window, and the size the program gave it.
    bool m_userSized = false;
    QSize m_programSize;
};
