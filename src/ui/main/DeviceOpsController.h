#pragma once
// TDeviceOpsController: the LAN device operations of the main window. It owns the operations
// engine (TDeviceOperations, src/lan) and binds it to the window: a save, a restart, a reset and
// a read run without blocking; while a save, restart or reset runs, the page and the device list
// are disabled; what does not come ends in a red line that names the device, and the window is
// left where the user can try again. A refusal of the credentials ends the operation and opens
// the credentials dialog once the slot that heard it has returned.
//
// Created by the window before its start; the engine with CreateOps once the LAN endpoint
// exists. ReleaseOps lets the engine go when the window closes, also from inside its signals.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "Unit_Main.h"

class QTimer;
class TDeviceOperations;
class TLanSequencer;
class TUdpSvr;
struct TLanOutcome;
struct WriteSequence;

class TDeviceOpsController : public QObject {
    Q_OBJECT
public:
    using RowTarget = TFrm_Main::RowTarget;
    enum class LanOp { None, Save, Restart, Reset };

    // Bound to `window`'s device list, pages and logs; the window is its parent.
    explicit TDeviceOpsController(TFrm_Main &window);
    ~TDeviceOpsController() override;

    // Creates the engine on `udp` and the read's deadline.
    void CreateOps(TUdpSvr &udp);
    // Disconnects the engine from the window, ends its operations and deletes it once the code
    // that called in has returned.
    void ReleaseOps();

    // Starts `seq` to `row` as a save, restart or reset (one at a time; a read still pending is
    // overtaken by it).
    void StartLanOp(LanOp op, const RowTarget &row, const WriteSequence &seq);
    // Sends cmdRead to `row` as a device operation (one read at a time; a newer click ends the
    // previous read).
    void StartRead(const RowTarget &row, quint16 port);
    // A read was sent to `row`: its answer is awaited for AnswerTimeoutMs.
    void WatchRead(const RowTarget &row);
    // The read was answered: no time-out line.
    void StopReadWatch();
    // Whether a save, restart, reset or read is under way (a watch waits for its end).
    bool IsBusy() const;
    // Whether a read's answer is still awaited from the device with `mac` (blanks removed).
    bool IsAwaitingRead(const QByteArray &mac) const;
    // The name and static address a save writes, shown in the device's row once it is done.
    void KeepSavedIdentity(const TBaseParam &base);
    void RestartDevice(const RowTarget &row);
    void ResetDevice(const RowTarget &row);
    // The device refused the credentials: the operation under way ends with one red line, and
    // the credentials dialog follows.
    void PasswordRefused();

private:
    void LanOpNoAnswer(int step);
    void LanOpFinished(const TLanOutcome &outcome);
    void SetLanOpBusy(bool busy);
    bool ConfirmReset(const RowTarget &row);
    void ReadTimedOut();

    TFrm_Main &m_window;
    TDeviceOperations *m_ops = nullptr;
    TLanSequencer *m_lanOpRunning = nullptr; // the save, restart or reset under way
    TLanSequencer *m_readOp = nullptr;       // the read under way
    LanOp m_lanOp = LanOp::None;
    bool m_pswdRefused = false; // a refusal during the operation: the dialog follows it
    RowTarget m_opTarget;
    // What a save writes as the device's name and (static) address, for its row.
    QByteArray m_savedName;
    QString m_savedIp;
    QTimer *m_readWatch = nullptr;
    RowTarget m_readTarget;
};
