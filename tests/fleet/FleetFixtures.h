/*
 * Three inline builders return filled DeviceReadout values for models Z2, Z3 and Z1. Each takes a
 * MAC with a distinct default, so a test can build several devices of one model by passing other
 * MACs. FixtureZ3 starts from FixtureZ2's result and changes only what differs, while FixtureZ1
 * starts from an empty readout and fills its own block alone.
 */
#pragma once
// Readouts of one device of each model, with values every field rule accepts, as a search and
// read would fill them.

#include <DeviceFields.h>
#include <GbkText.h>

// All four section flags (hasParam, hasCloud, hasHeartReg, hasHttpd) are set and modbusLength is
// 4, so every section of a Z2 readout carries values; the module name is GBK bytes made from
// Chinese text.
inline DeviceReadout FixtureZ2(const QString &mac = QStringLiteral("02 4E 36 00 00 01")) {
    DeviceReadout r;
    r.ip = QStringLiteral("10.0.0.7");
    r.mac = mac;
    r.version = QStringLiteral("4021");
    r.model = ModelZ2;
    r.hasParam = r.hasCloud = r.hasHeartReg = r.hasHttpd = true;
    r.modbusLength = 4;
    r.base.AddrType = 1;
    r.base.LocationURLPort = 1900;
    r.base.HTTPServerPort = 80;
    r.base.StaticIP = "10.0.0.7";
    r.base.GatewayIP = "10.0.0.1";
    r.base.SubnetMask = "255.255.255.0";
    r.base.ModName = UnicodeToGbk(QStringLiteral("车间一号"));
    // The row name is the same bytes as base.ModName, so the two agree.
    r.name = r.base.ModName;
    r.base.UserName = "vexol";
    r.base.Password = "vexol";
    r.base.UserMAC = "FF FF FF FF FF FF";
    r.base.DNS = "10.0.0.1";
    r.base.ShortTime = 3;
    r.port.BaudRate = 115200;
    r.port.DataBits = 8;
    r.port.Parity = 1;
    r.port.StopBits = 1;
    r.port.FlowControl = 1;
    r.port.LocalPort = 20108;
    r.port.RemotePort = 20108;
    r.port.RemoteIP = "10.0.0.2";
    r.port.WorkMode = 1;
    r.port.TCPSvrCount = 4;
    r.port.ResetTime = 0;
    r.cloud.DeviceID = "dev-1";
    r.cloud.CommPassword = "cp";
    r.heartreg.HeartTime = 30;
    r.heartreg.HeartData = "ping";
    r.heartreg.RegData = "reg";
    r.httpd.URL = "/up";
    // The header holds a comma, double quotes and a CR LF pair, so any code that stores or reads
    // it meets all three.
    r.httpd.Header = "Host: a, \"b\"\r\nX: 1";
    r.modbus.PollTime = 100;
    return r;
}

// The MAC is passed through to FixtureZ2; cloud, heartbeat, HTTP and modbus are cleared, base and
// port are kept, the address moves to .9 in both ip and StaticIP, and UARTLength and TCPStyle are
// added.
inline DeviceReadout FixtureZ3(const QString &mac = QStringLiteral("02 4E 36 00 00 03")) {
    DeviceReadout r = FixtureZ2(mac);
    r.model = ModelZ3;
    r.hasCloud = r.hasHeartReg = r.hasHttpd = false;
    r.modbusLength = 0;
    r.ip = QStringLiteral("10.0.0.9");
    r.base.StaticIP = "10.0.0.9";
    r.base.ModName = "N6-Z3-1";
    r.name = r.base.ModName;
    r.port.UARTLength = 512;
    r.port.TCPStyle = 0;
    return r;
}

// Only hasZ1, z1Form and the z1 block are set, so base, port and hasParam keep their defaults.
inline DeviceReadout FixtureZ1(const QString &mac = QStringLiteral("02 4E 36 00 00 04")) {
    DeviceReadout r;
    r.ip = QStringLiteral("10.0.0.11");
    r.mac = mac;
    r.version = QStringLiteral("2.1");
    r.model = ModelZ1;
    r.hasZ1 = r.z1Form = true;
    r.z1.DeIP = "10.0.0.2";
    r.z1.DePort = 8000;
    r.z1.ModuleIP = "10.0.0.11";
    r.z1.ModulePort = 8001;
    r.z1.Gateway = "10.0.0.1";
    r.z1.WorkMode = 1;
    r.z1.BaudRate = 9600;
    r.z1.Mask = "255.255.255.0";
    return r;
}
