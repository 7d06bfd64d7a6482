#pragma once
// The value rules of the settable record fields, one set for the window's pages and for n6ctl:
// what a value must look like so that it reaches the device exactly as typed. The encoders
// store a number's low bits and cut a text at its field's width, so a value outside its field
// would otherwise arrive as a different, valid-looking one (300.1.1.1 as 44.1.1.1).
//
// Values are checked in their GBK form, the device's code page (a Chinese character is two
// bytes); the callers convert typed texts with UnicodeToGbk first.
//
//   kind        rule                                          e.g.
//   Number      decimal, blanks around allowed, lo..hi         ports 0..65535, 1-byte 0..255
//   Address     four decimal parts 0..255 joined by dots       StaticIP, DNS, Z1 addresses
//   Text        at most hi bytes, no zero byte                 ModName 14 (Z2) / 16 (Z3)
//   Credential  Text, and no blank: the command packets carry  UserName, Password: 6
//               the credentials with blanks removed
//   HexData     pairs of hex digits, at most hi bytes          heartbeat data with its hex flag

#include <QByteArray>
#include <QString>

enum class FieldId {
    // base image
    FlagBit1,
    AddrType,
    HeartTarget,
    RegSendMode,
    LocationURLPort,
    HTTPServerPort,
    StaticIP,
    GatewayIP,
    SubnetMask,
    ModName,
    UserName,
    Password,
    ExtFlags, // Z3: the ID type number
    DNS,
    ShortTime,
    // port image
    BaudRate,
    DataBits,
    Parity,
    StopBits,
    FlowControl,
    LocalPort,
    RemotePort,
    RemoteIP,
    ModbusTCP,
    BaudSync,
    CloudEnable,
    WorkMode,
    UARTLength,
    TCPSvrCount,
    ResetTime,
    TCPStyle,
    HttpdMethod,
    // cloud, heartbeat/registration, HTTPD and Modbus blocks
    DeviceID,
    CommPassword,
    HeartTime,
    HeartData, // as text (hex flag clear)
    HeartDataHex,
    RegData,
    RegDataHex,
    HttpdURL,
    HttpdHeader,
    PollTime,
    // the Z1 block
    Z1DeIP,
    Z1DePort,
    Z1ModuleIP,
    Z1ModulePort,
    Z1Gateway,
    Z1WorkMode,
    Z1BaudRate,
    Z1Parity,
    Z1DataBits,
    Z1StopBits,
    Z1ID,
    Z1Flags,
    Z1Mask,
};

enum class RuleKind { Number, Address, Text, Credential, HexData };

struct FieldRule {
    RuleKind kind = RuleKind::Number;
    qint64 lo = 0; // Number: the range
    qint64 hi = 0; // Text, Credential, HexData: the most bytes
    // What the image field holds without cutting (Number: the largest value, Text: bytes);
    // above `hi` where a page offers less than the field takes (the Z2 name, the Z3 ID type).
    qint64 width = 0;
};

// The rule of a field on a device of `model` (ModelZ2, ModelZ3, ModelZ1; the model changes a
// few: the Z2 name takes 14 bytes, the Z3 connection count 1..8, the Z3 ID type 0..3).
FieldRule RuleOf(FieldId field, int model);

// Why the GBK value does not fit the field, as a phrase to follow the field's name ("must be a
// whole number from 0 to 65535"); empty when it fits.
QString FieldProblem(FieldId field, int model, const QByteArray &gbk);

// True when the device's field stores the value unchanged (the rule's width instead of its
// limit): a value that a device holds and that goes back as read, such as a 16-byte name read
// from a Z2 device.
bool FitsField(FieldId field, int model, const QByteArray &gbk);

// The value of a decimal number text (blanks around it and a sign allowed); false when it is
// none or needs more than 63 bits.
bool ParseFieldNumber(const QByteArray &gbk, qint64 &value);
