/*
 * Maps each device field, named "section.Key", to the objectNames of the controls that show it on
 * the Z1, Z2 or Z3 parameter page. Two constant tables hold the mapping: Z1FieldRows for the Z1
 * page, and NetFieldRows with one column for the Z2 page and one for the Z3 page.
 * PageFieldControlNames looks a field up and splits its comma list; PageFieldControls turns those
 * names into widgets under a page root; PageFieldsWithControls lists the fields a page has
 * controls for. No state beyond the tables is kept.
 */
#include "PageFieldControls.h"

#include <QWidget>

namespace {

// One field and its controls on the Z2 and on the Z3 page (comma-separated names; "" none).
struct NetFieldRow {
    // Field name as the device field table writes it. Lookups compare it exactly; the first row
    // with that name wins.
    const char *field;
    // Comma-separated control names on the Z2 page; Z1FieldRows keeps the Z1 page's names here.
    // One control may appear for several fields (RzComboBox2 serves four).
    const char *z2;
    // Names on the Z3 page. "" means the Z3 page does not show the field; it is always "" in
    // Z1FieldRows.
    const char *z3;
};

// clang-format off
const NetFieldRow NetFieldRows[] = {
    {"base.AddrType", "cbb_AddrType", "cbb_AddrTypeZ3"},
    {"base.HeartTarget", "cbbHeartTp", ""},
    {"base.RegSendMode", "cbbRegSnd", ""},
    {"base.LocationURLPort", "edt_LocationURLPort", "edt_LocationURLPortZ3"},
    {"base.HTTPServerPort", "edt_HTTPServerPort", "edt_HTTPServerPortZ3"},
    {"base.StaticIP", "edt_StaticIP", "edt_StaticIPZ3"},
    {"base.GatewayIP", "edt_GatewayIP", "edt_GatewayIPZ3"},
    {"base.SubnetMask", "edt_SubnetMask", "edt_SubnetMaskZ3"},
    {"base.ModName", "edt_ModName", "edt_ModNameZ3"},
    {"base.UserName", "edt_username", "edt_usernameZ3"},
    {"base.Password", "edt_password", "edt_passwordZ3"},
    {"base.ExtFlags", "rzchckbx_Reset,rzchckbx_Link,rzchckbx_Index,rzchckbx_RFC2217",
     "edt_IdTypeZ3"},
    {"base.ClearCache", "RzCheckBox2", ""},
    {"base.ShortConn", "RzCheckBoxShortEnable", ""},
    {"base.UserMAC", "edt_UserMAC", "edt_UserMACZ3"},
    {"base.DNS", "edtDns", ""},
    {"base.ShortTime", "LabeledEditShortTime", ""},
    {"port.BaudRate", "cbb_BaudRate0", "cbb_BaudRate0Z3"},
    {"port.DataBits", "cbb_D0", "cbb_D0Z3"},
    {"port.Parity", "cbb_P0", "cbb_P0Z3"},
    {"port.StopBits", "cbb_S0", "cbb_S0Z3"},
    {"port.FlowControl", "cbb_FlowControl0", "cbb_FlowControl0Z3"},
    {"port.LocalPort", "edt_LocalPort0", "edt_LocalPort0Z3"},
    {"port.RemotePort", "edt_RemotePort0", "edt_RemotePort0Z3"},
    {"port.RemoteIP", "edt_RemoteIP0", "edt_RemoteIP0Z3"},
    {"port.ModbusTCP", "cbb_ModbusTCP0", "cbb_ModbusTCP0Z3"},
    {"port.BaudSync", "chk_RFC22170", "chk_RFC22170Z3"},
    {"port.CloudEnable", "RzComboBox2", ""},
    {"port.WorkMode", "cbb_WorkMode0", "cbb_WorkMode0Z3"},
    {"port.UARTLength", "", "edt_UARTLength0Z3"},
    {"port.TCPSvrCount", "cbb_TCPSvrCount0", "cbb_TCPSvrCount0Z3"},
    {"port.ResetTime", "LabeledEdit1", ""},
    {"port.TCPStyle", "cbb_TCPStyle0", "cbb_TCPStyle0Z3"},
    {"port.HttpdMethod", "cbbGetPost", ""},
    {"port.MacReg", "RzComboBox2", ""},
    {"port.KickOld", "RzCheckBox1", ""},
    {"port.CustomReg", "RzComboBox2", ""},
    {"cloud.DeviceID", "edtDid", ""},
    {"cloud.CommPassword", "edtCompass", ""},
    {"heartreg.NetHeart", "RzComboBox1", ""},
    {"heartreg.UartHeart", "RzComboBox1", ""},
    {"heartreg.ConnectWith", "rzchckbxRegConnTo", ""},
    {"heartreg.DataWith", "rzchckbxRegDataWith", ""},
    {"heartreg.RemoveHttpdHead", "RzCheckBox3", ""},
    {"heartreg.UartSetParam", "rzchckbxComSetEnable", ""},
    {"heartreg.HeartHex", "rzchckbxHeartDtHex", ""},
    {"heartreg.RegHex", "rzchckbxRegDtHex", ""},
    {"heartreg.HeartTime", "edtHeartTm", ""},
    {"heartreg.HeartData", "edtHeartDt", ""},
    {"heartreg.RegData", "edtRegDt", ""},
    {"httpd.URL", "LabeledEdit2", ""},
    {"httpd.Header", "RzRichEdit1", ""},
    {"modbus.ModbusTCP", "rzchckbxmodbustcp", ""},
    {"modbus.PollEnable", "rzchckbxmodbuspool", ""},
    {"modbus.PollTime", "edtwaittime", ""},
};

// The Z1 page (a Z1 device, or a Z3 on the serial cable answering with the Z1 block).
const NetFieldRow Z1FieldRows[] = {
    {"z1.DeIP", "edt_DeIP", ""},
    {"z1.DePort", "edt_DePort", ""},
    {"z1.ModuleIP", "edt_ModuleIP", ""},
    {"z1.ModulePort", "edt_ModulePort", ""},
    {"z1.Gateway", "edt_Gateway", ""},
    {"z1.WorkMode", "cbb_ModuleWork", ""},
    {"z1.BaudRate", "cbb_BaudRate", ""},
    {"z1.Parity", "cbb_P", ""},
    {"z1.DataBits", "cbb_D", ""},
    {"z1.StopBits", "cbb_S", ""},
    {"z1.ID", "edt_ID", ""},
    {"z1.Flags", "chk_ConnSendId,chk_DataWithId,chk_RS485,chk_RS422,chk_Reset,chk_Link,"
                 "chk_Index,chk_RFC2217", ""},
    {"z1.Mask", "edt_Mask", ""},
};
// clang-format on

QStringList Split(const char *names) {
    // Names are not trimmed, so a blank after a comma would become part of a name. SkipEmptyParts
    // turns "" into an empty list.
    return QString::fromLatin1(names).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

// Z1 reads only the second column of Z1FieldRows. Any other page reads NetFieldRows, in the Z2 or
// Z3 column. An unknown field gives an empty list.
QStringList PageFieldControlNames(PageKind page, const QString &fullName) {
    if (page == PageKind::Z1) {
        for (const NetFieldRow &row : Z1FieldRows)
            if (fullName == QLatin1String(row.field))
                return Split(row.z2);
        return {};
    }
    for (const NetFieldRow &row : NetFieldRows)
        if (fullName == QLatin1String(row.field))
            return Split(page == PageKind::Z2 ? row.z2 : row.z3);
    return {};
}

// Names not found under pageRoot are dropped silently. The result follows the table's name order,
// for example the four ExtFlags check boxes on the Z2 page.
QList<QWidget *> PageFieldControls(QWidget *pageRoot, PageKind page, const QString &fullName) {
    QList<QWidget *> controls;
    for (const QString &name : PageFieldControlNames(page, fullName))
        if (QWidget *w = pageRoot->findChild<QWidget *>(name))
            controls << w;
    return controls;
}

// Z1 lists every row of its table. Z2 and Z3 list only rows whose column for that page is
// non-empty: base.DNS appears for Z2 only, port.UARTLength for Z3 only.
QStringList PageFieldsWithControls(PageKind page) {
    QStringList fields;
    if (page == PageKind::Z1) {
        for (const NetFieldRow &row : Z1FieldRows)
            fields << QString::fromLatin1(row.field);
        return fields;
    }
    for (const NetFieldRow &row : NetFieldRows)
        if (*(page == PageKind::Z2 ? row.z2 : row.z3))
            fields << QString::fromLatin1(row.field);
    return fields;
}
