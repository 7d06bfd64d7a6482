/*
 * A non-modal dialog that starts, lists and removes local serial links to network devices and logs
 * what they report. TMappingList owns the entries and their bridges. The dialog turns its OnEvent
 * signals into log lines, and redraws the table on OnListChanged and on a timer. Adding runs
 * SetCandidate, then btn_MapAddClick, then StartEntry and TMappingList::Add, then SaveList, which
 * writes every entry to the settings path. Removing and each successful start also rewrite that
 * file. Combo boxes start with empty items, so ApplyMappingTexts must run before they show
 * anything readable.
 */
#include "Unit_Mapping.h"

#include <MappingSettings.h>
#include <PtyLink.h>
#include <Unit_AppLang.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The table is redrawn this often as well as on OnListChanged, so the state and byte counts read
// from each bridge are refreshed about twice a second.
constexpr int RefreshMs = 500;

// Every visible text goes through this lookup, so ApplyMappingTexts can be run again to relabel
// the whole window.
QString L(const char *key) {
    return LangText(QLatin1String(key));
}

// Where a new link goes: the user's data folder of this program.
QString DefaultLinkFolder() {
    // Without a writable data location the link folder falls back to the home folder, e.g. an
    // empty base gives <home>/n6config.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base.isEmpty() ? QDir::homePath() : base).filePath(QStringLiteral("n6config"));
}

} // namespace

TFrm_Mapping::TFrm_Mapping(const QString &settingsPath, QWidget *parent)
    : QDialog(parent)
    , m_settingsPath(settingsPath) {
    setObjectName(QStringLiteral("frm_Mapping"));
    setModal(false);
    resize(860, 480);

    auto *form = new QFormLayout;
    m_lblDeviceCaption = new QLabel(this);
    m_lblDevice = new QLabel(this);
    m_lblDevice->setObjectName(QStringLiteral("lbl_MapDevice"));
    m_lblDevice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_lblDeviceCaption, m_lblDevice);
    m_lblLink = new QLabel(this);
    m_edtLink = new QLineEdit(this);
    m_edtLink->setObjectName(QStringLiteral("edt_MapLink"));
    m_lblLink->setBuddy(m_edtLink);
    form->addRow(m_lblLink, m_edtLink);
    m_lblMode = new QLabel(this);
    m_cbbMode = new QComboBox(this);
    m_cbbMode->setObjectName(QStringLiteral("cbb_MapMode"));
    // Two placeholder items whose texts come from ApplyMappingTexts; index 0 means RFC 2217 and
    // index 1 plain TCP, which SetCandidate and btn_MapAddClick rely on.
    m_cbbMode->addItems({QString(), QString()});
    m_lblMode->setBuddy(m_cbbMode);
    form->addRow(m_lblMode, m_cbbMode);
    m_lblParity = new QLabel(this);
    m_lblParity->setWordWrap(true);
    m_cbbParity = new QComboBox(this);
    m_cbbParity->setObjectName(QStringLiteral("cbb_MapParity"));
    // Index 0 is no parity and index 1 is even parity, the same mapping SetCandidate and
    // btn_MapAddClick use.
    m_cbbParity->addItems({QString(), QString()});
    m_lblParity->setBuddy(m_cbbParity);
    form->addRow(m_lblParity, m_cbbParity);

    m_btnAdd = new QPushButton(this);
    m_btnAdd->setObjectName(QStringLiteral("btn_MapAdd"));
    connect(m_btnAdd, &QPushButton::clicked, this, &TFrm_Mapping::btn_MapAddClick);

    m_lvMappings = new QTreeWidget(this);
    m_lvMappings->setObjectName(QStringLiteral("lv_Mappings"));
    m_lvMappings->setColumnCount(5);
    m_lvMappings->setRootIsDecorated(false);
    m_lvMappings->setSelectionMode(QAbstractItemView::SingleSelection);
    // The local device's path takes the room left; the other columns show whole.
    m_lvMappings->header()->setStretchLastSection(false);
    m_lvMappings->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_lvMappings->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Long paths lose their start instead of their end, so the link's file name stays readable.
    m_lvMappings->setTextElideMode(Qt::ElideLeft);

    m_btnRemove = new QPushButton(this);
    m_btnRemove->setObjectName(QStringLiteral("btn_MapRemove"));
    connect(m_btnRemove, &QPushButton::clicked, this, &TFrm_Mapping::btn_MapRemoveClick);
    m_chkRestore = new QCheckBox(this);
    m_chkRestore->setObjectName(QStringLiteral("chk_MapRestore"));

    m_mmoLog = new QPlainTextEdit(this);
    m_mmoLog->setObjectName(QStringLiteral("mmo_MapLog"));
    m_mmoLog->setReadOnly(true);
    // Only the newest 2000 log lines are kept; older ones are dropped from the top.
    m_mmoLog->setMaximumBlockCount(2000);

    auto *addRow = new QHBoxLayout;
    addRow->addStretch();
    addRow->addWidget(m_btnAdd);
    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(m_chkRestore);
    listButtons->addStretch();
    listButtons->addWidget(m_btnRemove);
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(addRow);
    // The stretch factors give the table two thirds of any extra height and the log one third.
    top->addWidget(m_lvMappings, 2);
    top->addLayout(listButtons);
    top->addWidget(m_mmoLog, 1);

    // Link failures, refused options and settings the device did not confirm or answered
    // differently are logged in red. An index past the end of the list yields an empty link name
    // instead of reading a missing entry.
    connect(&m_list, &TMappingList::OnEvent, this, [this](int index, const BridgeEvent &e) {
        const bool bad = e.kind == BridgeEvent::LinkDown || e.kind == BridgeEvent::Failed ||
                         e.kind == BridgeEvent::SettingsDiffer ||
                         e.kind == BridgeEvent::SettingsUnanswered ||
                         e.kind == BridgeEvent::OptionRefused;
        const QString link = index < m_list.Count() ? m_list.Entry(index).options.link : QString();
        Log(link + QStringLiteral(": ") + EventText(e), bad);
    });
    connect(&m_list, &TMappingList::OnListChanged, this, &TFrm_Mapping::RefreshList);
    m_refresh = new QTimer(this);
    m_refresh->setInterval(RefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &TFrm_Mapping::RefreshList);
    m_refresh->start();

    // Starts with no device, which disables Add and lets ApplyMappingTexts show the no-device
    // text.
    SetCandidate(false, QString(), QString(), MapTarget());
    ApplyMappingTexts();
}

TFrm_Mapping::~TFrm_Mapping() {
    // m_list is a member and is destroyed after this body, so its signals are cut first to keep
    // them from reaching a half-destroyed dialog.
    m_list.disconnect(this);
}

void TFrm_Mapping::ApplyMappingTexts() {
    setWindowTitle(L("lang_Map_Title"));
    m_lblDeviceCaption->setText(L("lang_Map_lblDevice"));
    m_lblLink->setText(L("lang_Map_lblLink"));
    m_lblMode->setText(L("lang_Map_lblMode"));
    m_lblParity->setText(L("lang_Map_lblParity"));
    m_cbbMode->setItemText(0, L("lang_Map_ModeRfc2217"));
    m_cbbMode->setItemText(1, L("lang_Map_ModeRaw"));
    m_cbbParity->setItemText(0, L("lang_Map_ParityNone"));
    m_cbbParity->setItemText(1, L("lang_Map_ParityEven"));
    m_btnAdd->setText(L("lang_Map_btnAdd"));
    m_btnRemove->setText(L("lang_Map_btnRemove"));
    m_chkRestore->setText(L("lang_Map_chkRestore"));
    m_lvMappings->setHeaderLabels({L("lang_Map_colLink"), L("lang_Map_colDevice"),
                                   L("lang_Map_colState"), L("lang_Map_colToDevice"),
                                   L("lang_Map_colFromDevice")});
    // A chosen device's label is left as SetCandidate wrote it; only the placeholder is
    // translated.
    if (!m_known)
        m_lblDevice->setText(L("lang_Map_NoDevice"));
    // Redraws the table so state texts appear in the current language.
    RefreshList();
}

void TFrm_Mapping::SetCandidate(bool known, const QString &device, const QString &shortName,
                                const MapTarget &target) {
    m_known = known;
    m_device = device;
    m_target = target;
    // Add is enabled only when a device is known and links are supported; a target with a problem
    // still enables it, so btn_MapAddClick checks again.
    m_btnAdd->setEnabled(known && PtyLinkSupported());
    if (!known) {
        m_lblDevice->setText(L("lang_Map_NoDevice"));
        return;
    }
    m_lblDevice->setText(QStringLiteral("%1 (%2:%3)").arg(device, target.host).arg(target.port));
    // Each call replaces whatever the user typed with <link folder>/ttyN6-<shortName>, e.g. short
    // name A1 gives .../n6config/ttyN6-A1.
    m_edtLink->setText(QDir(DefaultLinkFolder()).filePath(QStringLiteral("ttyN6-") + shortName));
    m_cbbMode->setCurrentIndex(target.rfc2217 ? 0 : 1);
    m_cbbParity->setCurrentIndex(target.parity == ComPort::ParityEven ? 1 : 0);
    // At most one warning is logged; lack of support takes precedence over the target's problems.
    if (!PtyLinkSupported())
        Log(L("lang_Map_NotSupported"), true);
    else if (target.problem == MapTarget::Problem::NotTcpServer)
        Log(L("lang_Map_NotTcpServer").arg(target.workMode), true);
    else if (target.problem == MapTarget::Problem::NoLocalPort)
        Log(L("lang_Map_NoLocalPort"), true);
}

bool TFrm_Mapping::RestoreAtStart() const {
    return m_chkRestore->isChecked();
}

void TFrm_Mapping::SetRestoreAtStart(bool on) {
    m_chkRestore->setChecked(on);
}

// Failed entries are logged by StartEntry and not counted; each success also rewrites the saved
// list.
int TFrm_Mapping::Restore(const QList<MapEntry> &entries) {
    int started = 0;
    for (const MapEntry &entry : entries)
        started += StartEntry(entry) ? 1 : 0;
    return started;
}

bool TFrm_Mapping::StartEntry(const MapEntry &entry) {
    // Makes the link's folder when missing; a failure here is not checked.
    QDir().mkpath(QFileInfo(entry.options.link).absolutePath());
    QString why;
    // On a failed add, `why` carries the reason that is inserted into the log text.
    switch (m_list.Add(entry, why)) {
    case TMappingList::AddResult::Started:
        if (!entry.options.rfc2217)
            Log(entry.options.link + QStringLiteral(": ") + L("lang_Map_RawNotice"));
        // Saving after every successful start keeps the file matching the running list.
        SaveList();
        return true;
    case TMappingList::AddResult::LinkInUse:
        Log(L("lang_Map_LinkInUse").arg(why), true);
        return false;
    case TMappingList::AddResult::Failed:
        Log(L("lang_Map_Failed").arg(why), true);
        return false;
    }
    // Reached only for a value outside the listed results.
    return false;
}

void TFrm_Mapping::btn_MapAddClick() {
    if (!m_known) {
        Log(L("lang_Map_NoDevice"), true);
        return;
    }
    if (m_target.problem == MapTarget::Problem::NotTcpServer) {
        Log(L("lang_Map_NotTcpServer").arg(m_target.workMode), true);
        return;
    }
    if (m_target.problem == MapTarget::Problem::NoLocalPort) {
        Log(L("lang_Map_NoLocalPort"), true);
        return;
    }
    // Surrounding spaces are dropped before the empty check, so a name of only blanks counts as
    // empty.
    const QString link = m_edtLink->text().trimmed();
    if (link.isEmpty()) {
        Log(L("lang_Map_NoLink"), true);
        m_edtLink->setFocus();
        return;
    }
    MapEntry entry;
    entry.device = m_device;
    // Turns backslashes into slashes and removes "." and ".." parts, e.g. "a\\b\\..\\c" becomes
    // "a/c".
    entry.options.link = QDir::cleanPath(QDir::fromNativeSeparators(link));
    entry.options.host = m_target.host;
    entry.options.port = m_target.port;
    entry.options.rfc2217 = m_cbbMode->currentIndex() == 0;
    entry.options.dataBits = m_target.dataBits;
    entry.options.baud = m_target.baud;
    entry.options.parity =
        m_cbbParity->currentIndex() == 1 ? ComPort::ParityEven : ComPort::ParityNone;
    // The result is not needed here: StartEntry has already logged the outcome.
    StartEntry(entry);
}

void TFrm_Mapping::btn_MapRemoveClick() {
    QTreeWidgetItem *item = m_lvMappings->currentItem();
    if (!item)
        return;
    // Row i always shows entry i, because RefreshList builds rows in list order.
    const int index = m_lvMappings->indexOfTopLevelItem(item);
    // The link is read before Remove, since the entry is gone afterwards.
    const QString link = m_list.Entry(index).options.link;
    m_list.Remove(index);
    Log(link + QStringLiteral(": ") + L("lang_Map_EvStopped"));
    SaveList();
}

void TFrm_Mapping::SaveList() {
    QString error;
    // A failed write is only logged; the running mappings stay as they are.
    if (!WriteMappings(m_settingsPath, m_list.Entries(), &error))
        Log(error, true);
}

void TFrm_Mapping::RefreshList() {
    const int count = m_list.Count();
    // Rows are trimmed or appended to match the count instead of rebuilt, so existing items and
    // the selection survive each redraw.
    while (m_lvMappings->topLevelItemCount() > count)
        delete m_lvMappings->takeTopLevelItem(m_lvMappings->topLevelItemCount() - 1);
    while (m_lvMappings->topLevelItemCount() < count)
        m_lvMappings->addTopLevelItem(new QTreeWidgetItem);
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *item = m_lvMappings->topLevelItem(i);
        const MapEntry &entry = m_list.Entry(i);
        const TComBridge &bridge = m_list.Bridge(i);
        const QStringList columns = {entry.options.link, entry.device, StateText(bridge.GetState()),
                                     QString::number(bridge.BytesToDevice()),
                                     QString::number(bridge.BytesFromDevice())};
        // Only changed cells are written, so unchanged text is not set again on every tick.
        for (int c = 0; c < columns.size(); ++c)
            if (item->text(c) != columns.at(c))
                item->setText(c, columns.at(c));
    }
}

QString TFrm_Mapping::StateText(TComBridge::State state) const {
    switch (state) {
    // A bridge that has not begun is shown as connecting.
    case TComBridge::State::Idle:
    case TComBridge::State::Connecting:
        return L("lang_Map_StateConnecting");
    case TComBridge::State::Connected:
        return L("lang_Map_StateConnected");
    case TComBridge::State::Down:
        return L("lang_Map_StateDown");
    case TComBridge::State::Failed:
        return L("lang_Map_StateFailed");
    case TComBridge::State::Stopped:
        return L("lang_Map_StateStopped");
    }
    // An unknown state gives an empty cell.
    return {};
}

QString TFrm_Mapping::EventText(const BridgeEvent &e) const {
    switch (e.kind) {
    case BridgeEvent::Ready:
        // Two-argument texts fill %1 from text and %2 from other.
        return L("lang_Map_EvReady").arg(e.text, e.other);
    case BridgeEvent::Connecting:
        return L("lang_Map_EvConnecting").arg(e.text);
    case BridgeEvent::Connected:
        return L("lang_Map_EvConnected").arg(e.text);
    case BridgeEvent::Reconnected:
        return L("lang_Map_EvReconnected").arg(e.text);
    case BridgeEvent::LinkDown:
        return L("lang_Map_EvLinkDown").arg(e.text, e.other);
    case BridgeEvent::SettingsSent:
        return L("lang_Map_EvSettingsSent").arg(e.text);
    case BridgeEvent::SettingsConfirmed:
        return L("lang_Map_EvSettingsConfirmed").arg(e.text);
    case BridgeEvent::SettingsDiffer:
        return L("lang_Map_EvSettingsDiffer").arg(e.text, e.other);
    case BridgeEvent::SettingsUnanswered:
        return L("lang_Map_EvSettingsUnanswered").arg(e.text);
    case BridgeEvent::OptionRefused:
        return L("lang_Map_EvOptionRefused");
    case BridgeEvent::NotFollowed:
        return L("lang_Map_EvNotFollowed").arg(e.text);
    case BridgeEvent::ModemState:
        return L("lang_Map_EvModemState").arg(e.text);
    case BridgeEvent::Failed:
        return L("lang_Map_EvFailed").arg(e.text);
    case BridgeEvent::Stopped:
        return L("lang_Map_EvStopped");
    }
    // An unknown event kind gives an empty message after the link name.
    return {};
}

void TFrm_Mapping::Log(const QString &text, bool error) {
    // Each line is prefixed with the local time, e.g. "14:03:27 ".
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss "));
    // The time and text are HTML-escaped after being joined, so paths or device replies containing
    // < or & appear literally; errors are dark red and other lines black.
    m_mmoLog->appendHtml(QStringLiteral("<span style=\"color:%1\">%2</span>")
                             .arg(error ? QStringLiteral("#c00000") : QStringLiteral("#000000"),
                                  (time + text).toHtmlEscaped()));
}
