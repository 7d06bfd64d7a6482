/*
 * Binds the Z2 page to the base, port, cloud, heartbeat and registration, httpd and Modbus values:
 * show routines fill controls and set which groups are visible, and collect routines gather them
 * through a PageCollector. The shared base and port fields go through PanelNetFields with this
 * page's controls, and Z2 adds its own around them. Visibility follows the heartbeat list and the
 * registration type list, whose change routines the show routines call so the page matches the
 * values shown. Some texts are checked only when written or in use; otherwise they are returned as
 * typed.
 */
#include "PanelZ2.h"

#include "PanelFields.h"
#include "PanelNetFields.h"
#include "ui_PageZ2.h"

#include <FieldRules.h>
#include <GbkText.h>
#include <Unit_ProFun.h>
#include <WriteSequence.h>

namespace {

void SetVisible(std::initializer_list<QWidget *> widgets, bool visible) {
    for (QWidget *w : widgets)
        w->setVisible(visible);
}

// A number edit that the page writes as `fallback` when its text is no number; a number must
// still fit its field.
qint32 NumberOr(PageCollector &c, QLineEdit *edit, const QLabel *label, FieldId field,
                qint32 fallback) {
    // Example: an empty short-time edit gives the fallback 3 with no error, while a parsed number
    // still goes to the collector and is refused there when it breaks its rule.
    qint64 value = 0;
    if (!ParseFieldNumber(FieldText(edit), value))
        return fallback;
    return c.Number(edit, label, field);
}

// Aggregate initialisation pairs by position, so this list must follow NetBaseFields' member order
// exactly.
NetBaseFields BaseFields(Ui::PageZ2 &p) {
    return {
        p.cbb_AddrType,       p.edt_LocationURLPort, p.lbl_LocationURLPort, p.edt_HTTPServerPort,
        p.lbl_HTTPServerPort, p.edt_StaticIP,        p.lbl_StaticIP,        p.edt_GatewayIP,
        p.lbl_GatewayIP,      p.edt_SubnetMask,      p.lbl_SubnetMask,      p.edt_ModName,
        p.lbl_ModName,        p.edt_username,        p.lbl_username,        p.edt_password,
        p.lbl_password,       p.edt_UserMAC,         p.lbl_UserMAC};
}

// Positional too, in NetPortFields order.
NetPortFields PortFields(Ui::PageZ2 &p) {
    return {p.cbb_BaudRate0,   p.lbl_BaudRate0,    p.cbb_D0,         p.cbb_P0,
            p.cbb_S0,          p.cbb_FlowControl0, p.edt_LocalPort0, p.lbl_LocalPort0,
            p.edt_RemotePort0, p.lbl_RemotePort0,  p.edt_RemoteIP0,  p.lbl_RemoteIP0,
            p.cbb_ModbusTCP0,  p.chk_RFC22170,     p.cbb_WorkMode0,  p.edt_UARTLength0,
            p.lbl_UARTLength0, p.cbb_TCPSvrCount0, p.cbb_TCPStyle0};
}

} // namespace

ExtFlagBoxes ExtFlagBoxesZ2(Ui::PageZ2 &p) {
    return {p.rzchckbx_Reset, p.rzchckbx_Link, p.rzchckbx_Index, p.rzchckbx_RFC2217};
}

void ShowExtFlags(quint8 flags, const ExtFlagBoxes &boxes) {
    // The four boxes hold the high nibble: box i is bit 4 + i. Example: flags 0x30 check Reset and
    // Link; the low four bits are neither shown nor gathered.
    for (int i = 0; i < 4; ++i)
        boxes[i]->setChecked(flags & (0x10 << i));
}

quint8 GatherExtFlags(const ExtFlagBoxes &boxes) {
    quint8 flags = 0;
    for (int i = 0; i < 4; ++i)
        if (boxes[i]->isChecked())
            flags |= quint8(0x10 << i);
    return flags;
}

void ShowBaseZ2(Ui::PageZ2 &p, const TBaseParam &b) {
    SelectIndex(p.cbbHeartTp, b.HeartTarget);
    SelectIndex(p.cbbRegSnd, b.RegSendMode);
    ShowNetBase(BaseFields(p), b);
    // Only the low byte of ExtFlags reaches the boxes.
    ShowExtFlags(quint8(b.ExtFlags), ExtFlagBoxesZ2(p));
    ShowFieldText(p.edtDns, b.DNS);
    ShowFieldValue(p.LabeledEditShortTime, QString::number(b.ShortTime));
    p.RzCheckBoxShortEnable->setChecked(b.ShortConn);
    p.RzCheckBox2->setChecked(b.ClearCache);
}

void ShowPortZ2(Ui::PageZ2 &p, const TPortParam &port) {
    // Enabled again before filling, whatever state an earlier routine left them in.
    for (QWidget *w :
         {static_cast<QWidget *>(p.cbb_TCPStyle0), static_cast<QWidget *>(p.cbb_ModbusTCP0),
          static_cast<QWidget *>(p.edt_RemoteIP0), static_cast<QWidget *>(p.cbb_TCPSvrCount0)})
        w->setEnabled(true);
    p.RzComboBox2->setCurrentIndex(RegistrationType(port));
    // The visibility for the selected registration type is applied right after selecting it,
    // before the port values are shown.
    RzComboBox2Change(p);
    p.RzCheckBox1->setChecked(port.KickOld);
    ShowNetPort(PortFields(p), port);
    // UART length, connection count and server style are not shown by ShowNetPort; Z2 shows them
    // after it.
    ShowFieldValue(p.edt_UARTLength0, QString::number(port.UARTLength));
    SelectIndex(p.cbbGetPost, port.HttpdMethod);
    // Count and style are stored as item + 1; example: a count of 2 selects item 1, and a count of
    // 0 clears the list.
    SelectIndex(p.cbb_TCPSvrCount0, port.TCPSvrCount - 1);
    ShowFieldValue(p.LabeledEdit1, QString::number(port.ResetTime));
    SelectIndex(p.cbb_TCPStyle0, port.TCPStyle - 1);
}

void ShowCloudZ2(Ui::PageZ2 &p, const TCloudParam &cloud) {
    ShowFieldText(p.edtDid, cloud.DeviceID);
    ShowFieldText(p.edtCompass, cloud.CommPassword);
}

void ShowHeartRegZ2(Ui::PageZ2 &p, const HeartRegValues &v) {
    p.rzchckbxHeartDtHex->setChecked(v.HeartHex);
    p.rzchckbxRegDtHex->setChecked(v.RegHex);
    p.rzchckbxComSetEnable->setChecked(v.UartSetParam);
    p.rzchckbxRegDataWith->setChecked(v.DataWith);
    p.rzchckbxRegConnTo->setChecked(v.ConnectWith);
    p.RzCheckBox3->setChecked(v.RemoveHttpdHead);
    // The net heartbeat wins when both flags are set: item 2, else item 1 for the UART heartbeat,
    // else item 0.
    p.RzComboBox1->setCurrentIndex(v.NetHeart ? 2 : v.UartHeart ? 1 : 0);
    RzComboBox1Change(p);
    ShowFieldValue(p.edtHeartTm, QString::number(v.HeartTime));
    // The decoder gives hex digits for a hex field and the field's bytes otherwise.
    ShowFieldValue(p.edtHeartDt,
                   v.HeartHex ? QString::fromLatin1(v.HeartData) : GbkToUnicode(v.HeartData));
    // The registration data follows the same rule under its own hex box.
    ShowFieldValue(p.edtRegDt, v.RegHex ? QString::fromLatin1(v.RegData) : GbkToUnicode(v.RegData));
}

void ShowHttpdZ2(Ui::PageZ2 &p, const QByteArray &url, const QByteArray &header) {
    ShowFieldText(p.LabeledEdit2, url);
    QString text = GbkToUnicode(header);
    // The header is edited with plain line breaks and stored with CRLF; HttpdHeaderZ2 turns them
    // back.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    p.RzRichEdit1->setPlainText(text);
}

void ShowModbusZ2(Ui::PageZ2 &p, const TModbusParam &modbus, int length) {
    p.rzgrpbxModbus->show();
    // The Modbus image length decides what shows: the short image has only the TCP box, the long
    // one also polling and its wait time, and another length shows the group with its controls as
    // they were.
    if (length == ModbusImageShort) {
        p.rzchckbxmodbustcp->show();
        p.rzchckbxmodbustcp->setChecked(modbus.ModbusTCP == 1);
    } else if (length == ModbusImageLong) {
        SetVisible({p.rzchckbxmodbustcp, p.rzchckbxmodbuspool, p.lblhearttime, p.edtwaittime},
                   true);
        p.rzchckbxmodbustcp->setChecked(modbus.ModbusTCP == 1);
        p.rzchckbxmodbuspool->setChecked(modbus.PollEnable == 1);
        ShowFieldText(p.edtwaittime, modbus.PollTime);
    }
}

void RzComboBox1Change(Ui::PageZ2 &p) {
    const int item = p.RzComboBox1->currentIndex();
    // Items outside 0..2, including -1, leave visibility unchanged.
    if (item < 0 || item > 2)
        return;
    SetVisible({p.lblHeartTm, p.edtHeartTm, p.lblHeartDt, p.edtHeartDt, p.rzchckbxHeartDtHex},
               item != 0);
}

void RzComboBox2Change(Ui::PageZ2 &p) {
    const int item = p.RzComboBox2->currentIndex();
    if (item < 0 || item > 3)
        return;
    // Cloud shows the ID and password, MAC or user shows the send options, and user alone shows
    // the registration data.
    SetVisible({p.lblDid, p.lblCompass, p.edtDid, p.edtCompass}, item == RegTypeCloud);
    SetVisible({p.lblRegSnd, p.rzchckbxRegDataWith, p.rzchckbxRegConnTo},
               item == RegTypeMac || item == RegTypeUser);
    SetVisible({p.edtRegDt, p.lblRegTp, p.rzchckbxRegDtHex}, item == RegTypeUser);
    // The groups of the scroll box stack from the top again.
    if (QLayout *layout = p.ScrollBox1Contents->layout())
        layout->invalidate();
}

TBaseParam CollectBaseZ2(Ui::PageZ2 &p, PageCollector &c) {
    const NetBaseFields f = BaseFields(p);
    TBaseParam b;
    CollectNetBase(f, c, b);
    b.HeartTarget = p.cbbHeartTp->currentIndex();
    b.RegSendMode = p.cbbRegSnd->currentIndex();
    b.ExtFlags = GatherExtFlags(ExtFlagBoxesZ2(p));
    // Collected after the other base fields and before DNS and short time, so a MAC failure is
    // recorded only when no earlier base field failed.
    CollectUserMac(f, c, b);
    b.DNS = c.Text(p.edtDns, p.lblDns, FieldId::DNS);
    b.ShortTime =
        NumberOr(c, p.LabeledEditShortTime, p.lbl_LabeledEditShortTime, FieldId::ShortTime, 3);
    b.ShortConn = p.RzCheckBoxShortEnable->isChecked();
    b.ClearCache = p.RzCheckBox2->isChecked();
    return b;
}

TPortParam CollectPortZ2(Ui::PageZ2 &p, PageCollector &c) {
    TPortParam port;
    CollectNetPort(PortFields(p), c, port);
    // ApplyRegistrationType turns the list's choice into port fields; RegistrationTypeZ2 gives 0
    // when nothing is selected.
    ApplyRegistrationType(port, RegistrationTypeZ2(p));
    port.KickOld = p.RzCheckBox1->isChecked();
    port.HttpdMethod = p.cbbGetPost->currentIndex();
    // Reset time falls back to 0 when its text is no number.
    port.ResetTime = NumberOr(c, p.LabeledEdit1, p.lbl_LabeledEdit1, FieldId::ResetTime, 0);
    return port;
}

TCloudParam CollectCloudZ2(Ui::PageZ2 &p, PageCollector &c) {
    // Device ID and password are checked only for cloud registration; otherwise they are returned
    // as typed and never fail.
    if (RegistrationTypeZ2(p) != RegTypeCloud)
        return {FieldText(p.edtDid), FieldText(p.edtCompass)};
    // The ID is collected first, so a bad ID is the recorded failure even when the password is
    // also bad.
    const QByteArray id = c.Text(p.edtDid, p.lblDid, FieldId::DeviceID);
    return {id, c.Text(p.edtCompass, p.lblCompass, FieldId::CommPassword)};
}

HeartRegValues CollectHeartRegZ2(Ui::PageZ2 &p, PageCollector &c) {
    HeartRegValues v;
    const int heart = p.RzComboBox1->currentIndex();
    v.NetHeart = heart == 2;
    v.UartHeart = heart == 1;
    v.ConnectWith = p.rzchckbxRegConnTo->isChecked();
    v.DataWith = p.rzchckbxRegDataWith->isChecked();
    v.RemoveHttpdHead = p.RzCheckBox3->isChecked();
    v.UartSetParam = p.rzchckbxComSetEnable->isChecked();
    v.HeartHex = p.rzchckbxHeartDtHex->isChecked();
    v.RegHex = p.rzchckbxRegDtHex->isChecked();
    // Heart time is checked even when the heartbeat fields are hidden.
    v.HeartTime = c.Number(p.edtHeartTm, p.lblHeartTm, FieldId::HeartTime);
    v.HeartData =
        c.Text(p.edtHeartDt, p.lblHeartDt, v.HeartHex ? FieldId::HeartDataHex : FieldId::HeartData);
    v.RegData = c.Text(p.edtRegDt, p.lblRegTp, v.RegHex ? FieldId::RegDataHex : FieldId::RegData);
    return v;
}

ModbusValues CollectModbusZ2(Ui::PageZ2 &p, PageCollector &c, bool withPollTime) {
    ModbusValues v;
    v.ModbusTCP = p.rzchckbxmodbustcp->isChecked();
    v.PollEnable = p.rzchckbxmodbuspool->isChecked();
    // Poll time is gathered only when asked for; otherwise it keeps the value ModbusValues starts
    // with.
    if (withPollTime)
        v.PollTime = c.Number(p.edtwaittime, p.lblhearttime, FieldId::PollTime);
    return v;
}

int RegistrationTypeZ2(const Ui::PageZ2 &p) {
    // No selection (-1) counts as type 0.
    return qMax(0, p.RzComboBox2->currentIndex());
}

QByteArray HttpdUrlZ2(Ui::PageZ2 &p, PageCollector &c, bool written) {
    // A URL that is not written is returned unchecked.
    if (!written)
        return FieldText(p.LabeledEdit2);
    return c.Text(p.LabeledEdit2, p.lbl_LabeledEdit2, FieldId::HttpdURL);
}

QByteArray HttpdHeaderZ2(Ui::PageZ2 &p, PageCollector &c, bool written) {
    QString text = p.RzRichEdit1->toPlainText();
    // Line breaks go back to CRLF before the check, so the rule sees the bytes that are sent.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (!written)
        return UnicodeToGbk(text);
    // A null shown text leaves no unchanged-value exception, so the header must always meet its
    // rule.
    return c.Text(p.RzRichEdit1, p.lbl_RzRichEdit1, text, QString(), FieldId::HttpdHeader);
}
