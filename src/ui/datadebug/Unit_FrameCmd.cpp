// TFrameCmd: one command row of the data debug window.
#include "Unit_FrameCmd.h"

#include "ui_Unit_FrameCmd.h"

#include "DigitKeyFilter.h"

#include <CmdHexText.h>
#include <Unit_AppLang.h>

#include <QEvent>
#include <QInputDialog>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// The name button's width from the row's design.
constexpr int NameButtonWidth = 100;

} // namespace

// Builds the row's widgets first (setupUi), then names it "C<index>" and shows the number 1-based,
// so row 0 is "C0" with "1" in its number label.
TFrameCmd::TFrameCmd(int index, QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::TFrameCmd)
    , m_index(index) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("C%1").arg(index));
    // The frame, its send button and its command box each carry the row index as the "tag"
    // property.
    for (QObject *tagged : {static_cast<QObject *>(this), static_cast<QObject *>(ui->btnSend),
                            static_cast<QObject *>(ui->edtCmd)})
        tagged->setProperty("tag", index);
    ui->lblNo->setText(QString::number(index + 1));
    // The digit filter is parented to the row, so it lives and dies with it.
    ui->edtDelay->installEventFilter(new TDigitKeyFilter(this));
    ApplyAccessibleNames();

    // The lambda captures m_index, so the signal names this row whichever way the button was
    // clicked.
    connect(ui->btnSend, &QPushButton::clicked, this, [this] { emit OnSendClicked(m_index); });
    connect(ui->btnExplanation, &QWidget::customContextMenuRequested, this,
            &TFrameCmd::btnExplanationContextPopup);
    // clicked comes from the mouse and from the keyboard (Space) alike, never from SetRow.
    connect(ui->chkHex, &QCheckBox::clicked, this, &TFrameCmd::chkHexClick);
    // textEdited fires only for user typing or pasting, not for setText, which is why a delay
    // loaded through SetRow is left unfiltered.
    connect(ui->edtDelay, &QLineEdit::textEdited, this, &TFrameCmd::edtDelayEdited);
}

TFrameCmd::~TFrameCmd() = default;

void TFrameCmd::ApplyAccessibleNames() {
    ui->chkChoose->setAccessibleName(LangText(QStringLiteral("lang_FrameCmd_accChoose")));
    ui->edtCmd->setAccessibleName(LangText(QStringLiteral("lang_FrameCmd_accCommand")));
    ui->chkHex->setAccessibleName(LangText(QStringLiteral("lang_FrameCmd_accHex")));
    ui->edtDelay->setAccessibleName(LangText(QStringLiteral("lang_FrameCmd_accDelay")));
}

// The name comes from m_name, not from the button caption, because the caption may be cut with "…"
// and has its "&" doubled.
TCmdRow TFrameCmd::Row() const {
    TCmdRow row;
    row.choose = ui->chkChoose->isChecked();
    row.name = m_name;
    row.command = ui->edtCmd->text();
    row.hex = ui->chkHex->isChecked();
    row.delay = ui->edtDelay->text();
    return row;
}

// setChecked on the hex box does not emit clicked, so a loaded command is shown as stored and is
// not converted.
void TFrameCmd::SetRow(const TCmdRow &row) {
    ui->chkChoose->setChecked(row.choose);
    SetName(row.name);
    ui->edtCmd->setText(row.command);
    ui->chkHex->setChecked(row.hex);
    ui->edtDelay->setText(row.delay);
}

void TFrameCmd::SetName(const QString &name) {
    m_name = name;
    ShowName();
}

// The caption is the name, cut with "…" where the 100-pixel button is too narrow for it (the
// whole name is in the tool tip); a caption's "&" would mark a shortcut key, so it is doubled.
void TFrameCmd::ShowName() {
    QPushButton *button = ui->btnExplanation;
    QStyleOptionButton option;
    option.initFrom(button);
    // The room is measured for the button's maximum width (fixed by FitNameWidth) and its hinted
    // height, independent of the button's current geometry.
    option.rect = QRect(0, 0, button->maximumWidth(), button->sizeHint().height());
    // Only the style's contents rectangle, inside the frame and margins, is counted as space for
    // text.
    const int room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    const QString shown = button->fontMetrics().elidedText(m_name, Qt::ElideRight, room);
    button->setText(QString(shown).replace(QLatin1Char('&'), QLatin1String("&&")));
    button->setToolTip(m_name);
}

// Starts from the 100-pixel design width and takes the widest button the style needs for any of
// the names; for names needing 88 and 130 pixels the result is 130.
void TFrameCmd::FitNameWidth(const QStringList &names) {
    QPushButton *button = ui->btnExplanation;
    QStyleOptionButton option;
    option.initFrom(button);
    int width = NameButtonWidth;
    for (const QString &name : names) {
        option.text = name;
        // Measured with mnemonic handling, as a button caption is drawn.
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, name);
        width = std::max(width, button->style()
                                    ->sizeFromContents(QStyle::CT_PushButton, &option, text, button)
                                    .width());
    }
    // Nothing to redo when the width is unchanged.
    if (width == button->maximumWidth())
        return;
    // setFixedWidth sets both minimum and maximum, so ShowName now measures against the new width.
    button->setFixedWidth(width);
    ShowName();
}

void TFrameCmd::changeEvent(QEvent *event) {
    // A new font or style changes text metrics, so the caption is cut again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        ShowName();
    QFrame::changeEvent(event);
}

void TFrameCmd::SetSendCaption(const QString &text) {
    ui->btnSend->setText(text);
}

void TFrameCmd::SetChosen(bool chosen) {
    ui->chkChoose->setChecked(chosen);
}

void TFrameCmd::SetHexConverting(bool hex) {
    // The early return keeps the command from being converted twice in the same direction;
    // chkHexClick is called directly because setChecked emits no clicked.
    if (ui->chkHex->isChecked() == hex)
        return;
    ui->chkHex->setChecked(hex);
    chkHexClick(hex);
}

void TFrameCmd::chkHexClick(bool checked) {
    const QString text = ui->edtCmd->text();
    // Rewrites whatever is in the box into the other form, so the hex state and the text stay
    // paired.
    ui->edtCmd->setText(checked ? CmdTextToHex(text) : CmdTextFromHex(text));
}

// A delay is 0..65535 ms; anything else typed or pasted empties the box.
void TFrameCmd::edtDelayEdited(const QString &text) {
    // Valid means at most five digits and a value no greater than MaxCmdDelayMs: "65536" passes
    // the digit test but is cleared by the range test, and "12a" is cleared at once. An empty box
    // counts as valid and stays empty.
    bool digits = text.size() <= 5;
    for (QChar c : text)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits || text.toInt() > MaxCmdDelayMs)
        ui->edtDelay->clear();
}

void TFrameCmd::btnExplanationContextPopup() {
    QInputDialog dlg(this);
    dlg.setObjectName(QStringLiteral("dlg_Input"));
    dlg.setWindowTitle(LangText(QStringLiteral("lang_Hint_FrameCmd_PopupTitle")));
    dlg.setLabelText(LangText(QStringLiteral("lang_Hint_FrameCmd_PopupText")));
    dlg.setTextValue(m_name);
    // Cancelling leaves the name unchanged.
    if (dlg.exec() != QDialog::Accepted)
        return;
    const QString name = dlg.textValue();
    // A name containing "&" is refused with a warning, and the row's name is then set to empty.
    if (name.contains(QLatin1Char('&'))) {
        QMessageBox box(QMessageBox::Warning, window()->windowTitle(),
                        QStringLiteral("不能包含'&'字符"), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("dlg_Message"));
        box.exec();
        SetName(QString());
        return;
    }
    SetName(name);
}

QCheckBox *TFrameCmd::ChooseBox() const {
    return ui->chkChoose;
}
QCheckBox *TFrameCmd::HexBox() const {
    return ui->chkHex;
}
QLineEdit *TFrameCmd::CommandBox() const {
    return ui->edtCmd;
}
QLineEdit *TFrameCmd::DelayBox() const {
    return ui->edtDelay;
}
QPushButton *TFrameCmd::SendButton() const {
    return ui->btnSend;
}
QPushButton *TFrameCmd::NameButton() const {
    return ui->btnExplanation;
}
