/*
 * Keeps each mapping as its entry plus the bridge the item owns, and refuses a second entry whose
 * link names the same absolute path. Each bridge's events are passed on with the index the bridge
 * has at that moment. Removing a mapping stops its bridge and defers the bridge's deletion.
 * OnListChanged is sent on a successful add, on each removal and on every state change of any
 * bridge.
 */
#include "MappingList.h"

#include <QFileInfo>

TMappingList::TMappingList(QObject *parent)
    : QObject(parent) {}

TMappingList::~TMappingList() {
    // Disconnecting before the items are destroyed keeps anything a bridge sends on its way out
    // from reaching this list's lambdas.
    for (Item &item : m_items)
        item.bridge->disconnect(this);
    m_items.clear();
}

int TMappingList::IndexOf(const TComBridge *bridge) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].bridge.get() == bridge)
            return int(i);
    return -1;
}

TMappingList::AddResult TMappingList::Add(const MapEntry &entry, QString &why) {
    // Comparing absolute paths makes "ttyN6" and "./ttyN6" the same link.
    const QString link = QFileInfo(entry.options.link).absoluteFilePath();
    for (const Item &item : m_items) {
        if (QFileInfo(item.entry.options.link).absoluteFilePath() == link) {
            why = entry.options.link;
            return AddResult::LinkInUse;
        }
    }
    Item item;
    item.entry = entry;
    item.bridge = std::make_unique<TComBridge>(entry.options);
    TComBridge *bridge = item.bridge.get();
    m_items.push_back(std::move(item));
    // The index is looked up at each event rather than captured, because removing an earlier item
    // shifts every later one.
    connect(bridge, &TComBridge::OnEvent, this, [this, bridge](const BridgeEvent &e) {
        const int index = IndexOf(bridge);
        if (index >= 0)
            emit OnEvent(index, e);
    });
    connect(bridge, &TComBridge::OnStateChanged, this, [this] { emit OnListChanged(); });
    // The new item is still the last one, so pop_back drops exactly the bridge that failed; no
    // OnListChanged is sent because the list ends as it was.
    if (!bridge->Start()) {
        why = bridge->FailureText();
        bridge->disconnect(this);
        m_items.pop_back();
        return AddResult::Failed;
    }
    emit OnListChanged();
    return AddResult::Started;
}

void TMappingList::Remove(int index) {
    if (index < 0 || index >= Count())
        return;
    std::unique_ptr<TComBridge> bridge = std::move(m_items[size_t(index)].bridge);
    m_items.erase(m_items.begin() + index);
    bridge->disconnect(this);
    bridge->Stop();
    // It may be on the call stack (a slot of its own signal): it goes later.
    bridge.release()->deleteLater();
    emit OnListChanged();
}

void TMappingList::RemoveAll() {
    while (Count() > 0)
        Remove(Count() - 1);
}

QList<MapEntry> TMappingList::Entries() const {
    QList<MapEntry> out;
    for (const Item &item : m_items)
        out << item.entry;
    return out;
}
