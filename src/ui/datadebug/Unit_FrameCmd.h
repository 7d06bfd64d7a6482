#pragma once
// TFrameCmd: one command row of the data debug window (492 x 25):
//
//   [chkChoose] [btnExplanation: name] [edtCmd: command text] [btnSend] [chkHex] [edtDelay]
//
// The name button is 100 pixels wide, or as wide as the window asks for its default name in
// both languages (FitNameWidth); a longer name is cut with "…" and whole in the tool tip.
//
// The row holds a TCmdRow's values in its controls: Row() reads them, SetRow() shows them.
// Right-clicking the name renames the row; switching the hex box (by mouse or keyboard) writes
// the command the other way (CmdHexText.h); the delay box takes digits only and empties itself
// when its text is not a delay of 0..65535 ms. The send button asks the window to send the row.

#include <CmdListFile.h>

#include <QFrame>

#include <memory>

namespace Ui {
class TFrameCmd;
}
class QCheckBox;
class QLineEdit;
class QPushButton;

class TFrameCmd : public QFrame {
    Q_OBJECT
public:
    // Row `index` (0..49): named "C<index>", with `index` as the "tag" of the row, its send
    // button and its command box.
    explicit TFrameCmd(int index, QWidget *parent = nullptr);
    ~TFrameCmd() override;

    int Index() const { return m_index; }
    TCmdRow Row() const;
    // Shows the values as they are (a loaded delay is not filtered).
    void SetRow(const TCmdRow &row);
    QString Name() const { return m_name; }
    void SetName(const QString &name);
    void SetSendCaption(const QString &text);
    // The names screen readers give the row's boxes, in the current language.
    void ApplyAccessibleNames();
    // Widens the name button (never below its 100 pixels) until each of these names fits
    // uncut in the row's font.
    void FitNameWidth(const QStringList &names);
    void SetChosen(bool chosen);
    // Switches the hex box and writes the command the other way when the state changes.
    void SetHexConverting(bool hex);

    QCheckBox *ChooseBox() const;
    QCheckBox *HexBox() const;
    QLineEdit *CommandBox() const;
    QLineEdit *DelayBox() const;
    QPushButton *SendButton() const;
    QPushButton *NameButton() const;

protected:
    void changeEvent(QEvent *event) override;

signals:
    // The send button was pressed: the window sends row `index` now.
    void OnSendClicked(int index);

private:
    void ShowName();
    void btnExplanationContextPopup();
    void chkHexClick(bool checked);
    void edtDelayEdited(const QString &text);

    std::unique_ptr<Ui::TFrameCmd> ui;
    const int m_index;
    QString m_name; // the name as the user gave it (the caption shows "&" as itself)
};
