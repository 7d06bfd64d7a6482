/*
 * Carries out the --fault-store table: each known field has an offset into the parameter image and
 * a way to spoil one byte there. StoreFaultField resolves a name given in full or by its part
 * after the dot. SpoilStoredField changes that byte after a write whose command code belongs to
 * the field's image.
 */
#include "SimStoreFault.h"

#include <LanPackets.h>

namespace {

enum class Spoil { FlipBit, LastPart, Text };

struct FaultField {
    const char *name;
    int offset; // in the parameter image
    Spoil spoil;
};

// Offsets from here on lie in the port image, and this boundary chooses which write code a field
// expects.
constexpr int PortImageStart = 67;

const FaultField Fields[] = {
    {"base.LocationURLPort", 4, Spoil::FlipBit},
    {"base.HTTPServerPort", 6, Spoil::FlipBit},
    {"base.StaticIP", 9, Spoil::LastPart},
    {"base.GatewayIP", 13, Spoil::LastPart},
    {"base.ModName", 21, Spoil::Text},
    {"port.BaudRate", PortImageStart + 0, Spoil::FlipBit},
    {"port.LocalPort", PortImageStart + 12, Spoil::FlipBit},
    {"port.RemotePort", PortImageStart + 14, Spoil::FlipBit},
    {"port.RemoteIP", PortImageStart + 16, Spoil::Text},
};

} // namespace

QStringList StoreFaultFields() {
    QStringList names;
    for (const FaultField &f : Fields)
        names << QString::fromLatin1(f.name);
    return names;
}

QString StoreFaultField(const QString &name) {
    for (const QString &full : StoreFaultFields())
        if (full == name || full.section('.', 1) == name)
            return full;
    return QString();
}

bool SpoilStoredField(QByteArray &param, const QString &field, quint8 code) {
    for (const FaultField &f : Fields) {
        if (field != QLatin1String(f.name))
            continue;
        const bool inPort = f.offset >= PortImageStart;
        if (code != (inPort ? cmdWritePort : cmdWriteBase))
            return false;
        // An image address holds its last part first.
        if (f.offset >= param.size())
            return false;
        // Only one byte changes: StaticIP adds 1 at offset 9, so 255 wraps to 0.
        char &b = param[f.offset];
        switch (f.spoil) {
        case Spoil::FlipBit:
            b = char(b ^ 0x01);
            break;
        case Spoil::LastPart:
            b = char(quint8(b) + 1);
            break;
        case Spoil::Text:
            b = b == 'X' ? 'Y' : 'X';
            break;
        }
        return true;
    }
    return false;
}
