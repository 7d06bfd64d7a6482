/*
 * Maps the numbered keys of the Mappings section to MapEntry values and back. Each call opens the
 * file again through TIniFile; a write reads it, edits its lines and saves the whole content.
 */
#include "MappingSettings.h"

#include "IniFile.h"

namespace {

const QString Section = QStringLiteral("Mappings");

QString Key(const char *name, int n) {
    return QLatin1String(name) + QString::number(n);
}

} // namespace

QList<MapEntry> ReadMappings(const QString &path) {
    const TIniFile ini(path);
    QList<MapEntry> out;
    const int count = ini.ReadInteger(Section, QStringLiteral("Count"), 0);
    // The limit of 1000 bounds the loop when Count has been edited by hand to a huge value.
    for (int n = 1; n <= count && n <= 1000; ++n) {
        MapEntry e;
        e.options.link = ini.ReadString(Section, Key("Link", n), QString());
        e.device = ini.ReadString(Section, Key("Device", n), QString());
        e.options.host = ini.ReadString(Section, Key("Host", n), QString());
        const int port = ini.ReadInteger(Section, Key("Port", n), 0);
        e.options.rfc2217 = ini.ReadBool(Section, Key("Rfc2217", n), false);
        // Data bits are clamped: 9 becomes 8, and 3 becomes 5.
        e.options.dataBits = quint8(qBound(5, ini.ReadInteger(Section, Key("DataBits", n), 8), 8));
        // Every parity but 3 becomes 1, so 2 reads as none.
        e.options.parity = ini.ReadInteger(Section, Key("Parity", n), 1) == 3 ? 3 : 1;
        e.options.baud = ini.ReadInteger(Section, Key("Baud", n), 9600);
        // A skipped entry does not stop the loop: with Link3 missing, entry 4 is still read.
        if (e.options.link.isEmpty() || e.options.host.isEmpty() || port <= 0 || port > 65535)
            continue;
        e.options.port = quint16(port);
        out << e;
    }
    return out;
}

bool WriteMappings(const QString &path, const QList<MapEntry> &entries, QString *error) {
    TIniFile ini(path);
    const int before = ini.ReadInteger(Section, QStringLiteral("Count"), 0);
    // The previous Count decides what is cleared, so shrinking from 5 entries to 3 leaves no Link4
    // or Link5. Keys numbered beyond the old Count stay.
    for (int n = 1; n <= before && n <= 1000; ++n)
        for (const char *name :
             {"Link", "Device", "Host", "Port", "Rfc2217", "DataBits", "Parity", "Baud"})
            ini.DeleteKey(Section, Key(name, n));
    // Count is written first, and each new key is added after the last non-blank line of the
    // section.
    ini.WriteInteger(Section, QStringLiteral("Count"), int(entries.size()));
    for (int n = 1; n <= entries.size(); ++n) {
        const MapEntry &e = entries.at(n - 1);
        ini.WriteString(Section, Key("Link", n), e.options.link);
        ini.WriteString(Section, Key("Device", n), e.device);
        ini.WriteString(Section, Key("Host", n), e.options.host);
        ini.WriteInteger(Section, Key("Port", n), e.options.port);
        ini.WriteBool(Section, Key("Rfc2217", n), e.options.rfc2217);
        ini.WriteInteger(Section, Key("DataBits", n), e.options.dataBits);
        ini.WriteInteger(Section, Key("Parity", n), e.options.parity);
        ini.WriteInteger(Section, Key("Baud", n), e.options.baud);
    }
    return ini.UpdateFile(error);
}
