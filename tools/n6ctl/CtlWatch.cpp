/*
 * Implements search --watch. TSearchWatch repeats the search and reports change events and the end
 * of each round, and this file prints each event as one compact JSON line on stdout. Events are
 * held in pending until OnRoundDone arrives, so each line can carry the flags computed from that
 * same round's devices, found by MAC digits. If the UDP endpoint reports that it cannot bind, the
 * application loop ends with ExitBindFailed; otherwise the loop runs until a stop signal quits it.
 */
#include "CtlWatch.h"

#include "CtlCommands.h"
#include "CtlOutput.h"
#include "CtlSession.h"

#include <DeviceFlags.h>
#include <DeviceWatch.h>
#include <GbkText.h>
#include <StopSignals.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>

#include <cstdio>

namespace {

QString IsoTime(qint64 ms) {
    // Turns milliseconds since the epoch into UTC ISO text with milliseconds, used for the "time"
    // and "lastSeen" fields.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

const char *EventWord(WatchEvent::Kind kind) {
    switch (kind) {
    case WatchEvent::Appeared:
        return "appeared";
    case WatchEvent::Changed:
        return "changed";
    case WatchEvent::Vanished:
        return "vanished";
    case WatchEvent::Returned:
        return "returned";
    }
    return "";
}

// Copies the watch record into a readout. The local binding address and its prefix are looked up
// from the device's bind index.
DeviceReadout ReadoutOf(CtlSession &session, const WatchDevice &w) {
    DeviceReadout d;
    d.ip = w.ip;
    d.name = w.name;
    d.mac = w.mac;
    d.version = w.version;
    d.model = w.model;
    d.bindIndex = w.bindIndex;
    d.sourceAddress = w.sourceAddress;
    d.bindAddress = session.Udp().BindingAddress(w.bindIndex);
    d.bindPrefix = session.BindingPrefix(d.bindAddress);
    return d;
}

QByteArray MacKey(const QString &mac) {
    return MacDigitsOf(mac);
}

} // namespace

// Returns one object per device, which the round handler pairs with the devices by index.
// "SharesAddressWith" appears only when the device is a duplicate.
QList<QJsonObject> SearchFlagsJson(const QList<DeviceReadout> &devices) {
    const QList<DeviceFlags> flags = DecideDeviceFlags(FlagSubjectsOf(devices));
    QList<QJsonObject> out;
    for (const DeviceFlags &f : flags) {
        QJsonObject o;
        o["Flags"] = QJsonArray::fromStringList(FlagWords(f));
        if (f.Duplicate())
            o["SharesAddressWith"] = QJsonArray::fromStringList(f.sameAddressMacs);
        out << o;
    }
    return out;
}

int RunSearchWatch(CtlSession &session, int intervalMs) {
    QuitOnStopSignals(QCoreApplication::instance());
    TSearchWatch watch(session.Udp());
    watch.SetInterval(intervalMs);
    // Each round lasts three quarters of the interval, kept between 100 and 1500 ms. An interval
    // of 5000 ms gives 1500, 400 gives 300, and 100 gives 100.
    watch.SetRoundTime(qMin(1500, qMax(100, intervalMs * 3 / 4)));
    // The flags of the last round, by MAC, for the lines of its events.
    QHash<QByteArray, QJsonObject> flagsOf;
    QList<WatchEvent> pending;
    QObject::connect(&watch, &TSearchWatch::OnWatchEvent, &watch,
                     [&](const WatchEvent &e) { pending << e; });
    QObject::connect(
        &watch, &TSearchWatch::OnRoundDone, &watch, [&](const QList<WatchDevice> &found) {
            QList<DeviceReadout> devices;
            for (const WatchDevice &w : found)
                devices << ReadoutOf(session, w);
            const QList<QJsonObject> flags = SearchFlagsJson(devices);
            // The map is cleared each round, so a device missing from the round gets no flags.
            flagsOf.clear();
            for (int i = 0; i < devices.size(); ++i)
                flagsOf.insert(MacKey(devices.at(i).mac), flags.at(i));
            for (const WatchEvent &e : std::as_const(pending)) {
                const DeviceReadout d = ReadoutOf(session, e.device);
                QJsonObject line{{"event", EventWord(e.kind)},
                                 {"time", IsoTime(QDateTime::currentMSecsSinceEpoch())},
                                 {"MAC", d.mac},
                                 {"IP", d.ip},
                                 {"Name", GbkToUnicode(d.name)},
                                 {"Version", d.version},
                                 {"Model", CtlModelName(d.model)}};
                if (e.kind == WatchEvent::Changed)
                    line["from"] = QJsonObject{{"IP", e.oldIp}, {"Version", e.oldVersion}};
                // A vanished device is not in the round, so it gets "lastSeen" instead of flags.
                if (e.kind == WatchEvent::Vanished) {
                    line["lastSeen"] = IsoTime(e.lastSeenMs);
                } else {
                    const QJsonObject f = flagsOf.value(MacKey(d.mac));
                    for (auto it = f.begin(); it != f.end(); ++it)
                        line[it.key()] = it.value();
                }
                std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
                std::fputc('\n', stdout);
            }
            // Output is flushed once per round, so a program reading from a pipe sees the lines at
            // once.
            std::fflush(stdout);
            pending.clear();
        });
    // Local addresses that cannot be bound end the watch as they end a search.
    bool bindFailed = false;
    QObject::connect(&session.Udp(), &TUdpSvr::OnStatus, &watch,
                     [&bindFailed](int code, const QString &) {
                         // Only the first stPortInUse counts; later reports would otherwise print
                         // the message again.
                         if (code != stPortInUse || bindFailed)
                             return;
                         bindFailed = true;
                         CtlFail(QStringLiteral("the local addresses cannot be bound"));
                         QCoreApplication::exit(ExitBindFailed);
                     });
    watch.Start({});
    // exit() has no effect before exec() runs. A bind failure during Start therefore returns the
    // code at once instead of entering the loop.
    const int rc = bindFailed ? int(ExitBindFailed) : QCoreApplication::exec();
    watch.Stop();
    return rc;
}
