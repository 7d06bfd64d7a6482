#pragma once
// Tfrm_DataDebug: the data debug window. The tool plays the counterpart of a device's first
// data port and sends it prepared commands, once or in timed cycles, and lists what comes back.
//
//   pnl1        protocol, address, port, Start/Stop or Connect/Disconnect
//   pnl3        choose all, clear all, import, export, hex all
//   splReceive  ScrollBox2 with the 50 command rows (TFrameCmd, "C0".."C49")
//               the receive view: every datagram or TCP chunk received, counters, Clear
//   pnl2        UDP destination (while a UDP socket is open) or the client a TCP server sends
//               to (all, or one chosen), cycle interval, Cycle send
//   stat1       status texts
//
// The widgets bind to the engine of src/datadebug: the rows to TCmdRow and the command list
// file, the connection to a TTestConnection of the chosen kind, cyclic sending to TCycleSender,
// the receive view (sent and received, in the order it happened) to TReceiveLogModel. Created once
// by the main window and shown modally; each showing opens as the counterpart of the device's port
// (SetDevicePort) and reloads the rows, each closing saves them and closes the connection.
//
// The class is split over three files:
//   Unit_DataDebug.cpp       construction, texts, showing and closing, rows and the list file,
//                            scrolling and focus
//   DataDebugConnection.cpp  the test connection, sending, cyclic sending, the status bar
//   DataDebugReceive.cpp     the receive view

#include <TestConnection.h>

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Ui {
class Tfrm_DataDebug;
}
class QLabel;
class QWheelEvent;
class TCycleSender;
class TFrameCmd;
class TReceiveLogModel;

class Tfrm_DataDebug : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_DataDebug(QWidget *parent = nullptr);
    ~Tfrm_DataDebug() override;

    // Captions in the current language (each showing and every language change).
    void ApplyDataDebugTexts();
    // The device's first port as the Z2 page shows it (work mode index of cbb_WorkMode0, remote
    // address, local port, remote port): the next showing opens as its counterpart.
    void SetDevicePort(int workMode, const QString &remoteIp, const QString &localPort,
                       const QString &remotePort);
    // The address of the device whose page opens the window (empty: none known): a TCP server
    // names it in the status while waiting and when it connects.
    void SetDeviceAddress(const QString &ip) { m_deviceIp = ip; }
    // The cycle interval box (the settings file keeps it between runs).
    QString CycleInterval() const;
    void SetCycleInterval(const QString &ms);
    // The command list file last imported or exported (the settings file keeps it between
    // runs); empty: DataSelf.txt in the files folder.
    QString CmdFilePath() const { return m_cmdFilePath; }
    void SetCmdFilePath(const QString &path) { m_cmdFilePath = path; }
    // Where the default list DataSelf.txt lives: the program's files folder unless set (tests).
    void SetFilesFolder(const QString &dir) { m_filesFolder = dir; }
    QString FilesFolder() const;

    // ---- Rows and the command list file (Unit_DataDebug.cpp) ----
    TFrameCmd *CmdRow(int index) const { return m_rows.value(index); }
    void ClearCmdRows();
    // Fills the rows from a list file; a missing file is told in a message box and the rows
    // stay as they are. False when nothing was loaded.
    bool LoadCmdFile(const QString &fileName);
    // Writes the rows to a list file; a failure is told in a message box.
    bool SaveCmdFile(const QString &fileName);

    // ---- Connection and sending (DataDebugConnection.cpp) ----
    // Sends row `index` over the open connection; nothing when none is open.
    void SendCmd(int index);
    // Enables the protocol, address and port boxes exactly when `active` is false.
    void UpdateConnCtrls(bool active);
    void StopCycleSend();
    // The connection of the chosen kind once Start/Connect was pressed; may be nullptr.
    TTestConnection *Connection() const { return m_conn.get(); }
    TCycleSender *CycleSender() const { return m_cycle; }
    TReceiveLogModel *ReceiveLog() const { return m_log; }
    // Writes the receive view's record to a text file (UTF-8); false with the reason shown in
    // the status bar.
    bool SaveReceiveLog(const QString &fileName);

public slots:
    // Every way of closing the window ends here (FormClose).
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Unit_DataDebug.cpp
    void CreateCmdRows();
    void AlignRowHeader();
    void FitRowNames();
    void FormShow();
    void FormClose();
    void btnClearAllClick();
    void btnImportClick();
    void btnExportClick();
    void chkChooseAllClick(bool checked);
    void chkHexAllClick(bool checked);
    bool ScrollBox2MouseWheel(QWheelEvent *event);
    void ShowMessage(const QString &text);
    QString DefaultRowName() const;

    // DataDebugConnection.cpp
    void ConnectHandlers();
    void CreateCycleSender();
    TTestConnection::Protocol ChosenProtocol() const;
    // A connection of the chosen kind (a closed one of another kind is replaced); false when no
    // protocol is chosen.
    bool EnsureConnection();
    void cbbIPDropDown();
    void cbbProtrolTypeChange();
    void btnConnetClick();
    void btnCycleSendClick();
    void btnSendClick(int index);
    void ConnStateChanged();
    void CloseConnectionQuietly();
    QString ConnectCaption() const;
    void ShowStatus(const QString &key, const QString &detail);
    // A status of several parts, each a key of the text table ("lang_...") or a text shown as
    // it is.
    void ShowStatusParts(const QStringList &parts);
    // A status worded at each showing, so that it follows a language change.
    void ShowStatusText(std::function<QString()> text);
    void ConnStatus(TTestConnection::Event event, const TestConnReason &reason);
    void RefreshClients();
    void cbbClientChange();

    // DataDebugReceive.cpp
    void SetupReceiveView();
    void ApplyReceiveTexts();
    void ShowCounters(qint64 sent, qint64 received);
    void btnReceiveSaveClick();

    std::unique_ptr<Ui::Tfrm_DataDebug> ui;
    QList<TFrameCmd *> m_rows;
    std::unique_ptr<TTestConnection> m_conn;
    TCycleSender *m_cycle = nullptr;
    TReceiveLogModel *m_log = nullptr;
    QLabel *m_statPanel = nullptr;
    // Words the status text, so a language change re-renders it (none: empty).
    std::function<QString()> m_statusText;
    // The device's port as last handed over.
    int m_workMode = -1;
    QString m_remoteIp, m_localPort, m_remotePort;
    QString m_deviceIp;
    QString m_filesFolder;
    QString m_cmdFilePath;
    int m_wheelRest = 0;      // wheel units not yet worth a notch
    bool m_followTail = true; // the receive view shows its last row
};
