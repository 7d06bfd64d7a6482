#pragma once
// The commands of n6ctl and their exit codes.

#include <LanOptions.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

enum CtlExit {
    ExitOk = 0,
    ExitUsage = 1,
    ExitNoDevice = 2,
    ExitBadField = 3,
    ExitPassword = 4,
    ExitTimeout = 5,
    ExitDeviceError = 6,
    ExitBindFailed = 7,
    ExitMismatch = 8,      // upgrade: the device's hardware is not the file's
    ExitUpgradeFailed = 9, // upgrade: file, ports or sends
    ExitFileFailed = 10,   // export: the sheet cannot be written
    ExitMapFailed = 11,    // map: the device is not set up for it, or the local device failed
};

struct CtlOptions {
    QString command;  // search, read, write, restart, reset, upgrade
    QStringList args; // MAC, FIELD=VALUE... (upgrade: MAC FILE)
    bool json = false;
    QString fromFile;
    QByteArray user = "vexol";
    QByteArray password = "vexol";
    int timeoutMs = 2000;
    // Over the serial cable instead of the LAN (read and write only).
    QString serialPort;
    QString baud = QStringLiteral("9600");
    QString model = QStringLiteral("z2");
    // upgrade: the device's address, the address to serve from, the ports' offset (from
    // --port-offset or N6_UPGRADE_PORT_OFFSET; one that would move a port beyond 65535 is ignored).
    QString targetIp;
    QString localIp;
    int portOffset = 0;
    // map: the local device's link, the mode (neither: from the device's settings), and what
    // a pseudo-terminal cannot carry (0: the device's own).
    QString link;
    bool mapRfc2217 = false;
    bool mapRaw = false;
    int dataBits = 0;
    int parity = 0; // Com Port Control code: 1 none, 3 even
    // How the LAN endpoint reaches the network (--bind, --broadcast, N6_* variables).
    TLanOptions lan;
};

// The FIELD=VALUE assignments of a write: those of --from FILE.json, then `args`. ExitOk, or
// the exit code after a message on stderr.
int CollectAssignments(const CtlOptions &options, const QStringList &args,
                       QList<QPair<QString, QString>> &assignments);

// Runs one command; prints its result on stdout and each failure as one line on stderr.
int RunCommand(const CtlOptions &options);
