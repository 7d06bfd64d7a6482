/*
 * Fills and gathers the base and port fields shared by the Z2 and Z3 pages through the control
 * sets NetBaseFields and NetPortFields. Showing goes through the PanelFields helpers so each shown
 * text is recorded for the collector. Collecting maps list indexes to codes by fixed offsets and
 * passes every typed number and text through the PageCollector, which keeps the first failure.
 */
#include "PanelNetFields.h"

#include "PanelFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

void ShowNetBase(const NetBaseFields &f, const TBaseParam &b) {
    // Any nonzero address type shows as item 1; collecting maps any item but 0 back to 1.
    f.addrType->setCurrentIndex(b.AddrType == 0 ? 0 : 1);
    ShowFieldValue(f.urlPort, QString::number(b.LocationURLPort));
    ShowFieldValue(f.httpPort, QString::number(b.HTTPServerPort));
    ShowFieldText(f.staticIP, b.StaticIP);
    ShowFieldText(f.gateway, b.GatewayIP);
    ShowFieldText(f.mask, b.SubnetMask);
    ShowFieldText(f.name, b.ModName);
    ShowFieldText(f.user, b.UserName);
    ShowFieldText(f.password, b.Password);
    // The user MAC is shown here but gathered separately by CollectUserMac, after the page's own
    // fields.
    ShowFieldText(f.userMac, b.UserMAC);
}

void CollectNetBase(const NetBaseFields &f, PageCollector &c, TBaseParam &b) {
    b.AddrType = f.addrType->currentIndex() != 0 ? 1 : 0;
    b.LocationURLPort = c.Number(f.urlPort, f.urlPortLabel, FieldId::LocationURLPort);
    b.HTTPServerPort = c.Number(f.httpPort, f.httpPortLabel, FieldId::HTTPServerPort);
    b.StaticIP = c.Text(f.staticIP, f.staticIPLabel, FieldId::StaticIP);
    b.GatewayIP = c.Text(f.gateway, f.gatewayLabel, FieldId::GatewayIP);
    b.SubnetMask = c.Text(f.mask, f.maskLabel, FieldId::SubnetMask);
    b.ModName = c.Text(f.name, f.nameLabel, FieldId::ModName);
    b.UserName = c.Text(f.user, f.userLabel, FieldId::UserName);
    b.Password = c.Text(f.password, f.passwordLabel, FieldId::Password);
}

void CollectUserMac(const NetBaseFields &f, PageCollector &c, TBaseParam &b) {
    // Checked with the encoders' MAC conversion instead of a field rule; the text is stored even
    // when it fails, since the recorded error keeps it from being written.
    c.Check(f.userMac, f.userMacLabel, f.userMac->text(), CheckMacText);
    b.UserMAC = FieldText(f.userMac);
}

void ShowNetPort(const NetPortFields &f, const TPortParam &port) {
    ShowBaudRate(f.baud, port.BaudRate);
    // Data bits 5..8 map to items 0..3 and parity codes from 1 to items from 0; example: 8 data
    // bits select item 3, and a code below the offset clears the list.
    SelectIndex(f.dataBits, port.DataBits - 5);
    SelectIndex(f.parity, port.Parity - 1);
    // Stop bits: the item that shows the value, or none (a list left on the last device's
    // value would show, and write back, a setting this device does not have).
    if (!SelectItemText(f.stopBits, QString::number(port.StopBits)))
        f.stopBits->setCurrentIndex(-1);
    const int flowItem = FlowControlItem(port.FlowControl);
    if (flowItem >= 0)
        f.flow->setCurrentIndex(flowItem);
    ShowFieldValue(f.localPort, QString::number(port.LocalPort));
    ShowFieldValue(f.remotePort, QString::number(port.RemotePort));
    ShowFieldText(f.remoteIP, port.RemoteIP);
    SelectIndex(f.modbusTcp, port.ModbusTCP);
    // Only 0 and 1 set the box; any other value leaves it as it was.
    if (port.BaudSync == 0 || port.BaudSync == 1)
        f.baudSync->setChecked(port.BaudSync == 1);
    SelectIndex(f.workMode, port.WorkMode);
}

void CollectNetPort(const NetPortFields &f, PageCollector &c, TPortParam &port) {
    port.BaudRate = c.Number(f.baud, f.baudLabel, FieldId::BaudRate);
    // The inverse offsets of ShowNetPort; with no selection, currentIndex -1 gives 4 data bits and
    // parity 0.
    port.DataBits = f.dataBits->currentIndex() + 5;
    port.Parity = f.parity->currentIndex() + 1;
    // Stop bits are gathered as item index + 1, not from the item text that ShowNetPort selected
    // by.
    port.StopBits = f.stopBits->currentIndex() + 1;
    port.FlowControl = FlowControlCode(f.flow->currentIndex());
    port.LocalPort = c.Number(f.localPort, f.localPortLabel, FieldId::LocalPort);
    port.RemotePort = c.Number(f.remotePort, f.remotePortLabel, FieldId::RemotePort);
    port.RemoteIP = c.Text(f.remoteIP, f.remoteIPLabel, FieldId::RemoteIP);
    port.ModbusTCP = f.modbusTcp->currentIndex();
    port.BaudSync = f.baudSync->isChecked() ? 1 : 0;
    port.WorkMode = f.workMode->currentIndex();
    // UART length and the last two lists are not shown by ShowNetPort (on Z2, ShowPortZ2 shows
    // them), but are gathered here.
    port.UARTLength = c.Number(f.uartLength, f.uartLengthLabel, FieldId::UARTLength);
    port.TCPSvrCount = f.svrCount->currentIndex() + 1;
    port.TCPStyle = f.style->currentIndex() + 1;
}
