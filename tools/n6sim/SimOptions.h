#pragma once
// Command-line options of n6sim, parsed into one plain value. The help text (ParseSimOptions
// with --help) is the reference for every option, the log line format and the "serial" and
// "ready" lines.

#include "SimDevice.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

enum class ReplyMode { Unicast, Broadcast, Auto };

struct SimOptions {
    int z1 = 0;
    int z2 = 1;
    int z3 = 0;
    QByteArray firstMac;       // 6 bytes; each further device adds 1
    QList<quint32> firstIps;   // addresses of the first devices; the rest continue by +1
    QByteArray name = "N6";    // device names are "<name>-<model>-<n>", cut to 16 bytes
    quint16 version = 4021;    // firmware of Z2 devices (and Z3 unless versionZ3 is set)
    quint16 versionZ3 = 4021;  // firmware of Z3 devices
    quint8 versionZ1 = 0x21;   // Z1 version byte: high nibble major, low nibble minor
    QByteArray user = "vexol"; // factory credentials
    QByteArray password = "vexol";
    int modbus = 4; // length of the Modbus reply: 1, 4 or 0 (none)
    ReplyMode reply = ReplyMode::Auto;
    QHostAddress bind = QHostAddress(QHostAddress::AnyIPv4);
    QHostAddress broadcast = QHostAddress(QHostAddress::Broadcast);
    bool log = false;
    QString stateFile;
    double drop = 0.0;         // fraction of reply datagrams not sent
    int delayMs = 0;           // every answer leaves this much later
    bool badChecksum = false;  // every command is answered with the checksum complaint
    bool twice = false;        // every reply datagram is sent twice
    bool ownAddress = false;   // each device answers from its own address, whatever --bind
    bool muteCommands = false; // the search is answered, no command is (a silent device)
    int restartDelayMs = 0;    // after an acknowledged restart (or Z3 apply) a device is silent
    // --fault: the one command code that fails, and how (a block refused part-way in a write).
    enum class Fault { None, Refuse, Mute, Checksum } fault = Fault::None;
    quint8 faultCode = 0;
    // --fault-store: the field stored wrongly (SimStoreFault.h), by every device or one MAC.
    QString faultStoreField;
    QByteArray faultStoreMac; // 6 bytes; empty: every device
    quint32 seed = 1;         // random source of --drop
    int sendBuffer = 4 * 1024 * 1024;
    QList<SimModel> serial;   // one serial device (own pty pair) each, in this order
    QStringList serialLinks;  // the i-th: a symbolic link to the i-th serial device's pty
    bool serialSplit = false; // each serial answer in two bursts, serialSplitGapMs apart
    int serialSplitGapMs = 150;
    int serialDelayMs = 0;     // each serial answer leaves this much later
    bool serialBadSum = false; // the serial Z1 reply's sum byte is off by one
    bool serialVanish = false; // a serial device's pty goes away at its first read request

    // Boot loader (firmware upgrade, BootPackets.h).
    int bootPortOffset = 0;      // added to each of its ports
    QString bootImageDir;        // each completed image goes to <dir>/<MAC>.bin
    QByteArray firmwareId;       // 4 bytes claimed by every device; empty: the model's own
    double bootDropBlocks = 0.0; // fraction of received data blocks taken as lost
    double bootDropAcks = 0.0;   // fraction of acknowledgements not sent
    int bootAckDelayMs = 0;      // each acknowledgement leaves this much later
    bool bootDupAcks = false;    // each acknowledgement is sent twice
    bool bootWrongId = false;    // the boot request claims a wrong identifier
    bool bootNoReport = false;   // byte 26 of the boot request is 0
    QByteArray bootFaulty;       // 6 bytes: the --boot-* faults hit only this device
    int rebootDelayMs = 0;       // after an upgrade the device is silent this long

    // Data side (the first port's serial data over the network, SimData.h).
    bool data = true;     // --no-data: off
    bool dataEcho = true; // answer with the bytes received, else with dataReply
    QByteArray dataReply; // the fixed answer; empty: nothing is answered
    bool dataLab = false; // addresses beyond loopback allowed (network lab only); web pages too
    int comServers = 0;   // the first N LAN devices (Z2/Z3) start as RFC 2217 TCP servers

    // Web pages (SimHttp.h).
    bool http = true;      // --no-http: off
    quint16 httpPort = 80; // the web server port of the factory base image

    // Control commands on stdin, devices that come and go (SimControl.h).
    bool control = false;
    QList<QPair<QByteArray, int>> blinks; // MAC (6 bytes), seconds

    // --make-firmware: write a sample firmware file and exit.
    QString makeFirmware;
    int firmwareSize = 100000;
    int firmwareVersion = -1; // -1: the model's default (4022, a Z1 0x22)
    SimModel firmwareModel = SimModel::Z2;
};

// Parses `arguments` (argv as a list, program name first). On --help prints the help and sets
// `exitCode` 0; on an error prints it to stderr and sets `exitCode` 2; returns false in both
// cases. Returns true with `options` filled otherwise.
bool ParseSimOptions(const QStringList &arguments, SimOptions &options, int &exitCode);
