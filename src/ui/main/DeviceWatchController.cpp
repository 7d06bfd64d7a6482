/*
 * Connects the Watch checkbox, a TSearchWatch on the window's UDP endpoint, and the rows of
 * lv_Dev. Watch events are matched to rows by a normalized MAC and become row marks and log lines.
 * After each user search and each watch round, MarkRows decides the flags of the rows that answer,
 * repaints every row and logs a summary line. SetWatching does nothing until CreateWatch has made
 * the watch, which is why CreateWatch checks the box state itself.
 */
#include "DeviceWatchController.h"

#include "ui_Unit_Main.h"

#include "DeviceRowMarks.h"
#include "DeviceRows.h"
#include "Unit_Main.h"

#include <GbkText.h>
#include <LocalSubnets.h>
#include <Unit_AppLang.h>
#include <Unit_Udp.h>

#include <QCheckBox>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Keeps letters and digits, upper-cased, so the usual spellings of a MAC compare equal: "00:1a-2B"
// becomes "001A2B".
QString MacKey(const QString &mac) {
    QString key;
    for (const QChar c : mac)
        if (c.isLetterOrNumber())
            key.append(c.toUpper());
    return key;
}

QString TimeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

TDeviceWatchController::TDeviceWatchController(TFrm_Main &window, std::function<bool()> busy)
    : QObject(&window)
    , m_window(window)
    , m_busy(std::move(busy)) {
    connect(m_window.Form().chk_Watch, &QCheckBox::toggled, this,
            [this](bool on) { SetWatching(on); });
}

void TDeviceWatchController::CreateWatch(TUdpSvr &udp, double intervalS) {
    m_watch = new TSearchWatch(udp, this);
    // The value is truncated to whole ms. For example, 2.0 s gives 2000 ms and a round time of
    // min(1500, 1500) = 1500, while 0.1 s gives 100 ms and 75 is raised to 100.
    const int intervalMs = int(intervalS * 1000);
    m_watch->SetInterval(intervalMs);
    // Devices on a LAN answer within milliseconds; a round gathers for at most 1.5 s.
    m_watch->SetRoundTime(qMin(1500, qMax(100, intervalMs * 3 / 4)));
    // Without a busy callback, rounds always run; with one, a round runs only while it returns
    // false.
    m_watch->SetMayRun([this] { return !m_busy || !m_busy(); });
    connect(m_watch, &TSearchWatch::OnWatchEvent, this,
            [this](const ::WatchEvent &e) { WatchEvent(e); });
    connect(m_watch, &TSearchWatch::OnRoundDone, this, [this] { RoundDone(); });
    // A check made before the watch existed went to SetWatching and was ignored, so it is applied
    // here.
    if (m_window.Form().chk_Watch->isChecked())
        SetWatching(true);
}

void TDeviceWatchController::ReleaseWatch() {
    if (m_watch) {
        m_watch->Stop();
        // Disconnecting stops further events from reaching this controller, and deleteLater defers
        // the deletion to the event loop, so release can happen while the watch is still inside
        // its own signal.
        m_watch->disconnect(this);
        m_watch->deleteLater();
        m_watch = nullptr;
    }
}

void TDeviceWatchController::SetWatching(bool on) {
    if (!m_watch)
        return;
    // Start runs only when the watch is not already running, and it takes the currently listed
    // devices as what it knows.
    if (on && !m_watch->IsRunning())
        m_watch->Start(ListedDevices());
    else if (!on)
        m_watch->Stop();
}

QList<WatchDevice> TDeviceWatchController::ListedDevices() const {
    QList<WatchDevice> devices;
    const QTreeWidget *lv = m_window.Form().lv_Dev;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = lv->topLevelItem(i);
        if (RowVanished(row))
            continue; // not known to answer: its return is reported
        WatchDevice d;
        d.ip = row->text(DevColIP);
        d.mac = row->text(DevColMAC);
        d.version = row->text(DevColVersion);
        // Non-numeric text in the hidden columns becomes 0.
        d.model = row->text(DevColModel).toInt();
        d.bindIndex = row->text(DevColBindIndex).toInt();
        devices << d;
    }
    return devices;
}

QTreeWidgetItem *TDeviceWatchController::RowOf(const QString &mac) const {
    const QTreeWidget *lv = m_window.Form().lv_Dev;
    const QString key = MacKey(mac);
    // This is a linear scan that returns the first match, so when two rows share a MAC only the
    // first one is found.
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (MacKey(lv->topLevelItem(i)->text(DevColMAC)) == key)
            return lv->topLevelItem(i);
    return nullptr;
}

void TDeviceWatchController::SearchStarted() {
    // Clearing the summary makes the next summary after this search reach the log even if its text
    // is unchanged.
    m_lastSummary.clear();
    if (m_watch && m_watch->IsRunning())
        m_watch->Reseed({});
}

void TDeviceWatchController::SearchSettled() {
    MarkRows(true);
    if (m_watch && m_watch->IsRunning())
        m_watch->Reseed(ListedDevices());
}

void TDeviceWatchController::MarkRows(bool logSummary, bool onlyWhenChanged) {
    QTreeWidget *lv = m_window.Form().lv_Dev;
    TUdpSvr *udp = m_window.UdpSvr();
    QHash<QString, int> prefixes; // per binding address, looked up once per marking
    QList<FlagSubject> subjects;
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lv->topLevelItem(i);
        // The binding is looked up only for rows that have none stored yet. The hash avoids asking
        // LocalSubnetPrefix twice for the same address within one call.
        if (udp && RowBindingAddress(row).isEmpty()) {
            const QString bind = udp->BindingAddress(row->text(DevColBindIndex).toInt());
            if (!prefixes.contains(bind))
                prefixes.insert(bind, LocalSubnetPrefix(bind));
            SetRowBinding(row, bind, prefixes.value(bind));
        }
        // Vanished rows get no new flags, so SetRowFlags keeps whatever flags they had before they
        // stopped answering.
        if (RowVanished(row))
            continue; // a device that does not answer shares nothing with the others now
        subjects << RowSubject(row);
        rows << row;
    }
    // The flags line up index by index with subjects and rows.
    const QList<DeviceFlags> flags = DecideDeviceFlags(subjects);
    for (int i = 0; i < rows.size(); ++i)
        SetRowFlags(rows.at(i), flags.at(i));
    RepaintRows();
    if (!logSummary)
        return;
    const FlagSummary summary = SummarizeFlags(subjects, flags);
    QStringList parts;
    for (const auto &shared : summary.sharedAddresses)
        parts << LangText("lang_Hint_FlagShared")
                     .arg(shared.first, shared.second.join(QStringLiteral(", ")));
    if (!summary.outside.isEmpty())
        parts << LangText("lang_Hint_FlagOutside").arg(summary.outside.join(QStringLiteral(", ")));
    const QString line = parts.join(u';');
    // An empty line is also remembered, so after problems clear and later return, the summary is
    // logged again.
    if (onlyWhenChanged && line == m_lastSummary)
        return;
    m_lastSummary = line;
    if (!line.isEmpty())
        m_window.AddLog(line, QColor(192, 96, 0));
}

void TDeviceWatchController::RepaintRows() {
    QTreeWidget *lv = m_window.Form().lv_Dev;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        PaintDevRow(lv->topLevelItem(i));
}

void TDeviceWatchController::WatchEvent(const ::WatchEvent &e) {
    const WatchDevice &d = e.device;
    // The row may be missing, for example when the device is not listed; the log line is written
    // either way.
    QTreeWidgetItem *row = RowOf(d.mac);
    switch (e.kind) {
    case ::WatchEvent::Appeared: {
        if (row)
            SetRowFresh(row, true);
        m_window.AddLogGreen(LangText("lang_Hint_WatchNew") + d.ip + QStringLiteral(" [ Mac : ") +
                             d.mac + QStringLiteral(" ]"));
        const QString mac = d.mac;
        // The timer captures the MAC rather than the row pointer because the row may be deleted
        // within FreshMs; it is looked up again when the timer fires. Using this as the context
        // drops the timer if the controller is destroyed.
        QTimer::singleShot(FreshMs, this, [this, mac] {
            if (QTreeWidgetItem *r = RowOf(mac)) {
                SetRowFresh(r, false);
                PaintDevRow(r);
            }
        });
        break;
    }
    case ::WatchEvent::Changed:
        // A change of address and a change of version are checked separately, so one event can
        // produce two log lines.
        if (e.oldIp != d.ip)
            m_window.AddLog(LangText("lang_Hint_WatchMoved").arg(d.mac, e.oldIp, d.ip),
                            TFrm_Main::ColorMaroon());
        if (e.oldVersion != d.version)
            m_window.AddLog(LangText("lang_Hint_WatchVersion").arg(d.mac, e.oldVersion, d.version),
                            TFrm_Main::ColorMaroon());
        break;
    case ::WatchEvent::Vanished:
        // The mark is only stored here, and the row's look changes at its next paint.
        if (row)
            SetRowVanished(row, e.lastSeenMs);
        m_window.AddLog(LangText("lang_Hint_WatchGone").arg(d.mac, d.ip, TimeText(e.lastSeenMs)),
                        TFrm_Main::ColorMaroon());
        break;
    case ::WatchEvent::Returned:
        if (row)
            SetRowVanished(row, 0);
        m_window.AddLogGreen(LangText("lang_Hint_WatchBack").arg(d.mac, d.ip));
        break;
    }
}

void TDeviceWatchController::RoundDone() {
    // A round logs its summary only when the summary differs from the last line written.
    MarkRows(true, true);
}
