/*
 * Binds the Z1 page's controls to Z1Values. Flags go to eight check boxes bit by bit, values are
 * shown through the PanelFields helpers, and collection passes each typed field through a
 * PageCollector. Showing sets the greying twice, first enabling the destination fields and then
 * applying the work mode that ended up selected.
 */
#include "PanelZ1.h"

#include "PanelFields.h"
#include "ui_PageZ1.h"

#include <Unit_ProFun.h>

Z1FlagBoxes Z1FlagBoxesOf(Ui::PageZ1 &p) {
    return {p.chk_ConnSendId, p.chk_DataWithId, p.chk_RS485, p.chk_RS422,
            p.chk_Reset,      p.chk_Link,       p.chk_Index, p.chk_RFC2217};
}

void ShowZ1Flags(quint8 flags, const Z1FlagBoxes &boxes) {
    // Box i shows bit i; example: flags 0x05 check ConnSendId and RS485.
    for (int i = 0; i < 8; ++i)
        boxes[i]->setChecked(flags & (1 << i));
}

quint8 GatherZ1Flags(const Z1FlagBoxes &boxes) {
    quint8 flags = 0;
    for (int i = 0; i < 8; ++i)
        if (boxes[i]->isChecked())
            flags |= quint8(1 << i);
    return flags;
}

void ApplyWorkModeZ1(Ui::PageZ1 &p, int index) {
    // Any index below 2 enables the destination fields, so -1 counts with the client modes.
    const bool client = index < 2; // UDP Mode, TCP Client, or nothing selected
    for (QWidget *w : {static_cast<QWidget *>(p.edt_DeIP), static_cast<QWidget *>(p.edt_DePort),
                       static_cast<QWidget *>(p.lbl_DeIP), static_cast<QWidget *>(p.lbl_DePort)})
        w->setEnabled(client);
}

void ShowZ1Values(Ui::PageZ1 &p, const Z1Values &v) {
    ShowZ1Flags(v.Flags, Z1FlagBoxesOf(p));
    // The destination fields are enabled while they are filled; the last call greys them by the
    // mode that was selected.
    ApplyWorkModeZ1(p, 0);
    SelectIndex(p.cbb_ModuleWork, v.WorkMode);
    ShowFieldText(p.edt_ModuleIP, v.ModuleIP);
    ShowFieldText(p.edt_Mask, v.Mask);
    ShowFieldText(p.edt_Gateway, v.Gateway);
    ShowBaudRate(p.cbb_BaudRate, v.BaudRate);
    SelectIndex(p.cbb_P, v.Parity);
    SelectIndex(p.cbb_D, v.DataBits);
    SelectIndex(p.cbb_S, v.StopBits);
    ShowFieldValue(p.edt_ModulePort, QString::number(v.ModulePort));
    ShowFieldText(p.edt_DeIP, v.DeIP);
    ShowFieldValue(p.edt_DePort, QString::number(v.DePort));
    ShowFieldValue(p.edt_ID, QString::number(v.ID));
    // Uses the list's current index rather than v.WorkMode, so a mode above 3 that left no
    // selection (-1) keeps the fields enabled.
    ApplyWorkModeZ1(p, p.cbb_ModuleWork->currentIndex());
}

void ShowZ1Image(Ui::PageZ1 &p, const QByteArray &block) {
    ShowZ1Values(p, DecodeZ1Image(block));
}

Z1Values CollectZ1(Ui::PageZ1 &p, PageCollector &c) {
    // The edit itself gets "0", so the number parser sees text and the page shows the value that
    // is sent.
    if (p.edt_ID->text().isEmpty())
        p.edt_ID->setText(QStringLiteral("0"));
    Z1Values v;
    v.DeIP = c.Text(p.edt_DeIP, p.lbl_DeIP, FieldId::Z1DeIP);
    v.DePort = c.Number(p.edt_DePort, p.lbl_DePort, FieldId::Z1DePort);
    v.ModuleIP = c.Text(p.edt_ModuleIP, p.lbl_ModuleIP, FieldId::Z1ModuleIP);
    v.ModulePort = c.Number(p.edt_ModulePort, p.lbl_ModulePort, FieldId::Z1ModulePort);
    v.Gateway = c.Text(p.edt_Gateway, p.lbl_Gateway, FieldId::Z1Gateway);
    v.WorkMode = p.cbb_ModuleWork->currentIndex();
    v.BaudRate = c.Number(p.cbb_BaudRate, p.lbl_BaudRate, FieldId::Z1BaudRate);
    v.Parity = p.cbb_P->currentIndex();
    v.DataBits = p.cbb_D->currentIndex();
    v.StopBits = p.cbb_S->currentIndex();
    v.ID = c.Number(p.edt_ID, p.lbl_ID, FieldId::Z1ID);
    // Flags come from the boxes without any rule, so they never fail the collection.
    v.Flags = GatherZ1Flags(Z1FlagBoxesOf(p));
    v.Mask = c.Text(p.edt_Mask, p.lbl_Mask, FieldId::Z1Mask);
    return v;
}
