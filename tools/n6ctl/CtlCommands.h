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
    ExitFileFailed = 10,   // export, apply: a file cannot be read or written
    // apply: a device was written and read back, but holds another value than its row asks
    ExitVerifyFailed = 11,
    // apply: stopped by SIGINT or SIGTERM; the devices in the middle of a write were finished
    ExitCancelled = 12,
    ExitMapFailed = 13,    // map: the device is not set up for it, or the local device failed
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
    // upgrade of many devices (CtlCampaign.h): which, the files by model, the checks.
    QStringList macs;
    bool all = false;
    bool modelSet = false; // --model given (it chooses the devices of a campaign)
    QStringList files;     // MODEL=PATH
    QString expectVersion;
    bool stopOnFailure = false;
    // map: the local device's link, the mode (neither: from the device's settings), and what
    // a pseudo-terminal cannot carry (0: the device's own).
    QString link;
    bool mapRfc2217 = false;
    bool mapRaw = false;
    int dataBits = 0;
    int parity = 0; // Com Port Control code: 1 none, 3 even
    // How the LAN endpoint reaches the network (--bind, --broadcast, N6_* variables).
    TLanOptions lan;
    // apply: read and compare only; devices in write..verify at once.
    bool dryRun = false;
    int jobs = 8;
    // apply and upgrade of many devices: the result file; how long (seconds) a restarted device
    // may take to answer a search again, -1 when --wait is not given (apply 30, upgrade 60).
    QString resultFile;
    int waitSeconds = -1;
    // search --watch [--interval S]; write --force (past the warnings before a save).
    bool watch = false;
    int watchIntervalMs = 5000;
    bool force = false;
};

// The FIELD=VALUE assignments of a write: those of --from FILE.json, then `args`. ExitOk, or
// the exit code after a message on stderr.
int CollectAssignments(const CtlOptions &options, const QStringList &args,
                       QList<QPair<QString, QString>> &assignments);

// Runs one command; prints its result on stdout and each failure as one line on stderr.
int RunCommand(const CtlOptions &options);
