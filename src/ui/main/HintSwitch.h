#pragma once
// HintSwitch: the application-wide switch of the field hints ("Real-time Help"). Installed on
// the application, it swallows tool tip events while the hints are off and shows them for
// HintDurationMs while on.

#include <QObject>

class HintSwitch : public QObject {
    Q_OBJECT
public:
    // How long a hint stays up: 10 minutes.
    static constexpr int HintDurationMs = 600000;

    explicit HintSwitch(QObject *parent = nullptr);
    void SetOn(bool on) { m_on = on; }
    bool IsOn() const { return m_on; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_on = true;
};
