#pragma once
// The N6_* environment variables, read once where the program starts (n6config's main and the
// main window's creation; n6ctl and n6sim read theirs in their own main) and handed down as
// plain settings. The libraries below never look at the environment.
//
//   N6_PAUSE_SCALE   number >= 0    scales the tool's pauses (tests shorten them); default 1
//   N6_FILES_DIR     folder         where Cfg.ini, Lang.txt and DataSelf.txt live, outright
//   N6_PORTS         a:b:c          replaces the system's serial port list (set, even empty)
//   N6_EXTRA_PORTS   a:b:c          serial ports added after the list (pseudo-terminals)

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct TEnvironment {
    double pauseScale = 1.0;
    QString filesDir; // empty: the program decides (ProgramFilesFolder)
    bool portsSet = false;
    QStringList ports;
    QStringList extraPorts;
};

// The settings the given environment holds; a value that cannot be used counts as unset.
TEnvironment EnvironmentFrom(const QProcessEnvironment &env);
// The same for this process's environment.
TEnvironment ReadEnvironment();
