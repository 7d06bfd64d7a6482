#include "HintSwitch.h"

#include "PageFileController.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

HintSwitch::HintSwitch(QObject *parent)
    : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool HintSwitch::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // The file value of a control marked by a comparison shows whether hints are on or not.
    if (!m_on && !(widget && widget->property(FileMarkProperty).isValid()))
        return true;
    // A hint stays up long enough to be read in full (the default hides it after seconds).
    if (!widget || widget->toolTip().isEmpty())
        return QObject::eventFilter(watched, event);
    const auto *help = static_cast<QHelpEvent *>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), HintDurationMs);
    return true;
}
