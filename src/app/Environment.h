#pragma once
// The N6_* environment variables, read once where the program starts (n6config's main and the
// main window's creation; n6ctl and n6sim read theirs in their own main) and handed down as
// plain settings. The libraries below never look at the environment.
//
//   N6_PAUSE_SCALE   number >= 0    scales the tool's pauses (tests shorten them); default 1
//   N6_FILES_DIR     folder         where Cfg.ini, Lang.txt and DataSelf.txt live, outright
//   N6_PORTS         a:b:c          replaces the system's serial port list (set, even empty)
//   N6_EXTRA_PORTS   a:b:c          serial ports added after the list (pseudo-terminals)
//   N6_BIND          a,b,c          local addresses to bind instead of the interfaces' (LAN)
//   N6_BROADCAST     address        destination of every LAN datagram instead of 255.255.255.255
//   N6_RCVBUF        bytes          receive buffer of the LAN sockets
//   N6_RCVSOCKETS    number         most receive sockets per LAN binding
//   N6_UPGRADE_PORT_OFFSET  number  moves every port of the firmware upgrade (tests, a demo
//                                   without the right to bind the low ports); default 0

#include <LanOptions.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct TEnvironment {
    double pauseScale = 1.0;
    QString filesDir; // empty: the program decides (ProgramFilesFolder)
    bool portsSet = false;
    QStringList ports;
    QStringList extraPorts;
    TLanOptions lan;
    int upgradePortOffset = 0;
};

// The settings the given environment holds; a value that cannot be used counts as unset.
TEnvironment EnvironmentFrom(const QProcessEnvironment &env);
// The same for this process's environment.
TEnvironment ReadEnvironment();
