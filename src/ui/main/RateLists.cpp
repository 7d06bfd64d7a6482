#include "RateLists.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QListView>
#include <QStandardItemModel>

namespace {

constexpr int SlotIndex = 0;
constexpr int FirstStandardIndex = 2;

// The standard item with the slot's text; -1 when the slot holds a rate of its own.
int StandardTwin(const QComboBox *list) {
    const QString text = list->itemText(SlotIndex);
    for (int i = FirstStandardIndex; i < list->count(); ++i)
        if (list->itemText(i) == text)
            return i;
    return -1;
}

void Update(QComboBox *list) {
    if (list->count() <= FirstStandardIndex)
        return;
    const int twin = StandardTwin(list);
    if (auto *view = qobject_cast<QListView *>(list->view()))
        view->setRowHidden(SlotIndex, twin >= 0);
    // Not selectable by the keys or the wheel either, while it is out of the list.
    if (auto *model = qobject_cast<QStandardItemModel *>(list->model())) {
        QStandardItem *slot = model->item(SlotIndex);
        if (slot && slot->isEnabled() != (twin < 0))
            slot->setEnabled(twin < 0);
    }
    if (twin >= 0 && list->currentIndex() == SlotIndex)
        list->setCurrentIndex(twin);
}

} // namespace

void KeepRateSlotDistinct(QComboBox *list) {
    QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list,
                     [list](const QModelIndex &topLeft) {
                         if (topLeft.row() == SlotIndex)
                             Update(list);
                     });
    QObject::connect(list, &QComboBox::currentIndexChanged, list, [list](int index) {
        if (index == SlotIndex)
            Update(list);
    });
    Update(list);
}
