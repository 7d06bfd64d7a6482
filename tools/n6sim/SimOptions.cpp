/*
 * Turns the command line into SimOptions. A QCommandLineParser holds every option, including those
 * ControlOptionLines adds, parses the arguments, and each option is then checked and copied into
 * the options in turn, numbers through ParseNumber with their ranges. The first bad value prints
 * "n6sim: <message>" on stderr and returns false with exit code 2; --help prints the help and
 * returns false with exit code 0, so the caller runs the simulator only on true. Unset numbers and
 * choices keep what the passed SimOptions holds, while flags and text values such as --state are
 * written either way, false or empty when absent.
 */
#include "SimOptions.h"

#include "BootPackets.h"
#include "SimControl.h"
#include "SimStoreFault.h"
#include "Unit_ProFun.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace {

// Upper bound of --firmware-size: 64 * 1024 * 1024 = 67108864 payload bytes.
constexpr int MaxFirmwareSize = 64 * 1024 * 1024;

// Set as the application description, so --help prints it above the option list; it describes the
// behaviour of the whole simulator, not just the parsing below.
const char HelpText[] =
    R"(Plays Z1, Z2 and Z3 device servers on the LAN side of the configuration protocol, and
devices on a serial line of their own (--serial).

Sockets: receives on UDP 1500 and 1901 at --bind (not bound when no LAN device is played, as
with --z2 0 --serial z2). Z2 devices answer from port 1500, Z3 devices from 1901, Z1 devices
from 1500. With --bind 0.0.0.0 (or with --own-address, whatever --bind) a device whose address
is a local address answers from a socket bound to (its address, its port), otherwise from the
receive socket. On loopback every 127.x.y.z is local, so --own-address lets one simulator bound
to one address play devices that each answer from an address of their own.
Replies go to the sender's address and port (unicast) or to --broadcast at the sender's port;
--reply auto broadcasts when the sender is not in the device's subnet, except for a sender on
loopback (127.0.0.0/8), which is always answered by unicast.

Device order: all Z2 devices, then Z3, then Z1, then the serial devices in the order of their
--serial options. MACs count up from --first-mac and addresses from --first-ip across that
order; names are "<name>-Z2-1", "<name>-Z3-1", ..., a serial device k's "<name>-<model>-COM<k>".

What a device accepts:
  port 1500  search FF 01 01 02 (all models); Z2: every command; Z3: cmdRestart only;
             Z1: cmdRestart and the 40-byte Z1 image (MAC, "738296", 28-byte image)
  port 1901  Z3: every command except the search
Checks in order: lead FF, length byte = size-3, MAC (not ours: silence), checksum (wrong:
45 + expected sum), credentials (wrong: FF 01 <cmd> 50). Writes are stored and answered
FF 01 <cmd> 4B and show in the next read; cmdRestart (and cmdApplyZ3 on Z3) makes them current
(address, name, credentials in the next search); cmdReset restores factory values. A valid
Z1 image is applied at once and not answered. A search reply is 36 bytes, its bytes the tool
does not interpret being 3-4 A5 5A, 17-18 3C C3, 33-34 7E E7, 35 the sum of bytes 1..34; a Z1
answers with its 35-byte search record (MAC, version byte, 28-byte Z1 image).
Firmware 4016 or lower has no heartbeat/registration or HTTPD images.

Serial devices: each --serial creates a pseudo-terminal pair (Unix only); the tool opens the
slave path, printed on the device's "serial" line, as its COM port. The device assembles frames
from the bytes it reads, in whatever pieces they come: 55, then a type byte that gives the length
(BD, BC, C1: 2; B1 5A: 3; BE: 70; BF: 66; BA: 31). Other bytes are discarded, and so is a frame
still incomplete 1000 ms after its first byte. A Z2 answers 55 BD with the 137-byte frame of its
base and port images and 55 C1 with the 115-byte frame of its cloud and heartbeat/registration
images (zeros for firmware without them); it stores a base write (55 BE) or port write (55 BF)
whose sum is right and answers 4B, and answers 55 B1 5A with 4B, making the stored settings
current. A Z1 or Z3 answers 55 BC with the 32-byte frame of its Z1 block and stores a Z1 block
write (55 BA) whose sum is right, at once current, answering 4B. A write with a wrong sum and a
frame of another model are not answered. Each answer is one write to the pty (one burst).

Boot loader (firmware upgrade; every port below plus --boot-port-offset): a LAN device whose
MAC the 30-byte trigger on UDP 9 names (AA x 6, then the MAC four times) enters boot mode; a
malformed trigger, or one for a device already in boot mode, is ignored. The device sends the
300-byte BOOTP boot request from port 68 to --broadcast port 67: op 1, htype 1, hlen 6, xid
(random, kept while it asks), secs since boot mode began, flags 0, chaddr its MAC, byte 26 = 1
(report a mismatch; 0 with --boot-no-report), bytes 44..47 its firmware identifier. It asks
again every 2 s and leaves boot mode when no 300-byte reply with op 2 and its xid came in 10 s.
From the reply it takes yiaddr (16..19) as its address and siaddr (20..23) as the server, and
sends the 21-byte read request 00 01 "firmware.bin" 00 "octet" 00 from port 13633 to the
server's port 69 (again every 2 s until the server sends something). Data blocks are 00 03, the
block number (from 1), 0..512 bytes; the device acknowledges (00 04, the number, to the data's
sender) and stores the block it expects, acknowledges a repeat of the block before it again
without storing it, and ignores any other block (a gap or an old one). A block of fewer than
512 bytes ends the image. A block with more than 512 bytes makes the image bad; an error
(00 05) from the server or 10 s without data end boot mode as well. With the image complete the
device leaves boot mode (for 10 s more it acknowledges a repeat of the last block), writes the
image to --boot-image-dir and takes on the version it carries (kept in --state). With
--reboot-delay it then restarts: for that long it answers nothing on UDP 1500/1901 (no search
reply, no command), as a device does while it boots. --boot-faulty MAC limits the --boot-*
faults to that one device.
Firmware file: bytes 0..3 the identifier of the model it is for, then the payload, which the
tool serves. A payload starting with "N6FW" carries the version in its bytes 4..5, little-endian;
a Z1 takes it as its version byte (0..255: 34 = 0x22 is version 2.2). Identifiers: Z1 4E365A31
("N6Z1"), Z2 4E365A32 ("N6Z2"), Z3 4E365A33 ("N6Z3"); --firmware-id sets one for every device;
--boot-wrong-id claims the identifier with every bit flipped.
Boot sockets: ports 9 and 68 at --bind, and the request leaves from there; with --bind 0.0.0.0
(where broadcasts arrive) a device whose address is local sends it from (its address, 68), so the
broadcast leaves without a default route. Port 13633 is bound on yiaddr when that is a local
address (with a specific --bind: a loopback address), else at --bind. The tool takes the read
request only from the target address and sends the data there, so its target must be such an
address. On loopback: the tool with N6_BIND=A N6_BROADCAST=B, n6sim with --bind B
--broadcast A and devices in 127.0.0.0/8 (--first-ip), the target being a device's address.
None of these ports is bound when no LAN device is played.

Data side (off with --no-data): every LAN device carries its first port's serial data over the
network in the work mode of its running settings (Z2, Z3: port image byte 51, local port at bytes
12..13, remote port at 14..15, remote address text at 16..45; Z1: its block):
  0 UDP client   bound to (its address, local port; 0: any port); every answer goes to (remote
                 address, remote port), where a UDP client sends what its serial line gives it
  1 TCP client   connects from its address to (remote address, remote port); tries again every
                 2 s while that is refused or times out (5 s), and 2 s after the peer closes;
                 answers on the connection
  2 UDP server   bound to (its address, local port); answers the sender
  3 TCP server   listens on (its address, local port), any number of clients; answers the
                 client that sent
  other          (4: HTTPD client) no data side
It answers every datagram and every TCP chunk it reads as if the device's serial line sent the
bytes straight back (echo, the default) or sent the fixed --data-reply; nothing else is sent.
Only loopback (127.0.0.0/8) is used: a device whose address is elsewhere plays no data side, a
remote address elsewhere is never contacted and a name is never looked up; a remark says why.
--data-lab lifts this in a network namespace of its own (the network lab) and is refused anywhere
else. When a restart, reset or Z1 write changes these settings, everything of the old ones
closes (connections too) and the new ones start. Factory values: TCP client, local port 20108,
remote port 8234, remote address 192.0.2.201, or for a device on loopback the x.y.z.1 of its own
/24 (127.0.0.1 for 127.0.0.11), where a data debug window on this machine meets it.

Web pages (off with --no-http): every Z2 and Z3 device answers HTTP/1.1 on (its running
address, the web server port of its running settings: base image bytes 6..7, factory value 80
or --http-port) with a status page of the settings it keeps (name, model, MAC, addresses,
version, work mode, ports; what a read returns), in UTF-8. GET and HEAD of any target get the
page; another method 405, a malformed head 400, a head over 8192 bytes 400, a version other
than HTTP/1.x 505, a head not complete within 10 s 408, a 17th connection at once 503. Every
answer closes the connection. --http-port sets the factory value; a device whose settings come
from a --state file keeps the web port stored there.
Like the data side it serves only on loopback (outside --data-lab): a device whose address is
elsewhere serves nothing. A port that cannot be listened on (in use, or below 1024 without
the right to it) is one warning line on stderr and the simulator runs on; a restart or reset
that changes the address or port moves the page. A Z1 has no web port and serves nothing.

Control commands (with --control, one per line on stdin; MAC as twelve hex digits, colons or
dashes between the pairs allowed):
  silent MAC          the device takes and answers nothing on the LAN (as if unplugged)
  answer MAC          it is back
  move MAC ADDRESS    its address (running and stored) becomes ADDRESS
Each is confirmed by the remark "control: <MAC> silent|answers|moved to <ADDRESS>", an unusable
line by "control: ignored: <why>". --blink MAC:SECONDS does silent/answer on its own: the
device answers for SECONDS, is silent for SECONDS, and so on.

Output on stdout, one line each, flushed:
  serial <k> <model> <path>      once per serial device, before "ready": its index k (from 0),
                                 its model z1, z2 or z3, the slave path of its pty
  ready                          once, when the sockets are bound and the ptys open
  <ms> in <peer>:<port> <local-port> <length> <HEX>
  <ms> out <peer>:<port> <local-port> <length> <HEX>
                                 with --log, one per datagram received or sent (data side:
                                 also per TCP chunk read and per TCP write); <ms> counts
                                 milliseconds since start (monotonic); <peer> is the sender
                                 (in) or the destination (out); <HEX> is upper-case without
                                 separators, "-" for an empty datagram
  <ms> in com<k>:0 0 <length> <HEX>
  <ms> out com<k>:0 0 <length> <HEX>
                                 with --log, one per frame serial device k assembled (in) and
                                 per burst it wrote (out); same clock as the datagram lines
  # <text>                       with --log, remarks (device list, ignored input, drops); a
                                 serial device's start with "com<k>: ", among them the bytes it
                                 discarded ("com<k>: discarded <n> bytes <HEX>: <why>"); the
                                 boot loader's with "<model> <MAC>: ", among them "boot mode
                                 entered", "boot mode left: <why>", "image complete: <n> bytes
                                 in <m> blocks", "image bad at block <n>: <why>",
                                 "version <old> -> <new>"; the data side's with
                                 "<model> <MAC>: data: ", among them "not contacted: ...",
                                 "not played: ...", "TCP server listening on <addr>:<port>",
                                 "TCP client connected to <addr>:<port> from <addr>:<port>";
                                 the web pages' with "<model> <MAC>: web: ", among them
                                 "page on http://<addr>:<port>/", "not served: ...",
                                 "<METHOD> <target> from <addr>:<port> -> <status>"
  <file>                         --make-firmware writes the file, prints nothing and exits 0
Diagnostics go to stderr.)";

// Takes option `name` as a number from `min` to `max` (whole for integer targets); an absent
// option leaves `out` as it is.
template <typename T>
bool ParseNumber(const QCommandLineParser &parser, const QString &name, double min, double max,
                 T &out, QString &error) {
    // Returning true for an absent option is what lets the caller chain the calls with || and keep
    // its defaults.
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    // Every target type goes through double, so "1e3" is taken as 1000, and whole numbers up to
    // 4294967295 (the --seed bound) stay exact.
    const double value = parser.value(name).toDouble(&ok);
    // An integer target also refuses fractions: "2.5" for --z1 fails, while "3.0" passes and
    // becomes 3.
    if (!ok || value < min || value > max ||
        (std::is_integral_v<T> && value != std::floor(value))) {
        // The bounds print with up to 12 significant digits, so 4294967295 and 3600000 appear in
        // full rather than in exponent form.
        error = QStringLiteral("--%1 wants a number from %2 to %3")
                    .arg(name)
                    .arg(min, 0, 'g', 12)
                    .arg(max, 0, 'g', 12);
        return false;
    }
    // After the checks the cast to an integer target is exact; a floating target such as --drop
    // keeps its fraction, e.g. 0.25.
    out = T(value);
    return true;
}

// Only an IPv4 literal is taken: a host name or an IPv6 address fails, and `out` stays untouched
// on failure.
bool ParseAddress(const QString &text, QHostAddress &out) {
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    out = address;
    return true;
}

// Case-insensitive, so "Z2" and "z2" both give SimModel::Z2; any other text fails and leaves `out`
// as it was.
bool ParseModel(const QString &text, SimModel &out) {
    const QString m = text.toLower();
    if (m == "z1")
        out = SimModel::Z1;
    else if (m == "z2")
        out = SimModel::Z2;
    else if (m == "z3")
        out = SimModel::Z3;
    else
        return false;
    return true;
}

// Keeps at most the first 6 bytes of the Latin-1 form, so "administrator" becomes "admini";
// characters outside Latin-1 are not kept as typed.
QByteArray CredentialText(const QString &text) {
    return text.toLatin1().left(6);
}

} // namespace

// True only when the simulator should run; on false, exitCode is 0 after the help was shown or 2
// after an error line on stderr.
bool ParseSimOptions(const QStringList &arguments, SimOptions &options, int &exitCode) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(HelpText));
    parser.addHelpOption();
    // Each entry is a name, a description and, where given, a value name; an entry without a value
    // name is a flag.
    parser.addOptions({
        {"z1", "Number of Z1 devices (default 0).", "N"},
        {"z2", "Number of Z2 devices (default 1 when no count is given, else 0).", "N"},
        {"z3", "Number of Z3 devices (default 0).", "N"},
        {"first-mac", "MAC of the first device (default 02 4E 36 00 00 01).", "MAC"},
        {"first-ip",
         "Address of the first device (default 192.168.0.7); a comma-separated list sets the "
         "first devices one by one, later ones continue from the last.",
         "ADDR[,ADDR...]"},
        {"name", "Name prefix of the devices (default N6).", "TEXT"},
        {"version", "Firmware version of Z2 and Z3 devices (default 4021).", "N"},
        {"version-z3", "Firmware version of Z3 devices (default: --version).", "N"},
        {"user", "Factory user name, at most 6 characters (default vexol).", "TEXT"},
        {"password", "Factory password, at most 6 characters (default vexol).", "TEXT"},
        {"modbus", "Modbus reply to a read: 1, 4 (default) or none.", "1|4|none"},
        {"reply",
         "unicast, broadcast, or auto (default): broadcast when the sender is not in the "
         "device's subnet (and not on loopback).",
         "MODE"},
        {"bind", "Address of the receive sockets on 1500 and 1901 (default 0.0.0.0).", "ADDR"},
        {"broadcast", "Destination of broadcast replies (default 255.255.255.255).", "ADDR"},
        {"log", "Print one line per datagram and serial frame in and out (format above)."},
        {"state", "JSON file keeping the devices' settings across runs.", "FILE"},
        {"drop", "Fraction (0..1) of reply datagrams not sent.", "FRACTION"},
        {"delay", "Send every LAN answer this many milliseconds late.", "MS"},
        {"bad-checksum", "Answer every command with the checksum complaint 45 + expected sum."},
        {"twice", "Send every reply datagram twice."},
        {"own-address",
         "Each device answers from its own address (when it is a local address) even with a "
         "specific --bind; devices given the same address answer from the same one."},
        {"mute-commands", "Answer the search but no command (a device that stopped "
                          "answering)."},
        {"restart-delay",
         "After it acknowledged a restart (or a Z3 apply), a device hears nothing for this "
         "many milliseconds (it reboots), then answers from its new settings.",
         "MS"},
        {"fault",
         "Let every command with this code (two hex digits) fail: answered E (refuse), not "
         "answered (mute) or answered with the checksum complaint (checksum); nothing is "
         "stored.",
         "CODE:refuse|mute|checksum"},
        {"fault-store",
         "Acknowledge writes but store FIELD wrongly (every device, or the one with MAC): "
         "base.LocationURLPort, base.HTTPServerPort, port.BaudRate, port.LocalPort and "
         "port.RemotePort get their lowest bit flipped, base.StaticIP and base.GatewayIP "
         "their last part + 1, base.ModName and port.RemoteIP their first character X (Y "
         "when it was X). The short name (ModName) does as well.",
         "FIELD[@MAC]"},
        {"seed", "Seed of the random source of --drop (default 1).", "N"},
        {"serial",
         "Play a device of this model on a serial line of its own (a pty pair); repeatable, "
         "one device each.",
         "z1|z2|z3"},
        {"serial-link",
         "Make PATH a symbolic link to the pty of the serial device in the same position (the "
         "first --serial-link for the first --serial, ...), replacing a link already there; "
         "removed at exit. Repeatable.",
         "PATH"},
        {"serial-split", "Send each serial answer in two bursts, the second 150 ms (or "
                         "--serial-split-gap) after the first (an answer of one byte stays "
                         "whole)."},
        {"serial-split-gap", "The time between the two bursts of --serial-split.", "MS"},
        {"serial-vanish",
         "A serial device's pty goes away when it gets its first read request, unanswered (a "
         "USB adapter pulled mid-read); its --serial-link is removed."},
        {"serial-delay", "Send each serial answer this many milliseconds late.", "MS"},
        {"serial-bad-sum", "Send the serial Z1 reply with its sum byte off by one."},
        {"boot-port-offset",
         "Add N to every port of the boot loader (default 0); the tool takes the same from "
         "N6_UPGRADE_PORT_OFFSET.",
         "N"},
        {"boot-image-dir",
         "Write each completed image (its payload) to DIR/<MAC as 12 hex "
         "digits>.bin.",
         "DIR"},
        {"firmware-id",
         "Firmware identifier of every device instead of its model's, as 8 hex digits; also "
         "what --make-firmware writes.",
         "HEX8"},
        {"boot-drop-blocks",
         "Fraction (0..1) of received data blocks taken as lost (not stored, not "
         "acknowledged).",
         "FRACTION"},
        {"boot-drop-acks", "Fraction (0..1) of acknowledgements not sent.", "FRACTION"},
        {"boot-ack-delay", "Send every acknowledgement this many milliseconds late.", "MS"},
        {"boot-dup-acks", "Send every acknowledgement twice."},
        {"boot-wrong-id", "Claim a wrong firmware identifier (every bit flipped)."},
        {"boot-no-report", "Send the boot request with byte 26 = 0 (no mismatch report)."},
        {"boot-faulty",
         "Only the device with this MAC meets the --boot-* faults (drops, delays, duplicates, "
         "wrong identifier, no report); the others load cleanly.",
         "MAC"},
        {"reboot-delay",
         "After an upgrade the device restarts: it answers nothing on the LAN for MS "
         "milliseconds, then the search again, with the version the image carried.",
         "MS"},
        {"no-data", "Play no data side (no data port is bound, nothing is contacted)."},
        {"data-reply",
         "Answer on the data side: echo (default: the bytes received), a TEXT sent as it is, "
         "or hex:HEX (bytes; \"hex:\" alone answers nothing).",
         "echo|TEXT|hex:HEX"},
        {"data-lab",
         "Let the data side and the web pages use addresses beyond loopback; taken only in a "
         "network namespace of its own (the network lab)."},
        {"com-server",
         "The first N LAN devices, where they are Z2 or Z3, have a TCP server with "
         "\"Synchronize baudrate\" (RFC 2217) on as their first port's factory setting, so "
         "that they can be mapped as local serial devices at once (default 0).",
         "N"},
        {"http-port",
         "Web server port of the devices' factory settings (default 80, which needs root); "
         "each Z2 and Z3 device serves its page there.",
         "N"},
        {"no-http", "Serve no web pages (no web port is listened on)."},
        {"make-firmware",
         "Write a sample firmware file for --model to FILE and exit: the identifier, then a "
         "payload of --firmware-size bytes that starts with \"N6FW\" and --firmware-version.",
         "FILE"},
        {"firmware-size",
         "Payload bytes of --make-firmware (default 100000; with fewer than 6 the file carries "
         "no version).",
         "N"},
        {"firmware-version", "Version --make-firmware writes (default 4022; z1: 34, i.e. 0x22).",
         "V"},
        {"model", "Model --make-firmware writes for: z1, z2 (default) or z3.", "z1|z2|z3"},
    });
    // ControlOptionLines supplies more options as pairs whose second member holds the description,
    // then the value name; ParseControlOptions reads their values at the very end.
    for (const auto &option : ControlOptionLines())
        parser.addOption(
            QCommandLineOption(option.first, option.second.at(0), option.second.at(1)));

    // Every error goes through here: one stderr line prefixed "n6sim: ", exit code 2, and false,
    // so a check can simply return it.
    const auto fail = [&exitCode](const QString &message) {
        std::fprintf(stderr, "n6sim: %s\n", qPrintable(message));
        exitCode = 2;
        return false;
    };
    // Unknown options and options missing their value fail here, before any value is read.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Help is checked before positional arguments, so --help with stray arguments still prints the
    // help and exits 0.
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        exitCode = 0;
        return false;
    }
    // No positional arguments are taken; only the first is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return fail("unexpected argument " + parser.positionalArguments().first());

    QString error;
    // Any explicit model count zeroes the Z2 count the caller preset, so --z3 2 alone plays two Z3
    // devices and no Z2; it runs before the counts are parsed, so an explicit --z2 still sets its
    // own value.
    if (parser.isSet("z1") || parser.isSet("z2") || parser.isSet("z3"))
        options.z2 = 0;
    if (!ParseNumber(parser, "z1", 0, 65535, options.z1, error) ||
        !ParseNumber(parser, "z2", 0, 65535, options.z2, error) ||
        !ParseNumber(parser, "z3", 0, 65535, options.z3, error) ||
        !ParseNumber(parser, "version", 0, 65535, options.version, error))
        return fail(error);
    // --version-z3 falls back to --version, so this copy must follow the parse of --version and
    // precede that of --version-z3; --version 4016 alone gives Z3 devices 4016 as well.
    options.versionZ3 = options.version;
    // Every delay and gap here is capped at 3600000 ms (one hour); --drop is a fraction from 0 to
    // 1, and --seed spans the full unsigned 32-bit range.
    if (!ParseNumber(parser, "version-z3", 0, 65535, options.versionZ3, error) ||
        !ParseNumber(parser, "drop", 0, 1, options.drop, error) ||
        !ParseNumber(parser, "delay", 0, 3600000, options.delayMs, error) ||
        !ParseNumber(parser, "restart-delay", 0, 3600000, options.restartDelayMs, error) ||
        !ParseNumber(parser, "seed", 0, 4294967295.0, options.seed, error) ||
        !ParseNumber(parser, "serial-delay", 0, 3600000, options.serialDelayMs, error) ||
        !ParseNumber(parser, "serial-split-gap", 0, 3600000, options.serialSplitGapMs, error))
        return fail(error);

    // Repeated --serial values keep their command-line order, one device each; a single unknown
    // model fails the whole command line.
    for (const QString &model : parser.values("serial")) {
        SimModel m;
        if (!ParseModel(model, m))
            return fail("--serial wants z1, z2 or z3, not " + model);
        options.serial.append(m);
    }
    // Links pair with serial devices by position, so there may be fewer links than devices but not
    // more: two --serial and one --serial-link link only the first device.
    options.serialLinks = parser.values("serial-link");
    if (options.serialLinks.size() > options.serial.size())
        return fail("--serial-link wants a --serial device of its own");
    // An empty value such as --serial-link= is refused rather than paired with a device.
    if (options.serialLinks.contains(QString()))
        return fail("--serial-link wants a path");

    QByteArray macText = parser.isSet("first-mac") ? parser.value("first-mac").toLatin1()
                                                   : QByteArray("02 4E 36 00 00 01");
    // Colons and dashes between the pairs are removed before conversion, so 02:4E:36:00:00:01 and
    // 02-4E-36-00-00-01 are both taken.
    macText.replace(':', "").replace('-', "");
    // MacTextToBytes reports unusable text by throwing ConvertError, which becomes the --first-mac
    // error here.
    try {
        options.firstMac = MacTextToBytes(macText);
    } catch (const ConvertError &) {
        return fail("--first-mac wants six hex pairs");
    }

    const QString ipList =
        parser.isSet("first-ip") ? parser.value("first-ip") : QStringLiteral("192.168.0.7");
    for (const QString &part : ipList.split(',')) {
        QHostAddress address;
        if (!ParseAddress(part.trimmed(), address))
            return fail("--first-ip wants IPv4 addresses, not " + part);
        options.firstIps.append(address.toIPv4Address());
    }

    // The name prefix is kept in the local 8-bit encoding, unlike the credentials, which go
    // through Latin-1 and are cut to 6 bytes.
    if (parser.isSet("name"))
        options.name = parser.value("name").toLocal8Bit();
    if (parser.isSet("user"))
        options.user = CredentialText(parser.value("user"));
    if (parser.isSet("password"))
        options.password = CredentialText(parser.value("password"));

    if (parser.isSet("modbus")) {
        const QString m = parser.value("modbus");
        // Only the exact strings 1, 4 and none are taken, none storing 0; "04" fails even though
        // it reads as 4.
        if (m == "1" || m == "4")
            options.modbus = m.toInt();
        else if (m == "none")
            options.modbus = 0;
        else
            return fail("--modbus wants 1, 4 or none");
    }
    // Matching is case-sensitive here, unlike model names: "Auto" fails.
    if (parser.isSet("reply")) {
        const QString r = parser.value("reply");
        if (r == "unicast")
            options.reply = ReplyMode::Unicast;
        else if (r == "broadcast")
            options.reply = ReplyMode::Broadcast;
        else if (r == "auto")
            options.reply = ReplyMode::Auto;
        else
            return fail("--reply wants unicast, broadcast or auto");
    }
    // An unset --bind or --broadcast never reaches ParseAddress and keeps the caller's address; a
    // set one must be an IPv4 literal.
    if (parser.isSet("bind") && !ParseAddress(parser.value("bind"), options.bind))
        return fail("--bind wants an IPv4 address");
    if (parser.isSet("broadcast") && !ParseAddress(parser.value("broadcast"), options.broadcast))
        return fail("--broadcast wants an IPv4 address");

    // The size must be parsed here, before the --firmware-version check below compares against it;
    // the port offset is bounded by BootLoader::MaxPortOffset.
    if (!ParseNumber(parser, "boot-port-offset", 0, BootLoader::MaxPortOffset,
                     options.bootPortOffset, error) ||
        !ParseNumber(parser, "boot-drop-blocks", 0, 1, options.bootDropBlocks, error) ||
        !ParseNumber(parser, "boot-drop-acks", 0, 1, options.bootDropAcks, error) ||
        !ParseNumber(parser, "boot-ack-delay", 0, 3600000, options.bootAckDelayMs, error) ||
        !ParseNumber(parser, "firmware-size", 0, MaxFirmwareSize, options.firmwareSize, error))
        return fail(error);
    // Empty when --boot-image-dir is not given.
    options.bootImageDir = parser.value("boot-image-dir");
    // Exactly 2 * BootLoader::IdSize hex digits of either case are taken and fromHex packs each
    // pair into one byte, so "4e365a32" and "4E365A32" give the same identifier.
    if (parser.isSet("firmware-id")) {
        const QByteArray hex = parser.value("firmware-id").toLatin1();
        // This digit check is needed because fromHex skips characters that are not hex digits
        // rather than failing, so "4E365A3G" would otherwise slip through as a shorter identifier.
        const bool digits = std::all_of(hex.cbegin(), hex.cend(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        });
        if (hex.size() != 2 * BootLoader::IdSize || !digits)
            return fail("--firmware-id wants 8 hex digits");
        options.firmwareId = QByteArray::fromHex(hex);
    }
    options.bootDupAcks = parser.isSet("boot-dup-acks");
    options.bootWrongId = parser.isSet("boot-wrong-id");
    options.bootNoReport = parser.isSet("boot-no-report");
    // Takes the same MAC forms as --first-mac; when unset, bootFaulty stays as the caller had it.
    if (parser.isSet("boot-faulty")) {
        try {
            options.bootFaulty = MacTextToBytes(
                parser.value("boot-faulty").toLatin1().replace(':', "").replace('-', ""));
        } catch (const ConvertError &) {
            return fail("--boot-faulty wants six hex pairs");
        }
    }
    if (!ParseNumber(parser, "reboot-delay", 0, 3600000, options.rebootDelayMs, error))
        return fail(error);

    // Both default to on, since only --no-data and --no-http turn them off.
    options.data = !parser.isSet("no-data");
    options.http = !parser.isSet("no-http");
    // Unlike the other numbers, 0 is refused for the web port: the range starts at 1.
    if (!ParseNumber(parser, "http-port", 1, 65535, options.httpPort, error))
        return fail(error);
    options.dataLab = parser.isSet("data-lab");
    if (!ParseNumber(parser, "com-server", 0, 65535, options.comServers, error))
        return fail(error);
    if (parser.isSet("data-reply")) {
        const QString reply = parser.value("data-reply");
        // The text after "hex:" has its spaces removed; "hex:" alone yields an empty reply that
        // still turns echo off, as the digit and pair checks pass on no digits.
        if (reply.startsWith(QStringLiteral("hex:"))) {
            const QByteArray hex = RemoveSpaces(reply.mid(4).toLatin1());
            const bool digits = std::all_of(hex.cbegin(), hex.cend(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            });
            // An odd digit count fails: "hex:ABC" is refused, while "hex:0D0A" gives two bytes.
            if (!digits || hex.size() % 2 != 0)
                return fail("--data-reply hex: wants pairs of hex digits");
            options.dataEcho = false;
            options.dataReply = QByteArray::fromHex(hex);
        } else if (reply.isEmpty()) {
            return fail("--data-reply wants echo, a text or hex:HEX");
        } else if (reply != QStringLiteral("echo")) {
            options.dataEcho = false;
            options.dataReply = reply.toUtf8();
        }
    }

    // Empty when --make-firmware is not given.
    options.makeFirmware = parser.value("make-firmware");
    // --model is parsed first because it sets the upper bound of --firmware-version.
    if (parser.isSet("model") && !ParseModel(parser.value("model"), options.firmwareModel))
        return fail("--model wants z1, z2 or z3");
    // A Z1 version is one byte and the others are 16 bits: --model z1 --firmware-version 300
    // fails, while the same version for z2 passes.
    const double highestVersion = options.firmwareModel == SimModel::Z1 ? 255 : 65535;
    if (!ParseNumber(parser, "firmware-version", 0, highestVersion, options.firmwareVersion, error))
        return fail(error);
    // Only an explicit --firmware-version is checked against the size: a payload shorter than
    // BootLoader::VersionHeaderSize has no room for the version, so --firmware-size 3
    // --firmware-version 4022 fails, while --firmware-size 3 alone passes.
    if (parser.isSet("firmware-version") && options.firmwareSize < BootLoader::VersionHeaderSize)
        return fail(QStringLiteral("--firmware-version needs a --firmware-size of at least %1")
                        .arg(BootLoader::VersionHeaderSize));

    options.log = parser.isSet("log");
    options.stateFile = parser.value("state");
    options.badChecksum = parser.isSet("bad-checksum");
    options.twice = parser.isSet("twice");
    options.ownAddress = parser.isSet("own-address");
    options.muteCommands = parser.isSet("mute-commands");
    if (parser.isSet("fault")) {
        const QStringList parts = parser.value("fault").split(':');
        // split(':') must give exactly two parts and the code exactly two characters, so
        // "21:mute:x" and "1:mute" fail; toUInt then clears ok for a non-hex code such as "G1".
        bool ok = parts.size() == 2 && parts.at(0).size() == 2;
        const uint code = ok ? parts.at(0).toUInt(&ok, 16) : 0;
        // The kind is checked even after a bad code, but every failure ends in the same message;
        // "21:mute" gives faultCode 0x21 and Fault::Mute.
        const QString kind = parts.value(1);
        if (kind == "refuse")
            options.fault = SimOptions::Fault::Refuse;
        else if (kind == "mute")
            options.fault = SimOptions::Fault::Mute;
        else if (kind == "checksum")
            options.fault = SimOptions::Fault::Checksum;
        else
            ok = false;
        if (!ok)
            return fail("--fault wants CODE:refuse|mute|checksum, CODE two hex digits");
        // Two hex digits always fit the byte, at most FF.
        options.faultCode = quint8(code);
    }
    if (parser.isSet("fault-store")) {
        const QString value = parser.value("fault-store");
        // The part before '@' names the field; the check below treats an empty result from
        // StoreFaultField as an unknown name.
        options.faultStoreField = StoreFaultField(value.section('@', 0, 0));
        // section('@', 1) is empty when there is no '@', so FIELD alone sets no MAC.
        const QString mac = value.section('@', 1);
        QByteArray hex = mac.toLatin1();
        // Colons, dashes and spaces are removed, so all three separator styles give the same 12
        // characters.
        hex.replace(':', "").replace('-', "").replace(' ', "");
        // Converting to bytes and back catches non-hex characters that fromHex would skip:
        // "02:4E:36:00:00:0G" still has 12 characters but fails the comparison and leaves
        // faultStoreMac unset.
        if (hex.size() == 12 && QByteArray::fromHex(hex).toHex().toUpper() == hex.toUpper())
            options.faultStoreMac = QByteArray::fromHex(hex);
        // Fails on an unknown field, or when text after '@' did not become six bytes; the message
        // lists the names StoreFaultFields gives.
        if (options.faultStoreField.isEmpty() ||
            (!mac.isEmpty() && options.faultStoreMac.size() != 6))
            return fail("--fault-store wants FIELD[@MAC], FIELD one of " +
                        StoreFaultFields().join(QStringLiteral(", ")));
    }
    options.serialSplit = parser.isSet("serial-split");
    options.serialBadSum = parser.isSet("serial-bad-sum");
    options.serialVanish = parser.isSet("serial-vanish");
    // The options ControlOptionLines added are parsed last and bring their own message.
    QString controlError;
    if (!ParseControlOptions(parser, options, controlError))
        return fail(controlError);
    return true;
}
