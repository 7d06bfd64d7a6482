/*
 * Turns what a read of a device gave into a bridge target. Z1 values come from its block and Z2
 * and Z3 values from the base and port parameters. Data bits and parity outside their ranges are
 * replaced, and a zero rate becomes 9600. A work mode other than TCP server, or a zero local port,
 * is recorded as the target's problem.
 */
#include "MapTarget.h"

namespace {

constexpr int TcpServerMode = 3;
constexpr quint8 Z1Rfc2217Flag = 0x80;
constexpr int Rfc2217Flag = 0x80; // Z2 extension flags

} // namespace

MapTarget MapTargetOf(int model, const QString &ip, const TBaseParam &base, const TPortParam &port,
                      const Z1Values &z1) {
    MapTarget t;
    t.host = ip;
    int &workMode = t.workMode;
    if (model == ModelZ1) {
        workMode = z1.WorkMode;
        t.port = quint16(z1.ModulePort);
        t.rfc2217 = (z1.Flags & Z1Rfc2217Flag) != 0;
        // The Z1 block counts data bits from 5, so a stored 3 gives 8, and a value past the range
        // is clamped: 7 gives 12, then 8.
        t.dataBits = quint8(qBound(5, z1.DataBits + 5, 8));
        t.parity = quint8(qBound(1, z1.Parity + 1, 5));
        t.baud = z1.BaudRate > 0 ? z1.BaudRate : 9600;
    } else {
        workMode = port.WorkMode;
        t.port = quint16(port.LocalPort);
        t.rfc2217 = port.BaudSync == 1 || (model == ModelZ2 && (base.ExtFlags & Rfc2217Flag) != 0);
        t.dataBits = quint8(port.DataBits >= 5 && port.DataBits <= 8 ? port.DataBits : 8);
        t.parity = quint8(port.Parity >= 1 && port.Parity <= 5 ? port.Parity : 1);
        t.baud = port.BaudRate > 0 ? port.BaudRate : 9600;
    }
    if (workMode != TcpServerMode)
        t.problem = MapTarget::Problem::NotTcpServer;
    else if (t.port == 0)
        t.problem = MapTarget::Problem::NoLocalPort;
    return t;
}
