/*
 * Turns the warnings found for a wanted configuration into text lines and decides whether the
 * write may continue. CheckSaveWarnings gets the list from SaveWarnings, prints each warning
 * through SaveWarningText, and returns ExitOk or ExitBadField.
 */
#include "CtlWarnings.h"

#include "CtlCommands.h"
#include "CtlOutput.h"

#include <DeviceFields.h>

QString SaveWarningText(const SaveWarning &w) {
    // value is the setting in question. detail is the subnet or the other device it clashes with.
    // A kind that is not handled falls through to the empty string.
    switch (w.kind) {
    case SaveWarningKind::NetworkAddress:
        return QStringLiteral("static address %1 is the network address of %2: the device will "
                              "not be reachable")
            .arg(w.value, w.detail);
    case SaveWarningKind::BroadcastAddress:
        return QStringLiteral("static address %1 is the broadcast address of %2: the device will "
                              "not be reachable")
            .arg(w.value, w.detail);
    case SaveWarningKind::MaskNotContiguous:
        return QStringLiteral("subnet mask %1 is not a run of ones followed by zeros").arg(w.value);
    case SaveWarningKind::GatewayOutside:
        return QStringLiteral("gateway %1 is outside the device's subnet %2: it cannot reach "
                              "other networks")
            .arg(w.value, w.detail);
    case SaveWarningKind::AddressInUse:
        return QStringLiteral("static address %1 is already used by %2").arg(w.value, w.detail);
    case SaveWarningKind::NoRemoteAddress:
        return QStringLiteral("client work mode with remote address \"%1\": the device has no "
                              "peer to connect to")
            .arg(w.value);
    case SaveWarningKind::NoRemotePort:
        return QStringLiteral("client work mode with remote port 0: the device has no peer to "
                              "connect to");
    case SaveWarningKind::LocalPortIsWebPort:
        return QStringLiteral("local port %1 is the device's web server port").arg(w.value);
    }
    return QString();
}

int CheckSaveWarnings(const DeviceReadout &wanted, const QList<ListedDevice> &others, bool force) {
    const QList<SaveWarning> warnings = SaveWarnings(WarningInputOf(wanted), others);
    for (const SaveWarning &w : warnings)
        CtlFail(QStringLiteral("warning: ") + SaveWarningText(w));
    // Every warning is printed even with force; force only changes the result. Two warnings
    // without --force end with "2 warning(s): nothing sent" and ExitBadField.
    if (warnings.isEmpty() || force)
        return ExitOk;
    CtlFail(
        QStringLiteral("%1 warning(s): nothing sent; --force writes anyway").arg(warnings.size()));
    return ExitBadField;
}
