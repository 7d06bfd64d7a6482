#pragma once
// The mappings a window keeps running: one bridge (ComBridge.h) per local serial device, with
// the device it stands for. The window shows the list and its counts; the settings file keeps
// the entries so that they can be started again at the next start.

#include "ComBridge.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// What a mapping is made of (and what is kept of it between runs).
struct MapEntry {
    QString device; // how the user knows the device: "192.168.0.7 [ Mac : 02 4E ... ]"
    ComBridgeOptions options;
};

class TMappingList : public QObject {
    Q_OBJECT
public:
    explicit TMappingList(QObject *parent = nullptr);
    ~TMappingList() override;

    enum class AddResult { Started, LinkInUse, Failed };
    // Starts a mapping. LinkInUse: another mapping of this list has that link name; Failed:
    // the local device could not be made (`why` says what the system said).
    AddResult Add(const MapEntry &entry, QString &why);
    // Stops the mapping at `index` (its link is removed) and drops it.
    void Remove(int index);
    void RemoveAll();

    int Count() const { return int(m_items.size()); }
    const MapEntry &Entry(int index) const { return m_items.at(size_t(index)).entry; }
    const TComBridge &Bridge(int index) const { return *m_items.at(size_t(index)).bridge; }
    QList<MapEntry> Entries() const;

signals:
    // Something happened on the mapping at `index` (as it is when the signal comes).
    void OnEvent(int index, const BridgeEvent &event);
    // The list changed: an entry was added or removed, or a state changed.
    void OnListChanged();

private:
    struct Item {
        MapEntry entry;
        std::unique_ptr<TComBridge> bridge;
    };
    int IndexOf(const TComBridge *bridge) const;
    std::vector<Item> m_items;
};
