// n6ctl: the LAN flows of N6 Config without windows, for scripts and batch work. It uses the
// same endpoint (TUdpSvr), read replies and write sequences (WriteSequence) as the window, and
// the window's firmware upgrade session (TUpgradeSession).
// `n6ctl --help` documents the commands, options and exit codes.

#include "CtlCommands.h"

#include <Environment.h>
#include <FieldRules.h>
#include <GbkText.h>
#include <Pauses.h>
#include <Platform.h>
#include <Unit_Public.h>
#include <UpgradeSession.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>
#include <tuple>

namespace {

// This is the description handed to the parser. parser.helpText() prints it above the options, so
// these command summaries and the exit code table are what --help tells the user.
const char HelpText[] =
    "Finds, reads, writes, restarts, resets and upgrades N6 device servers over the LAN.\n"
    "\n"
    "Commands:\n"
    "  search                         one line per device: IP, name, MAC, version, model,\n"
    "                                 flags; when none answers, stderr says where it\n"
    "                                 searched and the exit code is 2. Flags (comma-separated,\n"
    "                                 - for none; --json: \"Flags\"): duplicate-address (other\n"
    "                                 MACs answer with the same address; --json names them in\n"
    "                                 \"SharesAddressWith\"), outside-subnet (the address is not\n"
    "                                 in the subnet of the local address that heard it)\n"
    "  search --watch [--interval S]  search every S seconds (default 5) and print one JSON\n"
    "                                 line per change: appeared, changed (another address or\n"
    "                                 version), vanished (two searches missed), returned;\n"
    "                                 runs until SIGINT or SIGTERM, then exits with 0\n"
    "  read MAC                       every decoded field of the device's replies, one\n"
    "                                 section.Key = value line each; a list field's code is\n"
    "                                 followed by its name (port.Parity = 2 (odd)); --json\n"
    "                                 prints the codes only\n"
    "  write MAC FIELD=VALUE...       read, apply the fields, run the model's write sequence;\n"
    "                                 settings that would cut the device off (its network or\n"
    "                                 broadcast address, a mask with holes, a gateway outside\n"
    "                                 its subnet, another device's address, a client without\n"
    "                                 remote address or port, the web port as local port) are\n"
    "                                 warned about on stderr and stop the write (exit 3)\n"
    "                                 unless --force is given\n"
    "  write MAC --from FILE.json     the same with the fields of a JSON file (the shape that\n"
    "                                 read --json prints, or a flat object of FIELD keys)\n"
    "  export [FILE|-]                search, read every device found and write one sheet:\n"
    "                                 CSV (UTF-8 with byte order mark), a MAC column, then\n"
    "                                 every field under the name write takes; --json writes\n"
    "                                 an array of what read --json prints; to stdout without\n"
    "                                 FILE or with -; a device that cannot be read is named\n"
    "                                 on stderr and left out (exit code: the worst case)\n"
    "  apply SHEET [--dry-run] [--jobs N] [--wait SECONDS] [--result FILE]\n"
    "                                 apply a sheet (as export writes it; an empty cell\n"
    "                                 leaves the field, UserName/Password columns give a\n"
    "                                 row's credentials): the whole sheet is checked first\n"
    "                                 (every problem on stderr, exit 3, nothing sent); then\n"
    "                                 search, read each listed device, write only the blocks\n"
    "                                 that carry a changed field and restart, up to N devices\n"
    "                                 at once (default 8; devices sharing an address one\n"
    "                                 after another), wait for each to answer a search again\n"
    "                                 (by MAC, up to --wait, default 30 s), read it again and\n"
    "                                 compare every cell of its row. A table on stdout: MAC,\n"
    "                                 address, model, outcome, fields changed. Outcomes:\n"
    "                                 unchanged, verified, failed (a field read back differs),\n"
    "                                 not-found, password-refused, no-answer, device-error,\n"
    "                                 not-back (no search reply after the restart), rejected\n"
    "                                 (the row does not suit the device), would-change (dry\n"
    "                                 run), bind-failed, cancelled (SIGINT or SIGTERM came\n"
    "                                 before it was written). --dry-run reads and prints the\n"
    "                                 differences field by field and writes nothing;\n"
    "                                 --result FILE saves the results as CSV (no credentials);\n"
    "                                 --json prints one object:\n"
    "                                   {\"dryRun\": false, \"rows\": [{\"row\": 1, \"mac\":\n"
    "                                    \"024E36000001\", \"address\": \"192.168.0.7\",\n"
    "                                    \"model\": \"Z2\", \"outcome\": \"verified\",\n"
    "                                    \"written\": true, \"changes\": [{\"field\":\n"
    "                                    \"base.ModName\", \"read\": \"A\", \"wanted\": \"B\"}],\n"
    "                                    \"mismatches\": [same shape], \"reason\": \"\"}],\n"
    "                                    \"problems\": [\"...\"], \"summary\": {\"rows\": 1,\n"
    "                                    \"written\": 1, \"changed\": true, \"counts\":\n"
    "                                    {\"verified\": 1}}}\n"
    "                                 \"changed\" is true exactly when a device was written;\n"
    "                                 a password read or wanted shows as \"(hidden)\"\n"
    "  restart MAC                    restart the device\n"
    "  reset MAC                      restore the device's factory settings\n"
    "  upgrade MAC FILE --ip TARGET --local LOCAL [--port-offset N]\n"
    "                                 serve the firmware FILE to the device at TARGET from\n"
    "                                 the local address LOCAL (one /24 subnet; the ports 9,\n"
    "                                 67, 69 and 40300 need root or cap_net_bind_service);\n"
    "                                 prints the outcome, blocks, retransmissions, seconds;\n"
    "                                 progress on stderr when it is a terminal\n"
    "  upgrade [FILE] --mac MAC [--mac MAC...] | --all [--model z1|z2|z3]\n"
    "          [--file MODEL=PATH...] [--expect-version V] [--stop-on-failure]\n"
    "          [--wait SECONDS] [--result FILE.csv]\n"
    "                                 a campaign: the devices found by one search (--all: every\n"
    "                                 one, of --model when given; --mac: those, in that order)\n"
    "                                 upgraded one after another, each from this computer's\n"
    "                                 address in its /24 subnet (--local: that one), then\n"
    "                                 searched for until it answers again (--wait, default\n"
    "                                 60 s) and its new version read; FILE serves every model\n"
    "                                 that no --file names; a device already on --expect-version\n"
    "                                 is skipped; one line (--json: object) per device and a\n"
    "                                 summary; --result writes the record as CSV; exit code 0\n"
    "                                 only when every device was upgraded or already current\n"
    "  map MAC|IP:PORT --link PATH [--rfc2217|--raw] [--data-bits N] [--parity none|even]\n"
    "                                 the device's serial port as the local serial device\n"
    "                                 PATH (a symbolic link to a pseudo-terminal; an existing\n"
    "                                 link is replaced, any other file refused) bridged to the\n"
    "                                 device's TCP server, until SIGINT or SIGTERM; one line\n"
    "                                 per connect, link down, settings change, and counts.\n"
    "                                 With a MAC the device is read: its address, TCP server\n"
    "                                 port and RFC 2217 option (\"Synchronize baudrate\"; Z1:\n"
    "                                 its RFC2217 flag) decide, and its data bits and parity\n"
    "                                 are used where the local device cannot carry them;\n"
    "                                 with IP:PORT plain TCP unless --rfc2217. --rfc2217 or\n"
    "                                 --raw overrides the option. With RFC 2217 the\n"
    "                                 application's rate, stop bits, flow control and odd,\n"
    "                                 mark or space parity follow; a pseudo-terminal keeps no\n"
    "                                 data bits and cannot tell even from no parity, so these\n"
    "                                 come from --data-bits and --parity\n"
    "\n"
    "Over the serial cable (connect the device's CFG pin to GND):\n"
    "  read --serial PORT [--baud N] [--model z1|z2|z3]\n"
    "                                 the device's settings (Z2: base, port, cloud, heartreg;\n"
    "                                 Z1 and Z3: the z1 block)\n"
    "  write --serial PORT [--baud N] [--model z1|z2|z3] FIELD=VALUE...\n"
    "                                 read, apply the fields, write them back (Z2: base and\n"
    "                                 port fields only)\n"
    "\n"
    "MAC: twelve hex digits, blanks, colons or dashes between the pairs allowed.\n"
    "FIELD: a key that read prints, as section.Key (base.StaticIP) or just Key where no other\n"
    "section has it. Values are checked before anything is sent.\n"
    "\n"
    "Exit codes:\n"
    "  0  done; every device answer was an acknowledgement\n"
    "  1  bad command line\n"
    "  2  no device with that MAC answered the search (search: no device answered)\n"
    "  3  unknown field or bad value, or write warnings without --force (nothing sent)\n"
    "  4  the device refused the user name or password\n"
    "  5  the device did not answer (timeout)\n"
    "  6  the device reported an error or a checksum complaint\n"
    "  7  the local addresses cannot be bound (serial: the port cannot be opened or was lost)\n"
    "  8  upgrade: the device's boot request names other hardware than the file is for\n"
    "  9  upgrade: failed (the file cannot be read or is no firmware file, a port cannot be\n"
    "     bound, a send failed); an upgrade refused for its addresses or MAC exits with 1;\n"
    "     a campaign: some device was not upgraded (failed, same version, skipped)\n"
    "  10 export: the FILE cannot be written; apply: the SHEET cannot be read or the\n"
    "     --result FILE cannot be written\n"
    "  11 apply: a device written and read back holds another value than its row asks\n"
    "  12 apply: stopped by SIGINT or SIGTERM (no device started after it; the devices in\n"
    "     the middle of a write sequence were finished and read back)\n"
    "apply exits 0 when every row is unchanged or verified (dry run: every device read);\n"
    "otherwise with the code of the worst outcome, in this order: bind-failed 7, failed 11,\n"
    "not-back 5, device-error 6, password-refused 4, no-answer 5, rejected 3 (also two\n"
    "devices given one static address: nothing written), not-found 2, cancelled 12.\n"
    "  13 map: the device's port is not a TCP server, or the local device cannot be made\n"
    "     (the link's path holds another file) or failed; a device that goes away is waited\n"
    "     for, not an exit\n"
    "\n"
    "Environment: N6_BIND and N6_BROADCAST as --bind and --broadcast (upgrade: the trigger\n"
    "and the boot reply go to the --broadcast address); N6_PAUSE_SCALE scales the 500 ms\n"
    "pauses of a write (tests); N6_UPGRADE_PORT_OFFSET as --port-offset.";

} // namespace

// Parses every option into CtlOptions and hands the result to RunCommand. At the first bad value
// it prints a one-line message on stderr and returns ExitUsage. Order matters only where a later
// setting overrides an earlier one, as with the LAN addresses and the upgrade port offset.
int main(int argc, char *argv[]) {
    // The application object comes first, because the parser reads its arguments and the watch
    // runs its event loop.
    QCoreApplication app(argc, argv);
    // The environment is read here, once; the libraries take what they need from it.
    const TEnvironment env = ReadEnvironment();
    // The pause scale from the environment stretches or shortens the pauses of a write sequence.
    SetPauseScale(env.pauseScale);
    // The name and version are used by the version option and by the help header.
    QCoreApplication::setApplicationName(QStringLiteral("n6ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(N6_VERSION_TEXT));

    QCommandLineParser parser;
    // The whole HelpText is the description, so the help shows it before the list of options.
    parser.setApplicationDescription(QString::fromLatin1(HelpText));
    parser.addHelpOption();
    parser.addVersionOption();
    // The positional names only shape the usage line of the help. The parser accepts any number of
    // positionals, and main splits them into a command and its arguments.
    parser.addPositionalArgument("command",
                                 "search, read, write, restart, reset, export, apply, upgrade "
                                 "or map.");
    parser.addPositionalArgument("args", "MAC and FIELD=VALUE or FILE as the command needs.",
                                 "[MAC] [FIELD=VALUE...|FILE]");
    // Options with a value name take a value; the others are flags read with isSet. None gets a
    // default here, so value() returns an empty string for an option that was not given.
    parser.addOptions({
        {"json", "Print JSON instead of text lines."},
        {"user", "User name sent with every command (default vexol).", "NAME"},
        {"password", "Password sent with every command (default vexol).", "PASSWORD"},
        {"bind",
         "Local addresses to send from, comma-separated (default: every local IPv4 "
         "address).",
         "ADDR[,ADDR]"},
        {"broadcast", "Destination of every datagram (default 255.255.255.255).", "ADDR"},
        {"timeout", "How long to wait for answers, in milliseconds (default 2000).", "MS"},
        {"from", "write: take the fields from this JSON file.", "FILE.json"},
        {"force", "write: go on past the warnings before a save."},
        {"watch", "search: repeat the search and print each change as a JSON line."},
        {"interval", "search --watch: seconds between two searches (default 5).", "S"},
        {"serial", "Work over this serial port instead of the LAN (read, write).", "PORT"},
        {"baud", "Serial link rate (default 9600).", "N"},
        {"model",
         "Serial: the device's model, z1, z2 or z3 (default z2); upgrade --all: only devices "
         "of this model.",
         "MODEL"},
        {"ip", "upgrade: the device's IPv4 address.", "TARGET"},
        {"link", "map: the local serial device's path (a symbolic link).", "PATH"},
        {"rfc2217", "map: speak RFC 2217 (line settings follow the application)."},
        {"raw", "map: plain TCP bytes (line settings do not follow)."},
        {"data-bits", "map: data bits, 5 to 8 (default: the device's).", "N"},
        {"parity",
         "map: none or even, where the application's choice cannot be seen "
         "(default: the device's).",
         "none|even"},
        {"local", "upgrade: the local IPv4 address to serve the firmware from.", "LOCAL"},
        {"dry-run", "apply: read and show the differences; write nothing."},
        {"jobs", "apply: devices written at once (default 8).", "N"},
        {"wait",
         "apply, upgrade of many devices: how long a restarted device may take to answer a "
         "search again, in seconds (default: apply 30, upgrade 60).",
         "SECONDS"},
        {"result",
         "apply: save the results as CSV in FILE; upgrade of many devices: the campaign's "
         "record.",
         "FILE"},
        {"port-offset",
         "upgrade: add N to every port of the exchange (tests, no right to the low ports; "
         "the device must use the same).",
         "N"},
        {"mac", "upgrade: a device of the campaign (repeatable).", "MAC"},
        {"all", "upgrade: every device that answers the search."},
        {"file", "upgrade: the firmware of one model (repeatable).", "MODEL=PATH"},
        {"expect-version", "upgrade: skip devices that report this version.", "V"},
        {"stop-on-failure", "upgrade: start no further device after a failure."},
    });
    // An unknown option or a missing value stops here, with the parser's own message and
    // ExitUsage.
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "n6ctl: %s\n", qPrintable(parser.errorText()));
        return ExitUsage;
    }
    // Help and version are handled here and return ExitOk; the help text goes to stdout.
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return ExitOk;
    }
    if (parser.isSet("version")) {
        // The version comes from the N6_VERSION_TEXT macro, the same text given as the application
        // version.
        std::printf("n6ctl %s\n", N6_VERSION_TEXT);
        return ExitOk;
    }

    CtlOptions options;
    const QStringList positional = parser.positionalArguments();
    // Without a command nothing can run; the message lists the command words and points to --help.
    if (positional.isEmpty()) {
        std::fprintf(stderr,
                     "n6ctl: no command given (search, read, write, restart, reset, export, "
                     "apply, upgrade, map); see --help\n");
        return ExitUsage;
    }
    // The first positional is the command and the rest are its arguments. For example, "write
    // 024E36000001 base.ModName=B" gives the command write and two arguments.
    options.command = positional.first();
    options.args = positional.mid(1);
    options.json = parser.isSet("json");
    options.fromFile = parser.value("from");
    options.force = parser.isSet("force");
    options.watch = parser.isSet("watch");
    // Seconds may be fractional, so 2.5 becomes 2500 ms. The range 0.1 to 86400 keeps the product
    // between 100 and 86,400,000, which fits in an int.
    if (parser.isSet("interval")) {
        bool ok = false;
        const double seconds = parser.value("interval").toDouble(&ok);
        if (!ok || seconds < 0.1 || seconds > 86400) {
            std::fprintf(stderr, "n6ctl: --interval wants seconds from 0.1 to 86400, not %s\n",
                         qPrintable(parser.value("interval")));
            return ExitUsage;
        }
        options.watchIntervalMs = int(seconds * 1000);
    }
    options.serialPort = parser.value("serial");
    // Baud and model are kept as text; main does not check their values.
    if (parser.isSet("baud"))
        options.baud = parser.value("baud");
    if (parser.isSet("model"))
        options.model = parser.value("model");
    // The credentials travel in the device's code page, in fields of 6 bytes.
    for (const char *name : {"user", "password"}) {
        // Only the credentials that were given are checked and stored; an unset one keeps its
        // value in CtlOptions.
        if (!parser.isSet(name))
            continue;
        // The text is converted first, so FieldProblem judges the bytes that will be sent rather
        // than the characters. The Z2 rules are used whatever the device's model.
        const QByteArray gbk = UnicodeToGbk(parser.value(name));
        const QString why = FieldProblem(
            name == QLatin1String("user") ? FieldId::UserName : FieldId::Password, ModelZ2, gbk);
        if (!why.isEmpty()) {
            // A rejected value names its option, followed by FieldProblem's words, for example
            // "n6ctl: --user ...".
            std::fprintf(stderr, "n6ctl: --%s %s\n", name, qPrintable(why));
            return ExitUsage;
        }
        (name == QLatin1String("user") ? options.user : options.password) = gbk;
    }
    // A timeout of 0 is accepted; only text that is not a whole number, or a negative value, is
    // refused.
    if (parser.isSet("timeout")) {
        bool ok = false;
        options.timeoutMs = parser.value("timeout").toInt(&ok);
        if (!ok || options.timeoutMs < 0) {
            std::fprintf(stderr, "n6ctl: --timeout wants milliseconds, not %s\n",
                         qPrintable(parser.value("timeout")));
            return ExitUsage;
        }
    }
    // The campaign and apply options are copied as given and are not checked in main.
    options.macs = parser.values("mac");
    options.all = parser.isSet("all");
    options.modelSet = parser.isSet("model");
    options.files = parser.values("file");
    options.expectVersion = parser.value("expect-version");
    options.stopOnFailure = parser.isSet("stop-on-failure");
    options.dryRun = parser.isSet("dry-run");
    options.resultFile = parser.value("result");
    // jobs and wait share one check: a whole number from the lowest allowed value up to 100000. So
    // --jobs 0 is refused and --wait 0 is accepted.
    for (const auto &[name, value, lowest] :
         {std::tuple<const char *, int *, int>{"jobs", &options.jobs, 1},
          std::tuple<const char *, int *, int>{"wait", &options.waitSeconds, 0}}) {
        if (!parser.isSet(name))
            continue;
        bool ok = false;
        *value = parser.value(name).toInt(&ok);
        // A failed toInt sets ok to false, so text such as "8x" is refused here even though the
        // stored value is 0.
        if (!ok || *value < lowest || *value > 100000) {
            std::fprintf(stderr, "n6ctl: --%s wants a whole number from %d, not %s\n", name, lowest,
                         qPrintable(parser.value(name)));
            return ExitUsage;
        }
    }
    options.link = parser.value("link");
    // Both map flags are recorded even when both are given; main does not choose between them.
    options.mapRfc2217 = parser.isSet("rfc2217");
    options.mapRaw = parser.isSet("raw");
    // Data bits must be 5 to 8; for example, --data-bits 9 is refused with ExitUsage.
    if (parser.isSet("data-bits")) {
        bool ok = false;
        options.dataBits = parser.value("data-bits").toInt(&ok);
        if (!ok || options.dataBits < 5 || options.dataBits > 8) {
            std::fprintf(stderr, "n6ctl: --data-bits wants 5, 6, 7 or 8, not %s\n",
                         qPrintable(parser.value("data-bits")));
            return ExitUsage;
        }
    }
    if (parser.isSet("parity")) {
        // The value is lower-cased first, so EVEN and None are accepted. options.parity is set to
        // 3 for even and 1 for none.
        const QString parity = parser.value("parity").toLower();
        if (parity != QLatin1String("none") && parity != QLatin1String("even")) {
            std::fprintf(stderr, "n6ctl: --parity wants none or even, not %s\n",
                         qPrintable(parser.value("parity")));
            return ExitUsage;
        }
        options.parity = parity == QLatin1String("even") ? 3 : 1;
    }
    // These stay empty when the options are missing, and Upgrade::Run then refuses a single-device
    // upgrade.
    options.targetIp = parser.value("ip");
    options.localIp = parser.value("local");
    if (parser.isSet("port-offset")) {
        bool ok = false;
        options.portOffset = parser.value("port-offset").toInt(&ok);
        // The highest offset is the one that still keeps the data port of the exchange at or below
        // 65535.
        const int highest = 65535 - UpgradePorts().data;
        if (!ok || options.portOffset < 0 || options.portOffset > highest) {
            std::fprintf(stderr, "n6ctl: --port-offset wants a number from 0 to %d, not %s\n",
                         highest, qPrintable(parser.value("port-offset")));
            return ExitUsage;
        }
    } else {
        // Without the option the environment moves the ports, as it does for the window.
        bool ok = false;
        // qEnvironmentVariableIntValue sets ok to false when the variable is unset or not a
        // number, and the offset is then 0.
        const int offset = qEnvironmentVariableIntValue("N6_UPGRADE_PORT_OFFSET", &ok);
        options.portOffset = ok ? offset : 0;
    }
    for (const char *name : {"bind", "broadcast"}) {
        for (const QString &address : parser.value(name).split(',', Qt::SkipEmptyParts)) {
            if (QHostAddress(address.trimmed()).protocol() != QAbstractSocket::IPv4Protocol) {
                std::fprintf(stderr, "n6ctl: --%s wants IPv4 addresses, not %s\n", name,
                             qPrintable(address));
                return ExitUsage;
            }
        }
    }
    // The LAN endpoint takes them as settings: the environment first, the options over it.
    options.lan = ReadEnvironment().lan;
    if (parser.isSet("bind"))
        options.lan.bind = AddressList(parser.value("bind"));
    if (parser.isSet("broadcast"))
        options.lan.broadcast = parser.value("broadcast").trimmed();
    // The upgrade session still finds its broadcast address in the environment.
    if (options.command == QLatin1String("upgrade") && parser.isSet("broadcast"))
        qputenv("N6_BROADCAST", parser.value("broadcast").toLatin1());
    // RunCommand's return value is the process's exit code.
    return RunCommand(options);
}
