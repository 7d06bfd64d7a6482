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

namespace {

const char HelpText[] =
    "Finds, reads, writes, restarts, resets and upgrades N6 device servers over the LAN.\n"
    "\n"
    "Commands:\n"
    "  search                         one line per device: IP, name, MAC, version, model;\n"
    "                                 when none answers, stderr says where it searched and\n"
    "                                 the exit code is 2\n"
    "  read MAC                       every decoded field of the device's replies, one\n"
    "                                 section.Key = value line each; a list field's code is\n"
    "                                 followed by its name (port.Parity = 2 (odd)); --json\n"
    "                                 prints the codes only\n"
    "  write MAC FIELD=VALUE...       read, apply the fields, run the model's write sequence\n"
    "  write MAC --from FILE.json     the same with the fields of a JSON file (the shape that\n"
    "                                 read --json prints, or a flat object of FIELD keys)\n"
    "  export [FILE|-]                search, read every device found and write one sheet:\n"
    "                                 CSV (UTF-8 with byte order mark), a MAC column, then\n"
    "                                 every field under the name write takes; --json writes\n"
    "                                 an array of what read --json prints; to stdout without\n"
    "                                 FILE or with -; a device that cannot be read is named\n"
    "                                 on stderr and left out (exit code: the worst case)\n"
    "  restart MAC                    restart the device\n"
    "  reset MAC                      restore the device's factory settings\n"
    "  upgrade MAC FILE --ip TARGET --local LOCAL [--port-offset N]\n"
    "                                 serve the firmware FILE to the device at TARGET from\n"
    "                                 the local address LOCAL (one /24 subnet; the ports 9,\n"
    "                                 67, 69 and 40300 need root or cap_net_bind_service);\n"
    "                                 prints the outcome, blocks, retransmissions, seconds;\n"
    "                                 progress on stderr when it is a terminal\n"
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
    "  3  unknown field or bad value (nothing sent)\n"
    "  4  the device refused the user name or password\n"
    "  5  the device did not answer (timeout)\n"
    "  6  the device reported an error or a checksum complaint\n"
    "  7  the local addresses cannot be bound (serial: the port cannot be opened or was lost)\n"
    "  8  upgrade: the device's boot request names other hardware than the file is for\n"
    "  9  upgrade: failed (the file cannot be read or is no firmware file, a port cannot be\n"
    "     bound, a send failed); an upgrade refused for its addresses or MAC exits with 1\n"
    "  10 export: the FILE cannot be written\n"
    "  11 map: the device's port is not a TCP server, or the local device cannot be made\n"
    "     (the link's path holds another file) or failed; a device that goes away is waited\n"
    "     for, not an exit\n"
    "\n"
    "Environment: N6_BIND and N6_BROADCAST as --bind and --broadcast (upgrade: the trigger\n"
    "and the boot reply go to the --broadcast address); N6_PAUSE_SCALE scales the 500 ms\n"
    "pauses of a write (tests); N6_UPGRADE_PORT_OFFSET as --port-offset.";

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // The environment is read here, once; the libraries take what they need from it.
    const TEnvironment env = ReadEnvironment();
    SetPauseScale(env.pauseScale);
    QCoreApplication::setApplicationName(QStringLiteral("n6ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(N6_VERSION_TEXT));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(HelpText));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("command",
                                 "search, read, write, restart, reset, export, upgrade or map.");
    parser.addPositionalArgument("args", "MAC and FIELD=VALUE or FILE as the command needs.",
                                 "[MAC] [FIELD=VALUE...|FILE]");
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
        {"serial", "Work over this serial port instead of the LAN (read, write).", "PORT"},
        {"baud", "Serial link rate (default 9600).", "N"},
        {"model", "Serial: the device's model, z1, z2 or z3 (default z2).", "MODEL"},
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
        {"port-offset",
         "upgrade: add N to every port of the exchange (tests, no right to the low ports; "
         "the device must use the same).",
         "N"},
    });
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "n6ctl: %s\n", qPrintable(parser.errorText()));
        return ExitUsage;
    }
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return ExitOk;
    }
    if (parser.isSet("version")) {
        std::printf("n6ctl %s\n", N6_VERSION_TEXT);
        return ExitOk;
    }

    CtlOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        std::fprintf(stderr,
                     "n6ctl: no command given (search, read, write, restart, reset, export, "
                     "upgrade, map); see --help\n");
        return ExitUsage;
    }
    options.command = positional.first();
    options.args = positional.mid(1);
    options.json = parser.isSet("json");
    options.fromFile = parser.value("from");
    options.serialPort = parser.value("serial");
    if (parser.isSet("baud"))
        options.baud = parser.value("baud");
    if (parser.isSet("model"))
        options.model = parser.value("model");
    // The credentials travel in the device's code page, in fields of 6 bytes.
    for (const char *name : {"user", "password"}) {
        if (!parser.isSet(name))
            continue;
        const QByteArray gbk = UnicodeToGbk(parser.value(name));
        const QString why = FieldProblem(
            name == QLatin1String("user") ? FieldId::UserName : FieldId::Password, ModelZ2, gbk);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "n6ctl: --%s %s\n", name, qPrintable(why));
            return ExitUsage;
        }
        (name == QLatin1String("user") ? options.user : options.password) = gbk;
    }
    if (parser.isSet("timeout")) {
        bool ok = false;
        options.timeoutMs = parser.value("timeout").toInt(&ok);
        if (!ok || options.timeoutMs < 0) {
            std::fprintf(stderr, "n6ctl: --timeout wants milliseconds, not %s\n",
                         qPrintable(parser.value("timeout")));
            return ExitUsage;
        }
    }
    options.link = parser.value("link");
    options.mapRfc2217 = parser.isSet("rfc2217");
    options.mapRaw = parser.isSet("raw");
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
        const QString parity = parser.value("parity").toLower();
        if (parity != QLatin1String("none") && parity != QLatin1String("even")) {
            std::fprintf(stderr, "n6ctl: --parity wants none or even, not %s\n",
                         qPrintable(parser.value("parity")));
            return ExitUsage;
        }
        options.parity = parity == QLatin1String("even") ? 3 : 1;
    }
    options.targetIp = parser.value("ip");
    options.localIp = parser.value("local");
    if (parser.isSet("port-offset")) {
        bool ok = false;
        options.portOffset = parser.value("port-offset").toInt(&ok);
        const int highest = 65535 - UpgradePorts().data;
        if (!ok || options.portOffset < 0 || options.portOffset > highest) {
            std::fprintf(stderr, "n6ctl: --port-offset wants a number from 0 to %d, not %s\n",
                         highest, qPrintable(parser.value("port-offset")));
            return ExitUsage;
        }
    } else {
        // Without the option the environment moves the ports, as it does for the window.
        bool ok = false;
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
    return RunCommand(options);
}
