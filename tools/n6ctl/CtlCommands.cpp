/*
 * Dispatches n6ctl commands. RunCommand sends upgrade, apply and map to their own modules and any
 * other command with a serial port to the serial path. The rest go to Commands, which works over
 * one LAN CtlSession. search and export cover every device that answers. read, write, restart and
 * reset first find one device by MAC with a narrowed search. write then reads it, applies
 * FIELD=VALUE assignments on top, checks the save warnings and sends the write sequence. Problems
 * go to stderr through CtlFail, results to stdout, and each path returns its own exit code so
 * scripts can tell them apart.
 */
#include "CtlCommands.h"

#include "CtlApply.h"
#include "CtlMap.h"
#include "CtlOutput.h"
#include "CtlSerial.h"
#include "CtlSession.h"
#include "CtlUpgrade.h"
#include "CtlWarnings.h"
#include "CtlWatch.h"

#include <FleetSheet.h>
#include <GbkText.h>
#include <LanPackets.h>
#include <Unit_ProFun.h>
#include <Unit_Public.h>
#include <WriteSequence.h>
#include <Z1Block.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>

namespace {

// Only the "device" member of the full readout JSON: the identity that heads the write, restart
// and reset reports.
QJsonObject DeviceJson(const DeviceReadout &d) {
    return ReadoutToJson(d).value("device").toObject();
}

// Upper-cases and removes spaces only, e.g. "00 1a 2b 3c 4d 5e" gives "001A2B3C4D5E"; any other
// separator stays in. It is used to compare a reply's MAC with m_mac.
QByteArray MacDigits(const QString &mac) {
    return mac.toLatin1().toUpper().replace(' ', "");
}

// The addresses scripts/run --demo gives the tool: it sends from 127.0.0.2 to the simulator
// listening on 127.0.0.1.
constexpr char DemoBind[] = "127.0.0.2";
constexpr char DemoBroadcast[] = "127.0.0.1";

// What a search that found nothing tells on stderr: where it looked, and how to look at the
// demo's simulated devices instead. Scripts read stdout only, so this never goes there.
void ReportEmptySearch(TUdpSvr &udp, int timeoutMs) {
    // The first stderr line names each bound local address, or says none could be found. The
    // second either asks whether the demo runs, when the tool already uses exactly the demo's bind
    // and broadcast addresses, or shows the environment line that targets the demo.
    QStringList from;
    for (int i = 0; i < udp.BindingCount(); ++i)
        from << udp.BindingAddress(i);
    if (from.isEmpty()) {
        CtlFail(QStringLiteral("no device answered: there is no local IPv4 address to search "
                               "from (no network interface is up); --bind or N6_BIND names one"));
    } else {
        CtlFail(QStringLiteral("no device answered the search sent from %1 to %2 port %3 within "
                               "%4 ms")
                    .arg(from.join(QStringLiteral(", ")), udp.BroadcastTarget())
                    .arg(CfgPort)
                    .arg(timeoutMs));
    }
    const QString demo = QStringLiteral("N6_BIND=%1 N6_BROADCAST=%2 n6ctl search")
                             .arg(QLatin1String(DemoBind), QLatin1String(DemoBroadcast));
    if (from == QStringList{QLatin1String(DemoBind)} &&
        udp.BroadcastTarget() == QLatin1String(DemoBroadcast))
        CtlFail(QStringLiteral("these are the addresses scripts/run --demo gives the tool: is "
                               "the demo running?"));
    else
        CtlFail(QStringLiteral("to search the simulated devices of scripts/run --demo (while it "
                               "runs): %1")
                    .arg(demo));
}

// One instance per run; the session is built from the options at construction. Find sets m_dev
// before Read, Write, Restart or Reset use it.
class Commands {
public:
    explicit Commands(const CtlOptions &o)
        : m_o(o)
        , m_session(o.lan, o.user, o.password) {}

    // The command, the MAC, the argument count and, for write, the assignments are all checked
    // before any network traffic, so a usage or field error leaves the device untouched. read and
    // write both go through Read, and write continues only after a successful read, so it starts
    // from the device's current values.
    int Run() {
        const QString &c = m_o.command;
        if (c == "search")
            return Search();
        if (c == "export")
            return Export();
        if (c != "read" && c != "write" && c != "restart" && c != "reset") {
            CtlFail(QStringLiteral(
                        "unknown command %1 (search, read, write, restart, reset, export, apply, "
                        "upgrade, map)")
                        .arg(c));
            return ExitUsage;
        }
        if (m_o.args.isEmpty()) {
            CtlFail(QStringLiteral("%1 wants the MAC of a device").arg(c));
            return ExitUsage;
        }
        // An empty result means the argument is not a MAC.
        m_mac = MacDigitsOf(m_o.args.first());
        if (m_mac.isEmpty()) {
            CtlFail(QStringLiteral("%1 is not a MAC address (twelve hex digits)")
                        .arg(m_o.args.first()));
            return ExitUsage;
        }
        // Only write takes more arguments, its assignments; "read MAC extra" fails.
        if (c != "write" && m_o.args.size() > 1) {
            CtlFail(QStringLiteral("%1 takes only a MAC, not %2").arg(c, m_o.args.at(1)));
            return ExitUsage;
        }
        if (c == "write") {
            const int rc = TakeAssignments();
            if (rc != ExitOk)
                return rc;
        }
        const int found = Find();
        if (found != ExitOk)
            return found;
        if (c == "restart")
            return Restart();
        if (c == "reset")
            return Reset();
        const int rc = Read();
        if (rc != ExitOk || c == "read")
            return rc;
        return Write();
    }

private:
    int Search() {
        if (!m_o.args.isEmpty()) {
            CtlFail(QStringLiteral("search takes no arguments, not %1").arg(m_o.args.first()));
            return ExitUsage;
        }
        // With --watch the search repeats in RunSearchWatch, which supplies the exit code.
        if (m_o.watch)
            return RunSearchWatch(m_session, m_o.watchIntervalMs);
        QList<DeviceReadout> devices;
        if (!m_session.Search(m_o.timeoutMs, QByteArray(), devices)) {
            CtlFail(QStringLiteral("the local addresses cannot be bound"));
            return ExitBindFailed;
        }
        if (m_session.DroppedInSearch() > 0)
            CtlFail(QStringLiteral("%1 replies were lost (the receive buffer was full); the list "
                                   "may be incomplete, searching again helps")
                        .arg(m_session.DroppedInSearch()));
        if (devices.isEmpty())
            ReportEmptySearch(m_session.Udp(), m_o.timeoutMs);
        // flags lines up with devices by index; in JSON, every key of a device's flag object is
        // merged into that device's object.
        const QList<QJsonObject> flags = SearchFlagsJson(devices);
        if (m_o.json) {
            QJsonArray list;
            for (int i = 0; i < devices.size(); ++i) {
                QJsonObject o = DeviceJson(devices.at(i));
                for (auto it = flags.at(i).begin(); it != flags.at(i).end(); ++it)
                    o[it.key()] = it.value();
                list.append(o);
            }
            CtlPrintJson(QJsonDocument(list));
        } else {
            // The flags close each line, comma-separated ("-" for none).
            for (int i = 0; i < devices.size(); ++i) {
                const DeviceReadout &d = devices.at(i);
                QStringList words;
                // The "Flags" array of each entry becomes the last tab-separated column.
                for (const QJsonValue &w : flags.at(i).value("Flags").toArray())
                    words << w.toString();
                CtlPrint(QStringList{d.ip, GbkToUnicode(d.name), d.mac, d.version,
                                     CtlModelName(d.model),
                                     words.isEmpty() ? QStringLiteral("-") : words.join(',')}
                             .join('\t'));
            }
        }
        // An empty list (or "[]") on stdout, and an exit code a script can tell from success.
        return devices.isEmpty() ? ExitNoDevice : ExitOk;
    }

    // Every device found, read side by side, as one sheet (or JSON array) in FILE or on stdout.
    // A device that cannot be read is named on stderr and left out; the exit code then says
    // the worst that happened, and the sheet still holds the others.
    int Export() {
        if (m_o.args.size() > 1) {
            CtlFail(QStringLiteral("export takes at most a FILE, not %1").arg(m_o.args.at(1)));
            return ExitUsage;
        }
        // No argument, or "-", means stdout.
        const QString path = m_o.args.value(0, QStringLiteral("-"));
        QList<DeviceReadout> found;
        if (!m_session.Search(m_o.timeoutMs, QByteArray(), found)) {
            CtlFail(QStringLiteral("the local addresses cannot be bound"));
            return ExitBindFailed;
        }
        if (m_session.DroppedInSearch() > 0)
            CtlFail(QStringLiteral("%1 replies were lost (the receive buffer was full); the "
                                   "sheet may be incomplete, exporting again helps")
                        .arg(m_session.DroppedInSearch()));
        // Devices of ModelNone are named on stderr and never read, so they cannot change the exit
        // code beyond this message.
        QList<DeviceReadout> devices;
        for (const DeviceReadout &d : std::as_const(found)) {
            if (d.model == ModelNone)
                CtlFail(QStringLiteral("device %1 (version %2) is not an N6 device this tool "
                                       "serves: left out")
                            .arg(d.mac, d.version));
            else
                devices << d;
        }
        if (devices.isEmpty()) {
            ReportEmptySearch(m_session.Udp(), m_o.timeoutMs);
            return ExitNoDevice;
        }
        QStringList errors;
        // results and errors line up with devices by index; errors.at(i) is read only for
        // DeviceError.
        const QList<CtlSession::ReadResult> results =
            m_session.ReadAll(devices, m_o.timeoutMs, errors);
        int rc = ExitOk;
        QList<DeviceReadout> read;
        for (int i = 0; i < devices.size(); ++i) {
            const QString &mac = devices.at(i).mac;
            switch (results.at(i)) {
            case CtlSession::ReadResult::Ok:
                read << devices.at(i);
                continue;
            case CtlSession::ReadResult::Timeout:
                CtlFail(QStringLiteral("read: device %1 did not answer: left out").arg(mac));
                // qMax keeps the largest exit code seen across devices, so the code depends on the
                // numeric order of ExitTimeout, ExitPassword and ExitDeviceError. The devices that
                // were read are still exported.
                rc = qMax<int>(rc, ExitTimeout);
                break;
            case CtlSession::ReadResult::PasswordRefused:
                CtlFail(QStringLiteral("read: device %1 refused the user name or password: left "
                                       "out")
                            .arg(mac));
                rc = qMax<int>(rc, ExitPassword);
                break;
            case CtlSession::ReadResult::DeviceError:
                CtlFail(
                    QStringLiteral("read: device %1 answered %2: left out").arg(mac, errors.at(i)));
                rc = qMax<int>(rc, ExitDeviceError);
                break;
            }
        }
        QByteArray bytes;
        if (m_o.json) {
            QJsonArray list;
            for (const DeviceReadout &d : std::as_const(read))
                list.append(ReadoutToJson(d));
            bytes = QJsonDocument(list).toJson(QJsonDocument::Indented);
        } else {
            bytes = ExportSheet(read);
        }
        // Written to stdout as raw bytes; rc still carries any read failure.
        if (path == QLatin1String("-")) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fflush(stdout);
            return rc;
        }
        // QSaveFile replaces the file only on commit. A write failure returns ExitFileFailed,
        // which replaces any read failure in rc.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            CtlFail(
                QStringLiteral("export: %1 cannot be written (%2)").arg(path, file.errorString()));
            return ExitFileFailed;
        }
        return rc;
    }

    // The search is narrowed to m_mac, yet every reply goes into m_listed for the later save
    // warnings. The first matching reply becomes m_dev; one of ModelNone is rejected, although
    // m_dev is already set.
    int Find() {
        QList<DeviceReadout> devices;
        if (!m_session.Search(m_o.timeoutMs, m_mac, devices)) {
            CtlFail(QStringLiteral("the local addresses cannot be bound"));
            return ExitBindFailed;
        }
        m_listed.clear();
        for (const DeviceReadout &d : std::as_const(devices))
            m_listed << ListedDevice{d.mac, d.ip};
        for (const DeviceReadout &d : std::as_const(devices)) {
            if (MacDigits(d.mac) == m_mac) {
                m_dev = d;
                if (d.model == ModelNone) {
                    CtlFail(QStringLiteral("device %1 (version %2) is not an N6 device this tool "
                                           "serves")
                                .arg(d.mac, d.version));
                    return ExitNoDevice;
                }
                return ExitOk;
            }
        }
        CtlFail(QStringLiteral("no device with MAC %1 answered the search").arg(QString(m_mac)));
        return ExitNoDevice;
    }

    int Read() {
        QString deviceError;
        // Fills m_dev with the device's current values; write relies on this before it applies
        // assignments.
        switch (m_session.Read(m_dev, m_o.timeoutMs, deviceError)) {
        case CtlSession::ReadResult::Ok:
            break;
        case CtlSession::ReadResult::Timeout:
            CtlFail(QStringLiteral("read: device %1 did not answer").arg(m_dev.mac));
            return ExitTimeout;
        case CtlSession::ReadResult::PasswordRefused:
            CtlFail(
                QStringLiteral("read: device %1 refused the user name or password").arg(m_dev.mac));
            return ExitPassword;
        case CtlSession::ReadResult::DeviceError:
            CtlFail(QStringLiteral("read: device %1 answered %2").arg(m_dev.mac, deviceError));
            return ExitDeviceError;
        }
        // Printing happens only for read; write reuses this step silently.
        if (m_o.command == "read") {
            if (m_o.json)
                CtlPrintJson(QJsonDocument(ReadoutToJson(m_dev)));
            else
                for (const QString &line : ReadoutToLines(m_dev))
                    CtlPrint(line);
        }
        return ExitOk;
    }

    // Assignments come from the arguments after the MAC, plus --from when given.
    int TakeAssignments() { return CollectAssignments(m_o, m_o.args.mid(1), m_assignments); }

    // The warnings before the write. The search stopped at this device; when the write gives
    // it another static address, the whole network is asked first, so that a device already
    // holding that address is named.
    int Warn() {
        // A new search of the whole network runs only when the write sets a static address other
        // than the current one. If that search cannot bind, m_listed keeps Find's list.
        const SaveWarningInput wanted = WarningInputOf(m_dev);
        if (wanted.staticAddress && wanted.address != m_dev.ip) {
            QList<DeviceReadout> all;
            if (m_session.Search(m_o.timeoutMs, QByteArray(), all)) {
                m_listed.clear();
                for (const DeviceReadout &d : std::as_const(all))
                    m_listed << ListedDevice{d.mac, d.ip};
            }
        }
        return CheckSaveWarnings(m_dev, m_listed, m_o.force);
    }

    // The write sequence the window would run for this device and these values.
    int Write() {
        // ApplyAssignments changes m_dev and names the sections touched. Any error stops here,
        // before warnings or traffic.
        QStringList errors, sections;
        if (!ApplyAssignments(m_dev, m_assignments, errors, sections)) {
            for (const QString &e : std::as_const(errors))
                CtlFail(e + QStringLiteral(" (nothing sent)"));
            return ExitBadField;
        }
        if (const int rc = Warn(); rc != ExitOk)
            return rc;
        // Z1 devices take a whole image, so the sequence, section and encoding checks below apply
        // only to other models.
        if (m_dev.model == ModelZ1)
            return WriteZ1(m_dev.z1);

        // Built from m_dev after the assignments, so it carries the new values.
        const WriteSequence seq =
            DeviceWriteSequence(m_dev, m_session.Images(), m_session.User(), m_session.Password());
        if (!CheckSectionsSent(seq, sections))
            return ExitBadField;
        // Only the first field that cannot be encoded is named, and nothing is sent.
        if (!seq.badFields.isEmpty()) {
            CtlFail(QStringLiteral("%1: cannot be encoded (nothing sent)")
                        .arg(QString::fromLatin1(seq.badFields.first())));
            return ExitBadField;
        }

        // names lines up with seq.steps, so the report can pair each step with its answer.
        const QList<CtlAnswer> answers = m_session.RunWrite(m_dev, seq, m_o.timeoutMs);
        QStringList names;
        for (const WriteStep &s : seq.steps)
            names << QString::fromLatin1(s.name);
        return Report(names, answers, "write");
    }

    // A field the user changed must travel in some block of the sequence.
    bool CheckSectionsSent(const WriteSequence &seq, const QStringList &sections) {
        // Maps a touched section to the step that would carry it: "cloud" to "cloud", "heartreg"
        // to "heartreg" and "httpd" to "httpd-url". Only the first unsent section is reported, and
        // nothing is sent.
        const auto sent = [&](const char *name) {
            for (const WriteStep &s : seq.steps)
                if (s.name == name)
                    return true;
            return false;
        };
        QString why;
        if (sections.contains("cloud") && !sent("cloud"))
            why = QStringLiteral("cloud fields are written only with the registration type "
                                 "\"Enable Quorvex Cloud\" (port.CloudEnable=1)");
        else if (sections.contains("heartreg") && !sent("heartreg"))
            why = QStringLiteral("heartreg fields are written only to firmware above 4016 "
                                 "(this device: %1)")
                      .arg(m_dev.version);
        else if (sections.contains("httpd") && !sent("httpd-url"))
            why = QStringLiteral("httpd fields are written only in work mode 4 (HTTPD Client) "
                                 "and to firmware above 4016");
        if (why.isEmpty())
            return true;
        CtlFail(why + QStringLiteral(" (nothing sent)"));
        return false;
    }

    // The Z1 image goes unframed to port 1500; a Z1 device applies it without an answer.
    int WriteZ1(const Z1Values &values) {
        // An encoding error raises ConvertError and stops before anything goes out. The image is
        // sent over the binding the device answered on, and no answer is awaited, so once it is
        // sent the result is ok.
        QByteArray image;
        try {
            image = Z1NetImage(m_dev.mac.toLatin1(), EncodeZ1Image(values));
        } catch (const ConvertError &e) {
            CtlFail(QStringLiteral("z1: %1 (nothing sent)").arg(QString::fromLocal8Bit(e.what())));
            return ExitBadField;
        }
        m_session.Udp().SendDevRaw(m_dev.bindIndex, image);
        if (m_o.json) {
            QJsonObject root;
            root["device"] = DeviceJson(m_dev);
            root["steps"] = QJsonArray{QJsonObject{{"name", "z1"}, {"answer", "sent"}}};
            root["result"] = "ok";
            CtlPrintJson(QJsonDocument(root));
        } else {
            CtlPrint(QStringLiteral("z1: sent (Z1 devices do not answer)"));
        }
        return ExitOk;
    }

    // A single command: a sequence of one step.
    QList<CtlAnswer> command(const char *name, quint16 port, quint8 cmd) {
        // A one-step sequence addressed by binding index and MAC, run through the same RunWrite
        // path as write.
        const WriteSequence seq =
            BuildCommand(name, {m_dev.bindIndex, m_dev.mac.toLatin1()}, port, cmd, m_session.User(),
                         m_session.Password(), m_session.Images());
        return m_session.RunWrite(m_dev, seq, m_o.timeoutMs);
    }

    int Restart() {
        return Report({"restart"}, command("restart", CfgPort, cmdRestart), "restart");
    }

    int Reset() {
        // A Z1 device is reset by writing its factory values as an image. Z3 uses CfgPortZ3 and
        // other models use CfgPort.
        if (m_dev.model == ModelZ1)
            return WriteZ1(Z1FactoryValues());
        const quint16 port = m_dev.model == ModelZ3 ? CfgPortZ3 : CfgPort;
        return Report({"reset"}, command("reset", port, cmdReset), "reset");
    }

    int Report(const QStringList &steps, const QList<CtlAnswer> &answers, const QString &what) {
        // ReportSteps pairs each step name with its answer, prints text or JSON, and gives the
        // exit code.
        return ReportSteps(m_o.json, DeviceJson(m_dev), steps, answers, what);
    }

    CtlOptions m_o;
    CtlSession m_session;
    QByteArray m_mac;
    DeviceReadout m_dev;
    // FIELD and VALUE pairs in order: those from --from first, then those from the command line.
    QList<QPair<QString, QString>> m_assignments;
    QList<ListedDevice> m_listed; // the devices the search found: MAC and address
};

} // namespace

// Assignments from the --from file come first and command-line ones are appended after them. An
// unreadable file gives ExitUsage and bad JSON gives ExitBadField.
int CollectAssignments(const CtlOptions &o, const QStringList &args,
                       QList<QPair<QString, QString>> &assignments) {
    if (!o.fromFile.isEmpty()) {
        QFile file(o.fromFile);
        if (!file.open(QIODevice::ReadOnly)) {
            CtlFail(QStringLiteral("cannot read %1: %2").arg(o.fromFile, file.errorString()));
            return ExitUsage;
        }
        QString error;
        if (!AssignmentsFromJson(file.readAll(), assignments, error)) {
            CtlFail(QStringLiteral("%1: %2").arg(o.fromFile, error));
            return ExitBadField;
        }
    }
    for (const QString &arg : args) {
        const int eq = arg.indexOf('=');
        // A missing '=' or an empty field name fails, but the value may be empty: "Name=" gives
        // "Name" and "".
        if (eq <= 0) {
            CtlFail(QStringLiteral("%1: a field is given as FIELD=VALUE").arg(arg));
            return ExitBadField;
        }
        assignments.append({arg.left(eq), arg.mid(eq + 1)});
    }
    // Nothing from either source is a usage error.
    if (assignments.isEmpty()) {
        CtlFail(QStringLiteral("write wants FIELD=VALUE arguments or --from FILE.json"));
        return ExitUsage;
    }
    return ExitOk;
}

int RunCommand(const CtlOptions &options) {
    // upgrade, apply and map are checked before the serial port, so they reach their own modules
    // even when a serial port is set.
    if (options.command == "upgrade")
        return RunUpgradeCommand(options);
    if (options.command == "apply")
        return RunApplyCommand(options);
    if (options.command == "map")
        return RunMapCommand(options);
    if (!options.serialPort.isEmpty())
        return RunSerialCommand(options);
    return Commands(options).Run();
}
