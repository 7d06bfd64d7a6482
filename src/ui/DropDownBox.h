#pragma once
// TDropDownBox: a combo box that reports when its list is about to drop down (a window fills
// lists such as the serial ports or the local addresses then, so they are current each time
// they open) and when it closed up again.

#include <QComboBox>

class TDropDownBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override {
        emit OnDropDown();
        m_dropped = true;
        QComboBox::showPopup();
    }
    // Also called whenever the box is hidden (closing the window): only a list that dropped
    // down closes up.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (m_dropped) {
            m_dropped = false;
            emit OnCloseUp();
        }
    }

signals:
    void OnDropDown();
    void OnCloseUp();

private:
    bool m_dropped = false;
};
