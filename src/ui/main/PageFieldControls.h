#pragma once
// Which controls of a parameter page show each field of the device field table (DeviceFields.h,
// "section.Key"): where a comparison with a settings file marks a field that differs. A field
// that the page does not show (one that travels back to the device as read) has none.

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

enum class PageKind { Z1, Z2, Z3 };

// The objectNames of the controls of `page` that show `fullName`; empty when the page has none.
QStringList PageFieldControlNames(PageKind page, const QString &fullName);

// The same controls found under `pageRoot` (the page's widget).
QList<QWidget *> PageFieldControls(QWidget *pageRoot, PageKind page, const QString &fullName);

// Every field the table names for `page`, in table order.
QStringList PageFieldsWithControls(PageKind page);
