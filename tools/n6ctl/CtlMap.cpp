/*
 * Runs `n6ctl map`, which turns the argument into a TCP endpoint and bridges it to a local
 * pseudo-terminal serial device through TComBridge. An IP:PORT argument is used as given; a MAC is
 * found by a search and read for its settings. The bridge's line settings combine command-line
 * choices with those from the device's settings, and the command line wins. After Start succeeds,
 * the Qt event loop runs until a stop signal or a bridge failure ends it. Events are logged as
 * timestamped lines, and byte counts are printed on a timer while they change, at each link down
 * and at a normal end.
 */
#include "CtlMap.h"

#include "CtlOutput.h"
#include "CtlSession.h"

#include <ComBridge.h>
#include <MapTarget.h>
#include <StopSignals.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QTimer>

#include <cstdio>

namespace {

// Counts are printed this often while they change, and at every link down and at the end.
constexpr int CountsEveryMs = 30000;

// A line at once: a log that is read while the command runs (a pipe, a file) sees it now.
void PrintLog(const QString &text) {
    // The timestamp has a fixed width, as in "14:03:07.250 ", so the log lines stay aligned.
    CtlPrint(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text);
    std::fflush(stdout);
}

// "IP:PORT" into its parts; false when it is not one.
bool SplitEndpoint(const QString &text, QString &host, quint16 &port) {
    const int colon = text.lastIndexOf(':');
    if (colon <= 0)
        return false;
    const QHostAddress address(text.left(colon));
    bool ok = false;
    const int number = text.mid(colon + 1).toInt(&ok);
    // Only IPv4 hosts are accepted. Text that is not an address fails here, and so do port 0 and
    // "70000".
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !ok || number < 1 || number > 65535)
        return false;
    // The host is stored in QHostAddress's normal form, not as it was typed.
    host = address.toString();
    port = quint16(number);
    return true;
}

// Finds and reads the device with `mac` and takes its TCP server and option from its settings.
int TargetOfMac(const CtlOptions &o, const QByteArray &mac, MapTarget &target, QString &name) {
    // Each call makes a fresh session. The search ends early once `mac` answers, and otherwise
    // after timeoutMs.
    CtlSession session(o.lan, o.user, o.password);
    QList<DeviceReadout> devices;
    // Search returns false only when it cannot start. An empty result still returns true and is
    // reported below as no device.
    if (!session.Search(o.timeoutMs, mac, devices)) {
        CtlFail(QStringLiteral("the local addresses cannot be bound"));
        return ExitBindFailed;
    }
    DeviceReadout dev;
    bool found = false;
    // If several replies carry the same MAC, the last one wins.
    for (const DeviceReadout &d : std::as_const(devices)) {
        if (MacDigitsOf(d.mac) == mac) {
            dev = d;
            found = true;
        }
    }
    // ModelNone marks a device that answered but whose model this tool does not serve.
    if (!found || dev.model == ModelNone) {
        CtlFail(found
                    ? QStringLiteral("device %1 (version %2) is not an N6 device this tool serves")
                          .arg(dev.mac, dev.version)
                    : QStringLiteral("no device with MAC %1 answered the search")
                          .arg(QString::fromLatin1(mac)));
        return ExitNoDevice;
    }
    QString deviceError;
    // Every result except Ok returns here, so after the switch `dev` holds the device's settings.
    switch (session.Read(dev, o.timeoutMs, deviceError)) {
    case CtlSession::ReadResult::Ok:
        break;
    case CtlSession::ReadResult::Timeout:
        CtlFail(QStringLiteral("read: device %1 did not answer").arg(dev.mac));
        return ExitTimeout;
    case CtlSession::ReadResult::PasswordRefused:
        CtlFail(QStringLiteral("read: device %1 refused the user name or password").arg(dev.mac));
        return ExitPassword;
    case CtlSession::ReadResult::DeviceError:
        CtlFail(QStringLiteral("read: device %1 answered %2").arg(dev.mac, deviceError));
        return ExitDeviceError;
    }
    // MapTargetOf derives the host, port, line settings and RFC 2217 mode from the settings that
    // were read. Its problem field tells whether the serial port can be reached as a TCP server.
    target = MapTargetOf(dev.model, dev.ip, dev.base, dev.port, dev.z1);
    name = dev.mac;
    switch (target.problem) {
    case MapTarget::Problem::None:
        return ExitOk;
    case MapTarget::Problem::NotTcpServer:
        CtlFail(QStringLiteral("device %1 cannot be mapped: its serial port is not a TCP server "
                               "(work mode %2); write WorkMode=3 first")
                    .arg(dev.mac)
                    .arg(target.workMode));
        return ExitMapFailed;
    case MapTarget::Problem::NoLocalPort:
        CtlFail(QStringLiteral("device %1 cannot be mapped: its TCP server's local port is 0")
                    .arg(dev.mac));
        return ExitMapFailed;
    }
    return ExitOk;
}

} // namespace

// All usage checks come before any network traffic, so a bad command line never starts a search.
int RunMapCommand(const CtlOptions &o) {
    if (o.args.size() != 1) {
        CtlFail(QStringLiteral("map wants one MAC or IP:PORT (see --help)"));
        return ExitUsage;
    }
    if (o.link.isEmpty()) {
        CtlFail(QStringLiteral("map wants --link PATH, the name of the local serial device"));
        return ExitUsage;
    }
    if (o.mapRfc2217 && o.mapRaw) {
        CtlFail(QStringLiteral("map takes --rfc2217 or --raw, not both"));
        return ExitUsage;
    }
    // This is checked before the MAC lookup, so an unsupported platform fails without touching the
    // LAN.
    if (!PtyLinkSupported()) {
        CtlFail(QStringLiteral("map: local serial devices from pseudo-terminals are not "
                               "supported here"));
        return ExitMapFailed;
    }
    MapTarget target;
    QString name;
    const QString what = o.args.first();
    // An IP:PORT argument skips the search and read, and target keeps its default line settings.
    if (SplitEndpoint(what, target.host, target.port)) {
        name = what;
        target.rfc2217 = false; // nothing known of the device: plain bytes unless asked
    } else {
        // An empty result means the text is not a MAC, which is reported as a usage error.
        const QByteArray mac = MacDigitsOf(what);
        if (mac.isEmpty()) {
            CtlFail(QStringLiteral("%1 is neither a MAC address (twelve hex digits) nor IP:PORT")
                        .arg(what));
            return ExitUsage;
        }
        const int rc = TargetOfMac(o, mac, target, name);
        if (rc != ExitOk)
            return rc;
    }

    ComBridgeOptions bridge;
    bridge.link = o.link;
    bridge.host = target.host;
    bridge.port = target.port;
    // --rfc2217 forces RFC 2217 and --raw forces plain TCP. With neither flag, the target's own
    // mode is used: no flag and a target with rfc2217 true gives true.
    bridge.rfc2217 = o.mapRfc2217 || (!o.mapRaw && target.rfc2217);
    bridge.baud = target.baud;
    // A positive --data-bits or parity code overrides the device's value, and 0 keeps the device's
    // value.
    bridge.dataBits = o.dataBits > 0 ? quint8(o.dataBits) : target.dataBits;
    bridge.parity = o.parity > 0 ? quint8(o.parity) : target.parity;
    // The bridge carries only even parity or none, so any other code becomes ParityNone.
    if (bridge.parity != ComPort::ParityEven)
        bridge.parity = ComPort::ParityNone;

    PrintLog(QStringLiteral("mapping %1 (%2:%3) as %4, %5")
                 .arg(name, target.host)
                 .arg(target.port)
                 .arg(o.link, bridge.rfc2217
                                  ? QStringLiteral("RFC 2217: line settings follow the application")
                                  : QStringLiteral("plain TCP: line settings do not follow the "
                                                   "application")));
    // The lambdas below capture the engine and the local counters by reference, so they must not
    // outlive this stack frame.
    TComBridge engine(bridge);
    int rc = ExitOk;
    // These hold the counts printed last. The timer compares against them, so an idle bridge
    // prints nothing.
    qint64 shownTo = 0, shownFrom = 0;
    const auto printCounts = [&engine, &shownTo, &shownFrom] {
        shownTo = engine.BytesToDevice();
        shownFrom = engine.BytesFromDevice();
        PrintLog(QStringLiteral("counts: %1 bytes to the device, %2 bytes from the device")
                     .arg(shownTo)
                     .arg(shownFrom));
    };
    // The engine is the handler's context, so the connection ends when the engine is destroyed at
    // return.
    QObject::connect(&engine, &TComBridge::OnEvent, &engine, [&](const BridgeEvent &e) {
        PrintLog(BridgeEventText(e));
        if (e.kind == BridgeEvent::Ready && bridge.rfc2217)
            PrintLog(QStringLiteral("the application's settings are seen by %1; data bits %2 "
                                    "and parity %3 when it sets none or even (a "
                                    "pseudo-terminal keeps neither)")
                         .arg(engine.SettingsSource())
                         .arg(bridge.dataBits)
                         .arg(ParityLetter(bridge.parity)));
        if (e.kind == BridgeEvent::LinkDown)
            printCounts();
        // A failure records ExitMapFailed and leaves exec(). The early return below then skips
        // Stop and the final counts.
        if (e.kind == BridgeEvent::Failed) {
            rc = ExitMapFailed;
            QCoreApplication::exit(ExitMapFailed);
        }
    });
    QTimer counts;
    // Counts are printed only when either of them has moved since the last print.
    QObject::connect(&counts, &QTimer::timeout, &engine, [&] {
        if (engine.BytesToDevice() != shownTo || engine.BytesFromDevice() != shownFrom)
            printCounts();
    });
    counts.start(CountsEveryMs);
    // If Start fails, exec() is never entered and no stop-signal handling is installed.
    if (!engine.Start())
        return ExitMapFailed;
    QuitOnStopSignals(&engine);
    QCoreApplication::exec();
    // rc is still ExitOk when the loop ended for any reason other than a bridge failure, and that
    // leads to the orderly stop below.
    if (rc != ExitOk)
        return rc;
    engine.Stop();
    // After Stop, the final totals are the last line of the run.
    printCounts();
    return ExitOk;
}
