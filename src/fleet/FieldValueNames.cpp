#include "FieldValueNames.h"

#include <Unit_Public.h>

#include <iterator>

namespace {

// One list field: its codes and their names. `model` 0 applies to every model.
struct ValueNames {
    const char *section;
    const char *key;
    int model;
    int first;            // the code of names[0]; the codes run on by one
    const char *names[5]; // up to the first null
};

// Codes that do not run by one (flow control: 1, 3, 5) list "" for the gaps.
// clang-format off
const ValueNames Table[] = {
    {"base", "AddrType", 0, 0, {"DHCP", "static"}},
    {"base", "HeartTarget", 0, 0, {"to the server", "to the serial terminal"}},
    {"base", "RegSendMode", 0, 0, {"once on connecting", "before every data packet"}},
    {"port", "Parity", 0, 1, {"none", "odd", "even", "mark", "space"}},
    {"port", "FlowControl", 0, 1, {"none", "", "hardware", "", "RS485"}},
    {"port", "ModbusTCP", 0, 0, {"none", "ModbusTCP"}},
    {"port", "WorkMode", ModelZ2, 0, {"UDP client", "TCP client", "UDP server", "TCP server", "HTTPD client"}},
    {"port", "WorkMode", ModelZ3, 0, {"UDP", "TCP client", "UDP server", "TCP server", "HTTPD client"}},
    {"port", "TCPStyle", 0, 1, {"transparent", "by ID, no ID discarded", "by ID, no ID broadcast"}},
    {"port", "HttpdMethod", 0, 0, {"GET", "POST"}},
    {"z1", "WorkMode", 0, 0, {"UDP", "TCP client", "UDP server", "TCP server"}},
    {"z1", "Parity", 0, 0, {"none", "odd", "even", "mark", "space"}},
    {"z1", "DataBits", 0, 0, {"5 bits", "6 bits", "7 bits", "8 bits"}},
    {"z1", "StopBits", 0, 0, {"1 stop bit", "2 stop bits"}},
};
// clang-format on

} // namespace

QString CtlValueName(const QString &section, const QString &key, int model, qint64 value) {
    for (const ValueNames &row : Table) {
        if (section != QLatin1String(row.section) || key != QLatin1String(row.key) ||
            (row.model != 0 && row.model != model))
            continue;
        const qint64 index = value - row.first;
        if (index < 0 || index >= qint64(std::size(row.names)) || !row.names[index])
            return {};
        return QString::fromLatin1(row.names[index]);
    }
    return {};
}
