#pragma once
// TComPortBox: the serial port list of the serial tab. It reports when its list is about to
// drop down (the window refreshes the port names then, so the list is current each time it
// opens) and when it closed up again.

#include <QComboBox>

class TComPortBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override {
        emit DropDown();
        m_dropped = true;
        QComboBox::showPopup();
    }
    // Also called whenever the box is hidden (closing the window): only a list that dropped
    // down closes up.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (m_dropped) {
            m_dropped = false;
            emit CloseUp();
        }
    }

signals:
    void DropDown();
    void CloseUp();

private:
    bool m_dropped = false;
};
