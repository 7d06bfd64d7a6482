#pragma once
// --fault-store FIELD[@MAC]: a device that acknowledges a write but keeps one field wrong, as a
// device with a flash fault would. After every accepted base or port write that carries the
// field, the stored parameter image is spoilt there:
//
//   field                  bytes of the parameter image   stored instead of the value written
//   base.LocationURLPort   4..5                           lowest bit of byte 4 flipped
//   base.HTTPServerPort    6..7                           lowest bit of byte 6 flipped
//   base.StaticIP          9..12                          last part + 1 (mod 256)
//   base.GatewayIP         13..16                         last part + 1 (mod 256)
//   base.ModName           21..36                         first byte 'X' ('Y' when it was 'X')
//   port.BaudRate          67..70                         lowest bit of byte 67 flipped
//   port.LocalPort         79..80                         lowest bit of byte 79 flipped
//   port.RemotePort        81..82                         lowest bit of byte 81 flipped
//   port.RemoteIP          83..112                        first byte 'X' ('Y' when it was 'X')
//
// The names are those of the tool's field table; the short key (ModName) is taken as well.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The field names above, in full.
QStringList StoreFaultFields();
// The full name of a field given in full or short; empty when the fault knows no such field.
QString StoreFaultField(const QString &name);
// Spoils the field in `param` when a write with `code` carries it; true when it did.
bool SpoilStoredField(QByteArray &param, const QString &field, quint8 code);
