#pragma once
// TDigitKeyFilter: the key filter of the data debug window's number boxes (port, destination
// port, interval, a row's delay). A typed character that is not a digit 0..9 is dropped; keys
// that type nothing (Backspace, Delete, the arrows) and control combinations (Ctrl+V, Ctrl+X,
// Ctrl+C, Ctrl+A, Ctrl+Z) pass. What a paste brings in is checked where the box's value is
// used.

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

class TDigitKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QString text = key->text();
            const bool control = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
            if (!control && text.size() == 1 && text.at(0).isPrint() &&
                !(text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
