#pragma once
// TDeviceWatchController: the device list's marks and its watch. After every search the rows
// get the flags of DecideDeviceFlags (shared addresses, addresses outside the subnet of the
// binding that heard them) with one summary line in the operation log. The "Watch" switch
// (chk_Watch) runs TSearchWatch on the window's endpoint every WatchInterval seconds (Cfg.ini):
// rows that miss two searches turn grey with the time they were last seen, come back to normal
// when they answer again, new devices are highlighted for a while, and a device with another
// address or version gets a log line. A round waits while a device operation, a Z1 read's
// search, the search a user started or the upgrade window is under way.
//
// The watch's own searches stay out of the log panes (the search packet and the replies of
// its rounds, the "click a device" and count lines): every few seconds they would bury the
// lines of the operations the user runs.

#include <DeviceWatch.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class TFrm_Main;
class QTreeWidgetItem;

class TDeviceWatchController : public QObject {
    Q_OBJECT
public:
    // Bound to `window`'s list, chk_Watch and log; the window is its parent. `busy` tells
    // whether an operation is in flight.
    TDeviceWatchController(TFrm_Main &window, std::function<bool()> busy);

    // Once the endpoint exists; `intervalS` from Cfg.ini.
    void CreateWatch(TUdpSvr &udp, double intervalS);
    void ReleaseWatch();

    // The list was refilled by a search the user started: flags and their summary line, and
    // the watch takes the new list as what it knows.
    void SearchSettled();
    // A user's search starts: an open round is dropped.
    void SearchStarted();
    // Decides the flags of every row again and paints the rows; `logSummary`: the summary
    // line goes to the log (only when it differs from the last one written, for the watch).
    void MarkRows(bool logSummary, bool onlyWhenChanged = false);
    void RepaintRows();
    bool IsWatching() const { return m_watch && m_watch->IsRunning(); }
    // Whether the endpoint's last search is a round of the watch that is still gathering.
    bool RoundOpen() const { return m_watch && m_watch->RoundOpen(); }
    TSearchWatch *Watch() const { return m_watch; }

    // How long a new device stays highlighted.
    static constexpr int FreshMs = 15000;

private:
    void SetWatching(bool on);
    void WatchEvent(const ::WatchEvent &e);
    void RoundDone();
    QTreeWidgetItem *RowOf(const QString &mac) const;
    QList<WatchDevice> ListedDevices() const;

    TFrm_Main &m_window;
    std::function<bool()> m_busy;
    TSearchWatch *m_watch = nullptr;
    QString m_lastSummary;
};
